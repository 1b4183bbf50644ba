// The iperf3 server in this process, on loopback and a free port, against the real iperf3 client:
// the server's own code paths (streams, UDP, the results) under whatever checks the build carries.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <nlohmann/json.hpp>

#include "app/iperf3/iperf3_server.hpp"
#include "core/io_lanes.hpp"
#include "tests/support/eventually.hpp"

namespace tavrolin::app::iperf3 {
namespace {

// The client's JSON report, or an empty object when it printed none.
nlohmann::json run_client(std::uint16_t port, const std::string& arguments) {
    const auto command = "iperf3 -c 127.0.0.1 -p " + std::to_string(port) + " -J " + arguments + " 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    std::array<char, 4096> chunk{};
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get())) out += chunk.data();
    return nlohmann::json::parse(out, nullptr, false);
}

TEST(Iperf3Serving, TheRealClientGetsItsTestsAnswered) {
    if (std::system("iperf3 --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "the iperf3 program is not installed";
    core::IoLanes lanes(1);
    const auto lane = lanes.next();
    Iperf3Counters counters;
    std::optional<BoundListeners> bound;
    std::uint16_t port = 0;
    // A free port for TCP and UDP alike: the first the kernel offers whose UDP twin is free too.
    for (int attempt = 0; attempt < 20 && !bound; ++attempt) {
        boost::asio::ip::tcp::acceptor probe(lane, {boost::asio::ip::address_v4::loopback(), 0});
        port = probe.local_endpoint().port();
        probe.close();
        auto listeners = bind_iperf3_listeners(lane, port);
        if (listeners && !listeners->udp_error) bound.emplace(std::move(*listeners));
    }
    ASSERT_TRUE(bound);
    Iperf3ServerSetup setup;
    setup.admission = std::make_shared<core::Admission>(core::AdmissionLimits{});
    setup.take_machine = [] { return MachineHold(std::make_shared<int>(0)); };
    setup.counters = &counters;
    boost::asio::co_spawn(lane, serve_iperf3(std::move(bound->listeners), std::move(setup)), boost::asio::detached);

    struct Case {
        std::string arguments;
        std::vector<std::string> totals;  // keys under "end" whose bytes must be above zero
    };
    const std::vector<Case> cases = {
        {"-t 1", {"sum_sent", "sum_received"}},
        {"-t 1 -R -P 2", {"sum_sent", "sum_received"}},
        {"-t 1 --bidir", {"sum_received", "sum_received_bidir_reverse"}},
        {"-u -b 20M -l 1200 -t 1 --bidir", {"sum", "sum_bidir_reverse"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const auto report = run_client(port, c.arguments);
        ASSERT_TRUE(report.is_object());
        EXPECT_FALSE(report.contains("error")) << report.value("error", "");
        for (const auto& key : c.totals) {
            EXPECT_GT(report["end"][key].value("bytes", 0.0), 0) << key;
        }
    }
    // The server counts a test when its own side has ended, which may be a moment after the client
    // has printed its report and gone.
    const auto completed = [&counters](ProtocolLabel protocol) {
        return counters.tests[std::size_t(protocol)][std::size_t(Outcome::Completed)].load();
    };
    EXPECT_TRUE(tavrolin::testing::eventually(
        [&] { return completed(ProtocolLabel::Tcp) >= 3 && completed(ProtocolLabel::Udp) >= 1; }));
    EXPECT_EQ(completed(ProtocolLabel::Tcp), 3u);
    EXPECT_EQ(completed(ProtocolLabel::Udp), 1u);
    EXPECT_GT(counters.upload_bytes.load(), 0u);
    EXPECT_GT(counters.download_bytes.load(), 0u);
    lanes.stop();
}

}  // namespace
}  // namespace tavrolin::app::iperf3
