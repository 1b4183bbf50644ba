#pragma once
// What both HTTP servers of this program answer alike: the headers every answer carries, a short
// text, and an embedded file. Only how long a browser may keep an answer differs: the interface
// may be kept and revalidated, the test page and its transfers must never come from a cache.

#include <string>
#include <string_view>
#include <utility>

#include <boost/beast/http.hpp>

#include "faces/assets/embedded_assets.hpp"

namespace tavrolin::app::shell {

enum class Caching { revalidate, never };

template <class Body>
void set_answer_headers(boost::beast::http::response<Body>& response, Caching caching, bool keep_alive) {
    namespace http = boost::beast::http;
    response.set(http::field::server, "Tavrolin");
    response.set(http::field::cache_control, caching == Caching::never ? "no-store" : "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Referrer-Policy", "no-referrer");
    response.keep_alive(keep_alive);
}

inline boost::beast::http::response<boost::beast::http::string_body> text_answer(
    boost::beast::http::status status, unsigned version, Caching caching, bool keep_alive, std::string body,
    std::string_view content_type = "text/plain; charset=utf-8") {
    boost::beast::http::response<boost::beast::http::string_body> response{status, version};
    set_answer_headers(response, caching, keep_alive);
    response.set(boost::beast::http::field::content_type, content_type);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

// The file's bytes are not copied: embedded files live as long as the program.
inline boost::beast::http::response<boost::beast::http::span_body<const char>> file_answer(
    const EmbeddedFile& file, unsigned version, Caching caching, bool keep_alive) {
    boost::beast::http::response<boost::beast::http::span_body<const char>> response{boost::beast::http::status::ok,
                                                                                     version};
    set_answer_headers(response, caching, keep_alive);
    response.set(boost::beast::http::field::content_type, content_type_for(file.path));
    response.body() = {file.bytes.data(), file.bytes.size()};
    response.prepare_payload();
    return response;
}

}  // namespace tavrolin::app::shell
