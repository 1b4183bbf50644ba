#include "app/history/storage.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <sqlite3.h>

namespace tavrolin::app {
namespace {

constexpr int OPEN_FLAGS =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int BUSY_TIMEOUT_MS = 5000;

constexpr const char* CREATE_TABLE =
    "CREATE TABLE IF NOT EXISTS test_results ("
    "id TEXT PRIMARY KEY, "
    "timestamp TEXT NOT NULL, "
    "remote_name TEXT NOT NULL, "
    "remote_ip TEXT NOT NULL, "
    "upload_mbps REAL NOT NULL, "
    "download_mbps REAL NOT NULL, "
    "duration_secs INTEGER NOT NULL, "
    "latency_min_ms REAL NOT NULL DEFAULT 0, "
    "latency_avg_ms REAL NOT NULL DEFAULT 0, "
    "latency_max_ms REAL NOT NULL DEFAULT 0, "
    "latency_jitter_ms REAL NOT NULL DEFAULT 0, "
    "latency_loss_pct REAL NOT NULL DEFAULT 0, "
    "parallel_streams INTEGER NOT NULL DEFAULT 1)";

// Columns that older layouts lack, added in place on every start.
constexpr std::array<const char*, 5> ADDED_LATENCY_COLUMNS = {
    "latency_min_ms", "latency_avg_ms", "latency_max_ms", "latency_jitter_ms", "latency_loss_pct"};
constexpr const char* ADD_STREAMS_COLUMN =
    "ALTER TABLE test_results ADD COLUMN parallel_streams INTEGER NOT NULL DEFAULT 1";

constexpr const char* INSERT_RESULT =
    "INSERT INTO test_results (id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, "
    "duration_secs, latency_min_ms, latency_avg_ms, latency_max_ms, latency_jitter_ms, "
    "latency_loss_pct, parallel_streams) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)";

constexpr const char* SELECT_RESULTS =
    "SELECT id, timestamp, remote_name, remote_ip, upload_mbps, download_mbps, duration_secs, "
    "latency_min_ms, latency_avg_ms, latency_max_ms, latency_jitter_ms, latency_loss_pct, "
    "parallel_streams FROM test_results ORDER BY timestamp DESC";

// A value that does not fit its field; ends the whole read.
struct ConversionError {
    std::string message;
};

SQLite::Database open_database(const std::string& path) {
    SQLite::Database database(path, OPEN_FLAGS, BUSY_TIMEOUT_MS);
    sqlite3_extended_result_codes(database.getHandle(), 1);
    return database;
}

// Runs `work` on a fresh connection that is closed again whatever happens; the engine's message
// becomes the error text.
template <class Work>
auto with_database(const std::string& path, Work&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
    try {
        auto database = open_database(path);
        return work(database);
    } catch (const ConversionError& error) {
        return fail(error.message);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
}

const char* type_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

[[noreturn]] void wrong_type(const SQLite::Column& column, int index, std::string_view expected) {
    throw ConversionError{fmt::format("column {} ({}) holds {}, expected {}", index,
                                      column.getName(), type_name(column.getType()), expected)};
}

std::string text_at(SQLite::Statement& row, int index) {
    const auto column = row.getColumn(index);
    if (column.getType() != SQLITE_TEXT) wrong_type(column, index, "TEXT");
    return column.getString();
}

double real_at(SQLite::Statement& row, int index) {
    const auto column = row.getColumn(index);
    // An integer is a real number too: a value typed in by hand or by an older layout may be one.
    if (column.getType() == SQLITE_FLOAT || column.getType() == SQLITE_INTEGER) return column.getDouble();
    wrong_type(column, index, "REAL");
}

std::int64_t integer_at(SQLite::Statement& row, int index) {
    const auto column = row.getColumn(index);
    if (column.getType() != SQLITE_INTEGER) wrong_type(column, index, "INTEGER");
    return column.getInt64();
}

std::uint32_t u32_at(SQLite::Statement& row, int index) {
    const auto value = integer_at(row, index);
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw ConversionError{fmt::format("column {} ({}) value {} is out of range",
                                          index, row.getColumnName(index), value)};
    return static_cast<std::uint32_t>(value);
}

TestResult result_from_row(SQLite::Statement& row) {
    TestResult result;
    result.id = text_at(row, 0);
    result.timestamp = text_at(row, 1);
    result.remote_name = text_at(row, 2);
    result.remote_ip = text_at(row, 3);
    result.upload_mbps = real_at(row, 4);
    result.download_mbps = real_at(row, 5);
    // Stored as the signed integer with the same bits, so every unsigned value comes back whole.
    result.duration_secs = std::bit_cast<std::uint64_t>(integer_at(row, 6));
    result.latency_min_ms = real_at(row, 7);
    result.latency_avg_ms = real_at(row, 8);
    result.latency_max_ms = real_at(row, 9);
    result.latency_jitter_ms = real_at(row, 10);
    result.latency_loss_pct = real_at(row, 11);
    result.parallel_streams = u32_at(row, 12);
    return result;
}

}  // namespace

Result<void> init_db(const std::string& path) {
    return with_database(path, [](SQLite::Database& database) -> Result<void> {
        database.exec(CREATE_TABLE);
        // On a current table each of these fails because the column exists: that is expected.
        for (const char* column : ADDED_LATENCY_COLUMNS)
            database.tryExec(fmt::format("ALTER TABLE test_results ADD COLUMN {} REAL NOT NULL DEFAULT 0", column));
        database.tryExec(ADD_STREAMS_COLUMN);
        return ok();
    });
}

Result<void> save_result(const std::string& path, const TestResult& result) {
    return with_database(path, [&result](SQLite::Database& database) -> Result<void> {
        SQLite::Statement insert(database, INSERT_RESULT);
        insert.bind(1, result.id);
        insert.bind(2, result.timestamp);
        insert.bind(3, result.remote_name);
        insert.bind(4, result.remote_ip);
        insert.bind(5, result.upload_mbps);
        insert.bind(6, result.download_mbps);
        insert.bind(7, std::bit_cast<std::int64_t>(result.duration_secs));
        insert.bind(8, result.latency_min_ms);
        insert.bind(9, result.latency_avg_ms);
        insert.bind(10, result.latency_max_ms);
        insert.bind(11, result.latency_jitter_ms);
        insert.bind(12, result.latency_loss_pct);
        insert.bind(13, static_cast<std::int64_t>(result.parallel_streams));
        insert.exec();
        return ok();
    });
}

Result<std::vector<TestResult>> get_all_results(const std::string& path) {
    return with_database(path, [](SQLite::Database& database) -> Result<std::vector<TestResult>> {
        SQLite::Statement select(database, SELECT_RESULTS);
        std::vector<TestResult> results;
        while (select.executeStep()) results.push_back(result_from_row(select));
        return results;
    });
}

Result<void> clear_all(const std::string& path) {
    return with_database(path, [](SQLite::Database& database) -> Result<void> {
        database.exec("DELETE FROM test_results");
        return ok();
    });
}

}  // namespace tavrolin::app
