#include "faces/desktop/navigation_rules.hpp"

namespace tavrolin::app::shell {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Folds only A to Z, so the result does not depend on the process locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i])) return false;
    }
    return true;
}

}  // namespace

bool stays_in_window(std::string_view uri, std::string_view interface_root) {
    // The root without its slash is the same page ("app://localhost" -> "app://localhost/").
    if (!interface_root.empty() && interface_root.back() == '/' &&
        uri == interface_root.substr(0, interface_root.size() - 1))
        return true;
    return starts_with_ignoring_case(uri, interface_root);
}

bool opens_externally(std::string_view uri) {
    return starts_with_ignoring_case(uri, "https://") || starts_with_ignoring_case(uri, "http://") ||
           starts_with_ignoring_case(uri, "mailto:");
}

}  // namespace tavrolin::app::shell
