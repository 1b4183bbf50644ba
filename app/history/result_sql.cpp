/*
 * Builds the history table's SQL by walking the result fields in one order and passing over those
 * that are not stored. Column lists, placeholders and definitions share that walk, so the nth
 * column always belongs to the nth placeholder. Code that binds or reads values must follow the
 * same order.
 */
#include "app/history/result_sql.hpp"

#include <fmt/format.h>

#include "app/records/result_fields.hpp"

namespace tavrolin::app {
namespace {

constexpr const char* TABLE = "test_results";

// Each stored field's text from `piece` (given its place among the stored fields), joined by ", ".
template <class Piece>
std::string joined(Piece piece) {
    std::string out;
    std::size_t index = 0;
    for (const auto& field : RESULT_FIELDS) {
        if (!is_stored(field)) continue;
        if (index > 0) out += ", ";
        // The index advances only for stored fields, so a skipped field leaves no gap in the
        // numbering.
        out += piece(field, index++);
    }
    return out;
}

std::string column_names() {
    return joined([](const ResultField& field, std::size_t) { return std::string(field.name); });
}

std::string column_definition(const ResultField& field) { return fmt::format("{} {}", field.name, field.column); }

}  // namespace

std::string create_results_table_sql() {
    return fmt::format("CREATE TABLE IF NOT EXISTS {} ({})", TABLE,
                       joined([](const ResultField& field, std::size_t) { return column_definition(field); }));
}

std::vector<std::string> upgrade_results_table_sql() {
    std::vector<std::string> statements;
    for (const auto& field : RESULT_FIELDS)
        if (is_stored(field) && field.added_by_upgrade)
            statements.push_back(fmt::format("ALTER TABLE {} ADD COLUMN {}", TABLE, column_definition(field)));
    return statements;
}

std::string insert_result_sql() {
    // SQLite numbers parameters from 1, hence the shift: three stored fields give "?1, ?2, ?3".
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", TABLE, column_names(),
                       joined([](const ResultField&, std::size_t index) { return fmt::format("?{}", index + 1); }));
}

std::string select_results_sql() {
    // Columns are named rather than taken with *, because ALTER TABLE appends at the end and an
    // upgraded table may order them differently from a new one.
    return fmt::format("SELECT {} FROM {} ORDER BY timestamp DESC", column_names(), TABLE);
}

std::string select_result_by_id_sql() {
    return fmt::format("SELECT {} FROM {} WHERE id = ?1", column_names(), TABLE);
}

}  // namespace tavrolin::app
