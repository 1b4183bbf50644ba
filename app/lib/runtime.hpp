#pragma once
// The asynchronous runtime: one io_context run by a few threads for every network coroutine, and a
// separate small pool for blocking work (SQLite, files) so it never stalls a network thread.

#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

namespace tavrolin::app {

class Runtime {
public:
    // 0 threads: as many as the machine has cores, and at least two.
    explicit Runtime(unsigned threads = 0);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io() { return io_; }
    boost::asio::any_io_executor executor() { return io_.get_executor(); }
    boost::asio::thread_pool& blocking() { return blocking_; }

    // Stops the network threads and waits for them; pending coroutines are abandoned.
    void stop();

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::thread_pool blocking_{2};
    std::vector<std::jthread> threads_;
};

}  // namespace tavrolin::app
