// A fleet's plan: what a good one becomes, the one line that refuses a bad one, which pairs a host
// owns, where a host finds itself, and the discovery document Prometheus reads.

#include <gtest/gtest.h>

#include "app/monitoring/mesh_plan.hpp"
#include "app/records/records.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;

// Parses plan texts and checks the result from several sides: the values and defaults of a good
// plan, the exact message for a bad one, and what is later derived from the parsed plan. Hosts are
// referred to by their index in the plan, so the pairs, the ownership and a host's search for
// itself all rest on the order in which hosts are listed. The tests turn indexes back into names
// before comparing. This text is shared by several tests, so a change to a host, its order or its
// metrics address changes what they expect.
constexpr const char* FOUR_HOSTS = R"({
  // comments are allowed, as in serve's config
  "hosts": [{"name": "nas", "address": "192.168.1.5", "metrics": "192.168.1.5:9715"},
            {"name": "desk", "address": "192.168.1.20", "port": 15300},
            {"name": "lab", "address": "fd00::7", "metrics": "[fd00::7]:9715"},
            {"name": "printer-pi", "address": "192.168.1.40", "metrics": "printer-pi.lan:9715"}],
  "mesh": ["nas", "desk", "lab"],
  "pairs": [["desk", "printer-pi"], ["desk", "nas"]],
  "test": {"duration_secs": 10, "streams": 4, "interval": "30m", "slip": "5m"},
  "max_parallel": 2})";

// Fails the test with the parser's own message if the text is refused, then hands back an empty
// plan so that the caller can go on. A caller that indexes into hosts should therefore check their
// number first.
app::MeshPlan parsed(const std::string& text) {
    auto plan = app::parse_mesh_plan(text, "plan.json");
    EXPECT_TRUE(plan) << plan.error();
    return plan ? *plan : app::MeshPlan{};
}

// A pair holds two indexes into the hosts of its plan, so the pairs must come from the same plan
// that is passed here. The owner comes first in each result.
std::vector<std::pair<std::string, std::string>> named_pairs(const app::MeshPlan& plan,
                                                             const std::vector<app::MeshPair>& pairs) {
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto& pair : pairs) names.emplace_back(plan.hosts[pair.owner].name, plan.hosts[pair.peer].name);
    return names;
}

TEST(MeshPlan, AGoodPlanBecomesHostsPairsAndItsTest) {
    const auto plan = parsed(FOUR_HOSTS);
    // Stops here on a wrong count, since the lines below index into the hosts.
    ASSERT_EQ(plan.hosts.size(), 4u);
    EXPECT_EQ(plan.hosts[1].port, 15300);
    // "nas" names no port and gets the default, while "desk" above keeps its own.
    EXPECT_EQ(plan.hosts[0].port, 15201);
    EXPECT_EQ(plan.hosts[1].metrics, std::nullopt);
    // The mesh's pairs come first, owned by the host listed first; a listed pair already in the
    // mesh ("desk", "nas") stays the mesh's.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"nas", "desk"}, {"nas", "lab"}, {"desk", "lab"}, {"desk", "printer-pi"}};
    // The comparison covers order and direction too. The three mesh hosts give three pairs, and of
    // the two listed pairs only desk to printer-pi is new, which makes four.
    EXPECT_EQ(named_pairs(plan, plan.pairs), expected);
    EXPECT_EQ(plan.duration_secs, 10u);
    EXPECT_EQ(plan.streams, 4u);
    // The text "30m" is read as minutes; the next test gives the interval as a bare number, which
    // counts as seconds.
    EXPECT_EQ(plan.interval, 30min);
    EXPECT_EQ(plan.slip, 5min);
    EXPECT_EQ(plan.max_parallel, 2u);
}

TEST(MeshPlan, LeftOutTestSettingsTakeTheirDefaults) {
    // Only the interval is given, and there is neither a mesh nor a list of pairs, so the other
    // values checked below are defaults.
    const auto plan = parsed(R"({"hosts": [{"name": "a", "address": "10.0.0.1"}], "test": {"interval": 120}})");
    EXPECT_EQ(plan.duration_secs, 10u);
    EXPECT_EQ(plan.streams, 1u);
    EXPECT_EQ(plan.interval, 120s);
    EXPECT_EQ(plan.slip, 12s);  // a tenth of the interval
    // Zero stands for no cap on tests running at the same time.
    EXPECT_EQ(plan.max_parallel, 0u);
    EXPECT_TRUE(plan.pairs.empty());
}

