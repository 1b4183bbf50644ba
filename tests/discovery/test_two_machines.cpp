// Two copies of `tavrolin serve` on two namespaced machines, talking real multicast DNS through
// real Avahi daemons.

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sched.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/protocol.hpp"
#include "tests/discovery/netns_machines.hpp"
#include "tests/support/web_client.hpp"

namespace tavrolin::testing {
namespace {

// Each test starts copies of the program on machines a and b, then judges them by two outputs: the
// log a running copy writes and the JSON that a separate `peers` command prints. The fixture
// brings the machines up in `SetUp`, in the link mode held by `link`, and its helpers start copies
// and read both outputs. Tests wait for a log line before they ask for peers, since discovery
// takes time. The derived fixture changes the link mode and adds calls through the `web` command,
// made from inside a machine's network namespace.
const std::string SERVICE_SUFFIX = "._tavrolin._tcp.local.";

// What the other machine should learn about one machine. `machine` picks the namespace to act in;
// `name` and `ip` are compared with both the log text and the JSON.
struct Expected {
    char machine;
    std::string name;
    std::string ip;
};
// One name carries `.local` and the other does not. Both are expected back unchanged in the log,
// the `name` field and the instance id.
const Expected MACHINE_A{'a', "Studio-A.local", "10.77.0.1"};
const Expected MACHINE_B{'b', "box-b", "10.77.0.2"};

std::string discovered_line(const Expected& peer) {
    return "Discovered peer: " + peer.name + " @ " + peer.ip + ":15201";
}

class TwoMachines : public ::testing::Test {
protected:
    // The link mode is read here, so a derived fixture has to set `link` earlier, in its
    // constructor. Both the skip and the failure return from `SetUp`, and GoogleTest then does not
    // run the test body.
    void SetUp() override {
        switch (machines.start(link)) {
        case NetnsMachines::Outcome::NotPermitted:
            GTEST_SKIP() << "network namespaces cannot be created here (needs root): the real mDNS test is skipped";
        case NetnsMachines::Outcome::Failed: FAIL() << "could not set up the namespaced machines"; break;
        case NetnsMachines::Outcome::Ready: break;
        }
    }

    // The log name is looked up per machine, so both copies can use "serve.log". The pid is needed
    // only by a test that stops the copy itself; callers wait for a log line before they count on
    // the copy being up.
    pid_t serve(char m, const std::string& log) { return machines.spawn(m, log, {TAVROLIN_BINARY, "serve"}); }

    // Parsing runs with exceptions off, so text that is not JSON gives a discarded value whose
    // `is_array()` is false. Callers therefore check `is_array()` before they index, and print the
    // raw text kept in `last_peers_output` when the check fails.
    nlohmann::json peers_seen_from(char m) {
        last_peers_output = machines.output_of(m, {TAVROLIN_BINARY, "peers", "--wait", "3", "--json"});
        return nlohmann::json::parse(last_peers_output, nullptr, false);
    }

    // The instance name a copy announced, from its "registered as" line.
    std::string registered_name(char m, const std::string& log) {
        // The capture is the text between the quotes. The search stops at the first match, so a
        // log with several registrations yields the earliest name, and a log with none yields an
        // empty string.
        const std::regex line("mDNS: registered as '([^']+)'");
        std::smatch match;
        const std::string text = machines.read_log(m, log);
        return std::regex_search(text, match, line) ? match[1].str() : "";
    }

