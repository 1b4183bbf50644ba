#pragma once
// Single-threaded event loops that the server spreads its connections over, one per core. A
// connection stays on its lane for life, so its completions never hop between threads: on a fast
// link that hand-off (a futex wake and a context switch per read) costs more CPU than the copy of
// the data and adds tens of microseconds to every ping's round trip.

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
    // One lane per core, and no more than `at_most` when that is given (a lane without work is a
    // thread for nothing).
    explicit IoLanes(unsigned at_most = 0);
    // Stops every lane and waits for its thread; work still pending on a lane is abandoned.
    ~IoLanes();
    IoLanes(const IoLanes&) = delete;
    IoLanes& operator=(const IoLanes&) = delete;

    // The executor of the next lane, round robin. Everything run on one lane is serialised.
    boost::asio::any_io_executor next();
    std::size_t size() const { return lanes_.size(); }

private:
    struct Lane {
        boost::asio::io_context context{1};
        boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
    };
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::vector<std::jthread> threads_;
    std::size_t next_ = 0;
};

}  // namespace tavrolin::core
