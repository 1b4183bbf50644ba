#pragma once
// Two optional commands beside the test protocol, for what a client cannot see from its own end:
//
//   "LINK\n"              -> "LINK kind=wired mtu=1500 speed=1000 duplex=full ...\n"
//       the link under the connection the request came on, as the server reads it;
//   "SENDER {port} ...\n" -> "SENDER streams=4 retrans=12 segs=34000 rtt_us=310 ...\n"
//       TCP's figures at the sending end of the finished DOWNLOAD streams that this client address
//       opened from those source ports.
//
// A reply is the command's word, then key=value fields in any order; a receiver ignores keys it
// does not know and a known key whose value does not parse, and takes a missing one as unknown.
// A copy that does not know a command treats it as any unknown command: no reply, closed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/netif/link_snapshot.hpp"
#include "app/netif/tcp_figures.hpp"

namespace tavrolin::app {

inline constexpr std::string_view LINK_COMMAND = "LINK";
inline constexpr std::string_view SENDER_COMMAND = "SENDER";
// More source ports than streams a phase has are never asked for.
inline constexpr std::size_t MAX_SENDER_PORTS = 64;

std::string link_request();
std::string link_reply(const LinkSnapshot& snapshot);
// The snapshot in a reply (its `device` stays empty); none when the line is not a LINK reply.
std::optional<LinkSnapshot> parse_link_reply(std::string_view line);

std::string sender_request(std::span<const std::uint16_t> ports);
// The ports of a trimmed SENDER command line; none when it is not one (or asks for too many).
std::optional<std::vector<std::uint16_t>> parse_sender_request(std::string_view command);

// The figures of `streams` streams; a reply with streams=0 says nothing is known of them.
std::string sender_reply(const DirectionTcpFigures& figures, std::size_t streams);
// None when the line is not a SENDER reply or it knew no stream.
std::optional<DirectionTcpFigures> parse_sender_reply(std::string_view line);

}  // namespace tavrolin::app
