/*
 * Looks up a resolved service's TXT value by key, folding only A to Z so that the locale plays no
 * part.
 */
#include "app/discovery/mdns_backend.hpp"

#include <algorithm>

namespace tavrolin::app {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace

// nullopt has two meanings: no such key, or a first match without a value.
std::optional<std::string> ServiceResolved::txt_value(std::string_view key) const {
    const auto entry = std::ranges::find_if(txt, [&](const TxtEntry& e) { return equal_ignoring_ascii_case(e.key, key); });
    if (entry == txt.end()) return std::nullopt;
    return entry->value;
}

}  // namespace tavrolin::app
