/*
 * Drives the mesh from a single coroutine that alternates between refreshing the plan and
 * attempting the run with the earliest start. Fetched text is parsed, then kept on disk, before
 * follow() swaps in a new run list, which carries over the old times where the timing has not
 * changed. Refreshes and attempts never overlap, so the plan and the run list need no lock, and an
 * attempt may hold references into them while it is suspended. Fetching and file work go to the
 * blocking pool. MeshView guards its text with a mutex, while a reload request is posted to the
 * executor that owns the flag and timer.
 */
#include "app/monitoring/mesh_runner.hpp"

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

#include <unistd.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>

#include "app/client/test_lock.hpp"
#include "app/client/test_run.hpp"
#include "app/lib/await_callback.hpp"
#include "app/monitoring/mesh_source.hpp"
#include "app/monitoring/mesh_timing.hpp"
#include "app/netif/interface_addresses.hpp"
#include "core/awaitable_token.hpp"
#include "core/log.hpp"

namespace tavrolin::app {
namespace asio = boost::asio;

void MeshView::show(const MeshPlan& plan) {
    // Built before the lock is taken, so a reader waits for no more than a move.
    auto targets = mesh_targets_json(plan);
    std::lock_guard guard(mutex_);
    targets_ = std::move(targets);
}

std::string MeshView::targets_json() const {
    std::lock_guard guard(mutex_);
    return targets_;
}

void MeshReload::request() {
    // Posting lets any thread ask without a lock on the flag or the timer. The handler holds a
    // bare `this`, so the object must outlive it.
    asio::post(executor_, [this] {
        // Set as well as cancelling: when the runner is busy with a test there is no wait to
        // cancel, and the flag is what it finds on its next pass.
        asked_ = true;
        wake_.cancel();
    });
}

namespace {

spdlog::logger& log() {
    static const auto logger = module_logger("mesh");
    return *logger;
}

UnixMillis unix_now() {
    return std::chrono::duration_cast<UnixMillis>(std::chrono::system_clock::now().time_since_epoch());
}

double unix_seconds(UnixMillis when) { return std::chrono::duration<double>(when).count(); }

std::string this_host_name() {
    char name[256] = {};
    // One byte is left out of the size so that a cut-off name still ends in a zero. A failure
    // gives an empty name, leaving find_self() the addresses to go by.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::vector<std::string> local_addresses() {
    std::vector<std::string> texts;
    for (const auto& entry : interface_addresses()) texts.push_back(entry.address.to_string());
    return texts;
}

// One pair this machine owns and where its next run stands.
struct PairRun {
    MeshPair pair;
    MeshLink link;
    std::size_t slot = 0;
    RunWindow window;
    UnixMillis start{0};
    bool miss_logged = false;
};

// Tells whether runs can keep their times under a new plan. With a fleet-wide cap, slots are
// derived from the whole pair list, so one added pair can move the others and the lists must
// match. Without a cap, a changed pair list alone does not reset the links that remain.
bool same_timing(const MeshPlan& a, const MeshPlan& b) {
    return a.interval == b.interval && a.slip == b.slip && a.max_parallel == b.max_parallel &&
           a.duration_secs == b.duration_secs && (a.max_parallel == 0 || a.pairs == b.pairs);
}

}  // namespace

class MeshFollower {
public:
    MeshFollower(AppHandle app, MeshSettings settings, const core::ServerActivity& server, MonitorMetrics& metrics,
                 std::shared_ptr<MeshHolds> holds, std::shared_ptr<MeshView> view, std::shared_ptr<MeshReload> reload)
        : app_(app), settings_(std::move(settings)), server_(server), metrics_(metrics), holds_(std::move(holds)),
          view_(std::move(view)), reload_(std::move(reload)), draws_(std::random_device{}()) {}

