// Drives one part of the test engine from a benchmark script and prints what it measured as one
// JSON line:
//   client_bench serve PORT                         the test server alone, until killed
//   client_bench upload|download HOST PORT SECS STREAMS
//   client_bench latency HOST PORT ROUNDS           ROUNDS latency phases of 20 pings each
//   client_bench test HOST PORT SECS STREAMS DB     one whole test, stored in the history file DB:
//                                                   each phase start as {"phase","wall"} (seconds
//                                                   since the epoch), then the result record.
//                                                   BENCH_LOADED_PROBE=off runs it without the
//                                                   probe under load, for the throughput cost;
//                                                   BENCH_BOTH=on adds both directions at once.
//   client_bench open-run DB ID OPENS               opens the stored run ID as the interface does
//                                                   (the get_run command, its answer as sent),
//                                                   OPENS times; prints the time each took.
//   client_bench link HOST PORT ROUNDS              reads both ends' link as a test does at its
//                                                   start (this end's from the connection's own
//                                                   address, the peer's by LINK), ROUNDS times;
//                                                   prints the time each took and what was read.
// It never announces itself on the network: no discovery, only the server and the client.
// BENCH_THREADS sets the runtime's thread count (default: as the application, one per core, at
// least two); server connections and client streams run on lanes of their own regardless.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "app/client/speed_test.hpp"
#include "app/client/latency.hpp"
#include "app/client/test_run.hpp"
#include "app/client/peer_context.hpp"
#include "app/context/context_server_hooks.hpp"
#include "app/commands/commands.hpp"
#include "app/history/storage.hpp"
#include "app/lib/runtime.hpp"
#include "core/log.hpp"
#include "core/server.hpp"

namespace asio = boost::asio;
using namespace tavrolin;

