#include "app/history/csv.hpp"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "app/history/storage.hpp"
#include "app/records/result_fields.hpp"

namespace tavrolin::app {
namespace {

// A peer's name comes from the network: a comma, quote or line break in it would otherwise
// shift or split the row. Such a field is quoted with its quotes doubled; all others stay bare.
std::string csv_text_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// One CSV form per kind of result field. Fixed-point figures are rounded from the exact binary
// value, an exact tie going to even.
void append_field(std::string& out, const std::string& value) { out += csv_text_field(value); }
void append_field(std::string& out, double value) { fmt::format_to(std::back_inserter(out), "{:.2f}", value); }
void append_field(std::string& out, std::uint64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
void append_field(std::string& out, std::uint32_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
void append_field(std::string& out, std::int64_t value) { fmt::format_to(std::back_inserter(out), "{}", value); }
// An absent figure or grade is an empty field.
template <class Value>
void append_field(std::string& out, const std::optional<Value>& value) {
    if (value) append_field(out, *value);
}

void append_header(std::string& out) {
    for (const auto& field : RESULT_FIELDS) {
        if (&field != &RESULT_FIELDS.front()) out += ',';
        out += field.name;
    }
    out += '\n';
}

void append_row(std::string& out, const TestResult& result) {
    for (const auto& field : RESULT_FIELDS) {
        if (&field != &RESULT_FIELDS.front()) out += ',';
        with_field_value(field, result, [&out](const auto& value) { append_field(out, value); });
    }
    out += '\n';
}

}  // namespace

std::string to_csv(const std::vector<TestResult>& results) {
    std::string out;
    append_header(out);
    for (const auto& result : results) append_row(out, result);
    return out;
}

Result<std::string> export_csv(const std::string& path) {
    auto results = get_all_results(path);
    if (!results) return fail(results.error());
    return to_csv(*results);
}

}  // namespace tavrolin::app
