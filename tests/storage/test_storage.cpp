// The history database on real SQLite files in a temporary directory.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "app/history/csv.hpp"
#include "app/history/storage.hpp"
#include "tests/support/temp_dir.hpp"

namespace tavrolin::testing {
namespace {

using app::TestResult;

// Exercises the history functions on SQLite files: creating and upgrading the table, saving,
// reading, clearing and exporting. Many tests first arrange the file through a connection of their
// own, for example with an old table layout or a damaged row, then call init_db, save results
// built by make_result and compare whole TestResult values with what is read back. init_db goes
// before the other calls because it creates or upgrades the table they work on. Results are read
// newest first, so the timestamps given in a test decide the order of its expected list. The last
// tests cover open errors, a foreign file and locks.
TestResult make_result(std::string id, std::string timestamp) {
    TestResult result;
    result.id = std::move(id);
    result.timestamp = std::move(timestamp);
    result.remote_name = "Lab PC";
    result.remote_ip = "192.168.1.20";
    result.upload_mbps = 941.5;
    result.download_mbps = 936.25;
    result.duration_secs = 10;
    result.latency_min_ms = 0.1;
    result.latency_avg_ms = 0.2;
    result.latency_max_ms = 0.4;
    result.latency_jitter_ms = 0.05;
    result.latency_loss_pct = 5;
    result.parallel_streams = 4;
    return result;
}

// Reduces results to their ids in the order read, for tests where order or presence matters and
// not the values.
std::vector<std::string> ids_of(const std::vector<TestResult>& results) {
    std::vector<std::string> ids;
    for (const auto& result : results) ids.push_back(result.id);
    return ids;
}

// GoogleTest builds a new fixture object for each test, so no test sees another's file. dir must
// stay declared before path, because members are initialised in that order and path is made from
// dir.
class StorageTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = (dir.path() / "tavrolin.db").string();

    // A second connection for arranging and inspecting the file behind the functions' back.
    SQLite::Database raw() { return SQLite::Database(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE); }

    // ASSERT_TRUE leaves just this helper when it fails, not the calling test. The failure is
    // recorded, but the test runs on and may report further mismatches that follow from the
    // missing row.
    void save(const TestResult& result) { ASSERT_TRUE(app::save_result(path, result)); }

