/*
 * Asks the kernel's nl80211 family over generic netlink for one interface's channel and its peer's
 * station figures. read_wireless_link opens the socket, resolves the family and then calls ask
 * twice. Each ask sends one request and receives until a callback marks the shared Exchange as
 * done or failed. Replies are stored as raw bytes and parsed only after the exchange has ended.
 */
#include "app/netif/wireless_link.hpp"

#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/genl/ctrl.h>
#include <netlink/genl/genl.h>
#include <netlink/netlink.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace tavrolin::app {
namespace {

using Message = std::vector<std::uint8_t>;

struct FreeSocket {
    void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct FreeMessage {
    void operator()(nl_msg* message) const { nlmsg_free(message); }
};
struct PutCallbacks {
    void operator()(nl_cb* callbacks) const { nl_cb_put(callbacks); }
};

// What one request brought back: the replies' bytes, and 1 while waiting, 0 when done, or the
// negative errno the kernel answered.
struct Exchange {
    std::vector<Message> replies;
    int status = 1;
};

// Copies the whole message, header included, because libnl frees its own buffer once the callback
// has returned. NL_OK lets it go on to the next message.
int on_reply(nl_msg* message, void* context) {
    const auto* header = nlmsg_hdr(message);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(header);
    static_cast<Exchange*>(context)->replies.emplace_back(bytes, bytes + header->nlmsg_len);
    return NL_OK;
}

// Ends both sorts of request: a dump closes with a finish message, a single query with the
// acknowledgement that nl_send_auto requests by default.
int on_done(nl_msg*, void* context) {
    static_cast<Exchange*>(context)->status = 0;
    return NL_STOP;
}

int on_error(sockaddr_nl*, nlmsgerr* error, void* context) {
    // The wait loop takes 0 as done and a positive status as still waiting, so a code that is not
    // negative is replaced by -EPROTO to count as a failure.
    static_cast<Exchange*>(context)->status = error->error < 0 ? error->error : -EPROTO;
    return NL_STOP;
}

std::string failure(std::string_view interface, std::string_view reason) {
    return fmt::format("Cannot read the Wi-Fi link of {}: {}", interface, reason);
}

Result<std::vector<Message>> ask(nl_sock* socket, int family, std::uint8_t command, int flags, unsigned interface_index) {
    const std::unique_ptr<nl_msg, FreeMessage> request(nlmsg_alloc());
    if (!request || !genlmsg_put(request.get(), NL_AUTO_PORT, NL_AUTO_SEQ, family, 0, flags, command, 0) ||
        nla_put_u32(request.get(), NL80211_ATTR_IFINDEX, interface_index) < 0) {
        return fail("out of memory");
    }
    const std::unique_ptr<nl_cb, PutCallbacks> callbacks(nl_cb_alloc(NL_CB_DEFAULT));
    if (!callbacks) return fail("out of memory");
    // The callbacks write here through a raw pointer, so it has to stay in place until the receive
    // loop is over.
    Exchange exchange;
    nl_cb_set(callbacks.get(), NL_CB_VALID, NL_CB_CUSTOM, on_reply, &exchange);
    nl_cb_set(callbacks.get(), NL_CB_FINISH, NL_CB_CUSTOM, on_done, &exchange);
    nl_cb_set(callbacks.get(), NL_CB_ACK, NL_CB_CUSTOM, on_done, &exchange);
    nl_cb_err(callbacks.get(), NL_CB_CUSTOM, on_error, &exchange);
    if (const int sent = nl_send_auto(socket, request.get()); sent < 0) return fail(nl_geterror(sent));
    // One receive call may bring only part of the answer, such as the reply without its
    // acknowledgement, so the loop runs until a callback changes the status.
    while (exchange.status > 0) {
        if (const int received = nl_recvmsgs(socket, callbacks.get()); received < 0) return fail(nl_geterror(received));
    }
    // The status is a negated errno, hence strerror; the results of libnl calls above are libnl's
    // own codes and need nl_geterror.
    if (exchange.status < 0) return fail(std::strerror(-exchange.status));
    return std::move(exchange.replies);
}

}  // namespace

Result<WirelessLink> read_wireless_link(std::string_view interface) {
    const std::string name(interface);
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0) return fail(failure(name, "no such interface"));

    const std::unique_ptr<nl_sock, FreeSocket> socket(nl_socket_alloc());
    if (!socket) return fail(failure(name, "out of memory"));
    if (const int error = genl_connect(socket.get()); error < 0) return fail(failure(name, nl_geterror(error)));
    // The kernel answers at once; a second is only there so that nothing can hang a test.
    const timeval patience{.tv_sec = 1, .tv_usec = 0};
    // Set before the family is resolved, because that lookup already waits for a reply on this
    // socket.
    setsockopt(nl_socket_get_fd(socket.get()), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));
    const int family = genl_ctrl_resolve(socket.get(), NL80211_GENL_NAME);
    if (family < 0) return fail(failure(name, "no nl80211 on this machine"));

    auto interface_replies = ask(socket.get(), family, NL80211_CMD_GET_INTERFACE, 0, index);
    if (!interface_replies) return fail(failure(name, interface_replies.error()));
    if (interface_replies->empty()) return fail(failure(name, "no answer"));
    auto channel = parse_interface_reply(interface_replies->front());
    if (!channel) return fail(failure(name, channel.error()));

    WirelessLink link{.channel = *channel, .station = {}};
    // A station in managed mode has one peer, its access point: the first that parses is it.
    auto station_replies = ask(socket.get(), family, NL80211_CMD_GET_STATION, NLM_F_DUMP, index);
    // The request names an interface but no station, so it is sent as a dump and may bring back
    // several replies or none. A failed query fails the whole reading, whereas a list without a
    // usable entry still returns the channel, with the station left at its defaults.
    if (!station_replies) return fail(failure(name, station_replies.error()));
    for (const auto& reply : *station_replies) {
        if (auto station = parse_station_reply(reply)) {
            link.station = *station;
            break;
        }
    }
    return link;
}

}  // namespace tavrolin::app
