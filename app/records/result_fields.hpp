#pragma once
// The fields of a stored test result, listed once. The history table's statements, the row
// reader and writer, the JSON record and the CSV export all walk this table in its order, so a
// new field is one line here plus its member in `TestResult`.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/records/load_grade.hpp"
#include "app/records/records.hpp"

namespace tavrolin::app {

// One alternative per kind of value a field can hold. A new kind added here makes every writer
// and reader that lacks an overload for it fail to compile, so none can forget it.
// A derived field is computed from the others whenever a result is read and is never stored.
using DerivedText = std::optional<std::string> (*)(const TestResult&);
using ResultMember = std::variant<std::string TestResult::*, double TestResult::*, std::uint64_t TestResult::*,
                                  std::uint32_t TestResult::*, std::optional<double> TestResult::*,
                                  std::optional<std::uint32_t> TestResult::*, DerivedText>;

struct ResultField {
    std::string_view name;        // column name, JSON key and CSV header name alike
    ResultMember member;
    std::string_view column;      // SQL declaration after the column name; empty when derived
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
    ResultField{"latency_median_ms", &TestResult::latency_median_ms, "REAL", true},
    ResultField{"upload_loaded_samples", &TestResult::upload_loaded_samples, "INTEGER", true},
    ResultField{"upload_loaded_p50_ms", &TestResult::upload_loaded_p50_ms, "REAL", true},
    ResultField{"upload_loaded_p90_ms", &TestResult::upload_loaded_p90_ms, "REAL", true},
    ResultField{"upload_loaded_p99_ms", &TestResult::upload_loaded_p99_ms, "REAL", true},
    ResultField{"upload_loaded_loss_pct", &TestResult::upload_loaded_loss_pct, "REAL", true},
    ResultField{"upload_grade", &upload_grade, "", false},
    ResultField{"download_loaded_samples", &TestResult::download_loaded_samples, "INTEGER", true},
    ResultField{"download_loaded_p50_ms", &TestResult::download_loaded_p50_ms, "REAL", true},
    ResultField{"download_loaded_p90_ms", &TestResult::download_loaded_p90_ms, "REAL", true},
    ResultField{"download_loaded_p99_ms", &TestResult::download_loaded_p99_ms, "REAL", true},
    ResultField{"download_loaded_loss_pct", &TestResult::download_loaded_loss_pct, "REAL", true},
    ResultField{"download_grade", &download_grade, "", false},
    ResultField{"load_grade", &load_grade, "", false},
};

constexpr bool is_stored(const ResultField& field) { return !std::holds_alternative<DerivedText>(field.member); }

// Calls `use` with the field's value: read from `result`, or computed from it when derived.
template <class Use>
void with_field_value(const ResultField& field, const TestResult& result, Use&& use) {
    std::visit(
        [&](auto member) {
            if constexpr (std::is_same_v<decltype(member), DerivedText>) use(member(result));
            else use(result.*member);
        },
        field.member);
}

// Calls `use` with the stored value inside `result` (a const or a mutable record); derived
// fields are passed over.
template <class Record, class Use>
void with_stored_value(const ResultField& field, Record& result, Use&& use) {
    std::visit(
        [&](auto member) {
            if constexpr (!std::is_same_v<decltype(member), DerivedText>) use(result.*member);
        },
        field.member);
}

}  // namespace tavrolin::app