    // Uses EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. After a failed read the caller gets an empty list, so a test that expects
    // an empty history still fails through the recorded error.
    std::vector<TestResult> read_all() {
        auto results = app::get_all_results(path);
        EXPECT_TRUE(results) << results.error();
        return results ? *results : std::vector<TestResult>{};
    }
};

TEST_F(StorageTest, FreshFileGetsTheWholeTableAndAnEmptyHistory) {
    ASSERT_TRUE(app::init_db(path));

    using Column = std::tuple<std::string, std::string, int, std::string, int>;  // name type notnull default pk
    // id is the one primary key column and shows 0 for not null, because the create text does not
    // say NOT NULL for it. Defaults are given as the SQL text SQLite keeps: 0 appears as "0", and
    // 'tavrolin' keeps its single quotes. A column without a default has NULL there, which is read
    // as an empty string.
    const std::vector<Column> expected = {
        {"id", "TEXT", 0, "", 1},           {"timestamp", "TEXT", 1, "", 0},
        {"remote_name", "TEXT", 1, "", 0},  {"remote_ip", "TEXT", 1, "", 0},
        {"upload_mbps", "REAL", 1, "", 0},  {"download_mbps", "REAL", 1, "", 0},
        {"duration_secs", "INTEGER", 1, "", 0}, {"latency_min_ms", "REAL", 1, "0", 0},
        {"latency_avg_ms", "REAL", 1, "0", 0},  {"latency_max_ms", "REAL", 1, "0", 0},
        {"latency_jitter_ms", "REAL", 1, "0", 0}, {"latency_loss_pct", "REAL", 1, "0", 0},
        {"parallel_streams", "INTEGER", 1, "1", 0},
        {"latency_median_ms", "REAL", 0, "", 0},
        {"upload_loaded_samples", "INTEGER", 0, "", 0}, {"upload_loaded_p50_ms", "REAL", 0, "", 0},
        {"upload_loaded_p90_ms", "REAL", 0, "", 0},     {"upload_loaded_p99_ms", "REAL", 0, "", 0},
        {"upload_loaded_loss_pct", "REAL", 0, "", 0},
        {"download_loaded_samples", "INTEGER", 0, "", 0}, {"download_loaded_p50_ms", "REAL", 0, "", 0},
        {"download_loaded_p90_ms", "REAL", 0, "", 0},     {"download_loaded_p99_ms", "REAL", 0, "", 0},
        {"download_loaded_loss_pct", "REAL", 0, "", 0},
        {"local_link_kind", "TEXT", 0, "", 0},
        {"local_link_mbps", "REAL", 0, "", 0},
        {"peer_link_kind", "TEXT", 0, "", 0},
        {"peer_link_mbps", "REAL", 0, "", 0},
        {"link_ceiling_mbps", "REAL", 0, "", 0},
        {"upload_retrans_pct", "REAL", 0, "", 0},
        {"download_retrans_pct", "REAL", 0, "", 0},
        {"local_link_mtu", "INTEGER", 0, "", 0},
        {"local_link_duplex", "TEXT", 0, "", 0},
        {"local_link_common_mbps", "REAL", 0, "", 0},
        {"local_link_supported_mbps", "REAL", 0, "", 0},
        {"local_link_crc_errors", "INTEGER", 0, "", 0},
        {"local_link_collisions", "INTEGER", 0, "", 0},
        {"local_link_carrier_changes", "INTEGER", 0, "", 0},
        {"local_wifi_freq_mhz", "INTEGER", 0, "", 0},
        {"local_wifi_width_mhz", "INTEGER", 0, "", 0},
        {"local_wifi_signal_dbm", "INTEGER", 0, "", 0},
        {"local_wifi_tx_mbps", "REAL", 0, "", 0},
        {"local_wifi_rx_mbps", "REAL", 0, "", 0},
        {"peer_link_mtu", "INTEGER", 0, "", 0},
        {"peer_link_duplex", "TEXT", 0, "", 0},
        {"peer_link_common_mbps", "REAL", 0, "", 0},
        {"peer_link_supported_mbps", "REAL", 0, "", 0},
        {"peer_link_crc_errors", "INTEGER", 0, "", 0},
        {"peer_link_collisions", "INTEGER", 0, "", 0},
        {"peer_link_carrier_changes", "INTEGER", 0, "", 0},
        {"peer_wifi_freq_mhz", "INTEGER", 0, "", 0},
        {"peer_wifi_width_mhz", "INTEGER", 0, "", 0},
        {"peer_wifi_signal_dbm", "INTEGER", 0, "", 0},
        {"peer_wifi_tx_mbps", "REAL", 0, "", 0},
        {"peer_wifi_rx_mbps", "REAL", 0, "", 0},
        {"upload_rtt_ms", "REAL", 0, "", 0},
        {"upload_min_rtt_ms", "REAL", 0, "", 0},
        {"upload_rwnd_limited_pct", "REAL", 0, "", 0},
        {"upload_sndbuf_limited_pct", "REAL", 0, "", 0},
        {"download_rtt_ms", "REAL", 0, "", 0},
        {"download_min_rtt_ms", "REAL", 0, "", 0},
        {"download_rwnd_limited_pct", "REAL", 0, "", 0},
        {"download_sndbuf_limited_pct", "REAL", 0, "", 0},
        {"both_upload_mbps", "REAL", 0, "", 0},
        {"both_download_mbps", "REAL", 0, "", 0},
        {"both_loaded_samples", "INTEGER", 0, "", 0},
        {"both_loaded_p50_ms", "REAL", 0, "", 0},
        {"both_loaded_p90_ms", "REAL", 0, "", 0},
        {"both_loaded_p99_ms", "REAL", 0, "", 0},
        {"both_loaded_loss_pct", "REAL", 0, "", 0},
        {"both_note", "TEXT", 0, "", 0},
        {"rpm_idle", "REAL", 0, "", 0},
        {"rpm_loaded", "REAL", 0, "", 0},
        {"upload_rpm", "REAL", 0, "", 0},
        {"download_rpm", "REAL", 0, "", 0},
        {"both_rpm", "REAL", 0, "", 0},
        {"rpm_method", "TEXT", 0, "", 0},
        {"realtime_profile", "TEXT", 0, "", 0},
        {"realtime_upload_loss_pct", "REAL", 0, "", 0},
        {"realtime_download_loss_pct", "REAL", 0, "", 0},
        {"realtime_upload_max_burst", "INTEGER", 0, "", 0},
        {"realtime_download_max_burst", "INTEGER", 0, "", 0},
        {"realtime_upload_jitter_ms", "REAL", 0, "", 0},
        {"realtime_download_jitter_ms", "REAL", 0, "", 0},
        {"realtime_upload_pdv_p95_ms", "REAL", 0, "", 0},
        {"realtime_download_pdv_p95_ms", "REAL", 0, "", 0},
        {"call_mos", "REAL", 0, "", 0},
        {"calls_verdict", "TEXT", 0, "", 0},
        {"games_verdict", "TEXT", 0, "", 0},
        {"realtime_idle_call_mos", "REAL", 0, "", 0},
        {"realtime_loaded_call_mos", "REAL", 0, "", 0},
        {"realtime_periods", "TEXT", 0, "", 0},
        {"peer_kind", "TEXT", 1, "'tavrolin'", 0},
        {"latency_source", "TEXT", 1, "'tavrolin'", 0},
        {"udp_rate_mbps", "REAL", 0, "", 0},
        {"udp_mbps", "REAL", 0, "", 0},
        {"udp_loss_pct", "REAL", 0, "", 0},
        {"udp_jitter_ms", "REAL", 0, "", 0},
        {"udp_out_of_order", "INTEGER", 0, "", 0}};
    auto db = raw();
    // Each row of table_info describes one column of the table in layout order. Field 0 is the
    // running number and is skipped; the order of the vector already checks it.
    SQLite::Statement info(db, "PRAGMA table_info(test_results)");
    std::vector<Column> actual;
    while (info.executeStep())
        actual.emplace_back(info.getColumn(1).getString(), info.getColumn(2).getString(),
                            info.getColumn(3).getInt(), info.getColumn(4).getString(), info.getColumn(5).getInt());
    EXPECT_EQ(actual, expected);
    // SQLite makes an index of its own for a TEXT primary key, so two tables count as 2 + 2 = 4. A
    // table left over from an upgrade or an extra index would raise the count.
    EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'index')").getInt(), 4)
        << "the results and the samples of their charts, each with its primary key index, nothing else";
    EXPECT_TRUE(read_all().empty());
}

