/*
 * Each locale name is reduced to a language tag, and empty or repeated tags are dropped while the
 * order of preference is kept.
 */
#include "faces/desktop/locale_languages.hpp"

#include <algorithm>

namespace tavrolin::app::shell {
namespace {

// "de_DE.UTF-8@euro" -> "de-DE"; empty when it names no language.
std::string language_tag(std::string_view locale) {
    // With neither mark present the search returns npos and the whole name is kept.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

}  // namespace

std::vector<std::string> language_tags(const std::vector<std::string_view>& locale_names) {
    std::vector<std::string> tags;
    for (auto name : locale_names) {
        auto tag = language_tag(name);
        // "de_DE.UTF-8" and "de_DE" both become "de-DE", so only the first is added.
        if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
    }
    return tags;
}

}  // namespace tavrolin::app::shell
