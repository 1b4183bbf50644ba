// The discovery task against a scripted responder: how announcements become the peer list and
// the peer events, and what each start-up failure leaves behind.

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "app/discovery/discovery.hpp"
#include "app/discovery/peer_events.hpp"
#include "app/lib/runtime.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"
#include "tests/support/log_capture.hpp"

namespace tavrolin::app {
namespace {
using namespace std::chrono_literals;

// Runs the discovery coroutine on a real runtime against a fake backend, so a test plays the
// network by calling the captured event handler and then reads the peer list, the emitted events,
// the status and the log. The Responder is shared by test, harness and backend: it carries the
// errors to inject and records what the coroutine asked for. Errors must be set before the Harness
// is built, because its constructor launches the coroutine, and events go in after watching() has
// returned true. The PeerFromResolved tests need none of this and call the conversion functions
// directly.
const std::string TYPE = "._tavrolin._tcp.local.";
// A fixed identity, not one derived from the host, lets the tests compare announced names and the
// own-service filter with literals.
const DiscoveryIdentity OWN{"box", "abc123", "box", "Tavrolin-box-abc123", "tavrolin-box-abc123.local."};

// A responder that does what the test says and hands the test its event handler.
struct Responder {
    // A text set here makes the matching step fail with that message; unset lets the step succeed.
    // The coroutine reads them without telling the test when, so they must not change once a
    // Harness exists.
    std::optional<std::string> create_error, build_error, register_error, browse_error;

    // Guards what the backend records while the coroutine runs. watching() locks it as well, so
    // after it has seen `browsed`, the test may read the earlier writes to `built` and
    // `registered` without locking.
    std::mutex mutex;
    // Stored by the factory in Harness before the backend exists, and cleared again by ~Harness,
    // so send() is valid only between those two points.
    MdnsEventHandler handler;
    // Stays empty when announcing is off or the description was refused.
    std::optional<ServiceDescription> built;
    bool registered = false;
    // Doubles as the signal that start-up is over, which is what watching() polls for.
    std::optional<std::string> browsed;

    // Runs the handler on the test's own thread. The coroutine deals with the event later, so a
    // test has to wait with events_after() or ended() before it looks at the result.
    void send(MdnsEvent event) { handler(std::move(event)); }
};

// Each step checks its injected error before it records anything, so a recorded value means that
// the step succeeded.
class FakeBackend final : public MdnsBackend {
public:
    explicit FakeBackend(std::shared_ptr<Responder> responder) : r_(std::move(responder)) {}
    Result<void> build_service(const ServiceDescription& description) override {
        std::lock_guard lock(r_->mutex);
        if (r_->build_error) return fail(*r_->build_error);
        r_->built = description;
        return ok();
    }
    Result<void> register_service() override {
        std::lock_guard lock(r_->mutex);
        if (r_->register_error) return fail(*r_->register_error);
        r_->registered = true;
        return ok();
    }
    Result<void> browse(const std::string& type) override {
        std::lock_guard lock(r_->mutex);
        if (r_->browse_error) return fail(*r_->browse_error);
        r_->browsed = type;
        return ok();
    }

private:
    std::shared_ptr<Responder> r_;
};

// Remembers each event with the peer list as it stood when the event went out.
class SnapshotSink final : public EventSink {
public:
    // The snapshot belongs to one event: comparing it with the payload shows whether the list was
    // updated before or after the announcement.
    struct Seen {
        std::string name;
        Json payload;
        std::vector<Peer> peers_at_emit;
    };
    explicit SnapshotSink(AppState& state) : state_(state) {}
    // The list is copied during the emit call itself, on the emitting thread. Copying it later,
    // from the test, would hide a wrong order of update and announcement.
    void emit(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mutex_);
        seen_.push_back({std::string(name), payload, state_.peers.copy()});
    }
    // Answers a copy made under the lock, so a test can walk it while further events arrive.
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    // Only a reference: the state must outlive the sink, which the member order in Harness
    // ensures.
    AppState& state_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// One run of the discovery coroutine with everything it refers to. Construction starts it and
// destruction stops it, so a test that needs a second start-up builds a second Harness, as the
// failure table does per row.
class Harness {
public:
    explicit Harness(std::shared_ptr<Responder> responder = std::make_shared<Responder>(), bool announce = true)
        : responder_(std::move(responder)) {
        DiscoverySetup setup{
            [r = responder_](MdnsEventHandler handler) -> Result<std::unique_ptr<MdnsBackend>> {
                // A refused creation returns before the handler is stored, so in that case there
                // is nothing to send events to.
                if (r->create_error) return fail(*r->create_error);
                r->handler = std::move(handler);
                return std::unique_ptr<MdnsBackend>(std::make_unique<FakeBackend>(r));
            },
            [] { return OWN; },
            announce,
        };
        // use_future turns the end of the coroutine into something a test can wait for, through
        // ended().
        task_ = boost::asio::co_spawn(runtime_.executor(),
                                      run_discovery(AppHandle{state_, sink_, runtime_}, setup),
                                      boost::asio::use_future);
    }