TEST_F(StorageTest, SevenColumnTableIsUpgradedAndOldRowsReadBackWithDefaults) {
    {
        // The block closes this connection before init_db opens the file, so that nothing of the
        // arranging step can hold a lock. The same pattern is used by the other upgrade tests.
        auto db = raw();
        db.exec("CREATE TABLE test_results (id TEXT PRIMARY KEY, timestamp TEXT NOT NULL, "
                "remote_name TEXT NOT NULL, remote_ip TEXT NOT NULL, upload_mbps REAL NOT NULL, "
                "download_mbps REAL NOT NULL, duration_secs INTEGER NOT NULL)");
        // Without a column list the seven values must match the table's seven columns in order.
        // The whole number 100 is stored as 100.0, since upload_mbps is a REAL column.
        db.exec("INSERT INTO test_results VALUES ('old', '2024-01-02T03:04:05+00:00', 'NAS', "
                "'10.0.0.2', 100, 200.5, 30)");
    }
    ASSERT_TRUE(app::init_db(path));
    save(make_result("new", "2025-01-01T00:00:00+00:00"));

    TestResult old;
    old.id = "old";
    old.timestamp = "2024-01-02T03:04:05+00:00";
    old.remote_name = "NAS";
    old.remote_ip = "10.0.0.2";
    old.upload_mbps = 100;
    old.download_mbps = 200.5;
    old.duration_secs = 30;
    // 1 is the default that the upgrade gives parallel_streams in old rows. The latency fields are
    // left as TestResult sets them, so its own initial values have to agree with the column
    // defaults, peer_kind and latency_source included.
    old.parallel_streams = 1;
    EXPECT_EQ(read_all(), (std::vector<TestResult>{make_result("new", "2025-01-01T00:00:00+00:00"), old}));
}

