#include "app/discovery/avahi_backend.hpp"
#include "app/discovery/avahi_library.hpp"

#include <arpa/inet.h>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

#include <cstring>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "app/netif/interface_addresses.hpp"
#include "core/log.hpp"
#include "core/log_text.hpp"

namespace tavrolin::app {
namespace {

// While the daemon is gone, a client that waits for it can still fail to come up (the system bus
// itself restarting); try again after this long.
constexpr unsigned RECONNECT_RETRY_MS = 5000;

// How often the interface addresses are compared with those published for our host name: a
// laptop that changes networks must not go on announcing its old address.
constexpr unsigned ADDRESS_CHECK_MS = 5000;

spdlog::logger& log() {
    static const auto logger = module_logger("discovery");
    return *logger;
}

std::string avahi_error(int code) { return avahi_strerror(code); }

struct StringListFree {
    void operator()(AvahiStringList* list) const { avahi_string_list_free(list); }
};
using StringList = std::unique_ptr<AvahiStringList, StringListFree>;

// Avahi takes a service type ("_tavrolin._tcp") and its domain ("local") apart.
struct ServiceType {
    std::string type;
    std::string domain;
};

std::optional<ServiceType> split_service_type(std::string_view text) {
    while (text.ends_with('.')) text.remove_suffix(1);
    const auto first_dot = text.find('.');
    if (first_dot == std::string_view::npos) return std::nullopt;
    const auto second_dot = text.find('.', first_dot + 1);
    if (second_dot == std::string_view::npos) return ServiceType{std::string(text), "local"};
    return ServiceType{std::string(text.substr(0, second_dot)), std::string(text.substr(second_dot + 1))};
}

// The instance name stays as it is (dots and spaces included), so that it can be compared with
// our own instance name byte for byte.
std::string full_name_of(const char* name, const char* type, const char* domain) {
    return fmt::format("{}.{}.{}.", name, type, domain);
}

std::string type_name_of(const char* type, const char* domain) { return fmt::format("{}.{}.", type, domain); }

Result<StringList> txt_list(const std::vector<TxtEntry>& entries) {
    // Avahi keeps the list newest first and puts it on the wire oldest first: adding in order
    // gives the wire order of `entries`.
    StringList list;
    for (const auto& entry : entries) {
        const std::size_t size = entry.key.size() + (entry.value ? entry.value->size() + 1 : 0);
        if (entry.key.empty() || entry.key.find_first_of("=\0", 0, 2) != std::string::npos || size > 255)
            return fail(avahi_error(AVAHI_ERR_INVALID_RECORD));
        AvahiStringList* grown =
            entry.value ? avahi_string_list_add_pair_arbitrary(
                              list.get(), entry.key.c_str(),
                              reinterpret_cast<const std::uint8_t*>(entry.value->data()), entry.value->size())
                        : avahi_string_list_add(list.get(), entry.key.c_str());
        if (!grown) return fail(avahi_error(AVAHI_ERR_NO_MEMORY));
        (void)list.release();
        list.reset(grown);
    }
    return list;
}


AvahiAddress to_avahi(const boost::asio::ip::address& address) {
    AvahiAddress out{};
    if (address.is_v4()) {
        out.proto = AVAHI_PROTO_INET;
        out.data.ipv4.address = htonl(address.to_v4().to_uint());
    } else {
        out.proto = AVAHI_PROTO_INET6;
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(out.data.ipv6.address, bytes.data(), bytes.size());
    }
    return out;
}

// A link-local IPv6 address is reachable only through the interface it was seen on, which
// becomes its scope.
boost::asio::ip::address from_avahi(const AvahiAddress& address, AvahiIfIndex interface = AVAHI_IF_UNSPEC) {
    if (address.proto == AVAHI_PROTO_INET) return boost::asio::ip::address_v4(ntohl(address.data.ipv4.address));
    boost::asio::ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), address.data.ipv6.address, bytes.size());
    boost::asio::ip::address_v6 v6(bytes);
    if (v6.is_link_local() && interface > 0) v6.scope_id(static_cast<unsigned long>(interface));
    return v6;
}

struct BuiltService {
    std::string instance_name;
    ServiceType type;
    std::string host_name;  // without the final dot, as Avahi writes names
    std::uint16_t port = 0;
    StringList txt;
};

