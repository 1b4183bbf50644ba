// What `tavrolin test` takes for an iperf3 server, and the history a file from before iperf3
// peers grows into.

#include <string>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app/client/foreign_peer.hpp"
#include "app/history/csv.hpp"
#include "app/history/result_sql.hpp"
#include "app/history/storage.hpp"
#include "app/records/result_fields.hpp"
#include "faces/cli/target_address.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

// Tables of inputs and expected outputs pin how a test target and a UDP rate are parsed and how a
// peer that is not Tavrolin is described. The history test builds a database with the older
// columns, lets `init_db` upgrade it, saves a new result, and then checks both rows as read back
// and as exported to CSV. Its old table is derived from the program's own field list, so it
// depends on the order of that list. Nothing here opens a network connection.
TEST(TestTarget, TavrolinPeersAndIperf3Servers) {
    struct Case {
        const char* text;
        std::string host;
        std::uint16_t port;
        bool iperf3;
    };
    // The scheme decides the kind and the default port: without it, port 5201 is still a Tavrolin
    // target. IPv6 hosts come back in lower case and shortened. Without brackets all of an IPv6
    // text is the host, so the final ":1" of "2001:db8:0:0:0:0:0:1" is not taken for a port.
    const Case accepted[] = {
        {"192.168.1.1", "192.168.1.1", 15201, false},
        {"192.168.1.1:5201", "192.168.1.1", 5201, false},
        {"iperf3://192.168.1.1", "192.168.1.1", 5201, true},
        {"iperf3://router.lan:5202", "router.lan", 5202, true},
        {"iperf3://[2001:DB8::1]", "2001:db8::1", 5201, true},
        {"iperf3://[2001:db8::1]:9000", "2001:db8::1", 9000, true},
        {"iperf3://2001:db8:0:0:0:0:0:1", "2001:db8::1", 5201, true},
        {"iperf3://[fe80::1%lo]:5201", "fe80::1%lo", 5201, true},
        {"iperf3://fe80::1%lo", "fe80::1%lo", 5201, true},
    };
    for (const auto& [text, host, port, iperf3] : accepted) {
        auto target = app::parse_test_target(text, 15201, 5201);
        ASSERT_TRUE(target) << text << ": " << target.error();
        // Host, port and kind are compared in one go.
        EXPECT_EQ(*target, (app::TestTarget{{host, port}, iperf3})) << text;
    }
    struct Refused {
        const char* text;
        const char* error;
    };
    const Refused refused[] = {
        {"iperf3://", "the peer's address is empty"},
        {"iperf3://:5201", "the peer's address is empty in ':5201'"},
        {"iperf3://host:0", "invalid port in 'host:0': expected 1 to 65535"},
        {"iperf3://[::1", "missing ']' in '[::1'"},
        {"iperf3://fe80::1", "'fe80::1' is a link-local address: add the interface that reaches it, as in "
                             "fe80::1%interface (for example fe80::1%eth0)"},
        // Only the scheme in its own spelling names an iperf3 server; anything else is a host.
        {"iperf://host", "invalid port in 'iperf://host': expected 1 to 65535"},
    };
    for (const auto& [text, error] : refused) {
        auto target = app::parse_test_target(text, 15201, 5201);
        ASSERT_FALSE(target) << text;
        EXPECT_EQ(target.error(), error) << text;
    }
}