TEST_F(StorageTest, ThirteenColumnTableGainsTheFiguresUnderLoadAndKeepsEveryRow) {
    {
        auto db = raw();
        db.exec("CREATE TABLE test_results (id TEXT PRIMARY KEY, timestamp TEXT NOT NULL, "
                "remote_name TEXT NOT NULL, remote_ip TEXT NOT NULL, upload_mbps REAL NOT NULL, "
                "download_mbps REAL NOT NULL, duration_secs INTEGER NOT NULL, "
                "latency_min_ms REAL NOT NULL DEFAULT 0, latency_avg_ms REAL NOT NULL DEFAULT 0, "
                "latency_max_ms REAL NOT NULL DEFAULT 0, latency_jitter_ms REAL NOT NULL DEFAULT 0, "
                "latency_loss_pct REAL NOT NULL DEFAULT 0, parallel_streams INTEGER NOT NULL DEFAULT 1)");
        // The same figures that make_result fills in, written out as SQL, so the row can be
        // compared with a fresh make_result after the upgrade.
        db.exec("INSERT INTO test_results VALUES ('old', '2025-01-01T00:00:00+00:00', 'Lab PC', "
                "'192.168.1.20', 941.5, 936.25, 10, 0.1, 0.2, 0.4, 0.05, 5, 4)");
    }
    ASSERT_TRUE(app::init_db(path));
    auto measured = make_result("measured", "2026-01-01T00:00:00+00:00");
    measured.latency_median_ms = 0.25;
    measured.upload_loaded_samples = 0;  // measured, nothing answered
    measured.upload_loaded_loss_pct = 100;
    // The largest 32-bit count, 4294967295, does not fit a signed 32-bit integer; both the
    // database and the CSV must carry it unchanged.
    measured.download_loaded_samples = std::numeric_limits<std::uint32_t>::max();
    measured.download_loaded_p50_ms = 12.5;
    // This sum is not exactly 0.3 as a double. The database must give back the very same double,
    // while the CSV shows it with two decimals as 0.30.
    measured.download_loaded_p90_ms = 0.1 + 0.2;
    measured.download_loaded_p99_ms = 1e300;
    measured.download_loaded_loss_pct = 0;
    save(measured);

    // The old row comes back as it was, with every figure under load absent.
    EXPECT_EQ(read_all(), (std::vector<TestResult>{measured, make_result("old", "2025-01-01T00:00:00+00:00")}));
    auto csv = app::export_csv(path);
    ASSERT_TRUE(csv) << csv.error();
    // In the CSV a figure that was not measured is an empty field, not 0.00, and numbers have two
    // decimals: 941.5 becomes 941.50 and 0.1 becomes 0.10. The leading and trailing line breaks
    // make sure that the whole row is compared.
    EXPECT_NE(csv->find("\nold,2025-01-01T00:00:00+00:00,Lab PC,192.168.1.20,941.50,936.25,10,0.10,0.20,0.40,0.05,"
                        "5.00,4,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,tavrolin,tavrolin,,,,,\n"),
              std::string::npos)
        << *csv;
    // The 0 after 0.25 is the upload sample count, followed by three empty percentiles and the
    // loss of 100.00. One more empty field stands before the download count 4294967295, although
    // the two columns are neighbours in the SELECT, so CSV fields must not be counted by table
    // columns.
    EXPECT_NE(csv->find(",4,0.25,0,,,,100.00,,4294967295,12.50,0.30,"), std::string::npos) << *csv;
}

