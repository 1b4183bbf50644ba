/*
 * Extracts the DNS search list from resolver configuration text. Parsing is kept apart from
 * reading the file, so it works on any text; each line is cut into words, and accepted names are
 * normalised before they are compared.
 */
#include "app/netif/dns_search.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace tavrolin::app {
namespace {

constexpr std::string_view RESOLV_CONF = "/etc/resolv.conf";
// The carriage return is included so that a line ending in CRLF does not leave one stuck to its
// last word.
constexpr std::string_view BLANKS = " \t\r";

bool is_dns_name(std::string_view name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.' || name.front() == '-')
        return false;
    if (name.find("..") != std::string_view::npos) return false;
    // The cast matters: `isalnum` is undefined for negative values, which bytes above 127 can be
    // as plain `char`.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
    });
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The blank-separated words of one line.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    for (;;) {
        const auto start = line.find_first_not_of(BLANKS);
        if (start == std::string_view::npos) return words;
        line.remove_prefix(start);
        // A word that reaches the end of the line gives `npos`, which the minimum turns into the
        // remaining length.
        const auto end = std::min(line.find_first_of(BLANKS), line.size());
        words.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
}

}  // namespace

std::vector<std::string> search_domains(std::string_view resolv_conf) {
    std::vector<std::string> domains;
    while (!resolv_conf.empty()) {
        const auto end = std::min(resolv_conf.find('\n'), resolv_conf.size());
        const auto words = words_of(resolv_conf.substr(0, end));
        // Skips the newline too, capped for a last line that has none.
        resolv_conf.remove_prefix(std::min(end + 1, resolv_conf.size()));
        if (words.empty() || (words[0] != "search" && words[0] != "domain")) continue;
        // A later line replaces the earlier list, even when it names no usable domain itself.
        domains.clear();
        for (std::size_t i = 1; i < words.size(); ++i) {
            auto word = words[i];
            // Ends the list at a trailing comment: "search lan # home" yields only "lan".
            if (word.front() == '#' || word.front() == ';') break;
            // "fritz.box." becomes "fritz.box". A lone "." keeps its dot and is then refused by
            // `is_dns_name`.
            if (word.size() > 1 && word.back() == '.') word.remove_suffix(1);
            if (!is_dns_name(word)) continue;
            // Lower case comes before the duplicate check, so "LAN" and "lan" count once.
            auto domain = lower(word);
            if (std::find(domains.begin(), domains.end(), domain) == domains.end()) domains.push_back(std::move(domain));
        }
    }
    return domains;
}

std::vector<std::string> read_search_domains() {
    std::ifstream file{std::string(RESOLV_CONF)};
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return search_domains(text.str());
}

}  // namespace tavrolin::app
