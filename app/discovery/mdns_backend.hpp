#pragma once
// What discovery asks of a multicast DNS responder and browser. Avahi serves it on Linux; another
// platform's responder, or a fake in tests, can stand in without touching the discovery rules.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/result.hpp"

namespace tavrolin::app {

struct TxtEntry {
    std::string key;
    std::optional<std::string> value;  // nullopt: the key stands alone, without "="
};

struct ServiceDescription {
    std::string service_type;   // "_tavrolin._tcp.local."
    std::string instance_name;
    std::string host_name;      // published with this machine's own interface addresses
    std::uint16_t port = 0;
    std::vector<TxtEntry> txt;  // in this order on the wire
};

struct ServiceResolved {
    std::string full_name;  // "<instance>.<service type>.<domain>."
    std::string host_name;
    std::uint16_t port = 0;
    std::vector<boost::asio::ip::address> addresses;
    std::vector<TxtEntry> txt;

    // The value of the first entry with this key (keys compare without regard to ASCII case).
    std::optional<std::string> txt_value(std::string_view key) const;
};

struct ServiceRemoved {
    std::string service_type;
    std::string full_name;
};

// The responder confirmed our instance (after probing), or gave up on it.
struct RegistrationDone {};
struct RegistrationFailed {
    std::string error;
};

// The responder went away (every instance it had reported is then reported removed), and later
// came back (our instance is registered again and the browse restarted, so peers reappear).
struct ResponderLost {
    std::string error;
};
struct ResponderBack {};

// The stream ends; no further events follow.
struct BrowseEnded {
    std::string error;
};

using MdnsEvent = std::variant<ServiceResolved, ServiceRemoved, RegistrationDone, RegistrationFailed,
                               ResponderLost, ResponderBack, BrowseEnded>;

// Called from the responder's own threads, one event at a time, in the order they happen.
using MdnsEventHandler = std::function<void(MdnsEvent)>;

class MdnsBackend {
public:
    virtual ~MdnsBackend() = default;

    // Checks the description the way the responder will (names, lengths, TXT) and keeps it.
    virtual Result<void> build_service(const ServiceDescription& description) = 0;

    // Publishes the built description; the outcome arrives later as RegistrationDone or
    // RegistrationFailed. An error here means the responder refused it at once.
    virtual Result<void> register_service() = 0;

    // Starts reporting ServiceResolved and ServiceRemoved for instances of `service_type`.
    virtual Result<void> browse(const std::string& service_type) = 0;
};

// The error a backend fails with when no responder runs on this computer (the responder
// library's own text for it), which the interface explains differently from other trouble.
inline constexpr std::string_view NO_RESPONDER_ERROR = "Daemon not running";

// Creates a responder that reports to `handler`; fails when no responder is reachable.
using MdnsBackendFactory =
    std::function<Result<std::unique_ptr<MdnsBackend>>(MdnsEventHandler handler)>;

}  // namespace tavrolin::app