TEST_F(StorageTest, TableWithoutTheLinkColumnsGainsThemAndKeepsEveryRow) {
    const auto previous = make_result("previous", "2025-06-01T00:00:00+00:00");
    {
        // The layout before the links were recorded: what a release of then wrote and kept.
        auto db = raw();
        db.exec("CREATE TABLE test_results (id TEXT PRIMARY KEY, timestamp TEXT NOT NULL, "
                "remote_name TEXT NOT NULL, remote_ip TEXT NOT NULL, upload_mbps REAL NOT NULL, "
                "download_mbps REAL NOT NULL, duration_secs INTEGER NOT NULL, "
                "latency_min_ms REAL NOT NULL DEFAULT 0, latency_avg_ms REAL NOT NULL DEFAULT 0, "
                "latency_max_ms REAL NOT NULL DEFAULT 0, latency_jitter_ms REAL NOT NULL DEFAULT 0, "
                "latency_loss_pct REAL NOT NULL DEFAULT 0, parallel_streams INTEGER NOT NULL DEFAULT 1, "
                "latency_median_ms REAL, upload_loaded_samples INTEGER, upload_loaded_p50_ms REAL, "
                "upload_loaded_p90_ms REAL, upload_loaded_p99_ms REAL, upload_loaded_loss_pct REAL, "
                "download_loaded_samples INTEGER, download_loaded_p50_ms REAL, download_loaded_p90_ms REAL, "
                "download_loaded_p99_ms REAL, download_loaded_loss_pct REAL)");
        // Names just 13 of the 24 columns, which leaves the median and the figures under load at
        // NULL, as a row looks when they were not measured.
        db.exec("INSERT INTO test_results (id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, "
                "duration_secs, latency_min_ms, latency_avg_ms, latency_max_ms, latency_jitter_ms, latency_loss_pct, "
                "parallel_streams) VALUES ('previous', '2025-06-01T00:00:00+00:00', 'Lab PC', '192.168.1.20', "
                "941.5, 936.25, 10, 0.1, 0.2, 0.4, 0.05, 5, 4)");
    }
    ASSERT_TRUE(app::init_db(path));
    auto linked = make_result("linked", "2026-06-01T00:00:00+00:00");
    linked.local_link_kind = "wireless";
    linked.local_link_mbps = 866.7;
    // A signal strength is negative by nature, so this column must accept values below zero,
    // unlike parallel_streams, where -1 is refused as out of range.
    linked.local_wifi_signal_dbm = -58;
    linked.local_wifi_freq_mhz = 5180;
    // 9223372036854775807 has more digits than a double can hold exactly, so a detour through a
    // floating-point number on the way in or out would show up here and in the CSV.
    linked.local_link_crc_errors = std::numeric_limits<std::int64_t>::max();
    linked.peer_link_kind = "wired";
    linked.peer_link_duplex = "full";
    linked.peer_link_mtu = 1500;
    linked.link_ceiling_mbps = 815.9;
    // A measured zero must stay distinct from an absent value: it is exported as 0.00, while the
    // unset download_retrans_pct next to it is an empty field.
    linked.upload_retrans_pct = 0.0;
    linked.download_rwnd_limited_pct = 62.5;
    save(linked);

    // The old row comes back as it was, every link and TCP figure absent.
    EXPECT_EQ(read_all(), (std::vector<TestResult>{linked, previous}));
    auto csv = app::export_csv(path);
    ASSERT_TRUE(csv) << csv.error();
    // Traced from the ceiling: 815.90, then 0.00 for the upload retransmissions, five empty fields
    // up to the CRC error count, two more empty ones, 5180, an empty width, -58, two empty rates,
    // and then the peer's 1500 and full.
    EXPECT_NE(csv->find(",wireless,866.70,wired,,815.90,0.00,,,,,,9223372036854775807,,,5180,,-58,,,1500,full,"),
              std::string::npos)
        << *csv;
}

