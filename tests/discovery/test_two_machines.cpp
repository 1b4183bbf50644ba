// Two copies of `tavrolin serve` on two namespaced machines, talking real multicast DNS through
// real Avahi daemons.

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocol.hpp"
#include "tests/discovery/netns_machines.hpp"

namespace tavrolin::testing {
namespace {

const std::string SERVICE_SUFFIX = "._tavrolin._tcp.local.";

struct Expected {
    char machine;
    std::string name;
    std::string ip;
};
const Expected MACHINE_A{'a', "Studio-A.local", "10.77.0.1"};
const Expected MACHINE_B{'b', "box-b", "10.77.0.2"};

std::string discovered_line(const Expected& peer) {
    return "Discovered peer: " + peer.name + " @ " + peer.ip + ":15201";
}

class TwoMachines : public ::testing::Test {
protected:
    void SetUp() override {
        switch (machines.start()) {
        case NetnsMachines::Outcome::NotPermitted:
            GTEST_SKIP() << "network namespaces cannot be created here (needs root): the real mDNS test is skipped";
        case NetnsMachines::Outcome::Failed: FAIL() << "could not set up the namespaced machines"; break;
        case NetnsMachines::Outcome::Ready: break;
        }
    }

    pid_t serve(char m, const std::string& log) { return machines.spawn(m, log, {TAVROLIN_BINARY, "serve"}); }

    nlohmann::json peers_seen_from(char m) {
        last_peers_output = machines.output_of(m, {TAVROLIN_BINARY, "peers", "--wait", "3", "--json"});
        return nlohmann::json::parse(last_peers_output, nullptr, false);
    }

    // The instance name a copy announced, from its "registered as" line.
    std::string registered_name(char m, const std::string& log) {
        const std::regex line("mDNS: registered as '([^']+)'");
        std::smatch match;
        const std::string text = machines.read_log(m, log);
        return std::regex_search(text, match, line) ? match[1].str() : "";
    }