TEST(UdpRate, BitsPerSecondWithPowersOfTen) {
    struct Case {
        const char* text;
        // No value means that the text must be refused.
        std::optional<std::uint64_t> bps;
    };
    // Suffixes are powers of ten, so "1.5G" is 1.5 times 1'000'000'000. The upper limit is
    // inclusive: 100G passes and 101G does not. Zero, a sign, a space, a missing number and
    // letters after the suffix are refused.
    const Case cases[] = {
        {"50M", 50'000'000}, {"1.5G", 1'500'000'000}, {"500k", 500'000}, {"1000", 1000},
        {"100G", 100'000'000'000}, {"", std::nullopt}, {"0", std::nullopt}, {"-5M", std::nullopt},
        {"101G", std::nullopt}, {"M", std::nullopt}, {"5 M", std::nullopt}, {"5Mbit", std::nullopt},
    };
    for (const auto& [text, bps] : cases) {
        auto rate = app::parse_rate_bps(text);
        if (!bps) {
            ASSERT_FALSE(rate) << text;
            // The refused texts share one message, which quotes the input as typed, even when it
            // is empty.
            EXPECT_EQ(rate.error(), "invalid rate '" + std::string(text) +
                                        "': expected bits per second such as 50M or 1G");
        } else {
            ASSERT_TRUE(rate) << text << ": " << rate.error();
            EXPECT_EQ(*rate, *bps) << text;
        }
    }
}

TEST(ForeignPeerText, NamesIperf3WhereItAnsweredAsOneOrListensOnItsPort) {
    struct Case {
        const char* host;
        std::uint16_t port;
        bool answered_as_iperf3;
        const char* text;
    };
    // The third case did not answer as iperf3, but its port is enough for the hint. Its IPv6 host
    // is put in brackets both in the description and in the suggested target.
    const Case cases[] = {
        {"10.0.0.1", 8080, false, "10.0.0.1:8080 is not a Tavrolin peer"},
        {"10.0.0.1", 8080, true, "10.0.0.1:8080 is not a Tavrolin peer; it looks like an iperf3 server: try "
                                 "iperf3://10.0.0.1:8080"},
        {"fe80::1%eth0", 5201, false, "[fe80::1%eth0]:5201 is not a Tavrolin peer; it looks like an iperf3 "
                                      "server: try iperf3://[fe80::1%eth0]:5201"},
    };
    for (const auto& [host, port, answered, text] : cases) {
        // `foreign_peer_text` receives only this combined verdict, so the test joins the two signs
        // itself.
        const bool looks_like_iperf3 = answered || port == app::iperf3::DEFAULT_PORT;
        EXPECT_EQ(app::foreign_peer_text(host, port, looks_like_iperf3), text) << host;
    }
}

// The table as it stood before iperf3 peers: every column before `peer_kind`.
std::string table_before_iperf3_peers() {
    std::string columns;
    for (const auto& field : app::RESULT_FIELDS) {
        if (!app::is_stored(field)) continue;
        // The loop stops at the first newer column, so a stored field placed ahead of `peer_kind`
        // in the list would become part of this old table.
        if (field.name == "peer_kind") break;
        // The separator is added only when something precedes it, so the list neither starts nor
        // ends with a comma.
        columns += (columns.empty() ? "" : ", ") + std::string(field.name) + " " + std::string(field.column);
    }
    return "CREATE TABLE test_results (" + columns + ")";
}

TEST(HistoryUpgrade, AnOlderFileGainsThePeerKindAndKeepsItsRows) {
    TempDir dir;
    const auto path = (dir.path() / "tavrolin.db").string();
    {
        // The inner scope closes this connection before `init_db` opens the same file.
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec(table_before_iperf3_peers());
        // Only some columns are given, so the row also shows how absent figures are read and
        // exported.
        db.exec("INSERT INTO test_results (id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, "
                "duration_secs, rpm_method) VALUES ('old', '2026-01-02T03:04:05+00:00', 'NAS', '10.0.0.2', 100, "
                "200.5, 10, '60000 / trimmed mean')");
    }
    ASSERT_TRUE(app::init_db(path));
    app::TestResult router;
    router.id = "new";
    router.timestamp = "2026-02-01T00:00:00+00:00";
    router.remote_name = "router";
    router.remote_ip = "192.168.1.1";
    router.peer_kind = "iperf3";
    router.latency_source = "tcp_info";
    // The rate and the out-of-order count are set while the figures between them stay empty, which
    // shows in the export whether each value lands in its own column.
    router.udp_rate_mbps = 50;
    router.udp_out_of_order = 3;
    ASSERT_TRUE(app::save_result(path, router));

    auto rows = app::get_all_results(path);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 2u);
    // The row with the later timestamp comes first, although it was saved last.
    EXPECT_EQ(rows->at(0), router);
    const auto& old = rows->at(1);
    EXPECT_EQ(old.id, "old");
    EXPECT_EQ(old.download_mbps, 200.5);
    EXPECT_EQ(old.rpm_method, "60000 / trimmed mean");
    // The old row was written without these columns; the upgrade has it read as a Tavrolin peer's.
    EXPECT_EQ(old.peer_kind, "tavrolin");
    EXPECT_EQ(old.latency_source, "tavrolin");
    EXPECT_FALSE(old.udp_mbps);
    // The export ends with the new columns, filled for the old row as for any Tavrolin peer's.
    const auto csv = app::to_csv(*rows);
    EXPECT_NE(csv.find(",realtime_periods,peer_kind,latency_source,udp_rate_mbps,udp_mbps,udp_loss_pct,udp_jitter_ms,"
                       "udp_out_of_order\n"),
              std::string::npos);
    // Fifteen commas stand for fifteen empty fields between `rpm_method` and `peer_kind`. A stored
    // field added between those two changes this number. The parentheses matter: with braces this
    // would be a string of two characters.
    const std::string no_realtime_figures(15, ',');
    EXPECT_NE(csv.find(",60000 / trimmed mean" + no_realtime_figures + ",tavrolin,tavrolin,,,,,\n"), std::string::npos)
        << csv;
    // After the rate, written with two decimals, come three empty fields and then the count 3 as a
    // plain integer.
    EXPECT_NE(csv.find(",iperf3,tcp_info,50.00,,,,3\n"), std::string::npos) << csv;
}

}  // namespace
}  // namespace tavrolin::testing