TEST_F(StorageTest, RepeatedInitLeavesTableAndRowsAlone) {
    ASSERT_TRUE(app::init_db(path));
    save(make_result("a", "2025-01-01T00:00:00+00:00"));
    ASSERT_TRUE(app::init_db(path));
    ASSERT_TRUE(app::init_db(path));
    EXPECT_EQ(read_all(), std::vector<TestResult>{make_result("a", "2025-01-01T00:00:00+00:00")});
    // Seven original columns and 92 added ones make 99. This number has to grow with the column
    // list of the create text.
    EXPECT_EQ(raw().execAndGet("SELECT count(*) FROM pragma_table_info('test_results')").getInt(), 99);
}

TEST_F(StorageTest, EveryValueWrittenReadsBackUnchanged) {
    ASSERT_TRUE(app::init_db(path));
    auto extremes = make_result("extremes", "2025-01-01T00:00:03+00:00");
    // SQLite integers are signed and have 64 bits, so 18446744073709551615 does not fit as it is.
    // It must still come back as the same unsigned number.
    extremes.duration_secs = std::numeric_limits<std::uint64_t>::max();  // above the signed range
    extremes.parallel_streams = std::numeric_limits<std::uint32_t>::max();
    extremes.upload_mbps = 0.1 + 0.2;
    // The smallest positive double; a conversion through decimal text with too few digits, or a
    // flush to zero, would lose it.
    extremes.download_mbps = std::numeric_limits<double>::denorm_min();
    extremes.latency_max_ms = 1e300;
    auto zeroes = make_result("zeroes", "2025-01-01T00:00:02+00:00");
    zeroes.duration_secs = 0;
    zeroes.parallel_streams = 16;
    zeroes.latency_min_ms = zeroes.latency_avg_ms = zeroes.latency_loss_pct = 0;
    auto texts = make_result("texts", "2025-01-01T00:00:01+00:00");
    texts.remote_name = "Büro \"Nord\", 2. OG\n电脑";
    // The explicit length keeps the zero byte inside the string. Storing or reading the text as a
    // C string would cut it to "a".
    texts.remote_ip = std::string("a\0b", 3);
    // The timestamps run from second 3 down to second 1, so the order of saving is also the
    // newest-first order expected below.
    for (const auto& result : {extremes, zeroes, texts}) save(result);

    EXPECT_EQ(read_all(), (std::vector<TestResult>{extremes, zeroes, texts}));
}

TEST_F(StorageTest, NewestFirstAlsoWithinOneSecond) {
    ASSERT_TRUE(app::init_db(path));
    // Saved out of order, so that the result cannot come from the order of insertion.
    for (const char* stamp : {"2025-03-01T10:00:05.123+00:00", "2025-03-01T10:00:04+00:00",
                              "2025-03-01T10:00:05.123456+00:00", "2025-03-01T10:00:05+00:00",
                              "2025-03-01T10:00:05.9+00:00", "2025-03-01T10:00:06+00:00",
                              "2025-03-01T10:00:05.123456789+00:00"})
        save(make_result(stamp, stamp));

    // The order is that of the text: + sorts before the point, and the point before digits. So
    // 05+00:00 is older than 05.123+00:00, and 05.123+00:00 older than 05.123456+00:00, because +
    // is compared with 4. 05.9 is newer than 05.123456789, as 9 is greater than 1, although its
    // fraction is shorter.
    EXPECT_EQ(ids_of(read_all()), (std::vector<std::string>{
        "2025-03-01T10:00:06+00:00", "2025-03-01T10:00:05.9+00:00",
        "2025-03-01T10:00:05.123456789+00:00", "2025-03-01T10:00:05.123456+00:00",
        "2025-03-01T10:00:05.123+00:00", "2025-03-01T10:00:05+00:00", "2025-03-01T10:00:04+00:00"}));
}

