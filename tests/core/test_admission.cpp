// Admission's accounting when an eviction and the victim's own progress cross: the eviction is
// posted to the victim's executor, so the victim may start serving or testing before it arrives.

#include <memory>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include "core/admission.hpp"

namespace tavrolin::testing {
namespace {

namespace asio = boost::asio;
using core::ConnectionStage;

struct Admitted {
    std::shared_ptr<core::AdmissionTicket> ticket;
    bool stopped = false;
};

void attach(Admitted& admitted) {
    ASSERT_TRUE(admitted.ticket);
    ASSERT_TRUE(admitted.ticket->attach([&admitted] { admitted.stopped = true; }));
}

TEST(Admission, AVictimThatStartsWorkBeforeItsEvictionArrivesIsStillClosed) {
    const auto client = asio::ip::make_address("127.0.0.1");
    for (const auto started : {ConnectionStage::Waiting, ConnectionStage::Serving, ConnectionStage::Testing}) {
        SCOPED_TRACE(static_cast<int>(started));
        asio::io_context victim_lane;
        asio::io_context newcomer_lane;
        const auto admission = std::make_shared<core::Admission>(core::AdmissionLimits{1, 1});
        Admitted first{admission->admit(client, victim_lane.get_executor())};
        attach(first);
        Admitted second{admission->admit(client, newcomer_lane.get_executor())};
        attach(second);
        first.ticket->set_stage(started);  // before the posted eviction runs
        victim_lane.run();
        EXPECT_TRUE(first.stopped);
        EXPECT_TRUE(first.ticket->evicted());
        EXPECT_FALSE(second.stopped);

        // Once the victim is gone the newcomer holds the only slot: a third is let in only by
        // closing the newcomer, which is still closable.
        first.ticket.reset();
        Admitted third{admission->admit(client, victim_lane.get_executor())};
        ASSERT_TRUE(third.ticket);
        newcomer_lane.run();
        EXPECT_TRUE(second.stopped);
    }
}

TEST(Admission, ATestingConnectionIsNeverPickedAndTheNewcomerIsRefused) {
    const auto client = asio::ip::make_address("127.0.0.1");
    asio::io_context lane;
    const auto admission = std::make_shared<core::Admission>(core::AdmissionLimits{1, 1});
    Admitted testing{admission->admit(client, lane.get_executor())};
    attach(testing);
    testing.ticket->set_stage(ConnectionStage::Testing);
    EXPECT_TRUE(admission->runs_any_test());
    EXPECT_EQ(admission->admit(client, lane.get_executor()), nullptr);
    lane.run();
    EXPECT_FALSE(testing.stopped);
    testing.ticket.reset();
    EXPECT_FALSE(admission->runs_any_test());
}

}  // namespace
}  // namespace tavrolin::testing
