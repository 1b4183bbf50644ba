// nfq_delay: holds every packet of one netfilter queue for a fixed time, then lets it pass.
//
// The kernel here has no netem, so a fixed one-way delay on the benchmark link is made in user
// space: an iptables rule sends the packets of one direction to NFQUEUE, this program notes when
// each arrived and gives the ACCEPT verdict once the delay has passed. The delay is the same for
// every packet, so the order on the wire is kept and a plain FIFO is enough.
//
//   nfq_delay QUEUE_NUMBER DELAY_MICROSECONDS [SPREAD_MICROSECONDS]
//
// With a spread, each packet is held its delay plus a uniformly drawn share of the spread, but
// never released before the packet ahead of it: the delay varies as behind a queue that fills and
// drains, and the order is still kept.
//
// Prints "ready" on stdout once the queue is bound (the rule must not be added before that, or
// packets would be dropped for want of a listener) and runs until SIGINT or SIGTERM.

// The C library's network headers must come before the netfilter ones, which pull in the
// kernel's own versions of the same definitions otherwise.
#include <arpa/inet.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <libnetfilter_queue/libnetfilter_queue.h>
#include <libnfnetlink/libnfnetlink.h>
#include <linux/netfilter.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <random>
#include <vector>

namespace {

struct HeldPacket {
    std::uint32_t id;
    std::int64_t due_ns;
};

struct DelayQueue {
    std::int64_t delay_ns;
    std::int64_t spread_ns;
    std::deque<HeldPacket> held;
    std::mt19937_64 draws{std::random_device{}()};
    std::int64_t last_due_ns = 0;
};

struct Options {
    std::uint16_t queue_number;
    std::int64_t delay_us;
    std::int64_t spread_us;
};

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

std::optional<Options> parse_options(int argc, char** argv) {
    if (argc != 3 && argc != 4) return std::nullopt;
    char* end = nullptr;
    unsigned long queue = std::strtoul(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || queue > 65535) return std::nullopt;
    long long delay = std::strtoll(argv[2], &end, 10);
    if (*argv[2] == '\0' || *end != '\0' || delay < 0) return std::nullopt;
    long long spread = 0;
    if (argc == 4) {
        spread = std::strtoll(argv[3], &end, 10);
        if (*argv[3] == '\0' || *end != '\0' || spread < 0) return std::nullopt;
    }
    return Options{static_cast<std::uint16_t>(queue), delay, spread};
}

int note_arrival(nfq_q_handle*, nfgenmsg*, nfq_data* packet, void* context) {
    auto* queue = static_cast<DelayQueue*>(context);
    const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(packet);
    if (header == nullptr) return 0;
    std::int64_t due_ns = monotonic_ns() + queue->delay_ns;
    if (queue->spread_ns > 0)
        due_ns += std::uniform_int_distribution<std::int64_t>(0, queue->spread_ns)(queue->draws);
    due_ns = std::max(due_ns, queue->last_due_ns);
    queue->last_due_ns = due_ns;
    queue->held.push_back({ntohl(header->packet_id), due_ns});
    return 0;
}

// One batch verdict covers every id up to the given one; held packets are in arrival order and
// share one delay, so everything up to the last due packet is due as well.
bool release_due(nfq_q_handle* handle, DelayQueue& queue, std::int64_t now_ns) {
    std::optional<std::uint32_t> last_due;
    while (!queue.held.empty() && queue.held.front().due_ns <= now_ns) {
        last_due = queue.held.front().id;
        queue.held.pop_front();
    }
    if (!last_due) return true;
    return nfq_set_verdict_batch(handle, *last_due, NF_ACCEPT) >= 0;
}

// The timer alone wakes this process some 40-100 us late. A lone held packet (a ping, a handshake)
// is therefore released on time by waking early and spinning the last stretch. Behind a busy queue
// that error is noise against the queueing itself, and the CPU is better left to the traffic.
constexpr std::int64_t SPIN_NS = 150'000;

bool lone_packet(const DelayQueue& queue) { return queue.held.size() == 1; }

timespec wait_until_next(const DelayQueue& queue, std::int64_t now_ns) {
    std::int64_t wait_ns = 100'000'000;
    if (!queue.held.empty()) {
        wait_ns = queue.held.front().due_ns - now_ns - (lone_packet(queue) ? SPIN_NS : 0);
    }
    if (wait_ns < 0) wait_ns = 0;
    return timespec{static_cast<time_t>(wait_ns / 1'000'000'000), static_cast<long>(wait_ns % 1'000'000'000)};
}

// Reads every message the kernel has queued so far; arrivals are timed as they are read.
bool drain_socket(nfq_handle* netlink, int fd, std::vector<char>& buffer) {
    for (;;) {
        ssize_t length = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (length > 0) {
            nfq_handle_packet(netlink, buffer.data(), static_cast<int>(length));
            continue;
        }
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        if (length < 0 && errno == ENOBUFS) {
            std::fprintf(stderr, "nfq_delay: kernel dropped queue messages (receive buffer full)\n");
            return true;
        }
        std::fprintf(stderr, "nfq_delay: receive failed: %s\n", std::strerror(errno));
        return false;
    }
}

// Busy-waits until the head packet is due, still reading new arrivals so their time is taken
// when they come and not after the wait.
bool spin_until_due(nfq_handle* netlink, int fd, std::vector<char>& buffer, const DelayQueue& queue) {
    const std::int64_t due_ns = queue.held.front().due_ns;
    while (monotonic_ns() < due_ns) {
        pollfd watched{fd, POLLIN, 0};
        if (poll(&watched, 1, 0) > 0 && !drain_socket(netlink, fd, buffer)) return false;
    }
    return true;
}

int run(const Options& options) {
    nfq_handle* netlink = nfq_open();
    if (netlink == nullptr) {
        std::fprintf(stderr, "nfq_delay: cannot open netfilter queue: %s\n", std::strerror(errno));
        return 1;
    }
    DelayQueue queue{options.delay_us * 1000, options.spread_us * 1000, {}};
    nfq_q_handle* handle = nfq_create_queue(netlink, options.queue_number, note_arrival, &queue);
    if (handle == nullptr) {
        std::fprintf(stderr, "nfq_delay: cannot bind queue %u: %s\n", options.queue_number, std::strerror(errno));
        nfq_close(netlink);
        return 1;
    }
    // Only the packet id is needed: no payload crosses to user space, and the verdict keeps the
    // packet unchanged. Offloaded packets stay whole instead of being segmented for us.
    nfq_set_mode(handle, NFQNL_COPY_META, 0);
    nfq_set_queue_maxlen(handle, 65536);
    nfq_set_queue_flags(handle, NFQA_CFG_F_GSO, NFQA_CFG_F_GSO);
    nfnl_rcvbufsiz(nfq_nfnlh(netlink), 16 << 20);
    int fd = nfq_fd(netlink);
    int on = 1;
    setsockopt(fd, SOL_NETLINK, NETLINK_NO_ENOBUFS, &on, sizeof on);
    // The default timer slack (50 us) would add to every delay; 1 ns keeps wake-ups on time.
    prctl(PR_SET_TIMERSLACK, 1UL);
    // This process stands in for a wire: on a busy machine an ordinary thread wakes up late and
    // the delay grows with the load. A real-time priority makes it preempt that load; without
    // the privilege the delay only becomes less exact.
    sched_param priority{};
    priority.sched_priority = 10;
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0) {
        std::fprintf(stderr, "nfq_delay: no real-time priority (%s): the delay may run late under load\n",
                     std::strerror(errno));
    }

    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<char> buffer(1 << 16);
    int exit_code = 0;
    while (!stop_requested) {
        timespec wait = wait_until_next(queue, monotonic_ns());
        pollfd watched{fd, POLLIN, 0};
        int ready = ppoll(&watched, 1, &wait, nullptr);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "nfq_delay: poll failed: %s\n", std::strerror(errno));
            exit_code = 1;
            break;
        }
        if (ready > 0 && !drain_socket(netlink, fd, buffer)) {
            exit_code = 1;
            break;
        }
        if (lone_packet(queue) && queue.held.front().due_ns - monotonic_ns() <= SPIN_NS &&
            !spin_until_due(netlink, fd, buffer, queue)) {
            exit_code = 1;
            break;
        }
        if (!release_due(handle, queue, monotonic_ns())) {
            std::fprintf(stderr, "nfq_delay: verdict failed: %s\n", std::strerror(errno));
            exit_code = 1;
            break;
        }
    }
    nfq_destroy_queue(handle);
    nfq_close(netlink);
    return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: nfq_delay QUEUE_NUMBER DELAY_MICROSECONDS [SPREAD_MICROSECONDS]\n");
        return 2;
    }
    struct sigaction action{};
    action.sa_handler = request_stop;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    return run(*options);
}
