/*
 * Runs peer discovery as one coroutine. Start-up, on the blocking pool, creates the backend,
 * optionally announces this machine, and begins browsing. From then on the responder's events pass
 * through a channel to a loop that applies them one by one to the peer list, the discovery status
 * and the log. The backend lives in the coroutine's frame, so leaving the loop also destroys it.
 */
#include "app/discovery/discovery.hpp"

#include <memory>
#include <optional>
#include <type_traits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "app/discovery/avahi_backend.hpp"
#include "app/discovery/peer_events.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;

namespace {

// Room for a burst of events before the responder's thread has to queue them.
constexpr std::size_t EVENT_BUFFER = 64;

using EventChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, MdnsEvent)>;

spdlog::logger& log() {
    static const auto logger = module_logger("discovery");
    return *logger;
}

// What the event loop needs from start-up: the backend, which must stay alive for events to keep
// coming, and the name by which our own announcement is recognised and skipped.
struct Watching {
    std::unique_ptr<MdnsBackend> backend;
    std::string own_instance_name;
};

// Start-up talks to the responder and reads or writes the identifier file: blocking work, so
// it runs on the blocking pool, not on a network thread.
Result<Watching> start_watching(const DiscoverySetup& setup, MdnsEventHandler handler) {
    const auto failed = [&setup](std::string_view what, const std::string& error) {
        log().log(setup.log_start_failure ? spdlog::level::err : spdlog::level::debug, "{}: {}", what, error);
        return fail(error);
    };
    auto backend = setup.create_backend(std::move(handler));
    if (!backend) return failed("Failed to create mDNS daemon", backend.error());
    // Derived even when nothing is announced, because the instance name is still needed to leave
    // ourselves out of the list.
    const DiscoveryIdentity identity = setup.derive_identity();
    if (setup.announce) {
        if (auto built = (*backend)->build_service(describe_service(identity)); !built)
            return failed("Failed to build mDNS service info", built.error());
        // Unlike the other steps, a refused registration does not end start-up: this machine is
        // then not announced, but it can still find others.
        if (auto registered = (*backend)->register_service(); !registered)
            log().error("Failed to register mDNS service: {}", registered.error());
    }
    if (auto browsing = (*backend)->browse(SERVICE_TYPE); !browsing) return failed("Failed to browse mDNS", browsing.error());
    return Watching{std::move(*backend), identity.instance_name};
}

// Wrapped because a coroutine's result handed between executors must be default-constructible.
asio::awaitable<std::optional<Result<Watching>>> start_watching_async(DiscoverySetup setup, MdnsEventHandler handler) {
    co_return start_watching(setup, std::move(handler));
}

// Records a changed status and tells the interface; an unchanged one is not repeated.
void set_status(AppHandle& app, DiscoveryStatus status) {
    // Comparing and storing happen inside one update call, and its result tells whether there is
    // anything to emit. The event is sent after the update, so a listener that reads the state
    // finds the new status.
    const bool changed = app.state.discovery.update([&status](DiscoveryStatus& current) {
        if (current == status) return false;
        current = status;
        return true;
    });
    if (changed) emit_quietly(app.events, EVENT_DISCOVERY_STATUS, to_json(status));
}

// Handles one event; false when the stream has ended.
bool handle_event(AppHandle& app, const std::string& own_instance_name, const MdnsEvent& event) {
    // The branch is chosen at compile time for each event type. A type without a branch falls
    // through to `return true`, so a new event added to the variant is silently ignored until it
    // is handled here.
    return std::visit(
        [&](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ServiceResolved>) {
                record_resolved(app.state, app.events, own_instance_name, e);
            } else if constexpr (std::is_same_v<E, ServiceRemoved>) {
                record_removed(app.state, app.events, e);
            } else if constexpr (std::is_same_v<E, RegistrationDone>) {
                log().info("mDNS: registered as '{}'", own_instance_name);
            } else if constexpr (std::is_same_v<E, RegistrationFailed>) {
                log().error("Failed to register mDNS service: {}", e.error);
            } else if constexpr (std::is_same_v<E, ResponderLost>) {
                log().warn("mDNS daemon lost ({}); waiting for it to return", e.error);
                // The stream goes on after a loss: the loop keeps waiting, and the later
                // ResponderBack replaces this status with the default one.
                set_status(app, DiscoveryStatus{false, "no-responder", e.error});
            } else if constexpr (std::is_same_v<E, ResponderBack>) {
                log().info("mDNS daemon is back; announcing and browsing again");
                set_status(app, DiscoveryStatus{});
            } else if constexpr (std::is_same_v<E, BrowseEnded>) {
                log().warn("mDNS browsing ended: {}", e.error);
                return false;
            }
            return true;
        },
        event);
}

}  // namespace

// The comparison is exact: "Daemon not running" gives "no-responder", while the same text with a
// prefix, or any other error, gives "failed".
DiscoveryStatus unavailable_status(const std::string& error) {
    return DiscoveryStatus{false, error == NO_RESPONDER_ERROR ? "no-responder" : "failed", error};
}

// "proto" is sent as decimal text, the form in which parse_proto receives it from other peers.
ServiceDescription describe_service(const DiscoveryIdentity& identity) {
    return ServiceDescription{
        SERVICE_TYPE,
        identity.instance_name,
        identity.host_name,
        core::SERVER_PORT,
        {{"name", identity.device_name},
         {"proto", std::to_string(core::PROTOCOL_VERSION)},
         {"ver", std::string(core::APP_VERSION)}},
    };
}

// Both parameters are taken by value because the detached coroutine outlives the function that
// starts it.
asio::awaitable<void> run_discovery(AppHandle app, DiscoverySetup setup) {
    // The responder calls from its own threads; the channel hands its events to this task in
    // arrival order, and the task handles them one after another.
    auto channel = std::make_shared<EventChannel>(co_await asio::this_coro::executor, EVENT_BUFFER);
    // When the buffer is full the send stays pending instead of blocking the responder's thread,
    // so the event is delayed, not dropped. The handler shares ownership of the channel, which
    // keeps it valid for a late callback.
    MdnsEventHandler deliver = [channel](MdnsEvent event) {
        channel->async_send(boost::system::error_code{}, std::move(event), asio::detached);
    };

    // Events that arrive while start-up is still running wait in the channel until the loop below
    // begins. The coroutine resumes on its own executor, not on the blocking pool.
    auto started = co_await asio::co_spawn(app.runtime.blocking(), start_watching_async(std::move(setup), std::move(deliver)),
                                           asio::use_awaitable);
    // The optional is there only for the hand-over between executors; start_watching_async fills
    // it on each normal return, so it can be dereferenced here.
    auto& watching = *started;
    if (!watching) {
        set_status(app, unavailable_status(watching.error()));
        co_return;
    }

    for (;;) {
        auto [error, event] = co_await channel->async_receive(tuple_awaitable);
        if (error || !handle_event(app, watching->own_instance_name, event)) break;
    }
}

void start_discovery(AppHandle app) {
    asio::co_spawn(app.runtime.executor(), run_discovery(app, DiscoverySetup{create_avahi_backend}), asio::detached);
}

void start_browsing(AppHandle app) {
    // The two flags are, in order, announce and log_start_failure; with the second off, a start-up
    // failure is logged at debug level.
    asio::co_spawn(app.runtime.executor(),
                   run_discovery(app, DiscoverySetup{create_avahi_backend, app::derive_identity, false, false}),
                   asio::detached);
}

}  // namespace tavrolin::app
