#pragma once
// The real program's browser face as a child process on a free port, with its own data folder and
// the address it printed (port and token).

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>
#include <string>

#include "tests/shell/child_process.hpp"
#include "tests/support/web_client.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {

using namespace std::chrono_literals;

class RunningWebFace {
public:
    RunningWebFace()
        : program_({TAVROLIN_BINARY, "web", "--listen", "127.0.0.1:0"},
                   {{"XDG_DATA_HOME", data_.path().string()},
                    {"DISPLAY", std::nullopt},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"TAVROLIN_LOG", "debug"},
                    {"TAVROLIN_LOG_STYLE", "never"}}) {
        const auto line = program_.read_line(30s);
        if (!line) throw std::runtime_error("no interface line: " + program_.stderr_text());
        std::smatch match;
        if (!std::regex_match(*line, match, std::regex(R"(Tavrolin interface: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32}))")))
            throw std::runtime_error("unexpected first line: " + *line);
        port_ = static_cast<std::uint16_t>(std::stoi(match[1].str()));
        token_ = match[2].str();
    }

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return token_; }
    std::string bridge() const { return "/bridge?token=" + token_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Reading the log as it comes keeps the program from blocking on a full pipe.
    const std::string& log() { return program_.stderr_text(); }
    ChildProcess& program() { return program_; }

    // A fresh page still gets answers.
    void expect_serving() {
        WebPage page(port_, bridge(), {"", origin()});
        EXPECT_EQ(page.call(1, "get_server_port"), (app::Json{{"id", 1}, {"ok", 15201}}));
    }

private:
    TempDir data_;
    ChildProcess program_;
    std::uint16_t port_ = 0;
    std::string token_;
};

}  // namespace tavrolin::testing
