#include "app/client/test_lock.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

namespace tavrolin::app {
namespace {

std::string os_error(int number) { return std::system_category().message(number); }

}  // namespace

TestLock& TestLock::operator=(TestLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TestLock::~TestLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string test_lock_path(const std::string& db_path) {
    return (std::filesystem::path(db_path).parent_path() / TEST_LOCK_FILE_NAME).string();
}

Result<TestLock> take_test_lock(const std::string& db_path) {
    const auto path = test_lock_path(db_path);
    // A fresh open every time: flock belongs to the open file description, so even a second
    // take inside this process conflicts with the first. Not inherited by child processes, which
    // would otherwise keep holding it after this test ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        return fail(fmt::format("Cannot open the test lock file {}: {}", path, os_error(error)));
    }
    TestLock lock(fd);
    int status = 0;
    do status = ::flock(fd, LOCK_EX | LOCK_NB);
    while (status != 0 && errno == EINTR);
    if (status == 0) return lock;
    const int error = errno;
    if (error == EWOULDBLOCK) return fail(TEST_ALREADY_RUNNING);
    return fail(fmt::format("Cannot lock the test lock file {}: {}", path, os_error(error)));
}

}  // namespace tavrolin::app
