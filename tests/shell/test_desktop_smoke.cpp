// The desktop window on a virtual X display: it opens at its size, keeps its minimum, answers a
// command through the WebKit bridge and refuses malformed calls with the browser face's texts,
// hears an event, keeps localStorage across a restart, and leaves a screenshot to look at.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include <sys/stat.h>

#include "app/records/records.hpp"
#include "tests/shell/child_process.hpp"

namespace tavrolin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::Json;

fs::path make_temp_dir(const char* name) {
    std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

Json run_window_once(const std::string& display, const fs::path& data_home, const fs::path& runtime_dir,
                     const fs::path& report_dir) {
    fs::create_directories(report_dir);
    ChildProcess program({TAVROLIN_BINARY},
                         {{"DISPLAY", display},
                          {"WAYLAND_DISPLAY", std::nullopt},
                          {"XDG_DATA_HOME", data_home.string()},
                          {"XDG_RUNTIME_DIR", runtime_dir.string()},
                          {"NO_AT_BRIDGE", "1"},
                          {"GSETTINGS_BACKEND", "memory"},
                          {"LANGUAGE", std::nullopt},
                          {"LC_ALL", std::nullopt},
                          {"LC_MESSAGES", std::nullopt},
                          {"LANG", "de_DE.UTF-8"},
                          {"TAVROLIN_LOG_STYLE", "never"},
                          {"TAVROLIN_DESKTOP_SELFTEST", report_dir.string()}});
    const int status = program.wait(90s);
    EXPECT_EQ(status, 0) << program.stderr_text();
    std::ifstream in(report_dir / "report.json");
    if (!in) {
        ADD_FAILURE() << "no report; log:\n" << program.stderr_text();
        return Json();
    }
    return Json::parse(in);
}

TEST(DesktopSmoke, OpensTheWindowAndRoundTripsThroughTheBridge) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    ChildProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {});
    const auto display_number = xvfb.read_line(20s);
    ASSERT_TRUE(display_number) << xvfb.stderr_text();

    const auto work = make_temp_dir("tavrolin-desktop");
    const auto runtime_dir = work / "runtime";
    fs::create_directories(runtime_dir);
    chmod(runtime_dir.c_str(), 0700);
    const auto display = ":" + *display_number;

    const Json first = run_window_once(display, work / "data", runtime_dir, work / "first");
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["title"], "Tavrolin");
    EXPECT_EQ(first["name"], "main");
    EXPECT_EQ(first["size"], Json::array({960, 680}));
    EXPECT_EQ(first["size_after_shrink"], Json::array({720, 520}));
    ASSERT_TRUE(first["page"].is_object()) << first.dump(2);
    const Json& page = first["page"];
    EXPECT_EQ(page["port"], 15201);
    EXPECT_EQ(page["refused"], "Command no_such_command not found");
    EXPECT_EQ(page["malformed"], Json::array({"Malformed frame: \"args\" must be an object",
                                              "Malformed frame: \"cmd\" must be text", "Malformed frame: not JSON"}));
    EXPECT_EQ(page["event"], (Json{{"event", "test-phase"}, {"payload", "latency"}}));
    EXPECT_EQ(page["emitter"], "function");
    EXPECT_EQ(page["location"], "app://localhost/");
    EXPECT_EQ(page["language"], "de-DE");
    EXPECT_EQ(page["previous"], nullptr);
    ASSERT_TRUE(first["screenshot"].is_string()) << first.dump(2);
    EXPECT_GT(fs::file_size(first["screenshot"].get<std::string>()), 1000u);
    std::cout << "screenshot: " << first["screenshot"].get<std::string>() << std::endl;

    // A second start finds what the page stored in the first.
    const Json second = run_window_once(display, work / "data", runtime_dir, work / "second");
    ASSERT_TRUE(second["page"].is_object()) << second.dump(2);
    EXPECT_EQ(second["page"]["previous"], "kept");

    xvfb.signal(SIGTERM);
    xvfb.wait(10s);
}

}  // namespace
}  // namespace tavrolin::testing