Result<BuiltService> build(const ServiceDescription& description) {
    auto type = split_service_type(description.service_type);
    if (!type || !avahi_is_valid_service_type_strict(type->type.c_str()))
        return fail(avahi_error(AVAHI_ERR_INVALID_SERVICE_TYPE));
    if (!avahi_is_valid_domain_name(type->domain.c_str())) return fail(avahi_error(AVAHI_ERR_INVALID_DOMAIN_NAME));
    if (!avahi_is_valid_service_name(description.instance_name.c_str()))
        return fail(avahi_error(AVAHI_ERR_INVALID_SERVICE_NAME));
    std::string host = description.host_name;
    while (host.ends_with('.')) host.pop_back();
    if (!avahi_is_valid_fqdn(host.c_str())) return fail(avahi_error(AVAHI_ERR_INVALID_HOST_NAME));
    auto txt = txt_list(description.txt);
    if (!txt) return fail(txt.error());
    return BuiltService{description.instance_name, std::move(*type), std::move(host), description.port,
                        std::move(*txt)};
}

// One instance seen by the browser. Avahi reports it once per interface and protocol; it is
// gone only when every one of those has been withdrawn.
// How often an instance's IPv6 address is asked for before it is left until it is seen again.
constexpr int IPV6_ATTEMPTS = 4;

struct BrowsedInstance {
    std::string service_type;
    std::string name, type, domain;  // as the browser reported them, for resolving again
    std::set<std::pair<AvahiIfIndex, AvahiProtocol>> seen_on;
    // Both families are asked at once, so a peer without IPv4 (one cable, no DHCP) is listed as
    // soon as its IPv6 address is known instead of after the IPv4 look-up gives up. Each stays
    // and reports changes; once IPv4 is found, the IPv6 look-up is dropped.
    AvahiServiceResolver* ipv4_resolver = nullptr;
    AvahiServiceResolver* ipv6_resolver = nullptr;
    bool ipv4_found = false;
    bool ipv6_found = false;
    int ipv6_attempts = 0;
};

class PollLock {
public:
    explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
    ~PollLock() { avahi_threaded_poll_unlock(poll_); }
    PollLock(const PollLock&) = delete;
    PollLock& operator=(const PollLock&) = delete;

private:
    AvahiThreadedPoll* poll_;
};

// Every callback runs on the poll thread with the poll lock held; the public operations take that
// lock, so the members below are only ever touched under it.
class AvahiResponder final : public MdnsBackend {
public:
    explicit AvahiResponder(MdnsEventHandler handler) : handler_(std::move(handler)) {}

    ~AvahiResponder() override {
        if (poll_) avahi_threaded_poll_stop(poll_);
        if (client_) avahi_client_free(client_);  // frees the group, the browser and the resolvers
        if (poll_) avahi_threaded_poll_free(poll_);
    }

    AvahiResponder(const AvahiResponder&) = delete;
    AvahiResponder& operator=(const AvahiResponder&) = delete;

    Result<void> connect() {
        if (auto loaded = load_avahi_library(); !loaded) return fail(loaded.error());
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return fail(avahi_error(AVAHI_ERR_NO_MEMORY));
        int error = 0;
        // No AVAHI_CLIENT_NO_FAIL here: a missing daemon at start is reported, not waited for.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &on_client_state, this, &error);
        // Named the one way the interface recognises, whatever the library's text for it.
        if (!client_) return fail(error == AVAHI_ERR_NO_DAEMON ? std::string(NO_RESPONDER_ERROR) : avahi_error(error));
        schedule(ADDRESS_CHECK_MS, &on_address_check_due);
        if (avahi_threaded_poll_start(poll_) < 0) return fail(avahi_error(AVAHI_ERR_FAILURE));
        return ok();
    }

    Result<void> build_service(const ServiceDescription& description) override {
        auto built = build(description);
        if (!built) return fail(built.error());
        PollLock lock(poll_);
        service_ = std::move(*built);
        return ok();
    }

