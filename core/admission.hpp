#pragma once
// Admission control for every listener of this machine. At most `capacity` connections are
// served at once, and at most `per_address` of them come from one client address, so a single
// neighbour can never take every slot. A connection tells admission what it is doing:
//
//   Arriving  nothing said yet                      may be closed for a newcomer
//   Waiting   between requests, pings or phases     may be closed for a newcomer, unless its
//                                                    address runs a test
//   Serving   an exchange is under way              kept
//   Testing   part of a running test                kept; its address runs a test
//
// When a newcomer finds its address's share or the whole capacity taken, the connection that has
// been closable for the longest (of that address, or of anyone) is closed to make room, whatever
// it starts meanwhile; when none is closable the newcomer is refused. Connections that are measuring are therefore never touched,
// while idle or slow ones cannot lock real tests out.

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

namespace tavrolin::core {

struct AdmissionLimits {
    std::size_t capacity = 256;
    // Room for one test's own connections from one address: 16 streams each way, its control,
    // latency and loaded-probe connections, with a margin.
    std::size_t per_address = 64;
};

enum class ConnectionStage { Arriving, Waiting, Serving, Testing };

class Admission;

// One admitted connection. The connection's owner calls `attach` once it serves, `set_stage` as it
// goes, and `detach` before whatever `attach` was given stops existing. Dropping the ticket frees
// the slot.
class AdmissionTicket : public std::enable_shared_from_this<AdmissionTicket> {
public:
    // `stop` is run on the connection's executor when the connection is closed to make room: it
    // must end whatever the connection waits for (cancel and shut its socket). False when the
    // connection was evicted before it even started.
    bool attach(std::function<void()> stop);
    // Any socket of Asio's: cancelled and shut down on eviction.
    template <class Socket>
    bool attach(Socket& socket) {
        return attach([&socket] {
            boost::system::error_code ignored;
            socket.cancel(ignored);
            socket.shutdown(Socket::shutdown_both, ignored);
        });
    }
    void detach();
    // Thread-safe. A connection picked for eviction is closed even when it starts serving before
    // the eviction reaches it.
    void set_stage(ConnectionStage stage);
    // True when the connection was closed to make room for a newer one.
    bool evicted() const { return evicted_; }
    ~AdmissionTicket();

private:
    friend class Admission;
    std::shared_ptr<Admission> owner_;
    boost::asio::any_io_executor executor_;
    boost::asio::ip::address client_;
    std::function<void()> stop_;   // touched only on the executor
    bool evicted_ = false;         // touched only on the executor
    // Guarded by the owner's mutex.
    ConnectionStage stage_ = ConnectionStage::Arriving;
    bool doomed_ = false;          // picked for eviction, not yet reached
    std::chrono::steady_clock::time_point closable_since_{};
    std::list<AdmissionTicket*>::iterator position_;  // in the closable list, when listed
    bool listed_ = false;
};

class Admission : public std::enable_shared_from_this<Admission> {
public:
    explicit Admission(AdmissionLimits limits) : limits_(limits) {}

    // A ticket for a newly accepted connection (or a new UDP peer) from `client`, or nothing when
    // it must be refused. `executor` runs one handler at a time; the ticket and its connection
    // live on it.
    std::shared_ptr<AdmissionTicket> admit(const boost::asio::ip::address& client,
                                           const boost::asio::any_io_executor& executor);

    // True while a connection from `client` is part of a running test (stage Testing).
    bool runs_test_from(const boost::asio::ip::address& client);
    // True while any connection is part of a running test: this machine is measuring for someone.
    bool runs_any_test();

private:
    friend class AdmissionTicket;
    struct AddressShare {
        std::size_t slots = 0;
        std::size_t testing = 0;
    };
    bool closable(const AdmissionTicket& ticket) const;
    AdmissionTicket* pick_victim(const boost::asio::ip::address* only_from);
    void change_stage(AdmissionTicket& ticket, ConnectionStage stage);
    void list(AdmissionTicket& ticket);
    void unlist(AdmissionTicket& ticket);
    bool still_doomed(AdmissionTicket& ticket);
    void release(AdmissionTicket& ticket);

    std::mutex mutex_;
    AdmissionLimits limits_;
    std::size_t active_ = 0;
    std::list<AdmissionTicket*> closable_;  // Arriving and Waiting tickets, longest closable first
    std::unordered_map<boost::asio::ip::address, AddressShare> shares_;
};

}  // namespace tavrolin::core
