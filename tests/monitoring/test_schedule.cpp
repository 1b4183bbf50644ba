// Schedule arithmetic: how long a round takes, which interval is refused, how far the first round
// is spread, and how a peer named by announcement is found.

#include <gtest/gtest.h>

#include "app/monitoring/schedule.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
using app::Schedule;
using app::SchedulePeer;

// The same address is repeated for each peer because the checks built on this depend on how many
// peers there are, not on who they are. The parse result is dereferenced unchecked, so the text
// must stay one the parser accepts. The field `both` keeps its default, which leaves two
// directions per peer.
Schedule schedule_of(std::size_t peers, std::uint64_t duration_secs, std::chrono::seconds interval) {
    Schedule schedule;
    for (std::size_t i = 0; i < peers; ++i) schedule.peers.push_back(*app::parse_schedule_peer("192.0.2.1"));
    schedule.duration_secs = duration_secs;
    schedule.streams = 1;
    schedule.interval = interval;
    return schedule;
}

// A round is peers x (2 x duration + 5): three peers at 10 s take 3 x 25 = 75 s, two at 60 s take
// 2 x 125 = 250 s. The interval of one hour has no part in the result.
TEST(ScheduleArithmetic, ARoundIsBothDirectionsPlusFiveSecondsPerPeer) {
    struct Case {
        std::size_t peers;
        std::uint64_t duration;
        std::chrono::seconds round;
    };
    for (const auto& [peers, duration, round] : {Case{1, 1, 7s}, Case{1, 10, 25s}, Case{3, 10, 75s}, Case{2, 60, 250s}})
        EXPECT_EQ(app::round_length(schedule_of(peers, duration, 1h)), round) << peers << " x " << duration;
}

TEST(ScheduleArithmetic, AnIntervalShorterThanOneRoundIsRefusedAndOneExactlyThatLongIsNot) {
    // The limit itself is allowed: an interval of 75 s equals the round and passes, one second
    // less does not.
    EXPECT_TRUE(app::check_schedule(schedule_of(3, 10, 75s)));
    const auto refused = app::check_schedule(schedule_of(3, 10, 74s));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "Interval of 74 s is shorter than one round of the schedule: 75 s (3 peer(s), each 10 s x 2 + 5 s)");
}

TEST(ScheduleArithmetic, TheFirstRoundSpreadsOverATenthOfTheIntervalAndAtMostAMinute) {
    struct Case {
        std::chrono::seconds interval;
        std::chrono::milliseconds most;
    };
    // A tenth of the interval reaches the cap at 600 s; 1800 s would give 180 s and is held at 60
    // s. The 7 s case needs milliseconds, since its tenth is 700 ms.
    for (const auto& [interval, most] : {Case{7s, 700ms}, Case{60s, 6s}, Case{600s, 60s}, Case{1800s, 60s}, Case{24h, 60s}}) {
        EXPECT_EQ(app::max_first_spread(interval), most) << interval.count();
        // The second argument is the fraction of the largest spread to take, so a value just under
        // 1 must not round up past that maximum.
        EXPECT_EQ(app::first_spread(interval, 0.0), 0ms);
        EXPECT_EQ(app::first_spread(interval, 0.5), most / 2);
        EXPECT_LE(app::first_spread(interval, 0.999999), most);
    }
}

TEST(ScheduleArithmetic, IntervalTextsInTheirUnits) {
    struct Case {
        const char* text;
        std::chrono::seconds value;
    };
    // A bare number counts as seconds, and 168h, exactly one week, is the longest interval
    // accepted.
    for (const auto& [text, value] : {Case{"90", 90s}, Case{"90s", 90s}, Case{"30m", 30min}, Case{"2h", 2h}, Case{"168h", 168h}}) {
        const auto parsed = app::parse_interval(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, value) << text;
    }
    // Refused are an empty text, a unit with no number, a sign, a fraction, more than a week, an
    // inner space and an unknown unit.
    for (const char* text : {"", "m", "-5", "1.5h", "169h", "5 m", "10d"}) EXPECT_FALSE(app::parse_interval(text)) << text;
}

TEST(ScheduleArithmetic, AnAnnouncedNameResolvesToWhereDiscoverySawItLast) {
    const auto by_name = *app::parse_schedule_peer("name:nas");
    // The wanted peer comes second and has a port other than the default 15201, so neither taking
    // the first entry nor filling in the default would pass.
    const std::vector<app::Peer> seen{{"id-1", "studio", "10.0.0.2", 15201, {}, {}},
                                      {"id-2", "nas", "10.0.0.9", 15300, {}, {}}};
    const auto found = app::resolve_schedule_peer(by_name, seen);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ip, "10.0.0.9");
    EXPECT_EQ(found->port, 15300);
    EXPECT_EQ(found->name, "nas");
    EXPECT_EQ(app::resolve_schedule_peer(by_name, {}).error(), "No peer announced as 'nas' is in sight");

    const auto by_address = *app::parse_schedule_peer("192.0.2.7:15300");
    // An address resolves with an empty list, because it does not depend on discovery.
    const auto direct = app::resolve_schedule_peer(by_address, {});
    ASSERT_TRUE(direct);
    EXPECT_EQ(direct->ip, "192.0.2.7");
    EXPECT_EQ(direct->port, 15300);
}

}  // namespace
}  // namespace tavrolin::testing
