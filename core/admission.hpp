#pragma once
// Admission control for the accept loop. At most `capacity` connections are served at once; when
// all slots are taken, the connection that has waited longest without sending its command line
// is closed to make room. Idle sockets therefore cannot lock real tests out, while connections
// that are measuring are never touched.

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace tavrolin::core {

class Admission;

// One admitted connection. Lives on the connection's executor; the admission list holds it only
// while the connection waits for its command line.
class AdmissionTicket {
public:
    // Called on the connection's executor when it starts serving `socket`; false when the
    // connection was evicted before it even started.
    bool attach(boost::asio::ip::tcp::socket& socket);
    // Called on the connection's executor once the command line has arrived (or never will).
    void command_received();
    // True when the connection was closed to make room for a newer one.
    bool evicted() const { return evicted_; }
    ~AdmissionTicket();

private:
    friend class Admission;
    std::shared_ptr<Admission> owner_;
    boost::asio::any_io_executor executor_;
    enum class Stage { Admitted, Attached, Done };
    Stage stage_ = Stage::Admitted;                    // touched only on that executor
    boost::asio::ip::tcp::socket* socket_ = nullptr;  // valid while Attached
    std::list<std::weak_ptr<AdmissionTicket>>::iterator position_;
    bool waiting_ = false;   // guarded by the owner's mutex
    bool evicted_ = false;   // touched only on that executor
};

class Admission : public std::enable_shared_from_this<Admission> {
public:
    explicit Admission(std::size_t capacity) : capacity_(capacity) {}

    // A ticket for a newly accepted socket, or nothing when every slot serves a command already.
    // `executor` runs one handler at a time; the ticket and its connection live on it.
    std::shared_ptr<AdmissionTicket> admit(const boost::asio::any_io_executor& executor);

private:
    friend class AdmissionTicket;
    void leave_waiting(AdmissionTicket& ticket);
    void release();

    std::mutex mutex_;
    std::size_t capacity_;
    std::size_t active_ = 0;
    std::list<std::weak_ptr<AdmissionTicket>> waiting_;  // oldest first
};

}  // namespace tavrolin::core