    NetnsMachines machines;
    std::string link = "dual-stack";  // both tests below see IPv6 link-local addresses too
    std::string last_peers_output;  // shown when it does not parse
};

TEST_F(TwoMachines, EachFindsTheOtherButNotItselfAndSeesItLeave) {
    const pid_t serve_a = serve('a', "serve.log");
    const pid_t serve_b = serve('b', "serve.log");
    (void)serve_a;
    // Both directions must be established before the `peers` commands run, so a miss here ends the
    // test rather than causing a string of later failures.
    ASSERT_TRUE(machines.wait_for_log('a', "serve.log", discovered_line(MACHINE_B))) << machines.read_log('a', "serve.log");
    ASSERT_TRUE(machines.wait_for_log('b', "serve.log", discovered_line(MACHINE_A))) << machines.read_log('b', "serve.log");

    for (const auto& [self, other] : {std::pair{MACHINE_A, MACHINE_B}, std::pair{MACHINE_B, MACHINE_A}}) {
        SCOPED_TRACE(std::string("seen from machine ") + self.machine);
        const auto peers = peers_seen_from(self.machine);
        // A list of exactly one entry, shown below to be the other machine, is also the proof that
        // a machine does not list itself.
        ASSERT_TRUE(peers.is_array() && peers.size() == 1) << last_peers_output;
        const auto& peer = peers[0];
        // `rfind` with position 0 can match only at the start, so a result of 0 means "starts
        // with". The id is thus "Tavrolin-", the machine's name, a further part not checked here,
        // and the service suffix.
        EXPECT_EQ(peer["id"].get<std::string>().rfind("Tavrolin-" + other.name + "-", 0), 0u) << peer.dump();
        EXPECT_TRUE(peer["id"].get<std::string>().ends_with(SERVICE_SUFFIX)) << peer.dump();
        EXPECT_EQ(peer["name"], other.name);
        EXPECT_EQ(peer["ip"], other.ip);  // the veth has IPv6 link-local addresses too: IPv4 still wins
        EXPECT_EQ(peer["port"], 15201);
        EXPECT_EQ(peer["version"], std::string(core::APP_VERSION));
        EXPECT_EQ(peer["proto"], 2);
        // The serving copy itself saw its own announcement and passed it by.
        const auto own_log = machines.read_log(self.machine, "serve.log");
        EXPECT_NE(own_log.find("mDNS: skipping own service"), std::string::npos) << own_log;
        EXPECT_EQ(own_log.find(discovered_line(self)), std::string::npos) << own_log;
    }

    // The removal line names the full service instance, so the id is put together from what b
    // itself logged plus the suffix.
    const std::string id_of_b = registered_name('b', "serve.log") + SERVICE_SUFFIX;
    machines.stop(serve_b);
    EXPECT_TRUE(machines.wait_for_log('a', "serve.log", "Peer removed: " + id_of_b)) << machines.read_log('a', "serve.log");
    // A failed parse would not equal an empty array, so this also shows that the command printed
    // valid JSON.
    EXPECT_EQ(peers_seen_from('a'), nlohmann::json::array());
}

TEST_F(TwoMachines, InstanceNameSurvivesRestartsAndFollowsTheInstallId) {
    // One whole life of a copy: start, register, be seen from a, stop. Stopping it before
    // returning keeps two runs from overlapping. Each run has its own log, so a line from an
    // earlier run cannot satisfy the wait. The checks are `EXPECT`s because GoogleTest's fatal
    // assertions cannot be used in a lambda that returns a value.
    const auto started_name = [&](const std::string& log) {
        const pid_t pid = serve('b', log);
        EXPECT_TRUE(machines.wait_for_log('b', log, "mDNS: registered as")) << machines.read_log('b', log);
        const std::string name = registered_name('b', log);
        const auto peers = peers_seen_from('a');
        // Machine a runs no `serve` in this test, so its `peers` command has to find b by itself.
        // The size is tested before `peers[0]` is touched.
        EXPECT_TRUE(peers.is_array() && peers.size() == 1 && peers[0]["id"] == name + SERVICE_SUFFIX) << last_peers_output;
        machines.stop(pid);
        return name;
    };

    const std::string first = started_name("first.log");
    EXPECT_EQ(first.rfind("Tavrolin-box-b-", 0), 0u) << first;
    EXPECT_EQ(started_name("second.log"), first);

    const auto install_id = machines.data_dir('b') / "tavrolin" / "install_id";
    // `remove` returns true only if the file was there, so this also proves that the earlier runs
    // had stored an id.
    ASSERT_TRUE(std::filesystem::remove(install_id));
    const std::string third = started_name("third.log");
    EXPECT_NE(third, first);
    // The file was deleted above, so its presence shows that the third run wrote a new one;
    // `file_size` would throw if it were missing.
    EXPECT_EQ(std::filesystem::file_size(install_id), 36u);
}

TEST_F(TwoMachines, AnnouncesAndBrowsesAgainAfterTheDaemonRestarts) {
    serve('a', "serve.log");
    serve('b', "serve.log");
    ASSERT_TRUE(machines.wait_for_log('a', "serve.log", discovered_line(MACHINE_B))) << machines.read_log('a', "serve.log");
    ASSERT_TRUE(machines.wait_for_log('b', "serve.log", discovered_line(MACHINE_A))) << machines.read_log('b', "serve.log");

    // What a package upgrade does to the daemon under a running copy.
    ASSERT_TRUE(machines.stop_avahi('a'));
    // Only a's daemon is restarted. The one on b keeps running, so b must notice a going and
    // coming back over the network.
    ASSERT_TRUE(machines.start_avahi('a'));

    // The log already holds one such line from before the restart, so these three waits ask for a
    // second occurrence. With a count of one they would pass at once on the old lines.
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
    // The old address is deleted first, so a correct answer can no longer contain it.
    machines.output_of('b', {"ip", "addr", "add", "10.77.0.22/24", "dev", "veth-b"});

    const Expected moved{'b', MACHINE_B.name, "10.77.0.22"};
    EXPECT_TRUE(machines.wait_for_log('a', "serve.log", discovered_line(moved))) << machines.read_log('a', "serve.log");
    const auto peers = peers_seen_from('a');
    EXPECT_TRUE(peers.is_array() && peers.size() == 1 && peers[0]["ip"] == "10.77.0.22") << last_peers_output;
}

// Two laptops joined by one cable and no DHCP server: nothing but IPv6 link-local addresses.
class LinkLocalMachines : public TwoMachines {
protected:
    // The base class has already set "dual-stack" when this runs, and `SetUp` comes after
    // construction, so the machines start with this mode.
    LinkLocalMachines() { link = "ipv6-link-local"; }

