#pragma once
// A scripted peer on 127.0.0.1 for the cases the real server never produces: wrong replies,
// silence, early closes. Each accepted connection runs the script on a thread of its own with
// plain blocking I/O; the destructor wakes and joins them all.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tavrolin::testing {

// A connected socket as the script sees it.
class PeerSocket {
public:
    explicit PeerSocket(int fd) : fd_(fd) {}
    // One line including its line feed; what came before the end when the peer closes first.
    std::string read_line();
    void send(std::string_view bytes);
    // Reads until the other side ends its stream; returns the number of bytes.
    std::uint64_t drain();
    // Blocks until the other side closes (or the fake peer shuts down).
    void wait_for_close() { (void)drain(); }
    void shutdown_send();
    // Neither reads nor writes until the fake peer shuts down, so the other side's writes stall
    // once the socket buffers are full.
    void stall();

private:
    int fd_;
    std::string pending_;
};

class FakePeer {
public:
    // `script` gets the socket and the 0-based number of the connection in accept order.
    using Script = std::function<void(PeerSocket&, std::size_t index)>;

    explicit FakePeer(Script script);
    ~FakePeer();
    FakePeer(const FakePeer&) = delete;
    FakePeer& operator=(const FakePeer&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void accept_loop();

    Script script_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::vector<int> connections_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
std::uint16_t unused_port();

}  // namespace tavrolin::testing
