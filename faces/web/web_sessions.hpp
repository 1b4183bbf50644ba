#pragma once
// The pages connected to the browser face: every event goes to each of them. A page that went away
// is forgotten at the next event; nothing waits for a slow page.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/records/events.hpp"

namespace tavrolin::app::shell {

class WebSessions final : public EventSink {
public:
    class Member {
    public:
        virtual ~Member() = default;
        // Queues one text frame; returns at once.
        virtual void send(std::shared_ptr<const std::string> frame) = 0;
    };

    void join(std::weak_ptr<Member> member);
    void emit(std::string_view name, const Json& payload) override;
    // Pages still connected.
    std::size_t count();

private:
    std::vector<std::shared_ptr<Member>> live_members();

    std::mutex mutex_;
    std::vector<std::weak_ptr<Member>> members_;
};

}  // namespace tavrolin::app::shell
