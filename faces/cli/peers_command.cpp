// `tavrolin peers`: the other copies on the local network, as discovery finds them within a
// short wait.

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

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

std::string peer_line(const Peer& peer) {
    return fmt::format("{}  {}  version {}  proto {}", printable(peer.name), core::host_port_text(peer.ip, peer.port),
                       peer.version ? printable(*peer.version) : "-",
                       peer.proto ? std::to_string(*peer.proto) : "-");
}

std::vector<Peer> peers_after(std::chrono::duration<double> wait) {
    AppState state;
    NullEventSink events;
    Runtime runtime;
    start_browsing(AppHandle{state, events, runtime});
    std::this_thread::sleep_for(wait);
    auto peers = state.peers.copy();
    runtime.stop();
    return peers;
}

int list_peers(const PeersOptions& options) {
    const auto peers = peers_after(std::chrono::duration<double>(options.wait_secs));
    if (options.json) {
        Json list = Json::array();
        for (const auto& peer : peers) list.push_back(to_json(peer));
        std::puts(dump_compact(list).c_str());
    } else if (peers.empty()) {
        std::puts("No peers found.");
    } else {
        for (const auto& peer : peers) std::puts(peer_line(peer).c_str());
    }
    return 0;
}

}  // namespace

void add_peers_command(CLI::App& cli, int& exit_code) {
    auto options = std::make_shared<PeersOptions>();
    auto* command = cli.add_subcommand("peers", "List the copies found on the local network");
    command->add_option("--wait", options->wait_secs, "Seconds to listen before listing")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    command->add_flag("--json", options->json, "Print the peers as a JSON array");
    command->callback([&exit_code, options] { exit_code = list_peers(*options); });
}

}  // namespace tavrolin::app