    asio::awaitable<void> run() {
        co_await first_plan();
        auto next_refresh = Clock::now() + settings_.refresh;
        for (;;) {
            if (reload_->asked_ || Clock::now() >= next_refresh) {
                // Cleared before the refresh suspends, so a request that arrives during the fetch
                // is kept and leads to another refresh.
                reload_->asked_ = false;
                co_await refresh();
                // Counted from the end of the refresh, whether it worked or not, so a failed fetch
                // is not retried before a full period has passed, unless asked for.
                next_refresh = Clock::now() + settings_.refresh;
                continue;
            }
            auto until_refresh = std::chrono::duration_cast<std::chrono::milliseconds>(next_refresh - Clock::now());
            auto next = std::min_element(runs_.begin(), runs_.end(),
                                         [](const PairRun& a, const PairRun& b) { return a.start < b.start; });
            auto wait = until_refresh;
            // Starts are wall-clock times while the refresh runs on the steady clock. With a start
            // 90 s away and a refresh due in 40 s, this sleeps 40 s and then works the wait out
            // again, so a change of the system clock is noticed at the next refresh at the latest.
            if (next != runs_.end()) wait = std::min(wait, next->start - unix_now());
            if (wait.count() > 0) {
                reload_->wake_.expires_after(wait);
                // The outcome is ignored: whether the timer ran out or a reload cancelled it, the
                // next pass looks at the flag and both times afresh.
                co_await reload_->wake_.async_wait(tuple_awaitable);
                continue;
            }
            if (next != runs_.end()) co_await attempt(*next);
        }
    }

private:
    using Clock = std::chrono::steady_clock;

    double draw() { return std::uniform_real_distribution<double>(0.0, 1.0)(draws_); }

    asio::awaitable<void> first_plan() {
        auto fetched = co_await fetch();
        if (fetched && !fetched->unchanged) {
            if (co_await adopt(fetched->text, settings_.where)) co_return;
        } else if (!fetched) {
            log().warn("{}", fetched.error());
        }
        // Reached when the fetch failed, brought nothing new or brought a plan that was refused.
        // If the kept copy cannot be used either, the run list stays empty and run() just waits
        // for the next refresh.
        auto read = [path = settings_.kept_copy] { return read_kept_plan(path); };
        auto kept = co_await on_blocking_pool(app_.runtime.blocking(), std::move(read));
        if (!kept) {
            log().warn("No mesh plan to follow yet: {}", kept.error());
            co_return;
        }
        if (co_await adopt(*kept, settings_.kept_copy.string()))
            log().info("Following the last good mesh plan, kept in {}", settings_.kept_copy.string());
    }

    asio::awaitable<Result<FetchedPlan>> fetch() {
        // The job works on its own copy of the validators and hands it back with the result, so
        // the pool thread never touches this object's members.
        auto work = [where = settings_.where, validators = validators_]() mutable {
            auto fetched = fetch_plan(where, validators);
            return std::pair{std::move(fetched), validators};
        };
        auto [fetched, validators] = co_await on_blocking_pool(app_.runtime.blocking(), std::move(work));
        validators_ = validators;
        // A structured binding is not moved implicitly on return, hence the explicit move.
        co_return std::move(fetched);
    }

    asio::awaitable<void> refresh() {
        auto fetched = co_await fetch();
        if (!fetched) {
            log().warn("{}; keeping the last good plan", fetched.error());
            co_return;
        }
        if (!fetched->unchanged) co_await adopt(fetched->text, settings_.where);
    }

    // Follows `text` when it is a good plan; true when it is (new or not).
    asio::awaitable<bool> adopt(const std::string& text, const std::string& origin) {
        auto plan = parse_mesh_plan(text, origin);
        if (!plan) {
            log().warn("{}; keeping the last good plan", plan.error());
            co_return false;
        }
        // Compares parsed plans, not text, so an edit to comments or spacing neither rewrites the
        // kept copy nor disturbs the runs.
        if (plan_ && *plan_ == *plan) co_return true;
        // A plan that came from the kept copy is not written back to it. A failed write is only
        // logged, and the plan is followed all the same.
        if (origin != settings_.kept_copy.string()) {
            auto keep = [path = settings_.kept_copy, text] { return keep_plan(path, text); };
            if (auto kept = co_await on_blocking_pool(app_.runtime.blocking(), std::move(keep)); !kept)
                log().warn("{}", kept.error());
        }
        follow(std::move(*plan));
        co_return true;
    }

