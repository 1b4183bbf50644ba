#pragma once
// The web view's preferred languages, taken from the process locale (LANGUAGE, LC_ALL, LANG, …),
// so the interface's navigator.language is "de-DE" rather than the C locale's nothing.

#include <string>
#include <string_view>
#include <vector>

namespace tavrolin::app::shell {

// Locale names in preference order ("de_DE.UTF-8", "de_DE", "de", "C") to language tags
// ("de-DE", "de"), without duplicates; "C" and "POSIX" are skipped.
std::vector<std::string> language_tags(const std::vector<std::string_view>& locale_names);

}  // namespace tavrolin::app::shell