    NetnsMachines machines;
    std::string last_peers_output;  // shown when it does not parse
};

TEST_F(TwoMachines, EachFindsTheOtherButNotItselfAndSeesItLeave) {
    const pid_t serve_a = serve('a', "serve.log");
    const pid_t serve_b = serve('b', "serve.log");
    (void)serve_a;
    ASSERT_TRUE(machines.wait_for_log('a', "serve.log", discovered_line(MACHINE_B))) << machines.read_log('a', "serve.log");
    ASSERT_TRUE(machines.wait_for_log('b', "serve.log", discovered_line(MACHINE_A))) << machines.read_log('b', "serve.log");

    for (const auto& [self, other] : {std::pair{MACHINE_A, MACHINE_B}, std::pair{MACHINE_B, MACHINE_A}}) {
        SCOPED_TRACE(std::string("seen from machine ") + self.machine);
        const auto peers = peers_seen_from(self.machine);
        ASSERT_TRUE(peers.is_array() && peers.size() == 1) << last_peers_output;
        const auto& peer = peers[0];
        EXPECT_EQ(peer["id"].get<std::string>().rfind("Tavrolin-" + other.name + "-", 0), 0u) << peer.dump();
        EXPECT_TRUE(peer["id"].get<std::string>().ends_with(SERVICE_SUFFIX)) << peer.dump();
        EXPECT_EQ(peer["name"], other.name);
        EXPECT_EQ(peer["ip"], other.ip);
        EXPECT_EQ(peer["port"], 15201);
        EXPECT_EQ(peer["version"], std::string(core::APP_VERSION));
        EXPECT_EQ(peer["proto"], 2);
        // The serving copy itself saw its own announcement and passed it by.
        const auto own_log = machines.read_log(self.machine, "serve.log");
        EXPECT_NE(own_log.find("mDNS: skipping own service"), std::string::npos) << own_log;
        EXPECT_EQ(own_log.find(discovered_line(self)), std::string::npos) << own_log;
    }

    const std::string id_of_b = registered_name('b', "serve.log") + SERVICE_SUFFIX;
    machines.stop(serve_b);
    EXPECT_TRUE(machines.wait_for_log('a', "serve.log", "Peer removed: " + id_of_b)) << machines.read_log('a', "serve.log");
    EXPECT_EQ(peers_seen_from('a'), nlohmann::json::array());
}

TEST_F(TwoMachines, InstanceNameSurvivesRestartsAndFollowsTheInstallId) {
    const auto started_name = [&](const std::string& log) {
        const pid_t pid = serve('b', log);
        EXPECT_TRUE(machines.wait_for_log('b', log, "mDNS: registered as")) << machines.read_log('b', log);
        const std::string name = registered_name('b', log);
        const auto peers = peers_seen_from('a');
        EXPECT_TRUE(peers.is_array() && peers.size() == 1 && peers[0]["id"] == name + SERVICE_SUFFIX) << last_peers_output;
        machines.stop(pid);
        return name;
    };

    const std::string first = started_name("first.log");
    EXPECT_EQ(first.rfind("Tavrolin-box-b-", 0), 0u) << first;
    EXPECT_EQ(started_name("second.log"), first);

    const auto install_id = machines.data_dir('b') / "tavrolin" / "install_id";
    ASSERT_TRUE(std::filesystem::remove(install_id));
    const std::string third = started_name("third.log");
    EXPECT_NE(third, first);
    EXPECT_EQ(std::filesystem::file_size(install_id), 36u);
}

TEST_F(TwoMachines, AnnouncesAndBrowsesAgainAfterTheDaemonRestarts) {
    serve('a', "serve.log");
    serve('b', "serve.log");
    ASSERT_TRUE(machines.wait_for_log('a', "serve.log", discovered_line(MACHINE_B))) << machines.read_log('a', "serve.log");
    ASSERT_TRUE(machines.wait_for_log('b', "serve.log", discovered_line(MACHINE_A))) << machines.read_log('b', "serve.log");

    // What a package upgrade does to the daemon under a running copy.
    ASSERT_TRUE(machines.stop_avahi('a'));
    ASSERT_TRUE(machines.start_avahi('a'));

    EXPECT_TRUE(machines.wait_for_log('a', "serve.log", "mDNS: registered as", 2)) << machines.read_log('a', "serve.log");
    EXPECT_TRUE(machines.wait_for_log('a', "serve.log", discovered_line(MACHINE_B), 2)) << machines.read_log('a', "serve.log");
    EXPECT_TRUE(machines.wait_for_log('b', "serve.log", discovered_line(MACHINE_A), 2)) << machines.read_log('b', "serve.log");
    const auto peers = peers_seen_from('b');
    EXPECT_TRUE(peers.is_array() && peers.size() == 1 && peers[0]["name"] == MACHINE_A.name) << last_peers_output;
}

TEST_F(TwoMachines, PeersFollowANewAddress) {
    serve('a', "serve.log");
    serve('b', "serve.log");
    ASSERT_TRUE(machines.wait_for_log('a', "serve.log", discovered_line(MACHINE_B))) << machines.read_log('a', "serve.log");

    // Machine b is given another address, as a new lease would; its copy keeps running.
    machines.output_of('b', {"ip", "addr", "del", "10.77.0.2/24", "dev", "veth-b"});
    machines.output_of('b', {"ip", "addr", "add", "10.77.0.22/24", "dev", "veth-b"});

    const Expected moved{'b', MACHINE_B.name, "10.77.0.22"};
    EXPECT_TRUE(machines.wait_for_log('a', "serve.log", discovered_line(moved))) << machines.read_log('a', "serve.log");
    const auto peers = peers_seen_from('a');
    EXPECT_TRUE(peers.is_array() && peers.size() == 1 && peers[0]["ip"] == "10.77.0.22") << last_peers_output;
}

}  // namespace
}  // namespace tavrolin::testing