    // Replaces the run list in one go, without suspending. `plan_` and `runs_` are assigned last
    // because the old ones are still needed to decide which times carry over.
    void follow(MeshPlan plan) {
        const auto self = find_self(plan, local_addresses(), this_host_name());
        std::vector<boost::asio::ip::address> hosts;
        for (const auto& host : plan.hosts) hosts.push_back(boost::asio::ip::make_address(host.address));
        // make_address() throws on text that is not an IP literal, so this relies on
        // parse_mesh_plan() having refused such hosts.
        holds_->allow(std::move(hosts), longest_hold(plan));
        view_->show(plan);

        const bool timing_kept = plan_ && same_timing(*plan_, plan);
        std::vector<std::size_t> slots;
        if (plan.max_parallel > 0) {
            slots = derive_slots(plan);
            // Slots line up with `plan.pairs` by index and count from 0, so slots 0, 1, 0, 2 make
            // a layout of 3.
            const auto count = slots.empty() ? 0 : *std::max_element(slots.begin(), slots.end()) + 1;
            layout_ = slot_layout(plan, count);
            if (layout_.cycle() > std::chrono::milliseconds(plan.interval))
                log().warn("With max_parallel {} a round of the mesh's {} tests takes {} s, longer than its interval",
                           plan.max_parallel, plan.pairs.size(), layout_.cycle().count() / 1000);
        }
        const auto now = unix_now();
        const auto owned = self ? owned_pairs(plan, *self).size() : 0;
        const auto spread_windows = first_windows(now, plan, owned, draw());
        spread_ = start_spread(plan, owned);
        std::vector<PairRun> runs;
        for (std::size_t i = 0; self && i < plan.pairs.size(); ++i) {
            const auto& pair = plan.pairs[i];
            if (pair.owner != *self) continue;
            PairRun run;
            run.pair = pair;
            run.link = MeshLink{plan.hosts[pair.owner].name, plan.hosts[pair.peer].name};
            run.slot = slots.empty() ? 0 : slots[i];
            // Matched by the names of both ends, since host indices shift when the plan gains or
            // loses a host.
            const auto before = std::find_if(runs_.begin(), runs_.end(), [&](const PairRun& old) {
                return old.link.source == run.link.source && old.link.target == run.link.target;
            });
            // Keeping the window and start means a plan edit neither repeats a run already done
            // nor puts off one that is due.
            if (timing_kept && before != runs_.end()) {
                run.window = before->window;
                run.start = before->start;
            } else if (plan.max_parallel > 0) {
                run.window = slot_window(layout_, run.slot, now);
                run.start = run.window.opens;
            } else {
                // There is one window per owned pair, and `runs.size()` is the number of owned
                // pairs handled so far. Pairs that kept their times count too, so the index stays
                // in step.
                run.window = spread_windows[runs.size()];
                run.start = start_in_window(run.window, spread_, draw());
            }
            metrics_.expect_mesh_link(run.link);
            runs.push_back(std::move(run));
        }
        if (self)
            log().info("Mesh plan: {} host(s), {} pair(s); this machine is {} and runs {} of them", plan.hosts.size(),
                       plan.pairs.size(), plan.hosts[*self].name, runs.size());
        else
            log().info("Mesh plan: {} host(s), {} pair(s); this machine is not in it: it serves tests and runs none",
                       plan.hosts.size(), plan.pairs.size());
        runs_ = std::move(runs);
        plan_ = std::move(plan);
    }

    // `run` and `peer` point into `runs_` and `plan_` across several suspensions, which holds as
    // long as nothing calls follow() before this returns. `plan_` is set whenever there is a run
    // to attempt.
    asio::awaitable<void> attempt(PairRun& run) {
        const auto now = unix_now();
        if (now >= run.window.closes) {
            missed(run);
            advance(run);
            co_return;
        }
        const auto& peer = plan_->hosts[run.pair.peer];
        // Checked before the peer is asked, so no hold is taken there for a test that this machine
        // cannot start.
        if (server_.transferring()) {
            busy(run, "this machine is serving a test");
            co_return;
        }
        const auto hold = co_await ask_hold(peer.address, peer.port, longest_hold(*plan_));
        // Only a busy answer stops the run. With any answer other than held, the test goes ahead
        // and there is no hold to release afterwards.
        if (hold.answer == HoldAnswer::busy) {
            busy(run, "the peer is in another test");
            co_return;
        }
        log().info("Mesh run {} -> {} started", run.link.source, run.link.target);
        TestRequest request{peer.address, peer.port, peer.name, plan_->duration_secs, plan_->streams};
        auto result = co_await run_test(app_, std::move(request));
        // The run is over once its line is logged; only then is the peer let go, so no other
        // host's run on it can begin before this one's end is on record.
        if (!result && result.error() == TEST_ALREADY_RUNNING) {
            // Released before backing off, so the peer is not kept from other tests while this run
            // waits.
            if (hold.answer == HoldAnswer::held) co_await release_hold(peer.address, peer.port, hold.token);
            log().info("Mesh run {} -> {} did not start: this machine is in another test", run.link.source,
                       run.link.target);
            busy(run, "this machine is in another test");
            co_return;
        }
        const auto ended = unix_now();
        if (!result) {
            log().warn("Mesh run {} -> {} failed: {}", run.link.source, run.link.target, result.error());
            metrics_.record_failure(peer.name, &run.link);
            metrics_.record_mesh_outcome(run.link, "failed", unix_seconds(ended));
        } else {
            metrics_.record_success(peer.name, *result, unix_seconds(ended), &run.link);
            metrics_.record_mesh_outcome(run.link, "ok", unix_seconds(ended));
            log().info("Mesh run {} -> {}: upload {:.2f} Mbps, download {:.2f} Mbps, latency {:.2f} ms",
                       run.link.source, run.link.target, result->upload_mbps, result->download_mbps,
                       result->latency_avg_ms);
            // Left alone by a failed run, so misses after a failure stay at debug level until a
            // test succeeds.
            run.miss_logged = false;
        }
        if (hold.answer == HoldAnswer::held) co_await release_hold(peer.address, peer.port, hold.token);
        // A failed test uses up its window just as a good one does; only busy() tries again within
        // the same window.
        advance(run);
    }