TEST(MeshPlan, NHostsInAMeshMakeHalfOfNTimesNMinusOnePairs) {
    // The sizes give 1, 10 and 1225 pairs.
    for (const std::size_t n : {2u, 5u, 50u}) {
        std::string hosts;
        std::string mesh;
        for (std::size_t i = 0; i < n; ++i) {
            // The comma goes before each host but the first, as JSON allows none at the end. The
            // remainder plus one keeps the last part of the address between 1 and 200, so no two
            // hosts share an address.
            hosts += fmt::format("{}{{\"name\": \"h{}\", \"address\": \"10.0.{}.{}\"}}", i ? "," : "", i, i / 200, i % 200 + 1);
            mesh += fmt::format("{}\"h{}\"", i ? "," : "", i);
        }
        // Doubled braces are how fmt writes a literal brace; the single pairs take the two lists.
        const auto plan = parsed(fmt::format(R"({{"hosts": [{}], "mesh": [{}]}})", hosts, mesh));
        EXPECT_EQ(plan.pairs.size(), n * (n - 1) / 2) << n;
    }
}

// A plan text and the whole message expected for it, compared character by character. The wording,
// the field's path and the limits are thus all part of the test, and indexes in a path count from
// 0.
struct Refused {
    std::string plan;
    std::string message;
};

TEST(MeshPlan, ABadPlanIsRefusedWithOneLineNamingTheField) {
    // Two valid hosts without the surrounding brackets, so that a case can add a third one behind
    // them.
    const std::string host = R"({"name": "a", "address": "10.0.0.1"}, {"name": "b", "address": "10.0.0.2"})";
    // Puts further keys behind a valid host list, which leaves the added part as the only fault.
    // The added text has to begin with its own comma.
    const auto with = [&](const std::string& rest) { return fmt::format(R"({{"hosts": [{}]{}}})", host, rest); };
    // The interval cases follow from the length of one test: 10 s twice plus 5 s is 25 s, so 20 s
    // is too short even for a single pair. With the pairs a-b and c-a, host "a" is owner once and
    // peer once; both roles count, so it needs 50 s and 40 s is refused.
    const std::vector<Refused> cases{
        {"[1]", "Mesh plan plan.json: \"(top)\" must be a JSON object"},
        {"{}", "Mesh plan plan.json: \"hosts\" is missing"},
        {R"({"hosts": []})", "Mesh plan plan.json: \"hosts\" must be a list of at least one host"},
        {R"({"hosts": [{"name": "a"}]})", "Mesh plan plan.json: \"hosts[0].address\" is missing"},
        {R"({"hosts": [{"address": "10.0.0.1"}]})", "Mesh plan plan.json: \"hosts[0].name\" is missing"},
        {R"({"hosts": [{"name": "a", "address": "nas.lan"}]})",
         "Mesh plan plan.json: \"hosts[0].address\" must be an IP address"},
        {R"({"hosts": [{"name": "a b", "address": "10.0.0.1"}]})",
         "Mesh plan plan.json: \"hosts[0].name\" must be a text of 1 to 63 letters, digits, '-', '_' or '.'"},
        {R"({"hosts": [{"name": "a", "address": "10.0.0.1", "port": 0}]})",
         "Mesh plan plan.json: \"hosts[0].port\" must be a port from 1 to 65535"},
        {R"({"hosts": [{"name": "a", "address": "10.0.0.1", "metrics": "10.0.0.1"}]})",
         "Mesh plan plan.json: \"hosts[0].metrics\" must be HOST:PORT, e.g. \"192.168.1.5:9715\""},
        {R"({"hosts": [{"name": "a", "address": "10.0.0.1", "role": "x"}]})",
         "Mesh plan plan.json: \"hosts[0].role\" is not a key of a host (name, address, port, metrics)"},
        {R"({"hosts": [{"name": "a", "address": "10.0.0.1"}, {"name": "a", "address": "10.0.0.2"}]})",
         "Mesh plan plan.json: \"hosts[1].name\" repeats \"a\""},
        {with(R"(, "mesh": ["a", "c"])"), "Mesh plan plan.json: \"mesh[1]\" names \"c\", which is not in \"hosts\""},
        {with(R"(, "mesh": ["a", "a"])"), "Mesh plan plan.json: \"mesh[1]\" repeats \"a\""},
        {with(R"(, "mesh": "a")"), "Mesh plan plan.json: \"mesh\" must be a list of host names"},
        {with(R"(, "pairs": [["a"]])"), "Mesh plan plan.json: \"pairs[0]\" must be two host names"},
        {with(R"(, "pairs": [["a", "a"]])"), "Mesh plan plan.json: \"pairs[0]\" names one host twice"},
        {with(R"(, "pairs": [["a", 3]])"), "Mesh plan plan.json: \"pairs[0][1]\" must be a host's name"},
        {with(R"(, "test": {"duration_secs": 0})"),
         "Mesh plan plan.json: \"test.duration_secs\" must be a whole number of seconds from 1 to 86400"},
        {with(R"(, "test": {"streams": 17})"), "Mesh plan plan.json: \"test.streams\" must be a whole number from 1 to 16"},
        {with(R"(, "test": {"interval": "30x"})"),
         "Mesh plan plan.json: \"test.interval\" must be seconds, or a number followed by s, m or h (at most one week)"},
        {with(R"(, "test": {"interval": "1m", "slip": "2m"})"),
         "Mesh plan plan.json: \"test.slip\" must not be longer than the interval"},
        {with(R"(, "test": {"interval": 20})"),
         "Mesh plan plan.json: \"test.interval\" must leave room for one test: at least 25 s (10 s x 2 + 5 s)"},
        // "a" is in two tests of 25 s each, which 40 s cannot hold one after another.
        {fmt::format(R"({{"hosts": [{}, {{"name": "c", "address": "10.0.0.3"}}], "pairs": [["a", "b"], ["c", "a"]],
                         "test": {{"interval": 40}}}})", host),
         "Mesh plan plan.json: \"test.interval\" must leave room for the 2 tests \"a\" is in, one after another: "
         "at least 50 s (2 tests, each 10 s x 2 + 5 s)"},
        {with(R"(, "test": {"repeat": 2})"),
         "Mesh plan plan.json: \"test.repeat\" is not a key of the test (duration_secs, streams, interval, slip)"},
        {with(R"(, "max_parallel": -1)"),
         "Mesh plan plan.json: \"max_parallel\" must be a whole number from 0 (no cap) to 4096"},
        {with(R"(, "archive": "x")"),
         "Mesh plan plan.json: \"archive\" is not a key of a plan (hosts, mesh, pairs, test, max_parallel)"},
    };
    for (const auto& [plan, message] : cases) {
        const auto refused = app::parse_mesh_plan(plan, "plan.json");
        // Must stop the test here, because a plan that was accepted has no error to read.
        ASSERT_FALSE(refused) << plan;
        EXPECT_EQ(refused.error(), message) << plan;
    }
    // The parser's own detail ends this message, so only the beginning is compared. The second
    // argument is the plan's source as the message shows it, here an address instead of a file
    // name.
    const auto broken = app::parse_mesh_plan("{\"hosts\": [", "http://plans/fleet.json");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("Mesh plan http://plans/fleet.json: not valid JSON: ")) << broken.error();
    // The detail must not break the promise of a single line either.
    EXPECT_EQ(broken.error().find('\n'), std::string::npos);
}