TEST_F(StorageTest, ClearEmptiesTheTableAndKeepsIt) {
    ASSERT_TRUE(app::init_db(path));
    ASSERT_TRUE(app::clear_all(path)) << "clearing an empty table";
    save(make_result("a", "2025-01-01T00:00:00+00:00"));
    save(make_result("b", "2025-01-01T00:00:01+00:00"));
    ASSERT_TRUE(app::clear_all(path));
    EXPECT_TRUE(read_all().empty());
    // Saved without another init_db, which works just if clearing removed the rows and not the
    // table.
    save(make_result("c", "2025-01-01T00:00:02+00:00"));
    EXPECT_EQ(ids_of(read_all()), std::vector<std::string>{"c"});
}

TEST_F(StorageTest, DuplicateIdIsRefusedAndTheFirstRowStays) {
    ASSERT_TRUE(app::init_db(path));
    save(make_result("same", "2025-01-01T00:00:00+00:00"));
    // The different timestamp would show up in the read below if the second save had replaced the
    // first row.
    auto second = app::save_result(path, make_result("same", "2025-02-02T00:00:00+00:00"));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "UNIQUE constraint failed: test_results.id");
    EXPECT_EQ(read_all(), std::vector<TestResult>{make_result("same", "2025-01-01T00:00:00+00:00")});
}

TEST_F(StorageTest, OneUnconvertibleRowFailsTheWholeRead) {
    struct Case { const char* damage; const char* error; };
    // SQLite column types are preferences: 'fast' stays TEXT in a REAL column and 2.5 stays REAL
    // in an INTEGER one, so the reader has to check the type of each value. Column numbers count
    // from 0 in SELECT order. 4294967296 is one more than the largest 32-bit unsigned number and
    // must be refused, not wrapped round to 0.
    const Case cases[] = {
        {"UPDATE test_results SET upload_mbps = 'fast' WHERE id = 'b'",
         "column 4 (upload_mbps) holds TEXT, expected REAL"},
        {"UPDATE test_results SET duration_secs = 2.5 WHERE id = 'b'",
         "column 6 (duration_secs) holds REAL, expected INTEGER"},
        {"UPDATE test_results SET remote_name = x'00ff' WHERE id = 'b'",
         "column 2 (remote_name) holds BLOB, expected TEXT"},
        {"UPDATE test_results SET parallel_streams = -1 WHERE id = 'b'",
         "column 12 (parallel_streams) value -1 is out of range"},
        {"UPDATE test_results SET parallel_streams = 4294967296 WHERE id = 'b'",
         "column 12 (parallel_streams) value 4294967296 is out of range"},
    };
    ASSERT_TRUE(app::init_db(path));
    for (const auto& [damage, error] : cases) {
        SCOPED_TRACE(damage);
        // Each case starts from an empty table, because the ids a and b are used again and the
        // primary key would refuse them.
        ASSERT_TRUE(app::clear_all(path));
        // a is newer, so it is read before the damaged b. The good row must not be returned as a
        // partial history.
        save(make_result("a", "2025-01-01T00:00:02+00:00"));
        save(make_result("b", "2025-01-01T00:00:01+00:00"));
        raw().exec(damage);
        auto results = app::get_all_results(path);
        ASSERT_FALSE(results);
        EXPECT_EQ(results.error(), error);
    }
}