    Result<void> register_service() override {
        PollLock lock(poll_);
        if (!service_) return fail(avahi_error(AVAHI_ERR_BAD_STATE));
        registration_wanted_ = true;
        if (avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return ok();  // done once it runs
        return publish();
    }

    Result<void> browse(const std::string& service_type) override {
        auto type = split_service_type(service_type);
        if (!type) return fail(avahi_error(AVAHI_ERR_INVALID_SERVICE_TYPE));
        PollLock lock(poll_);
        browsed_type_ = std::move(*type);
        if (avahi_client_get_state(client_) != AVAHI_CLIENT_S_RUNNING) return ok();
        return start_browser();
    }

private:
    static void on_client_state(AvahiClient* client, AvahiClientState state, void* self) {
        static_cast<AvahiResponder*>(self)->client_state_changed(client, state);
    }

    static void on_group_state(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
        static_cast<AvahiResponder*>(self)->group_state_changed(group, state);
    }

    static void on_browse(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                          AvahiLookupResultFlags, void* self) {
        auto& responder = *static_cast<AvahiResponder*>(self);
        switch (event) {
        case AVAHI_BROWSER_NEW: responder.instance_appeared(interface, protocol, name, type, domain); break;
        case AVAHI_BROWSER_REMOVE: responder.instance_withdrawn(interface, protocol, name, type, domain); break;
        case AVAHI_BROWSER_FAILURE: responder.browser_failed(); break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
        }
    }

    static void on_resolve(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                           AvahiResolverEvent event, const char* name, const char* type, const char* domain,
                           const char* host_name, const AvahiAddress* address, std::uint16_t port,
                           AvahiStringList* txt, AvahiLookupResultFlags, void* self) {
        auto& responder = *static_cast<AvahiResponder*>(self);
        if (event == AVAHI_RESOLVER_FOUND) {
            const std::string full_name = full_name_of(name, type, domain);
            if (!responder.keep_resolved(resolver, full_name)) return;
            responder.handler_(ServiceResolved{full_name, host_name ? host_name : "", port,
                                               {from_avahi(*address, interface)}, txt_entries(txt)});
        } else {
            responder.resolve_failed(resolver, full_name_of(name, type, domain));
        }
    }

    static void on_reconnect_due(AvahiTimeout* timeout, void* self) {
        auto& responder = *static_cast<AvahiResponder*>(self);
        const AvahiPoll* api = avahi_threaded_poll_get(responder.poll_);
        api->timeout_free(timeout);
        responder.reconnect();
    }

    static void on_address_check_due(AvahiTimeout* timeout, void* self) {
        auto& responder = *static_cast<AvahiResponder*>(self);
        responder.publish_again_if_addresses_changed();
        timeval due{};
        avahi_elapse_time(&due, ADDRESS_CHECK_MS, 0);
        avahi_threaded_poll_get(responder.poll_)->timeout_update(timeout, &due);
    }

    void client_state_changed(AvahiClient* client, AvahiClientState state) {
        client_ = client;  // also reached from inside avahi_client_new, before it returns
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            if (daemon_lost_) {
                daemon_lost_ = false;
                handler_(ResponderBack{});
            }
            if (registration_wanted_)
                if (auto published = publish(); !published) handler_(RegistrationFailed{published.error()});
            if (browsed_type_ && !browser_)
                if (auto browsing = start_browser(); !browsing) handler_(BrowseEnded{browsing.error()});
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The daemon is (re)claiming the machine's name; our records go back once it runs.
            if (group_) avahi_entry_group_reset(group_);
            break;
        case AVAHI_CLIENT_FAILURE:
            if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED)
                daemon_lost();
            else
                handler_(BrowseEnded{client_error()});
            break;
        case AVAHI_CLIENT_CONNECTING: break;
        }
    }

    void group_state_changed(AvahiEntryGroup* group, AvahiEntryGroupState state) {
        switch (state) {
        case AVAHI_ENTRY_GROUP_ESTABLISHED: handler_(RegistrationDone{}); break;
        case AVAHI_ENTRY_GROUP_COLLISION: handler_(RegistrationFailed{avahi_error(AVAHI_ERR_COLLISION)}); break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            handler_(RegistrationFailed{avahi_error(avahi_client_errno(avahi_entry_group_get_client(group)))});
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING: break;
        }
    }

    // Our instance, with our own host name and an address record for each interface address
    // (the daemon publishes addresses only for its own host name).
    Result<void> publish() {
        if (!group_) {
            group_ = avahi_entry_group_new(client_, &on_group_state, this);
            if (!group_) return fail(client_error());
        }
        if (!avahi_entry_group_is_empty(group_)) return ok();
        const BuiltService& service = *service_;
        published_addresses_ = interface_addresses();
        if (avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                 service.instance_name.c_str(), service.type.type.c_str(),
                                                 service.type.domain.c_str(), service.host_name.c_str(),
                                                 service.port, service.txt.get()) < 0)
            return abandon_group();
        for (const auto& entry : published_addresses_) {
            AvahiAddress address = to_avahi(entry.address);
            // Without NO_REVERSE every copy would claim the same reverse-lookup names: a collision.
            if (avahi_entry_group_add_address(group_, entry.interface_index, AVAHI_PROTO_UNSPEC,
                                              AVAHI_PUBLISH_NO_REVERSE, service.host_name.c_str(), &address) < 0)
                log().warn("mDNS: address {} not published: {}", entry.address.to_string(), client_error());
        }
        if (avahi_entry_group_commit(group_) < 0) return abandon_group();
        return ok();
    }

    void publish_again_if_addresses_changed() {
        if (!group_ || avahi_entry_group_is_empty(group_)) return;
        if (interface_addresses() == published_addresses_) return;
        log().debug("mDNS: interface addresses changed, publishing them again");
        avahi_entry_group_reset(group_);
        if (auto published = publish(); !published) handler_(RegistrationFailed{published.error()});
    }

    Result<void> abandon_group() {
        const std::string error = client_error();
        avahi_entry_group_reset(group_);
        return fail(error);
    }

    Result<void> start_browser() {
        browser_ = avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                             browsed_type_->type.c_str(), browsed_type_->domain.c_str(),
                                             AvahiLookupFlags(0), &on_browse, this);
        if (!browser_) return fail(client_error());
        return ok();
    }

    void instance_appeared(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                           const char* domain) {
        const std::string full_name = full_name_of(name, type, domain);
        BrowsedInstance& instance = instances_[full_name];
        instance.service_type = type_name_of(type, domain);
        instance.name = name;
        instance.type = type;
        instance.domain = domain;
        instance.seen_on.insert({interface, protocol});
        if (instance.ipv4_resolver || instance.ipv6_resolver) return;
        instance.ipv4_resolver = avahi_service_resolver_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name, type,
                                                            domain, AVAHI_PROTO_INET, AvahiLookupFlags(0),
                                                            &on_resolve, this);
        if (!instance.ipv4_resolver)
            log().debug("mDNS: cannot resolve {}: {}", core::escaped_text(full_name), client_error());
        start_ipv6_resolver(full_name, instance);
    }

    // Asked on the interface it was seen on, which gives a link-local address its zone.
    void start_ipv6_resolver(const std::string& full_name, BrowsedInstance& instance) {
        const auto [interface, protocol] = *instance.seen_on.begin();
        ++instance.ipv6_attempts;
        instance.ipv6_resolver = avahi_service_resolver_new(client_, interface, protocol, instance.name.c_str(),
                                                            instance.type.c_str(), instance.domain.c_str(),
                                                            AVAHI_PROTO_INET6, AvahiLookupFlags(0), &on_resolve,
                                                            this);
        if (!instance.ipv6_resolver)
            log().debug("mDNS: cannot resolve {} over IPv6: {}", core::escaped_text(full_name), client_error());
    }

    // Whether a found address is passed on: IPv4 always (it replaces an IPv6 address reported
    // before it), IPv6 only while no IPv4 address is known.
    bool keep_resolved(AvahiServiceResolver* resolver, const std::string& full_name) {
        const auto found = instances_.find(full_name);
        if (found == instances_.end()) return false;
        auto& instance = found->second;
        if (resolver == instance.ipv6_resolver) {
            instance.ipv6_found = true;
            return !instance.ipv4_found;
        }
        if (resolver != instance.ipv4_resolver) return false;
        instance.ipv4_found = true;
        if (instance.ipv6_resolver) {
            avahi_service_resolver_free(instance.ipv6_resolver);
            instance.ipv6_resolver = nullptr;
        }
        return true;
    }

    void instance_withdrawn(AvahiIfIndex interface, AvahiProtocol protocol, const char* name, const char* type,
                            const char* domain) {
        const std::string full_name = full_name_of(name, type, domain);
        const auto found = instances_.find(full_name);
        if (found != instances_.end()) {
            found->second.seen_on.erase({interface, protocol});
            if (!found->second.seen_on.empty()) return;  // still there on another interface
            for (auto* resolver : {found->second.ipv4_resolver, found->second.ipv6_resolver})
                if (resolver) avahi_service_resolver_free(resolver);
            instances_.erase(found);
        }
        handler_(ServiceRemoved{type_name_of(type, domain), full_name});
    }

    void resolve_failed(AvahiServiceResolver* resolver, const std::string& full_name) {
        // Typically the family the instance has no address in; the other look-up goes on.
        log().debug("mDNS: could not resolve {}: {}", core::escaped_text(full_name), client_error());
        const auto found = instances_.find(full_name);
        if (found != instances_.end()) {
            if (found->second.ipv4_resolver == resolver) {
                found->second.ipv4_resolver = nullptr;
                found->second.ipv4_found = false;
            }
            if (found->second.ipv6_resolver == resolver) found->second.ipv6_resolver = nullptr;
        }
        avahi_service_resolver_free(resolver);
        // A peer announces its service as soon as it starts, which can be before its own address
        // is answered (still being probed): while nothing is known yet, IPv6 is asked again.
        if (found == instances_.end()) return;
        auto& instance = found->second;
        if (!instance.ipv4_found && !instance.ipv6_found && !instance.ipv6_resolver && !instance.seen_on.empty() &&
            instance.ipv6_attempts < IPV6_ATTEMPTS)
            start_ipv6_resolver(full_name, instance);
    }

    void browser_failed() {
        if (avahi_client_errno(client_) == AVAHI_ERR_DISCONNECTED) return;  // the client reports that
        handler_(BrowseEnded{client_error()});
    }

    // The daemon went away (stopped, restarted by an upgrade). What it told us can no longer be
    // vouched for: every instance is reported gone, and reappears once the new daemon finds it.
    void daemon_lost() {
        daemon_lost_ = true;
        handler_(ResponderLost{client_error()});
        for (const auto& [full_name, instance] : instances_) handler_(ServiceRemoved{instance.service_type, full_name});
        instances_.clear();
        browser_ = nullptr;  // these die with the old client
        group_ = nullptr;
        schedule_reconnect(0);
    }

    void schedule(unsigned delay_ms, AvahiTimeoutCallback callback) {
        timeval due{};
        avahi_elapse_time(&due, delay_ms, 0);
        const AvahiPoll* api = avahi_threaded_poll_get(poll_);
        api->timeout_new(api, &due, callback, this);
    }

    void schedule_reconnect(unsigned delay_ms) { schedule(delay_ms, &on_reconnect_due); }

    // The old client cannot be freed from inside its own callback, hence this separate step.
    // The new client waits for the daemon; when it runs, we register and browse again.
    void reconnect() {
        if (client_) avahi_client_free(client_);
        client_ = nullptr;
        int error = 0;
        AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                               &on_client_state, this, &error);
        if (!client) {
            log().debug("mDNS: reconnecting failed ({}), trying again", avahi_error(error));
            schedule_reconnect(RECONNECT_RETRY_MS);
            return;
        }
        client_ = client;
    }

    std::string client_error() const { return avahi_error(avahi_client_errno(client_)); }

    MdnsEventHandler handler_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiServiceBrowser* browser_ = nullptr;
    std::optional<BuiltService> service_;
    std::vector<InterfaceAddress> published_addresses_;
    bool registration_wanted_ = false;
    std::optional<ServiceType> browsed_type_;
    std::map<std::string, BrowsedInstance> instances_;
    bool daemon_lost_ = false;
};

}  // namespace

Result<std::unique_ptr<MdnsBackend>> create_avahi_backend(MdnsEventHandler handler) {
    auto responder = std::make_unique<AvahiResponder>(std::move(handler));
    if (auto connected = responder->connect(); !connected) return fail(connected.error());
    return std::unique_ptr<MdnsBackend>(std::move(responder));
}

std::vector<TxtEntry> txt_entries(AvahiStringList* list) {
    std::vector<TxtEntry> entries;
    for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
        const std::string_view text(reinterpret_cast<const char*>(avahi_string_list_get_text(item)),
                                    avahi_string_list_get_size(item));
        const auto equals = text.find('=');
        if (equals == std::string_view::npos)
            entries.push_back({std::string(text), std::nullopt});
        else
            entries.push_back({std::string(text.substr(0, equals)), std::string(text.substr(equals + 1))});
    }
    return entries;
}

}  // namespace tavrolin::app
