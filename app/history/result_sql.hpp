#pragma once
// The history table's statement texts, written out from the result field table.

#include <string>
#include <vector>

namespace tavrolin::app {

// Creates the table with every column when it does not exist yet.
std::string create_results_table_sql();

// One ALTER TABLE per column that older tables lack. On a current table each fails because the
// column exists, which is expected.
std::vector<std::string> upgrade_results_table_sql();

// Inserts one result, its fields bound as ?1, ?2, … in table order.
std::string insert_result_sql();

// Every result, newest first, columns in table order.
std::string select_results_sql();

// The result whose id is bound as ?1, columns in table order.
std::string select_result_by_id_sql();

// The samples of each run's chart, one blob per result id; older files gain the table on start.
inline constexpr const char* CREATE_RUN_SAMPLES_TABLE_SQL =
    "CREATE TABLE IF NOT EXISTS run_samples (result_id TEXT PRIMARY KEY, samples BLOB NOT NULL)";

}  // namespace tavrolin::app