    // The peer machine `m` lists, once it has found it by its link-local address, within the
    // command's default wait: its IPv6 address is asked for together with the IPv4 one.
    nlohmann::json link_local_peer_seen_from(char m) {
        last_peers_output = machines.output_of(m, {TAVROLIN_BINARY, "peers", "--json"});
        const auto peers = nlohmann::json::parse(last_peers_output, nullptr, false);
        // The null pointer becomes a JSON null, so callers tell failure by `is_object()`.
        if (!peers.is_array() || peers.size() != 1) return nullptr;
        return peers[0];
    }

    // Calls commands through the browser face running inside machine `m`, from a thread that
    // has joined that machine's network namespace (its loopback is not ours); one answer each.
    std::vector<app::Json> call_through_browser_face(char m, const std::vector<std::pair<std::string, app::Json>>& calls) {
        // Port 0 lets the system choose, so the real port and the token have to be read back from
        // the log.
        machines.spawn(m, "web.log",
                       {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", TAVROLIN_BINARY, "web", "--listen", "127.0.0.1:0"});
        machines.wait_for_log(m, "web.log", "#token=");
        std::smatch match;
        const std::string log = machines.read_log(m, "web.log");
        // Without an address line the whole log becomes the single answer, under "setup". The
        // caller's check on the number of answers then fails and prints it.
        if (!std::regex_search(log, match, std::regex(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{32}))")))
            return {{{"setup", log}}};
        const auto port = static_cast<std::uint16_t>(std::stoi(match[1].str()));
        const std::string token = match[2].str();
        std::vector<app::Json> answers;
        // `setns` moves only the calling thread. A thread of its own keeps the test's main thread
        // in its original namespace, and the change ends with that thread.
        std::thread caller([&] {
            const int ns = open(("/run/netns/" + machines.namespace_of(m)).c_str(), O_RDONLY | O_CLOEXEC);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
                answers.push_back({{"setup", "cannot enter the namespace"}});
                return;
            }
            // The thread stays in the namespace after the descriptor is closed.
            close(ns);
            // An exception leaving a thread's function would end the whole process, so it is
            // turned into an answer instead.
            try {
                WebPage page(port, "/bridge?token=" + token, {"", "http://127.0.0.1:" + std::to_string(port)});
                int id = 0;
                // Calls go one after another with ids from 1, so answers stand in the order of the
                // calls.
                for (const auto& [command, args] : calls) answers.push_back(page.call(++id, command, args));
            } catch (const std::exception& error) {
                answers.push_back({{"setup", error.what()}});
            }
        });
        // `answers` and the other locals are captured by reference, so the thread must be finished
        // before they are read or go out of scope.
        caller.join();
        return answers;
    }
};

TEST_F(LinkLocalMachines, FindEachOtherAndTestFromTheTerminalAndTheBrowserFace) {
    serve('a', "serve.log");
    serve('b', "serve.log");
    const std::regex link_local_on_veth(R"(fe80::[0-9a-f:]+%veth-[ab])");
    const std::regex discovered(R"(Discovered peer: [^ ]+ @ \[fe80::[0-9a-f:]+%veth-[ab]\]:15201)");
    const auto limit = std::chrono::seconds(30);
    // The address is not known in advance, so the wait uses only the fixed start of the line. The
    // full form is checked against `discovered` below.
    ASSERT_TRUE(machines.wait_for_log('a', "serve.log", "Discovered peer: box-b @ [fe80::", 1, limit))
        << machines.read_log('a', "serve.log");
    ASSERT_TRUE(machines.wait_for_log('b', "serve.log", "Discovered peer: Studio-A.local @ [fe80::", 1, limit))
        << machines.read_log('b', "serve.log");
    for (const char m : {'a', 'b'}) {
        const std::string log = machines.read_log(m, "serve.log");
        EXPECT_TRUE(std::regex_search(log, discovered)) << log;
        EXPECT_NE(log.find("Tavrolin TCP server listening on [::]:15201"), std::string::npos) << log;
    }

    const auto b_from_a = link_local_peer_seen_from('a');
    ASSERT_TRUE(b_from_a.is_object()) << last_peers_output;
    const std::string b_address = b_from_a["ip"];
    EXPECT_TRUE(std::regex_match(b_address, link_local_on_veth)) << b_address;
    EXPECT_TRUE(b_address.ends_with("%veth-a")) << b_address;  // the zone is the interface it was seen on
    EXPECT_EQ(b_from_a["name"], MACHINE_B.name);

    // The brackets keep the colons of the address apart from the one before the port, and the zone
    // stays inside them, as in "[fe80::1%veth-a]:15201".
    const auto terminal = nlohmann::json::parse(
        machines.output_of('a', {TAVROLIN_BINARY, "test", "[" + b_address + "]:15201", "-t", "1", "--json"}), nullptr,
        false);
    ASSERT_TRUE(terminal.is_object()) << machines.read_log('a', "commands.log");
    EXPECT_EQ(terminal["remote_ip"], b_address);
    EXPECT_GT(terminal["upload_mbps"].get<double>(), 0);
    EXPECT_GT(terminal["download_mbps"].get<double>(), 0);

    const auto a_from_b = link_local_peer_seen_from('b');
    ASSERT_TRUE(a_from_b.is_object()) << last_peers_output;
    std::string a_address = a_from_b["ip"];
    EXPECT_TRUE(a_address.ends_with("%veth-b")) << a_address;
    // Typed in capitals: the history still keeps the canonical text.
    std::string typed = a_address.substr(0, a_address.find('%'));
    for (auto& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    typed += a_address.substr(a_address.find('%'));
    const auto answers = call_through_browser_face(
        'b', {{"run_test",
               {{"targetIp", typed}, {"targetPort", 15201}, {"remoteName", "cable"}, {"durationSecs", 1}, {"streams", 2}}},
              {"get_local_ip", app::Json::object()}});
    // A failed setup gives one answer instead of two, so `answers[0]` exists to be printed.
    ASSERT_EQ(answers.size(), 2u) << answers[0].dump() << machines.read_log('b', "web.log");
    const auto& result = answers[0];
    ASSERT_TRUE(result.contains("ok")) << result.dump() << machines.read_log('b', "web.log");
    // The result must equal the address as discovered, not the capitals that were sent.
    EXPECT_EQ(result["ok"]["remote_ip"], a_address);
    EXPECT_EQ(result["ok"]["parallel_streams"], 2);
    EXPECT_GT(result["ok"]["download_mbps"].get<double>(), 0);
    // No route at all: the badge shows the link-local address with its interface.
    const std::string badge = answers[1].value("ok", "");
    EXPECT_TRUE(std::regex_match(badge, std::regex(R"(fe80::[0-9a-f:]+%veth-b)"))) << answers[1].dump();
}

}  // namespace
}  // namespace tavrolin::testing
