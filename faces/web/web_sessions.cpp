/*
 * Turns each event into one shared text frame and hands it to the pages still alive; the list
 * holds weak pointers, so joining does not keep a page alive.
 */
#include "faces/web/web_sessions.hpp"

#include <algorithm>

#include "faces/web/web_envelope.hpp"

namespace tavrolin::app::shell {

void WebSessions::join(std::weak_ptr<Member> member) {
    std::lock_guard lock(mutex_);
    members_.push_back(std::move(member));
}

std::vector<std::shared_ptr<WebSessions::Member>> WebSessions::live_members() {
    std::lock_guard lock(mutex_);
    std::erase_if(members_, [](const auto& member) { return member.expired(); });
    std::vector<std::shared_ptr<Member>> live;
    for (const auto& member : members_)
        if (auto locked = member.lock()) live.push_back(std::move(locked));
    return live;
}

void WebSessions::emit(std::string_view name, const Json& payload) {
    const auto frame = std::make_shared<const std::string>(event_frame(name, payload));
    // The mutex is already released here, and the shared pointers keep each page alive until its
    // send returns.
    for (const auto& member : live_members()) member->send(frame);
}

std::size_t WebSessions::count() { return live_members().size(); }

}  // namespace tavrolin::app::shell