    // Asks again after a random back-off, unless that is past the window.
    void busy(PairRun& run, std::string_view why) {
        metrics_.record_mesh_outcome(run.link, "busy", 0);
        const auto window = std::chrono::duration_cast<std::chrono::milliseconds>(run.window.closes - run.window.opens);
        run.start = unix_now() + backoff(window, mesh_test_length(*plan_), draw());
        log().debug("Mesh run {} -> {} waits: {}", run.link.source, run.link.target, why);
        // For a window closing at 10:30, a retry drawn for 10:31 is counted as missed now instead
        // of being waited for.
        if (run.start >= run.window.closes) {
            missed(run);
            advance(run);
        }
    }

    void missed(PairRun& run) {
        metrics_.record_mesh_outcome(run.link, "missed", 0);
        // Once at warning level until the link runs again: a peer that is away for days must not
        // fill the log.
        log().log(run.miss_logged ? spdlog::level::debug : spdlog::level::warn,
                  "Mesh run {} -> {} missed: it could not start before its window closed", run.link.source,
                  run.link.target);
        run.miss_logged = true;
    }

    // The run's next window that is still open; windows that closed meanwhile were missed.
    void advance(PairRun& run) {
        // Taken once for the whole loop. If the window just finished closed at 10:00, the next
        // ones close at 10:30 and 11:00, and it is now 10:40, then the 10:30 one is counted as
        // missed and the 11:00 one is kept.
        const auto now = unix_now();
        for (;;) {
            run.window = plan_->max_parallel > 0 ? slot_window(layout_, run.slot, run.window.closes)
                                                 : following_window(run.window, *plan_);
            if (run.window.closes > now) break;
            missed(run);
        }
        // Under a cap the run starts as its slot opens, with no random draw; otherwise the start
        // is drawn within the part of the window that `spread_` allows.
        run.start = plan_->max_parallel > 0 ? run.window.opens : start_in_window(run.window, spread_, draw());
    }

    AppHandle app_;
    MeshSettings settings_;
    const core::ServerActivity& server_;
    MonitorMetrics& metrics_;
    std::shared_ptr<MeshHolds> holds_;
    std::shared_ptr<MeshView> view_;
    std::shared_ptr<MeshReload> reload_;
    // Seeded per process, so that machines sharing one plan do not draw the same starts and
    // back-offs.
    std::mt19937_64 draws_;
    PlanValidators validators_;
    std::optional<MeshPlan> plan_;
    // Set and read only when the plan has a fleet-wide cap; otherwise it may still describe an
    // earlier plan.
    SlotLayout layout_;
    std::chrono::milliseconds spread_{0};  // how far into its window a run may start
    std::vector<PairRun> runs_;
};

asio::awaitable<void> run_mesh(AppHandle app, MeshSettings settings, const core::ServerActivity& server,
                               MonitorMetrics& metrics, std::shared_ptr<MeshHolds> holds,
                               std::shared_ptr<MeshView> view, std::shared_ptr<MeshReload> reload) {
    log().info("Mesh plan from {}, read again every {} s", settings.where, settings.refresh.count());
    MeshFollower follower(app, std::move(settings), server, metrics, std::move(holds), std::move(view), std::move(reload));
    co_await follower.run();
}

}  // namespace tavrolin::app
