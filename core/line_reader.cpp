/*
 * Cuts a byte stream into lines with a buffer the caller keeps between calls, since one receive
 * may bring more than a line. The first function reports end of stream and excess length as flags;
 * the second folds them into plain text or an error.
 */
#include "core/line_reader.hpp"

#include <boost/asio/read_until.hpp>
#include <fmt/format.h>

#include "core/awaitable_token.hpp"

namespace tavrolin::core {
namespace asio = boost::asio;

asio::awaitable<Result<Line>> read_line(asio::ip::tcp::socket& socket, std::string& buffer, std::size_t max_bytes) {
    auto [ec, length] =
        co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer, max_bytes), '\n', tuple_awaitable);
    if (!ec) {
        Line line{buffer.substr(0, length)};
        buffer.erase(0, length);
        co_return line;
    }
    if (ec == asio::error::eof) {
        Line line{std::move(buffer), true};
        // A moved-from string has no specified content, so it is emptied explicitly.
        buffer.clear();
        co_return line;
    }
    // The bytes stay in the buffer, so a further call with the same bound ends here again.
    if (ec == asio::error::not_found) co_return Line{{}, false, true};
    co_return fail(ec.message());
}

asio::awaitable<Result<std::string>> read_line_text(asio::ip::tcp::socket& socket, std::string& buffer,
                                                    std::size_t max_bytes, std::string_view what) {
    auto line = co_await read_line(socket, buffer, max_bytes);
    if (!line) co_return fail(line.error());
    if (line->too_long) co_return fail(line_too_long_text(what, max_bytes));
    co_return std::move(line->text);
}

std::string line_too_long_text(std::string_view what, std::size_t max_bytes) {
    return fmt::format("{} longer than {} bytes", what, max_bytes);
}

}  // namespace tavrolin::core
