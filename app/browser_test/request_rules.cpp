/*
 * Sorts requests by their target text alone, without touching a socket. route_request cuts the
 * path out, tries it as a page file, then as one of the three API paths, and reads query
 * parameters for the latter only. The string_view helpers return slices of their input, so the
 * request text must outlive them; RouteRequest holds copies.
 */
#include "app/browser_test/request_rules.hpp"

#include <cctype>

#include <fmt/format.h>

#include "core/protocol.hpp"

namespace tavrolin::app {

std::string_view path_of(std::string_view target) {
    return target.substr(0, target.find_first_of("?#"));
}

std::optional<std::string_view> query_value(std::string_view target, std::string_view key) {
    const auto question = target.find('?');
    if (question == std::string_view::npos) return std::nullopt;
    auto query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto pair = query.substr(0, amp);
        const auto equals = pair.find('=');
        // Without "=", equals is npos and the whole pair is the key, giving an empty value rather
        // than nothing. The first match wins: "run=7&run=8" gives "7".
        if (pair.substr(0, equals) == key)
            return equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

bool is_chunked_alone(std::string_view transfer_encoding) {
    const auto first = transfer_encoding.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    const auto last = transfer_encoding.find_last_not_of(" \t");
    // For " Chunked " first is 1 and last is 7, which leaves the seven characters to compare.
    const auto coding = transfer_encoding.substr(first, last - first + 1);
    constexpr std::string_view chunked = "chunked";
    // A list such as "gzip, chunked" fails here by length; equal lengths also keep the loop's
    // index within both texts.
    if (coding.size() != chunked.size()) return false;
    for (std::size_t i = 0; i < coding.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(coding[i])) != chunked[i]) return false;
    return true;
}

RouteRequest route_request(std::string_view target) {
    const auto path = path_of(target);
    RouteRequest request;
    if (page_file_for(path)) {
        request.route = Route::Page;
        return request;
    }
    if (path == "/api/control") request.route = Route::Control;
    else if (path == "/api/download") request.route = Route::Download;
    else if (path == "/api/upload") request.route = Route::Upload;
    else return request;
    // Copied, because the view points into the target.
    if (auto run = query_value(target, "run")) request.run = std::string(*run);
    if (auto stream = query_value(target, "stream")) request.stream = core::parse_unsigned_u32(*stream);
    return request;
}

std::optional<std::string> page_file_for(std::string_view path) {
    if (path == "/" || path == "/index.html") return std::string("index.html");
    constexpr std::string_view assets = "/assets/";
    if (!path.starts_with(assets)) return std::nullopt;
    // Drops only the leading slash, so the name keeps its "assets/" prefix.
    const auto name = path.substr(1);
    // The bare directory is no file, and ".." is refused anywhere in the name, even inside "a..b".
    if (path.size() == assets.size() || name.find("..") != std::string_view::npos) return std::nullopt;
    return std::string(name);
}

std::string refusal_page(std::string_view text) {
    return fmt::format(
        "<!doctype html>\n<html lang=\"en\">\n<head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>Tavrolin</title></head>\n"
        "<body style=\"font-family: system-ui, sans-serif; margin: 2rem\"><p>{}</p></body>\n</html>\n",
        text);
}

}  // namespace tavrolin::app
