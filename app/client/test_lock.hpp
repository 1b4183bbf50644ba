#pragma once
// Only one test at a time runs on this machine for this user: two at once would share the link
// and both measure wrong. The lock is a file beside the history database, held with flock on a
// descriptor of its own, so a second holder is refused whether it lives in another process (the
// window, `tavrolin web`, `tavrolin test`) or in this one (two pages of the browser face).

#include <string>

#include "core/result.hpp"

namespace tavrolin::app {

inline constexpr const char* TEST_LOCK_FILE_NAME = "tavrolin.test.lock";
inline constexpr const char* TEST_ALREADY_RUNNING = "Another test is already running";

// Holds the lock until destroyed (or moved from); closing the descriptor lets it go.
class TestLock {
public:
    explicit TestLock(int fd) : fd_(fd) {}
    TestLock(TestLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    TestLock& operator=(TestLock&& other) noexcept;
    TestLock(const TestLock&) = delete;
    TestLock& operator=(const TestLock&) = delete;
    ~TestLock();

private:
    int fd_;
};

// The lock file for the history database at `db_path`: same directory, fixed name.
std::string test_lock_path(const std::string& db_path);

// Takes the lock without waiting. Refused with TEST_ALREADY_RUNNING while any other holder has it;
// a lock file that cannot be opened or locked is an error that names the file.
Result<TestLock> take_test_lock(const std::string& db_path);

}  // namespace tavrolin::app
