#pragma once
// The line protocol that copies speak on TCP port 15201: one command per connection, ASCII lines
// ended by a line feed, raw payload after an UPLOAD or DOWNLOAD handshake.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrolin::core {

inline constexpr std::uint16_t SERVER_PORT = 15201;
inline constexpr std::uint32_t PROTOCOL_VERSION = 2;
inline constexpr std::string_view CAPABILITY_MULTISTREAM = "multistream";
// The release, from the build (CMake's project version).
inline constexpr std::string_view APP_VERSION = TAVROLIN_VERSION;

inline constexpr unsigned char DOWNLOAD_FILL_BYTE = 0x55;
inline constexpr std::size_t TRANSFER_BUFFER_SIZE = 131072;

inline constexpr std::string_view READY_REPLY = "READY\n";
inline constexpr std::string_view PONG_REPLY = "PONG\n";
inline constexpr std::string_view PING_REQUEST = "PING\n";

inline constexpr std::uint64_t DEFAULT_DOWNLOAD_SECS = 10;
inline constexpr std::uint32_t DEFAULT_LATENCY_ROUNDS = 20;

// Request lines, client to server.
std::string hello_request(std::uint32_t version);
std::string upload_request(std::uint64_t duration_secs);
std::string download_request(std::uint64_t duration_secs);
std::string latency_request(std::uint32_t rounds);

// Reply lines, server to client.
std::string hello_reply();
std::string result_reply(std::uint64_t bytes, std::uint64_t millis);

enum class CommandKind { Upload, Download, Latency, Hello, Unknown };

struct Command {
    CommandKind kind = CommandKind::Unknown;
    std::uint64_t download_secs = DEFAULT_DOWNLOAD_SECS;   // meaningful for Download
    std::uint32_t latency_rounds = DEFAULT_LATENCY_ROUNDS; // meaningful for Latency
};

// Interprets one command line (before or after trimming; it trims itself).
Command parse_command(std::string_view line);

// Trims the Unicode White_Space set at both ends of UTF-8 text.
std::string_view trim_white_space(std::string_view text);

// Unsigned decimal with one optional leading '+', no other signs, separators or blanks.
std::optional<std::uint64_t> parse_unsigned_u64(std::string_view text);
std::optional<std::uint32_t> parse_unsigned_u32(std::string_view text);

bool is_valid_utf8(std::string_view text);

}  // namespace tavrolin::core
