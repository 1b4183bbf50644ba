// `tavrolin peers`: the other copies on the local network, as discovery finds them within a
// short wait.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "faces/cli/subcommands.hpp"
#include "app/discovery/discovery.hpp"
#include "app/records/events.hpp"
#include "app/lib/app_state.hpp"
#include "app/lib/runtime.hpp"
#include "app/records/printable.hpp"
#include "core/address_text.hpp"

namespace tavrolin::app {
namespace {

struct PeersOptions {
    double wait_secs = 3;
    bool json = false;
};

// Name and version belong to the peer and pass through printable before reaching the terminal; a
// missing version or protocol shows as "-".
std::string peer_line(const Peer& peer) {
    return fmt::format("{}  {}  version {}  proto {}", printable(peer.name), core::host_port_text(peer.ip, peer.port),
                       peer.version ? printable(*peer.version) : "-",
                       peer.proto ? std::to_string(*peer.proto) : "-");
}

// Ends the wait early once discovery says it cannot run: nothing more would come.
class StatusWatch final : public EventSink {
public:
    // The payload is not looked at: whether discovery can run is read from the state after the
    // wait.
    void emit(std::string_view name, const Json&) override {
        if (name != EVENT_DISCOVERY_STATUS) return;
        {
            std::lock_guard lock(mutex_);
            changed_ = true;
        }
        // Notified after the lock is released, so the woken thread need not wait for it.
        changed_signal_.notify_all();
    }

    void wait_up_to(std::chrono::duration<double> wait) {
        std::unique_lock lock(mutex_);
        // The flag covers a status that arrives before the wait starts, and a spurious wakeup does
        // not end it. With --wait 0 the flag is tested and the call returns at once.
        changed_signal_.wait_for(lock, wait, [this] { return changed_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_signal_;
    bool changed_ = false;
};

struct Look {
    std::vector<Peer> peers;
    DiscoveryStatus status;
};

// Runs discovery for the length of the wait and returns copies of what it found. The runtime is
// declared last, so it is destroyed before the state and the watch that browsing was given.
Look look_around(std::chrono::duration<double> wait) {
    AppState state;
    StatusWatch watch;
    Runtime runtime;
    start_browsing(AppHandle{state, watch, runtime});
    watch.wait_up_to(wait);
    // Peers and status are copied one after the other, so the two are not one joint snapshot.
    Look look{state.peers.copy(), state.discovery.copy()};
    runtime.stop();
    return look;
}

// One line: why nothing can be listed, what to do, and that the rest of the program works.
std::string unavailable_line(const DiscoveryStatus& status) {
    constexpr const char* by_address = "tests by address still work: tavrolin test ADDRESS";
    if (status.reason == "no-responder")
        return fmt::format("Discovery is unavailable: no mDNS responder (avahi-daemon) is running; start it with "
                           "`sudo systemctl start avahi-daemon`; {}.",
                           by_address);
    return fmt::format("Discovery is unavailable: {}; {}.", printable(status.detail), by_address);
}

int list_peers(const PeersOptions& options) {
    const auto look = look_around(std::chrono::duration<double>(options.wait_secs));
    // Checked before the list, so an unavailable discovery gives exit code 1 even with peers at
    // hand, while an empty list counts as success.
    if (!look.status.available) {
        std::fprintf(stderr, "%s\n", unavailable_line(look.status).c_str());
        return 1;
    }
    if (options.json) {
        // With no peers this prints [], not the sentence meant for people.
        Json list = Json::array();
        for (const auto& peer : look.peers) list.push_back(to_json(peer));
        std::puts(dump_compact(list).c_str());
    } else if (look.peers.empty()) {
        std::puts("No peers found.");
    } else {
        for (const auto& peer : look.peers) std::puts(peer_line(peer).c_str());
    }
    return 0;
}

}  // namespace

void add_peers_command(CLI::App& cli, int& exit_code) {
    // Shared with the callback, because parsing writes the options after this function has
    // returned.
    auto options = std::make_shared<PeersOptions>();
    auto* command = cli.add_subcommand("peers", "List the copies found on the local network");
    command->add_option("--wait", options->wait_secs, "Seconds to listen before listing")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    command->add_flag("--json", options->json, "Print the peers as a JSON array");
    command->callback([&exit_code, options] { exit_code = list_peers(*options); });
}

}  // namespace tavrolin::app
