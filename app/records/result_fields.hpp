#pragma once
// The fields of a stored test result, listed once. The history table's statements, the row
// reader and writer, the JSON record and the CSV export all walk this table in its order, so a
// new field is one line here plus its member in `TestResult`.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "app/records/records.hpp"

namespace tavrolin::app {

// One alternative per kind of value a field can hold. A new kind added here makes every writer
// and reader that lacks an overload for it fail to compile, so none can forget it.
using ResultMember = std::variant<std::string TestResult::*, double TestResult::*, std::uint64_t TestResult::*,
                                  std::uint32_t TestResult::*>;

struct ResultField {
    std::string_view name;        // column name, JSON key and CSV header name alike
    ResultMember member;
    std::string_view column;      // SQL declaration after the column name
    bool added_by_upgrade;        // absent from older tables: added in place on every start
};

inline constexpr std::array RESULT_FIELDS{
    ResultField{"id", &TestResult::id, "TEXT PRIMARY KEY", false},
    ResultField{"timestamp", &TestResult::timestamp, "TEXT NOT NULL", false},
    ResultField{"remote_name", &TestResult::remote_name, "TEXT NOT NULL", false},
    ResultField{"remote_ip", &TestResult::remote_ip, "TEXT NOT NULL", false},
    ResultField{"upload_mbps", &TestResult::upload_mbps, "REAL NOT NULL", false},
    ResultField{"download_mbps", &TestResult::download_mbps, "REAL NOT NULL", false},
    ResultField{"duration_secs", &TestResult::duration_secs, "INTEGER NOT NULL", false},
    ResultField{"latency_min_ms", &TestResult::latency_min_ms, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"latency_avg_ms", &TestResult::latency_avg_ms, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"latency_max_ms", &TestResult::latency_max_ms, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"latency_jitter_ms", &TestResult::latency_jitter_ms, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"latency_loss_pct", &TestResult::latency_loss_pct, "REAL NOT NULL DEFAULT 0", true},
    ResultField{"parallel_streams", &TestResult::parallel_streams, "INTEGER NOT NULL DEFAULT 1", true},
};

// Calls `use` with the field's value inside `result` (a const or a mutable record).
template <class Record, class Use>
decltype(auto) with_field_value(const ResultField& field, Record& result, Use&& use) {
    return std::visit([&](auto member) -> decltype(auto) { return use(result.*member); }, field.member);
}

}  // namespace tavrolin::app