namespace {

// Keeps the round trips the latency phase reports as progress samples.
class RoundTripRecorder final : public app::EventSink {
public:
    void emit(std::string_view name, const app::Json& payload) override {
        if (name != app::EVENT_TEST_PROGRESS) return;
        std::lock_guard lock(mutex_);
        round_trips_ms_.push_back(payload["current_mbps"].get<double>());
    }
    std::vector<double> take() {
        std::lock_guard lock(mutex_);
        return std::move(round_trips_ms_);
    }

private:
    std::mutex mutex_;
    std::vector<double> round_trips_ms_;
};

// Notes when each phase starts, on the wall clock, so a reference measured beside the test by
// another program can be split by phase.
class PhaseClock final : public app::EventSink {
public:
    void emit(std::string_view name, const app::Json& payload) override {
        if (name != app::EVENT_TEST_PHASE) return;
        const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        std::lock_guard lock(mutex_);
        std::printf("{\"phase\":\"%s\",\"wall\":%.3f}\n", payload.get<std::string>().c_str(), wall);
        std::fflush(stdout);
    }

private:
    std::mutex mutex_;
};

template <class T>
T run_on(app::Runtime& runtime, asio::awaitable<T> operation) {
    auto carried = [](asio::awaitable<T> inner) -> asio::awaitable<std::optional<T>> {
        co_return std::optional<T>(co_await std::move(inner));
    };
    return *asio::co_spawn(runtime.executor(), carried(std::move(operation)), asio::use_future).get();
}

unsigned runtime_threads() {
    const char* threads = std::getenv("BENCH_THREADS");
    return threads ? static_cast<unsigned>(std::atoi(threads)) : 0;
}

int serve(std::uint16_t port) {
    app::Runtime runtime(runtime_threads());
    auto listener = core::bind_listener(runtime.executor(), port);
    if (!listener) {
        std::fprintf(stderr, "cannot listen on %u: %s\n", port, listener.error().c_str());
        return 1;
    }
    // Answers LINK and SENDER as the application's server does.
    auto hooks = app::context_server_hooks(std::make_shared<app::SentStreams>());
    asio::co_spawn(runtime.executor(), core::serve(std::move(*listener), runtime.lanes(), {}, nullptr, std::move(hooks)),
                   asio::detached);
    std::promise<void>().get_future().wait();  // until killed
    return 0;
}

int throughput(const std::string& direction, const std::string& host, std::uint16_t port, std::uint64_t secs,
               std::uint32_t streams) {
    app::Runtime runtime(runtime_threads());
    app::AppState state;
    app::NullEventSink events;
    const app::AppHandle handle{state, events, runtime};
    auto phase = direction == "upload" ? run_on(runtime, app::run_upload_test(handle, host, port, secs, streams))
                                       : run_on(runtime, app::run_download_test(handle, host, port, secs, streams, 0));
    if (!phase) {
        std::fprintf(stderr, "%s\n", phase.error().c_str());
        return 1;
    }
    std::printf("{\"phase\":\"%s\",\"streams\":%u,\"bytes\":%llu,\"elapsed_ms\":%llu,\"mbps\":%.1f}\n",
                direction.c_str(), streams, static_cast<unsigned long long>(phase->bytes),
                static_cast<unsigned long long>(phase->elapsed_ms), phase->mbps);
    return 0;
}

int latency(const std::string& host, std::uint16_t port, unsigned rounds) {
    app::Runtime runtime(runtime_threads());
    app::AppState state;
    RoundTripRecorder recorder;
    const app::AppHandle handle{state, recorder, runtime};
    for (unsigned round = 0; round < rounds; ++round) {
        auto stats = run_on(runtime, app::run_latency_test(handle, host, port));
        if (!stats) {
            std::fprintf(stderr, "%s\n", stats.error().c_str());
            return 1;
        }
    }
    auto round_trips = recorder.take();
    if (round_trips.empty()) return 1;
    std::sort(round_trips.begin(), round_trips.end());
    const auto at = [&](double share) { return round_trips[static_cast<std::size_t>(share * (round_trips.size() - 1))]; };
    std::printf("{\"pings\":%zu,\"median_us\":%.2f,\"p10_us\":%.2f,\"p90_us\":%.2f,\"min_us\":%.2f}\n",
                round_trips.size(), at(0.5) * 1000, at(0.1) * 1000, at(0.9) * 1000, round_trips.front() * 1000);
    return 0;
}

int whole_test(const std::string& host, std::uint16_t port, std::uint64_t secs, std::uint32_t streams,
               const std::string& db_path) {
    if (auto ready = app::init_db(db_path); !ready) {
        std::fprintf(stderr, "%s\n", ready.error().c_str());
        return 1;
    }
    app::Runtime runtime(runtime_threads());
    app::AppState state;
    state.db_path.set(db_path);
    PhaseClock clock;
    const app::AppHandle handle{state, clock, runtime};
    const char* probe = std::getenv("BENCH_LOADED_PROBE");
    app::TestRequest request{host, port, "bench", secs, streams};
    request.loaded_probe = !(probe && std::string(probe) == "off");
    const char* both = std::getenv("BENCH_BOTH");
    request.both = both && std::string(both) == "on";
    auto result = run_on(runtime, app::run_test(handle, std::move(request)));
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    const double wall = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf("{\"end\":%.3f,\"result\":%s}\n", wall, app::dump_compact(app::to_json(*result)).c_str());
    return 0;
}

int open_run(const std::string& db_path, const std::string& id, unsigned opens) {
    app::Runtime runtime(runtime_threads());
    app::AppState state;
    state.db_path.set(db_path);
    app::NullEventSink events;
    app::AppHandle handle{state, events, runtime};
    std::vector<double> took_ms;
    std::size_t answer_bytes = 0;
    std::size_t throughput_samples = 0;
    std::size_t loaded_samples = 0;
    for (unsigned round = 0; round < opens; ++round) {
        const auto start = std::chrono::steady_clock::now();
        auto answer = run_on(runtime, app::dispatch(handle, "get_run", app::Json{{"id", id}}));
        if (!answer) {
            std::fprintf(stderr, "%s\n", answer.error().c_str());
            return 1;
        }
        answer_bytes = app::dump_compact(*answer).size();
        if (const auto& samples = (*answer)["samples"]; samples.is_object()) {
            throughput_samples = samples["throughput"].size();
            loaded_samples = samples["loaded"].size();
        }
        took_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (took_ms.empty()) return 1;
    std::sort(took_ms.begin(), took_ms.end());
    const auto at = [&](double share) { return took_ms[static_cast<std::size_t>(share * (took_ms.size() - 1))]; };
    std::printf("{\"opens\":%zu,\"median_ms\":%.3f,\"p95_ms\":%.3f,\"max_ms\":%.3f,\"answer_bytes\":%zu,"
                "\"throughput_samples\":%zu,\"loaded_samples\":%zu}\n",
                took_ms.size(), at(0.5), at(0.95), took_ms.back(), answer_bytes, throughput_samples, loaded_samples);
    return 0;
}

int link_ends(const std::string& host, std::uint16_t port, unsigned rounds) {
    app::Runtime runtime(runtime_threads());
    std::vector<double> took_ms;
    std::string local_kind = "none";
    std::string peer_kind = "none";
    for (unsigned round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto ends = run_on(runtime, app::ask_link_ends(host, port));
        took_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (ends.local) local_kind = app::link_kind_name(ends.local->kind);
        if (ends.peer) peer_kind = app::link_kind_name(ends.peer->kind);
    }
    if (took_ms.empty()) return 1;
    std::sort(took_ms.begin(), took_ms.end());
    const auto at = [&](double share) { return took_ms[static_cast<std::size_t>(share * (took_ms.size() - 1))]; };
    std::printf("{\"rounds\":%zu,\"median_ms\":%.3f,\"p95_ms\":%.3f,\"max_ms\":%.3f,\"local_kind\":\"%s\","
                "\"peer_kind\":\"%s\"}\n",
                took_ms.size(), at(0.5), at(0.95), took_ms.back(), local_kind.c_str(), peer_kind.c_str());
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: client_bench serve PORT\n"
                 "       client_bench upload|download HOST PORT SECS STREAMS\n"
                 "       client_bench latency HOST PORT ROUNDS\n"
                 "       client_bench test HOST PORT SECS STREAMS DB\n"
                 "       client_bench open-run DB ID OPENS\n"
                 "       client_bench link HOST PORT ROUNDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    init_logging();
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 2 && args[0] == "serve") return serve(static_cast<std::uint16_t>(std::stoul(args[1])));
        if (args.size() == 5 && (args[0] == "upload" || args[0] == "download"))
            return throughput(args[0], args[1], static_cast<std::uint16_t>(std::stoul(args[2])), std::stoull(args[3]),
                              static_cast<std::uint32_t>(std::stoul(args[4])));
        if (args.size() == 4 && args[0] == "latency")
            return latency(args[1], static_cast<std::uint16_t>(std::stoul(args[2])),
                           static_cast<unsigned>(std::stoul(args[3])));
        if (args.size() == 6 && args[0] == "test")
            return whole_test(args[1], static_cast<std::uint16_t>(std::stoul(args[2])), std::stoull(args[3]),
                              static_cast<std::uint32_t>(std::stoul(args[4])), args[5]);
        if (args.size() == 4 && args[0] == "link")
            return link_ends(args[1], static_cast<std::uint16_t>(std::stoul(args[2])),
                             static_cast<unsigned>(std::stoul(args[3])));
        if (args.size() == 4 && args[0] == "open-run")
            return open_run(args[1], args[2], static_cast<unsigned>(std::stoul(args[3])));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return usage();
}
