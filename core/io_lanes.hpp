#pragma once
// Single-threaded event loops, one per core, that connections and streams are spread over. A
// connection stays on its lane for life, so its completions never hop between threads: on a fast
// link that hand-off (a futex wake and a context switch per read) costs more CPU than the copy of
// the data and adds tens of microseconds to every ping's round trip. Dedicated lanes are never
// handed out round robin: work placed there has no stream traffic queued in front of it.

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace tavrolin::core {

class IoLanes {
public:
    // `shared` lanes (0: one per core) handed out by next(), plus `dedicated` lanes of their own.
    explicit IoLanes(unsigned shared = 0, unsigned dedicated = 0);
    ~IoLanes();
    IoLanes(const IoLanes&) = delete;
    IoLanes& operator=(const IoLanes&) = delete;

    // The executor of the next shared lane, round robin; callable from any thread.
    boost::asio::any_io_executor next();
    // The executor of dedicated lane `index`.
    boost::asio::any_io_executor dedicated(std::size_t index);
    std::size_t size() const { return shared_; }

    // Stops every lane and waits for its thread, then destroys the work still pending on any of
    // them. All lanes are shut down before any is freed: an abandoned task may hold the last
    // reference to a socket or channel of another lane. Idempotent.
    void stop();

private:
    // An io_context whose pending work can be destroyed before the context itself.
    struct Context : boost::asio::io_context {
        Context() : boost::asio::io_context(1) {}
        using boost::asio::io_context::shutdown;
    };
    struct Lane {
        Context context;
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
    };
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::jthread> threads_;
    std::size_t shared_ = 0;
    std::atomic<std::size_t> next_{0};
};

}  // namespace tavrolin::core
