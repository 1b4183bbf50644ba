#pragma once
// One test at a time across a fleet. Before a mesh run, its owner asks the peer to hold the
// peer's test lock for it ("HOLD SECONDS" on the test port); the peer answers "HELD TOKEN" when
// neither a test of its own, a browser test, another host's hold nor a transfer it serves is
// under way, and "BUSY" otherwise. The hold ends with "RELEASE TOKEN" after the run, or by itself
// once the seconds have passed, so a vanished owner cannot keep a machine locked. Only the plan's
// own hosts are held for; a copy without a plan, or an older one, leaves the commands unknown,
// and its owner then tests it without a hold, as before.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>

#include "app/client/test_lock.hpp"
#include "core/server_activity.hpp"
#include "core/server_hooks.hpp"

namespace tavrolin::app {

inline constexpr std::string_view HOLD_COMMAND = "HOLD";
inline constexpr std::string_view HELD_REPLY = "HELD";
inline constexpr std::string_view BUSY_REPLY = "BUSY";
inline constexpr std::string_view RELEASE_COMMAND = "RELEASE";
inline constexpr std::string_view RELEASED_REPLY = "RELEASED";

// The peer's side: the holds it has granted. Thread-safe; lives as long as the server.
class MeshHolds : public std::enable_shared_from_this<MeshHolds> {
public:
    MeshHolds(std::string db_path, const core::ServerActivity& server) : db_path_(std::move(db_path)), server_(server) {}

    // Who may ask, and for how long at most: the plan's hosts and its test's length.
    void allow(std::vector<boost::asio::ip::address> hosts, std::chrono::seconds longest);

    // The reply line (with its line feed) to a HOLD or RELEASE from `asker`; nothing for any other
    // line, or for an asker outside the plan.
    boost::asio::awaitable<std::optional<std::string>> answer(std::string command, boost::asio::ip::address asker);

    // Lets a hold go; false when it had gone already.
    bool release(const std::string& token);

private:
    struct Grant {
        bool asker_allowed = false;
        std::optional<std::string> token;  // none: busy
    };
    Grant grant(const boost::asio::ip::address& asker);
    bool allowed(const boost::asio::ip::address& asker) const;  // under the mutex

    const std::string db_path_;
    const core::ServerActivity& server_;
    mutable std::mutex mutex_;
    std::vector<boost::asio::ip::address> allowed_;
    std::chrono::seconds longest_{0};
    std::map<std::string, TestLock> held_;
};

// `hooks` with HOLD and RELEASE answered by `holds` ahead of whatever they answered before.
core::ServerHooks mesh_hold_hooks(std::shared_ptr<MeshHolds> holds, core::ServerHooks hooks);

// The owner's side.
enum class HoldAnswer { held, busy, unanswered };
struct PeerHold {
    HoldAnswer answer = HoldAnswer::unanswered;
    std::string token;
};
boost::asio::awaitable<PeerHold> ask_hold(std::string ip, std::uint16_t port, std::chrono::seconds length);
boost::asio::awaitable<void> release_hold(std::string ip, std::uint16_t port, std::string token);

}  // namespace tavrolin::app