TEST(MeshPlan, EachPairIsOwnedByItsFirstHostOnly) {
    const auto plan = parsed(FOUR_HOSTS);
    // One entry per host in plan order. "lab" owns nothing although it is in two mesh pairs, since
    // it comes second in both.
    const std::vector<std::vector<std::pair<std::string, std::string>>> expected{
        {{"nas", "desk"}, {"nas", "lab"}},
        {{"desk", "lab"}, {"desk", "printer-pi"}},
        {},
        {},
    };
    // Summing over all hosts shows that no pair is left without an owner or run from both ends: 2
    // + 2 + 0 + 0 equals the plan's four pairs.
    std::size_t owned = 0;
    for (std::size_t self = 0; self < plan.hosts.size(); ++self) {
        EXPECT_EQ(named_pairs(plan, app::owned_pairs(plan, self)), expected[self]) << plan.hosts[self].name;
        owned += app::owned_pairs(plan, self).size();
    }
    EXPECT_EQ(owned, plan.pairs.size());
}

// The addresses and host name a machine would report, and the name of the plan's host it should
// be, or nothing if the plan does not list it.
struct SelfCase {
    std::vector<std::string> addresses;
    std::string host_name;
    std::optional<std::string> found;
};

TEST(MeshPlan, AHostFindsItselfByAnAddressOrElseByItsName) {
    const auto plan = parsed(FOUR_HOSTS);
    const std::vector<SelfCase> cases{
        {{"10.9.9.9", "192.168.1.20"}, "nas", "desk"},   // an address wins over the name
        {{"fd00:0:0:0::7"}, "", "lab"},                  // addresses compare as addresses
        {{"10.9.9.9"}, "Printer-Pi.lan", "printer-pi"},  // the name, case and domain aside
        {{"10.9.9.9"}, "NAS", "nas"},
        {{"10.9.9.9"}, "kitchen", std::nullopt},
        {{}, "", std::nullopt},
    };
    for (const auto& [addresses, host_name, found] : cases) {
        const auto self = app::find_self(plan, addresses, host_name);
        // A missing index has to stay missing here, as it may not be used to look up a host.
        EXPECT_EQ(self ? std::optional(plan.hosts[*self].name) : std::nullopt, found) << host_name;
    }
}

TEST(MeshPlan, TheDiscoveryDocumentListsTheHostsWithMetrics) {
    // Both sides are parsed first, so spacing does not matter, while the order of the hosts does.
    // "desk" has no metrics address and must not appear.
    const auto document = app::Json::parse(app::mesh_targets_json(parsed(FOUR_HOSTS)));
    const auto expected = app::Json::parse(R"([
        {"targets": ["192.168.1.5:9715"], "labels": {"tavrolin_host": "nas"}},
        {"targets": ["[fd00::7]:9715"], "labels": {"tavrolin_host": "lab"}},
        {"targets": ["printer-pi.lan:9715"], "labels": {"tavrolin_host": "printer-pi"}}])");
    EXPECT_EQ(document, expected);
}

}  // namespace
}  // namespace tavrolin::testing