TEST_F(StorageTest, NullInAnOldUnconstrainedTableFailsTheRead) {
    {
        auto db = raw();
        db.exec("CREATE TABLE test_results (id TEXT PRIMARY KEY, timestamp TEXT, remote_name TEXT, "
                "remote_ip TEXT, upload_mbps REAL, download_mbps REAL, duration_secs INTEGER)");
        db.exec("INSERT INTO test_results VALUES ('x', '2024-01-01T00:00:00+00:00', NULL, '10.0.0.2', 1, 2, 3)");
    }
    // init_db succeeds because adding columns does not put NOT NULL on existing ones. The NULL is
    // noticed when the row is read, and it is reported instead of becoming an empty name.
    ASSERT_TRUE(app::init_db(path));
    auto results = app::get_all_results(path);
    ASSERT_FALSE(results);
    EXPECT_EQ(results.error(), "column 2 (remote_name) holds NULL, expected TEXT");
}

TEST_F(StorageTest, EveryOperationFailsWithTheOpenErrorInAMissingDirectory) {
    // SQLite can create a missing file but not a missing directory, so opening fails for each
    // operation.
    const std::string missing = (dir.path() / "no-such-dir" / "tavrolin.db").string();
    const std::string open_error = "unable to open database file";
    auto init = app::init_db(missing);
    auto save_missing = app::save_result(missing, make_result("a", "2025-01-01T00:00:00+00:00"));
    auto read = app::get_all_results(missing);
    auto clear = app::clear_all(missing);
    ASSERT_FALSE(init);
    ASSERT_FALSE(save_missing);
    ASSERT_FALSE(read);
    ASSERT_FALSE(clear);
    EXPECT_EQ(init.error(), open_error);
    EXPECT_EQ(save_missing.error(), open_error);
    EXPECT_EQ(read.error(), open_error);
    EXPECT_EQ(clear.error(), open_error);
}

TEST_F(StorageTest, AFileThatIsNotADatabaseIsReportedAndLeftAlone) {
    const std::string content = "these are my notes, not a database\n";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // init_db looks at it.
    std::ofstream(path) << content;
    auto init = app::init_db(path);
    ASSERT_FALSE(init);
    EXPECT_EQ(init.error(), "file is not a database");
    std::ifstream file(path);
    // The content is compared in full: init_db must not replace or extend a file that it cannot
    // read as a database.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), content);
}

// Locks the file from a second connection. The constructor starts an exclusive transaction, which
// keeps other connections from writing until release() rolls it back; nothing is changed in
// between. release() may be called once, since a second ROLLBACK without a transaction makes exec
// throw. Without release() the lock ends when the connection is closed with the object.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) : db_(path, SQLite::OPEN_READWRITE) {
        db_.exec("BEGIN EXCLUSIVE");
    }
    void release() { db_.exec("ROLLBACK"); }

private:
    SQLite::Database db_;
};

TEST_F(StorageTest, AWriterWaitsForALockThatIsReleasedSoon) {
    ASSERT_TRUE(app::init_db(path));
    LockHolder holder(path);
    // The thread refers to holder, so it must stay declared after it: locals are destroyed in
    // reverse order, and the jthread joins in its destructor before holder goes away.
    std::jthread releaser([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.release();
    });
    // Starts while the lock is held and has to wait about 300 milliseconds. A save without a busy
    // wait would fail at once.
    auto saved = app::save_result(path, make_result("a", "2025-01-01T00:00:00+00:00"));
    EXPECT_TRUE(saved) << saved.error();
}

TEST_F(StorageTest, ALockHeldPastTheBusyWaitFailsWithDatabaseIsLocked) {
    ASSERT_TRUE(app::init_db(path));
    save(make_result("kept", "2025-01-01T00:00:00+00:00"));
    LockHolder holder(path);
    // No other thread releases the lock here, so the call returns after its wait has run out. The
    // test takes at least that long.
    auto saved = app::save_result(path, make_result("a", "2025-01-01T00:00:01+00:00"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "database is locked");
    // Released before reading, because an exclusive lock can keep readers out as well. The read
    // then shows that the failed save left no row behind.
    holder.release();
    EXPECT_EQ(ids_of(read_all()), std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace tavrolin::testing
