/*
 * Keeps test results and their chart samples in an SQLite file. Each public function opens its own
 * connection through with_database, does its work there and gets every exception back as an error
 * result. Rows and records are matched by position: reading and binding walk the stored fields in
 * the order the SQL texts were built from. The two tables are linked only by the result id, so
 * functions that change both do it in one transaction. init_db has to run on a file before the
 * others, as they expect the tables to exist.
 */
#include "app/history/storage.hpp"

#include <bit>
#include <cstdint>
#include <exception>
#include <limits>
#include <string_view>

#include <SQLiteCpp/SQLiteCpp.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "app/records/result_fields.hpp"
#include "app/history/result_sql.hpp"

namespace tavrolin::app {
namespace {

// A missing file is created even when the caller only wants to read, and a path starting with
// "file:" is taken as a URI. NOMUTEX drops the connection's own locking, which suits a connection
// that stays inside one call.
constexpr int OPEN_FLAGS =
    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
// How long a call waits for another connection's lock before it fails as busy.
constexpr int BUSY_TIMEOUT_MS = 5000;

// A value that does not fit its field; ends the whole read.
struct ConversionError {
    // Not derived from std::exception, so with_database needs a separate handler for it.
    std::string message;
};

SQLite::Database open_database(const std::string& path) {
    SQLite::Database database(path, OPEN_FLAGS, BUSY_TIMEOUT_MS);
    // This setting belongs to the connection, not the file, so it is made at every opening.
    sqlite3_extended_result_codes(database.getHandle(), 1);
    return database;
}

// Runs `work` on a fresh connection that is closed again whatever happens; the engine's message
// becomes the error text.
template <class Work>
auto with_database(const std::string& path, Work&& work) -> decltype(work(std::declval<SQLite::Database&>())) {
    try {
        auto database = open_database(path);
        // Statements and transactions must stay local to the work: they are then destroyed before
        // the connection they use, and an uncommitted transaction is rolled back on the way out.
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

// The index in the message counts from 0, as SQLite numbers result columns.
[[noreturn]] void wrong_type(const SQLite::Column& column, int index, std::string_view expected) {
    throw ConversionError{fmt::format("column {} ({}) holds {}, expected {}", index,
                                      column.getName(), type_name(column.getType()), expected)};
}

// One reader per kind of field value: the column's storage type must fit the field.
void read_column(SQLite::Statement& row, int index, std::string& into) {
    const auto column = row.getColumn(index);
    // The type is checked before the value is fetched because SQLite converts silently: the text
    // "abc" fetched as an integer would come back as 0. NULL is refused here too; only the
    // optional reader accepts it.
    if (column.getType() != SQLITE_TEXT) wrong_type(column, index, "TEXT");
    into = column.getString();
}

void read_column(SQLite::Statement& row, int index, double& into) {
    const auto column = row.getColumn(index);
    // An integer is a real number too: a value typed in by hand or by an older layout may be one.
    if (column.getType() != SQLITE_FLOAT && column.getType() != SQLITE_INTEGER) wrong_type(column, index, "REAL");
    into = column.getDouble();
}

std::int64_t integer_at(SQLite::Statement& row, int index) {
    const auto column = row.getColumn(index);
    if (column.getType() != SQLITE_INTEGER) wrong_type(column, index, "INTEGER");
    return column.getInt64();
}

void read_column(SQLite::Statement& row, int index, std::uint64_t& into) {
    // Stored as the signed integer with the same bits, so every unsigned value comes back whole.
    into = std::bit_cast<std::uint64_t>(integer_at(row, index));
}

void read_column(SQLite::Statement& row, int index, std::int64_t& into) { into = integer_at(row, index); }

void read_column(SQLite::Statement& row, int index, std::uint32_t& into) {
    const auto value = integer_at(row, index);
    // Without this check the cast would wrap: 4294967296 would be read as 0.
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw ConversionError{fmt::format("column {} ({}) value {} is out of range",
                                          index, row.getColumnName(index), value)};
    into = static_cast<std::uint32_t>(value);
}

// A column that older rows or unmeasured results leave NULL.
template <class Value>
void read_column(SQLite::Statement& row, int index, std::optional<Value>& into) {
    // NULL has to be caught before the plain reader runs, since that one would report it as a
    // wrong type. A value that is present still goes through the plain reader's checks.
    if (row.getColumn(index).isNull()) {
        into.reset();
        return;
    }
    Value value{};
    read_column(row, index, value);
    into = value;
}

// One writer per kind of field value, the counterpart of its reader.
void bind_value(SQLite::Statement& insert, int index, const std::string& value) { insert.bind(index, value); }
void bind_value(SQLite::Statement& insert, int index, double value) { insert.bind(index, value); }
void bind_value(SQLite::Statement& insert, int index, std::uint64_t value) {
    // SQLite integers are signed 64-bit, so values from 2^63 up are stored as negatives:
    // 18446744073709551615 is written as -1 and read back unchanged. SQL that compares or sorts
    // such a column sees the negative number.
    insert.bind(index, std::bit_cast<std::int64_t>(value));
}
void bind_value(SQLite::Statement& insert, int index, std::int64_t value) { insert.bind(index, value); }
void bind_value(SQLite::Statement& insert, int index, std::uint32_t value) {
    // Every 32-bit unsigned value fits in the signed 64-bit integer, so unlike the 64-bit case
    // none turns negative.
    insert.bind(index, static_cast<std::int64_t>(value));
}
template <class Value>
void bind_value(SQLite::Statement& insert, int index, const std::optional<Value>& value) {
    // Binding an index without a value writes NULL, which the optional reader turns back into an
    // empty optional.
    if (value) bind_value(insert, index, *value);
    else insert.bind(index);
}

// Expects a row selected with the column list from result_sql. A field that is not stored keeps
// the value a new TestResult gives it.
TestResult result_from_row(SQLite::Statement& row) {
    TestResult result;
    // Result columns count from 0, while the parameters in bind_result count from 1. In both loops
    // the index moves only past stored fields, in step with the generated SQL.
    for (int index = 0; const auto& field : RESULT_FIELDS) {
        if (!is_stored(field)) continue;
        with_stored_value(field, result, [&](auto& value) { read_column(row, index, value); });
        ++index;
    }
    return result;
}

void bind_result(SQLite::Statement& insert, const TestResult& result) {
    for (int index = 1; const auto& field : RESULT_FIELDS) {
        if (!is_stored(field)) continue;
        with_stored_value(field, result, [&](const auto& value) { bind_value(insert, index, value); });
        ++index;
    }
}

void insert_result(SQLite::Database& database, const TestResult& result) {
    // The text follows from the field table alone: built once, not on every save.
    static const std::string insert_sql = insert_result_sql();
    // A prepared statement belongs to its connection, so it is made anew on each call; only its
    // text is kept.
    SQLite::Statement insert(database, insert_sql);
    bind_result(insert, result);
    insert.exec();
}

}  // namespace

Result<void> init_db(const std::string& path) {
    return with_database(path, [](SQLite::Database& database) -> Result<void> {
        // The table is created first so that the upgrades have something to alter. Both CREATE
        // statements do nothing when their table exists, so this can run on every start.
        database.exec(create_results_table_sql());
        // On a current table each of these fails because the column exists: that is expected.
        for (const auto& statement : upgrade_results_table_sql()) database.tryExec(statement);
        database.exec(CREATE_RUN_SAMPLES_TABLE_SQL);
        return ok();
    });
}

// Writes no chart samples, so get_run returns such a run with its samples empty.
Result<void> save_result(const std::string& path, const TestResult& result) {
    return with_database(path, [&result](SQLite::Database& database) -> Result<void> {
        insert_result(database, result);
        return ok();
    });
}

Result<void> save_result(const std::string& path, const TestResult& result, const RunSamples& samples) {
    return with_database(path, [&](SQLite::Database& database) -> Result<void> {
        // Encoded before the transaction so the file stays locked only for the writes.
        const auto blob = encode_run_samples(samples);
        // Result and samples are stored together or not at all: if the second insert throws, the
        // destructor rolls the first back.
        SQLite::Transaction transaction(database);
        insert_result(database, result);
        // OR REPLACE lets the new samples overwrite a row already held under the same result id.
        SQLite::Statement insert(database, "INSERT OR REPLACE INTO run_samples (result_id, samples) VALUES (?1, ?2)");
        insert.bind(1, result.id);
        insert.bind(2, blob.data(), static_cast<int>(blob.size()));
        insert.exec();
        transaction.commit();
        return ok();
    });
}

Result<std::optional<StoredRun>> get_run(const std::string& path, const std::string& id) {
    return with_database(path, [&id](SQLite::Database& database) -> Result<std::optional<StoredRun>> {
        static const std::string select_sql = select_result_by_id_sql();
        SQLite::Statement select(database, select_sql);
        select.bind(1, id);
        // An unknown id is an empty optional, not an error.
        if (!select.executeStep()) return std::optional<StoredRun>{};
        StoredRun run{result_from_row(select), std::nullopt};
        // The first statement is still on its row, which keeps its read transaction open, so both
        // queries see the same state of the file.
        SQLite::Statement samples(database, "SELECT samples FROM run_samples WHERE result_id = ?1");
        samples.bind(1, id);
        if (samples.executeStep()) {
            const auto column = samples.getColumn(0);
            // The view points into memory owned by the statement and is valid only while it stays
            // on this row, so decoding happens before the statement goes away.
            const std::string_view blob(static_cast<const char*>(column.getBlob()),
                                        static_cast<std::size_t>(column.getBytes()));
            auto decoded = decode_run_samples(blob);
            // Samples that cannot be decoded fail the whole call, even though the result itself
            // was read.
            if (!decoded) return fail(decoded.error());
            run.samples = std::move(*decoded);
        }
        return std::optional<StoredRun>{std::move(run)};
    });
}

Result<bool> delete_result(const std::string& path, const std::string& id) {
    return with_database(path, [&id](SQLite::Database& database) -> Result<bool> {
        // One transaction for both deletes, so that no samples are left behind without their
        // result.
        SQLite::Transaction transaction(database);
        SQLite::Statement delete_result(database, "DELETE FROM test_results WHERE id = ?1");
        delete_result.bind(1, id);
        // exec gives the number of rows deleted. Only the result's row decides the answer, so
        // deleting an unknown id succeeds with false.
        const bool deleted = delete_result.exec() > 0;
        SQLite::Statement delete_samples(database, "DELETE FROM run_samples WHERE result_id = ?1");
        delete_samples.bind(1, id);
        delete_samples.exec();
        transaction.commit();
        return deleted;
    });
}

Result<std::vector<TestResult>> get_all_results(const std::string& path) {
    return with_database(path, [](SQLite::Database& database) -> Result<std::vector<TestResult>> {
        // Built on the first call and shared by later ones, as the text never depends on the path.
        static const std::string select_sql = select_results_sql();
        SQLite::Statement select(database, select_sql);
        std::vector<TestResult> results;
        while (select.executeStep()) results.push_back(result_from_row(select));
        return results;
    });
}

Result<void> clear_all(const std::string& path) {
    return with_database(path, [](SQLite::Database& database) -> Result<void> {
        // Both tables are emptied together; if the second delete fails, the results stay as well.
        SQLite::Transaction transaction(database);
        database.exec("DELETE FROM test_results");
        database.exec("DELETE FROM run_samples");
        transaction.commit();
        return ok();
    });
}

}  // namespace tavrolin::app
