/*
 * Runs a scripted TCP server on a loopback port. One thread accepts connections and gives each its
 * own thread, which runs the shared script with a socket wrapper and the connection's index,
 * counted from 0. When the script returns, the connection is shut down in both directions, but its
 * descriptor stays open until the destructor has joined every thread.
 */
#include "tests/support/fake_peer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace tavrolin::testing {
namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

std::uint16_t bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

int bind_loopback() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 makes the kernel assign a free port, which bound_port then reads back.
    auto address = loopback(0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("cannot bind a fake peer");
    return fd;
}

}  // namespace

std::string PeerSocket::read_line() {
    for (;;) {
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end + 1);
            pending_.erase(0, end + 1);
            return line;
        }
        char chunk[4096];
        const auto n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n <= 0) {
            std::string rest = std::move(pending_);
            pending_.clear();
            return rest;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

void PeerSocket::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would by
        // default end the whole test process. A short send loops on with the remainder.
        const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::uint64_t PeerSocket::drain() {
    std::uint64_t total = pending_.size();
    pending_.clear();
    // Scripts run on several threads at once, so each thread has its own buffer, kept between
    // calls.
    static thread_local char chunk[65536];
    for (;;) {
        const auto n = ::recv(fd_, chunk, sizeof(chunk), 0);
        if (n <= 0) return total;
        total += static_cast<std::uint64_t>(n);
    }
}

void PeerSocket::shutdown_send() { ::shutdown(fd_, SHUT_WR); }

void PeerSocket::stall() {
    // With no events asked for, poll returns only on hang-up or error: the destructor's shutdown.
    pollfd watch{fd_, 0, 0};
    while (::poll(&watch, 1, -1) >= 0 && !(watch.revents & (POLLHUP | POLLERR | POLLNVAL))) {
    }
}

FakePeer::FakePeer(Script script) : script_(std::move(script)), listener_(bind_loopback()) {
    port_ = bound_port(listener_);
    ::listen(listener_, 64);
    acceptor_ = std::thread([this] { accept_loop(); });
}

void FakePeer::accept_loop() {
    for (std::size_t index = 0;; ++index) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;  // shut down by the destructor
        }
        std::lock_guard lock(mutex_);
        // Recorded under the same lock as its thread, so the destructor finds both. Scripts
        // themselves run without the lock and may overlap.
        connections_.push_back(fd);
        threads_.emplace_back([this, fd, index] {
            PeerSocket socket(fd);
            script_(socket, index);
            ::shutdown(fd, SHUT_RDWR);
        });
    }
}

FakePeer::~FakePeer() {
    ::shutdown(listener_, SHUT_RDWR);
    // Once the acceptor has ended, no connection or thread can be added, so the loops below see
    // complete lists.
    acceptor_.join();
    ::close(listener_);
    std::lock_guard lock(mutex_);
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);  // wakes scripts blocked in recv
    for (auto& thread : threads_) thread.join();
    // Closing waits for the joins: a descriptor number freed earlier could be reused while a
    // script still held it.
    for (int fd : connections_) ::close(fd);
}

// The socket is bound but never listens, and closing it frees the port again. Nothing reserves the
// number afterwards.
std::uint16_t unused_port() {
    const int fd = bind_loopback();
    const auto port = bound_port(fd);
    ::close(fd);
    return port;
}

}  // namespace tavrolin::testing
