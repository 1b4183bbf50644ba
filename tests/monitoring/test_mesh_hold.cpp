// A peer's side of a fleet's holds: only the plan's hosts are held for, one hold at a time and
// never beside another test, a hold ends on RELEASE or by itself after the plan's test length.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "app/client/test_lock.hpp"
#include "app/lib/runtime.hpp"
#include "app/monitoring/mesh_hold.hpp"
#include "tests/support/async.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

// Sends command lines to a MeshHolds object and checks its replies together with the state of the
// test lock, which it shares with this machine's own tests. Each test first calls allow with the
// plan's hosts and test length, then asks in the name of some address. A running hold keeps the
// lock taken, so the lock shows from outside whether a hold has begun or ended.
const auto PLAN_HOST = asio::ip::make_address("10.0.0.2");
const auto STRANGER = asio::ip::make_address("10.0.0.99");

struct Holds : ::testing::Test {
    TempDir dir;
    std::string db_path = (dir.path() / "tavrolin.db").string();
    core::ServerActivity server;
    app::Runtime runtime{1};
    std::shared_ptr<app::MeshHolds> holds = std::make_shared<app::MeshHolds>(db_path, server);

    std::optional<std::string> ask(const std::string& line, const asio::ip::address& asker) {
        return run_blocking(runtime.executor(), holds->answer(line, asker));
    }
    // Tries to take the lock and gives it back at once, because the temporary dies with the
    // expression, so asking leaves nothing held.
    bool lock_free() const { return static_cast<bool>(app::take_test_lock(db_path)); }
};

std::string token_of(const std::optional<std::string>& held) {
    EXPECT_TRUE(held && held->starts_with("HELD ")) << held.value_or("(nothing)");
    // Cuts the 5 characters of "HELD " and the newline that ends the line, hence size minus 6.
    return held ? held->substr(5, held->size() - 6) : "";
}

TEST_F(Holds, OnlyThePlansHostsAreHeldForAndOnlyOneAtATime) {
    holds->allow({PLAN_HOST, asio::ip::make_address("10.0.0.3")}, 60s);
    EXPECT_EQ(ask("HOLD 30", STRANGER), std::nullopt);           // an unknown command to a stranger
    EXPECT_EQ(ask("HOLD 30", asio::ip::make_address("::ffff:10.0.0.3")).value_or("").substr(0, 5), "HELD ");
    EXPECT_EQ(ask("HOLD 30", PLAN_HOST), "BUSY\n");
    EXPECT_FALSE(lock_free());
    // These get no reply at all rather than BUSY, even though a hold is running.
    for (const auto* other : {"HOLD", "HOLD x", "HOLD 0", "LINK", "RELEASE"}) EXPECT_EQ(ask(other, PLAN_HOST), std::nullopt) << other;
}

TEST_F(Holds, ReleaseLetsTheLockGoAndATestOrATransferHereAnswersBusy) {
    holds->allow({PLAN_HOST}, 60s);
    const auto token = token_of(ask("HOLD 30", PLAN_HOST));
    EXPECT_EQ(ask("RELEASE " + token, STRANGER), std::nullopt);
    EXPECT_FALSE(lock_free());
    EXPECT_EQ(ask("RELEASE " + token, PLAN_HOST), "RELEASED\n");
    EXPECT_TRUE(lock_free());
    {
        auto own_test = app::take_test_lock(db_path);
        ASSERT_TRUE(own_test);
        EXPECT_EQ(ask("HOLD 30", PLAN_HOST), "BUSY\n");
    }
    {
        core::TransferInProgress serving(&server, &core::ServerActivity::download);
        EXPECT_EQ(ask("HOLD 30", PLAN_HOST), "BUSY\n");
    }
    token_of(ask("HOLD 30", PLAN_HOST));
}

TEST_F(Holds, AHoldEndsByItselfAfterThePlansTestLengthWhateverWasAsked) {
    holds->allow({PLAN_HOST}, 1s);
    // A whole day is asked for, but the 1 s allowed above decides when the hold ends.
    token_of(ask("HOLD 86400", PLAN_HOST));
    EXPECT_FALSE(lock_free());
    // Polling stops as soon as the lock is free; the 30 s only bound a failing run.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!lock_free() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(lock_free());
}

}  // namespace
}  // namespace tavrolin::testing
