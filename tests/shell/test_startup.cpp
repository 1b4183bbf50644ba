// The real program started as a user starts it: the browser face's address line, the fatal
// start-up paths, and the fallback when there is no display.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/shell/child_process.hpp"

namespace tavrolin::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "tavrolin-startup-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::map<std::string, std::optional<std::string>> headless_env(const fs::path& data_home) {
    return {{"XDG_DATA_HOME", data_home.string()},
            {"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"TAVROLIN_LOG", "info"},
            {"TAVROLIN_LOG_STYLE", "never"}};
}

const std::regex INTERFACE_LINE(R"(Tavrolin interface: http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32}))");

TEST(StartupBrowserFace, PrintsTheAddressCreatesTheDatabaseAndStopsOnSigterm) {
    TempDir data;
    ChildProcess program({TAVROLIN_BINARY, "web", "--listen", "127.0.0.1:0"}, headless_env(data.path()));
    const auto line = program.read_line(20s);
    ASSERT_TRUE(line) << program.stderr_text();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*line, match, INTERFACE_LINE)) << *line;
    EXPECT_NE(match[1].str(), "0");
    EXPECT_TRUE(fs::is_regular_file(data.path() / "net.tavrolin.Tavrolin" / "tavrolin.db"));

    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), 0);
    // The token is for the user's eyes only.
    EXPECT_EQ(program.stderr_text().find(match[2].str()), std::string::npos) << program.stderr_text();
}

TEST(StartupBrowserFace, RefusesToListenAnywhereButLoopback) {
    TempDir data;
    for (const char* listen : {"0.0.0.0:15280", "192.168.1.2:0", "127.0.0.1:70000", "localhost"}) {
        ChildProcess program({TAVROLIN_BINARY, "web", "--listen", listen}, headless_env(data.path()));
        EXPECT_EQ(program.wait(10s), 2) << listen;
        EXPECT_NE(program.stderr_text().find("--listen"), std::string::npos) << program.stderr_text();
    }
}

TEST(StartupWithoutDisplay, SaysSoAndServesTheBrowserFace) {
    TempDir data;
    ChildProcess program({TAVROLIN_BINARY}, headless_env(data.path()));
    const auto line = program.read_line(20s);
    const auto& log = program.stderr_text();
    EXPECT_NE(log.find("No display found"), std::string::npos) << log;
    // The default port may be taken by another copy on this machine; then it says that instead.
    if (line) {
        EXPECT_TRUE(std::regex_match(*line, INTERFACE_LINE)) << *line;
        EXPECT_NE(line->find(":15280/"), std::string::npos);
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait(10s), 0);
    } else {
        EXPECT_EQ(program.wait(10s), 1);
        EXPECT_NE(program.stderr_text().find("Failed to listen on 127.0.0.1:15280"), std::string::npos);
    }
}

TEST(StartupFatal, EndsWithTheStartupMessageAndNoInterface) {
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& data_home);
        const char* message;
    };
    const std::vector<Case> cases{
        {"data home is a file",
         [](const fs::path& home) {
             fs::remove(home);
             std::ofstream(home) << "not a directory";
         },
         "Failed to create app data dir: "},
        {"database is a directory",
         [](const fs::path& home) { fs::create_directories(home / "net.tavrolin.Tavrolin" / "tavrolin.db"); },
         "Failed to initialise database: "},
    };
    for (const auto& c : cases) {
        TempDir data;
        const auto home = data.path() / "share";
        fs::create_directory(home);
        c.prepare(home);
        for (std::vector<std::string> args : {std::vector<std::string>{TAVROLIN_BINARY, "web", "--listen", "127.0.0.1:0"},
                                              std::vector<std::string>{TAVROLIN_BINARY}}) {
            ChildProcess program(args, headless_env(home));
            EXPECT_EQ(program.wait(20s), 1) << c.name;
            EXPECT_NE(program.stderr_text().find(c.message), std::string::npos) << c.name << ": " << program.stderr_text();
            EXPECT_EQ(program.stdout_rest().find("Tavrolin interface:"), std::string::npos) << c.name;
        }
    }
}

// No responder can be reached: the system bus address leads nowhere, so nothing is multicast.
TEST(PeersWithoutResponder, SaysWhyInOneLineAndFailsInsteadOfListingNobody) {
    TempDir data;
    auto env = headless_env(data.path());
    env["TAVROLIN_LOG"] = std::nullopt;  // as a user runs it
    env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + (data.path() / "no-bus").string();
    const std::string line =
        "Discovery is unavailable: no mDNS responder (avahi-daemon) is running; start it with "
        "`sudo systemctl start avahi-daemon`; tests by address still work: tavrolin test ADDRESS.\n";
    for (std::vector<std::string> args : {std::vector<std::string>{TAVROLIN_BINARY, "peers"},
                                          std::vector<std::string>{TAVROLIN_BINARY, "peers", "--json", "--wait", "30"}}) {
        ChildProcess peers(args, env);
        EXPECT_EQ(peers.wait(20s), 1) << "the wait ends as soon as discovery is known to be unavailable";
        EXPECT_EQ(peers.stderr_text(), line);
        EXPECT_EQ(peers.stdout_rest(), "");
    }
}

}  // namespace
}  // namespace tavrolin::testing