    // The responder may outlive the harness, and its handler holds the event channel, which must go
    // while the runtime's context still exists.
    ~Harness() {
        runtime_.stop();
        responder_->handler = nullptr;
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Responder& responder() { return *responder_; }
    const testing::LogCapture& log() const { return log_; }
    std::vector<Peer> peers() const { return state_.peers.copy(); }
    DiscoveryStatus status() const { return state_.discovery.copy(); }
    // The status payloads alone, in the order they were emitted, so that peer events in between do
    // not disturb a comparison with an expected list.
    std::vector<Json> status_events() const {
        std::vector<Json> payloads;
        for (const auto& seen : sink_.seen())
            if (seen.name == EVENT_DISCOVERY_STATUS) payloads.push_back(seen.payload);
        return payloads;
    }

    // True once browse() has succeeded. If start-up fails before that, this takes the full five
    // seconds and answers false, so tests that expect a failure use ended() instead.
    bool watching() {
        return eventually([&] {
            std::lock_guard lock(responder_->mutex);
            return responder_->browsed.has_value();
        });
    }
    // The future is waited on but its result is not taken, so this can be called more than once.
    bool ended() { return task_.wait_for(5s) == std::future_status::ready; }

    // Waits for at least `count` events, but answers whatever is there if time runs out. Callers
    // therefore check the size themselves, which catches a missing event as well as a surplus one.
    std::vector<SnapshotSink::Seen> events_after(std::size_t count) {
        eventually([&] { return sink_.seen().size() >= count; });
        return sink_.seen();
    }

private:
    // Polls every 5 ms for up to five seconds. The check after the loop catches a condition that
    // became true during the last sleep.
    template <class Condition>
    static bool eventually(Condition condition) {
        for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
            if (condition()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return condition();
    }

    // Declared first, so it is in place before the runtime starts and is destroyed after it, and
    // log lines written during teardown still have somewhere to go.
    testing::LogCapture log_{"discovery"};
    std::shared_ptr<Responder> responder_;
    AppState state_;
    // Must come after state_, to which it keeps a reference.
    SnapshotSink sink_{state_};
    Runtime runtime_{2};  // last: its coroutines go before the state they refer to
    // Destroyed before the runtime. A future backed by a promise does not block in its destructor,
    // so a coroutine that is still watching does not hold up teardown.
    std::future<void> task_;
};

// TYPE starts with a dot, so instance "Other" becomes the full name "Other._tavrolin._tcp.local.".
// The addresses must be valid literals, since make_address throws on anything else.
ServiceResolved resolved(const std::string& instance, std::vector<std::string> addresses = {"10.0.0.7"},
                         std::vector<TxtEntry> txt = {{"name", "Peer"}, {"proto", "2"}, {"ver", "0.2.5"}}) {
    ServiceResolved service{instance + TYPE, "peer.local.", 15201, {}, std::move(txt)};
    for (const auto& a : addresses) service.addresses.push_back(boost::asio::ip::make_address(a));
    return service;
}

TEST(DiscoveryStart, AnnouncesThisCopyAndBrowsesTheServiceType) {
    Harness harness;
    ASSERT_TRUE(harness.watching());
    const auto& built = *harness.responder().built;
    EXPECT_EQ(built.service_type, "_tavrolin._tcp.local.");
    EXPECT_EQ(built.instance_name, "Tavrolin-box-abc123");
    EXPECT_EQ(built.host_name, "tavrolin-box-abc123.local.");
    EXPECT_EQ(built.port, 15201);
    // An ASSERT, because the lines below index the three entries.
    ASSERT_EQ(built.txt.size(), 3u);
    EXPECT_EQ(std::vector<std::string>({built.txt[0].key, built.txt[1].key, built.txt[2].key}),
              std::vector<std::string>({"name", "proto", "ver"}));
    EXPECT_EQ(std::vector<std::optional<std::string>>({built.txt[0].value, built.txt[1].value, built.txt[2].value}),
              (std::vector<std::optional<std::string>>{"box", "2", std::string(core::APP_VERSION)}));
    EXPECT_TRUE(harness.responder().registered);
    EXPECT_EQ(harness.responder().browsed, "_tavrolin._tcp.local.");

    harness.responder().send(RegistrationDone{});
    // There is no wait for a log line, so a peer sent after the registration serves as a marker:
    // when its event is out, the registration before it has been handled and logged.
    harness.responder().send(resolved("Other"));
    harness.events_after(1);
    EXPECT_TRUE(harness.log().contains("info mDNS: registered as 'Tavrolin-box-abc123'"));
}

TEST(DiscoveryStart, BrowsingOnlyAnnouncesNothing) {
    auto responder = std::make_shared<Responder>();
    Harness harness(responder, false);
    // Reaching the browse step is what gives the two negative checks their meaning; without this
    // wait they would also pass on a coroutine that had not started.
    ASSERT_TRUE(harness.watching());
    EXPECT_FALSE(responder->built.has_value());
    EXPECT_FALSE(responder->registered);
}

TEST(DiscoveryStart, EachFailureIsLoggedAndStopsOnlyWhatDependsOnIt) {
    struct Case {
        std::string what;
        // A plain function pointer is enough, since the lambdas in the table capture nothing.
        void (*arrange)(Responder&);
        std::string log_line;
        // Whether the coroutine is expected to go on to browsing and handle events, or to end. Of
        // the four failures only the refused registration lets it go on: a copy that cannot be
        // found can still find others.
        bool keeps_watching;
        Json status;  // what the interface is told: peers can or cannot be found, and why
    };
    const Json available{{"available", true}};
    const std::vector<Case> cases{
        {"no responder", [](Responder& r) { r.create_error = "Daemon not running"; },
         "error Failed to create mDNS daemon: Daemon not running", false,
         {{"available", false}, {"reason", "no-responder"}, {"detail", "Daemon not running"}}},
        {"description refused", [](Responder& r) { r.build_error = "Invalid service name"; },
         "error Failed to build mDNS service info: Invalid service name", false,
         {{"available", false}, {"reason", "failed"}, {"detail", "Invalid service name"}}},
        {"registration refused", [](Responder& r) { r.register_error = "Local name collision"; },
         "error Failed to register mDNS service: Local name collision", true, available},
        {"browse refused", [](Responder& r) { r.browse_error = "Bad state"; },
         "error Failed to browse mDNS: Bad state", false,
         {{"available", false}, {"reason", "failed"}, {"detail", "Bad state"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto responder = std::make_shared<Responder>();
        // Has to happen before the Harness is constructed, or the coroutine could pass the step
        // before the error is set.
        c.arrange(*responder);
        Harness harness(responder);
        if (c.keeps_watching) {
            ASSERT_TRUE(harness.watching());
            // A successful browse alone would not show that events are still processed, so one
            // peer is sent through.
            responder->send(resolved("Other"));
            EXPECT_EQ(harness.events_after(1).size(), 1u);
        } else {
            EXPECT_TRUE(harness.ended());
            // Holds for the refused browse too, because the fake records the type only after its
            // error check.
            EXPECT_FALSE(responder->browsed.has_value());
        }
        EXPECT_TRUE(harness.log().contains(c.log_line));
        EXPECT_EQ(to_json(harness.status()), c.status);
        // Only a change is announced: an available start says nothing.
        const auto announced = harness.status_events();
        if (c.status == available) EXPECT_TRUE(announced.empty());
        else EXPECT_EQ(announced, std::vector<Json>{c.status});
    }
    // A refused description leaves nothing registered.
    auto responder = std::make_shared<Responder>();
    responder->build_error = "Invalid service name";
    Harness harness(responder);
    // Waiting for the end first makes the next check final: nothing can register afterwards.
    EXPECT_TRUE(harness.ended());
    EXPECT_FALSE(responder->registered);
}

TEST(DiscoveryStart, EndsWhenTheStreamEndsAndReportsTheDaemonComingAndGoing) {
    Harness harness;
    ASSERT_TRUE(harness.watching());
    harness.responder().send(ResponderLost{"Daemon connection failed"});
    harness.responder().send(ResponderBack{});
    // Ends the coroutine without a status of its own, so three events sent give two statuses:
    // unavailable, then available. Because ended() waits for the last of them, the log and the
    // event list are complete when they are checked.
    harness.responder().send(BrowseEnded{"Daemon connection failed"});
    EXPECT_TRUE(harness.ended());
    EXPECT_TRUE(harness.log().contains("warning mDNS daemon lost (Daemon connection failed); waiting for it to return"));
    EXPECT_TRUE(harness.log().contains("info mDNS daemon is back; announcing and browsing again"));
    const std::vector<Json> told{
        {{"available", false}, {"reason", "no-responder"}, {"detail", "Daemon connection failed"}},
        {{"available", true}}};
    EXPECT_EQ(harness.status_events(), told);
}

// An empty `text` stands for a TXT record without the key, an empty `proto` for a value that was
// not accepted.
struct ProtoCase {
    std::optional<std::string> text;
    std::optional<std::uint32_t> proto;
};

// 4294967295 is the largest 32-bit value; 4294967296 must give nothing and not wrap round to 0. A
// leading plus and leading zeros are accepted, while a space, a minus sign or trailing letters are
// not.
TEST(PeerFromResolved, ProtoIsAStrictUnsigned32BitNumber) {
    const std::vector<ProtoCase> cases{
        {"2", 2},          {"+2", 2},          {"0002", 2},         {"4294967295", 4294967295u},
        {std::nullopt, {}}, {"", {}},           {"abc", {}},         {"2a", {}},
        {"4294967296", {}}, {"-2", {}},         {" 2", {}},          {"+", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("<absent>"));
        EXPECT_EQ(parse_proto(c.text), c.proto);
        std::vector<TxtEntry> txt{{"name", "Peer"}};
        if (c.text) txt.push_back({"proto", c.text});
        // The result is dereferenced on every row: a bad protocol number costs the peer that
        // field, not its place in the list.
        EXPECT_EQ(peer_from_resolved(resolved("P", {"10.0.0.7"}, txt))->proto, c.proto);
    }
}

TEST(PeerFromResolved, NameVersionAndAddress) {
    auto service = resolved("P", {"fe80::1", "10.0.0.7", "10.0.0.8"}, {{"name", "Büro"}, {"ver", "0.2.5"}});
    auto peer = peer_from_resolved(service);
    ASSERT_TRUE(peer);
    // The link-local address is announced first, yet the first of the two IPv4 addresses is
    // chosen. The missing proto stays empty.
    EXPECT_EQ(*peer, (Peer{"P" + TYPE, "Büro", "10.0.0.7", 15201, "0.2.5", std::nullopt}));

    // No name entry at all and a name entry without a value both fall back to the host name.
    for (const auto& txt : {std::vector<TxtEntry>{}, std::vector<TxtEntry>{{"name", std::nullopt}}}) {
        service = resolved("P", {"10.0.0.7"}, txt);
        // Two trailing dots, to show that more than one is stripped.
        service.host_name = "box.local..";
        peer = peer_from_resolved(service);
        EXPECT_EQ(peer->name, "box.local");
        EXPECT_EQ(peer->version, std::nullopt);
        // Comparing the dumped text also pins the key order, and that absent fields are sent as
        // null instead of being left out.
        EXPECT_EQ(to_json(*peer).dump(), R"({"id":"P._tavrolin._tcp.local.","name":"box.local","ip":"10.0.0.7","port":15201,"version":null,"proto":null})");
    }
}

TEST(PeerFromResolved, ListedByIpv4WhenAnnouncedElseByIpv6) {
    const auto link_local_on_lo = [] {
        auto address = boost::asio::ip::make_address_v6("fe80::1");
        address.scope_id(1);  // lo, in every network namespace
        return boost::asio::ip::address(address);
    };
    // An empty `ip` means that no peer is expected at all. The rows show the preference: IPv4 even
    // when listed second, then routable IPv6 ahead of link-local, rewritten in its short
    // lower-case form.
    struct Case { std::vector<boost::asio::ip::address> addresses; std::optional<std::string> ip; };
    const auto a = [](const char* text) { return boost::asio::ip::make_address(text); };
    const Case cases[] = {
        {{a("2001:db8::2"), a("10.0.0.7")}, "10.0.0.7"},
        {{a("fe80::1"), a("2001:DB8:0:0::2")}, "2001:db8::2"},
        {{link_local_on_lo()}, "fe80::1%lo"},
        {{a("fe80::1")}, std::nullopt},  // link-local without the interface it was seen on: unreachable
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto service = resolved("P");
        service.addresses = c.addresses;
        const auto peer = peer_from_resolved(service);
        EXPECT_EQ(peer ? std::optional(peer->ip) : std::nullopt, c.ip) << service.addresses.size();
    }
}

// First at .7, Second at .8, then First at .9 gives three events but two peers: Second, then First
// with its new address.
TEST(DiscoveryEvents, ReResolvedPeerIsReplacedAndMovesToTheEnd) {
    Harness harness;
    ASSERT_TRUE(harness.watching());
    auto again = resolved("First", {"10.0.0.9"});
    harness.responder().send(resolved("First"));
    harness.responder().send(resolved("Second", {"10.0.0.8"}));
    harness.responder().send(again);
    // The third event being out means that all three announcements have been handled, so the list
    // read next is settled.
    const auto events = harness.events_after(3);
    ASSERT_EQ(events.size(), 3u);
    const auto peers = harness.peers();
    ASSERT_EQ(peers.size(), 2u);
    EXPECT_EQ(peers[0].id, "Second" + TYPE);
    EXPECT_EQ(peers[1], *peer_from_resolved(again));
    for (const auto& event : events) {
        EXPECT_EQ(event.name, "peer-discovered");
        // The list already held the peer when its event went out.
        const auto& at_emit = event.peers_at_emit;
        ASSERT_FALSE(at_emit.empty());
        // New and re-resolved peers both go to the end of the list, so the last entry of the
        // snapshot has to equal the payload.
        EXPECT_EQ(to_json(at_emit.back()), event.payload);
    }
    EXPECT_EQ(events[2].payload["ip"], "10.0.0.9");
}

// The one acceptable peer is sent last. Its event proves that the three before it were handled,
// and the size check that they emitted nothing.
TEST(DiscoveryEvents, OwnAndUnreachableInstancesBecomeNoPeer) {
    Harness harness;
    ASSERT_TRUE(harness.watching());
    harness.responder().send(resolved("Tavrolin-box-abc123"));
    harness.responder().send(resolved("Tavrolin-box-abc123 (2)"));  // ours, renamed after a conflict
    harness.responder().send(resolved("Six", {"fe80::1"}));
    harness.responder().send(resolved("Four"));
    const auto events = harness.events_after(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["id"], "Four" + TYPE);
    EXPECT_EQ(harness.peers().size(), 1u);
    int skipped = 0;
    // starts_with answers a bool, which adds 0 or 1 to the count.
    for (const auto& line : harness.log().lines()) skipped += line.starts_with("info mDNS: skipping own service");
    EXPECT_EQ(skipped, 2);
    // An instance without a usable address is still logged as resolved, which leaves a trace of
    // why it is not listed.
    EXPECT_TRUE(harness.log().contains("info mDNS resolved: Six._tavrolin._tcp.local. addrs={fe80::1}"));
    EXPECT_TRUE(harness.log().contains("info Discovered peer: Peer @ 10.0.0.7:15201"));
}

TEST(DiscoveryEvents, Ipv6OnlyPeerIsListedAndLoggedBracketed) {
    Harness harness;
    ASSERT_TRUE(harness.watching());
    harness.responder().send(resolved("Six", {"2001:db8::6"}));
    const auto events = harness.events_after(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload["ip"], "2001:db8::6");
    // The brackets keep the colons of the address apart from the one before the port; the payload
    // above carries the bare address.
    EXPECT_TRUE(harness.log().contains("info Discovered peer: Peer @ [2001:db8::6]:15201"));
}

TEST(DiscoveryEvents, RemovalUpdatesTheListFirstAndIsAlwaysAnnounced) {
    Harness harness;
    ASSERT_TRUE(harness.watching());
    harness.responder().send(resolved("Known"));
    // Never listed, but its removal is announced all the same, while the snapshot still holds the
    // one known peer.
    harness.responder().send(ServiceRemoved{"_tavrolin._tcp.local.", "Unknown" + TYPE});
    harness.responder().send(ServiceRemoved{"_tavrolin._tcp.local.", "Known" + TYPE});
    const auto events = harness.events_after(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].name, "peer-removed");
    EXPECT_EQ(events[1].payload, Json("Unknown" + TYPE));  // the bare id, not a record
    EXPECT_EQ(events[1].peers_at_emit.size(), 1u);
    EXPECT_EQ(events[2].name, "peer-removed");
    EXPECT_EQ(events[2].payload, Json("Known" + TYPE));
    EXPECT_TRUE(events[2].peers_at_emit.empty());
    EXPECT_TRUE(harness.peers().empty());
    EXPECT_TRUE(harness.log().contains("info Peer removed: Known._tavrolin._tcp.local."));
}

// Names are the sender's to choose: a line feed in one must not start a log line of its own.
TEST(DiscoveryEvents, PeerSentNamesCannotForgeLogLines) {
    Harness harness;
    ASSERT_TRUE(harness.watching());
    // The text after the line feed looks like a genuine warning line, which is what it would
    // become if the name were logged as received.
    const std::string forged = "x\nwarning Accept error: forged";
    harness.responder().send(resolved("Evil" + forged, {"10.0.0.7"}, {{"name", "Evil" + forged}}));
    harness.responder().send(ServiceRemoved{"_tavrolin._tcp.local.", "Evil" + forged + TYPE});
    const auto events = harness.events_after(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload["name"], "Evil" + forged);  // the interface gets the name as sent
    // The line feed appears as the two characters backslash and n, so the whole name stays on one
    // line.
    EXPECT_TRUE(harness.log().contains("info Discovered peer: Evilx\\nwarning Accept error: forged @ 10.0.0.7:15201"));
    EXPECT_TRUE(harness.log().contains("info Peer removed: Evilx\\nwarning Accept error: forged._tavrolin._tcp.local."));
    // The first line feed of a captured line must be its last character; an unescaped one inside a
    // name would be found earlier.
    for (const auto& line : harness.log().lines()) EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

}  // namespace
}  // namespace tavrolin::app
