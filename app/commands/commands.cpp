/*
 * Finds a command by name in a constant table and runs its handler, a coroutine that yields a JSON
 * value or an error. Handlers with arguments decode them first and return at the first bad one,
 * then do the work and encode the outcome. Storage and file work is wrapped in a lambda that owns
 * its path and is awaited on the blocking pool. Handlers reach the shared application state
 * through the handle in Call.
 */
#include "app/commands/commands.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "app/commands/command_args.hpp"
#include "app/lib/await_callback.hpp"
#include "app/netif/local_ip.hpp"
#include "core/address_text.hpp"
#include "core/protocol.hpp"

#include "app/browser_test/browser_test_urls.hpp"
#include "app/lib/switch_setting.hpp"
#include "app/client/probe.hpp"
#include "app/history/csv.hpp"
#include "app/history/storage.hpp"
#include "app/client/test_run.hpp"
#include "app/realtime/realtime_packet.hpp"

namespace tavrolin::app {
namespace {

namespace asio = boost::asio;
using Answer = asio::awaitable<Result<Json>>;

// `args` refers to dispatch's own parameter and `dialogs` to the caller's object, so a Call must
// not be kept after its handler finishes. `name` points at the literal in COMMANDS and serves the
// error texts.
struct Call {
    AppHandle app;
    Dialogs& dialogs;
    std::string_view name;
    const Json& args;
};

// Passes an error on unchanged, or encodes the value.
template <class T, class Encode>
Result<Json> encode(Result<T> result, Encode encode_value) {
    if (!result) return fail(result.error());
    return encode_value(*result);
}

Answer get_peers(Call call) {
    Json peers = Json::array();
    for (const auto& peer : call.app.state.peers.copy()) peers.push_back(to_json(peer));
    co_return peers;
}

Answer get_local_ip(Call) { co_return Json(local_ip()); }

Answer get_server_port(Call) { co_return Json(core::SERVER_PORT); }

// The server does not count its connections; the interface's connection finding stays hidden.
Answer get_connection_count(Call) { co_return Json(0); }

// A missing or mistyped argument is an error, yet an unusable address and a peer without an answer
// both give null, so the page cannot tell those two apart.
Answer probe_peer_command(Call call) {
    auto ip = text_arg(call.args, call.name, "ip");
    if (!ip) co_return fail(ip.error());
    auto port = u16_arg(call.args, call.name, "port");
    if (!port) co_return fail(port.error());
    // The probe never fails: an address it cannot use is a peer that did not answer.
    auto address = core::canonical_peer_address(*ip);
    if (!address) co_return Json(nullptr);
    auto caps = co_await probe_peer(std::move(*address), *port);
    co_return caps ? to_json(*caps) : Json(nullptr);
}

// Reads five required arguments, then three optional ones, and starts the test only with a
// complete request. The error names the first bad argument in this order: a call lacking both
// `targetIp` and `streams` reports `targetIp`.
Answer run_test_command(Call call) {
    auto ip = text_arg(call.args, call.name, "targetIp");
    if (!ip) co_return fail(ip.error());
    auto port = u16_arg(call.args, call.name, "targetPort");
    if (!port) co_return fail(port.error());
    auto remote_name = text_arg(call.args, call.name, "remoteName");
    if (!remote_name) co_return fail(remote_name.error());
    auto duration = u64_arg(call.args, call.name, "durationSecs");
    if (!duration) co_return fail(duration.error());
    auto streams = u32_arg(call.args, call.name, "streams");
    if (!streams) co_return fail(streams.error());
    TestRequest request{*ip, *port, *remote_name, *duration, *streams};   // named: see on_blocking_pool
    // Absent from an older interface's call: the phase stays off.
    if (call.args.contains("both")) {
        // Presence alone leads here, so an explicit null counts as given and fails as a wrong
        // type. The two optional keys below behave the same way.
        auto both = bool_arg(call.args, call.name, "both");
        if (!both) co_return fail(both.error());
        request.both = *both;
    }
    // Absent from an older interface's call: the call profile.
    if (call.args.contains("realtime")) {
        auto profile = text_arg(call.args, call.name, "realtime");
        if (!profile) co_return fail(profile.error());
        if (!realtime_profile_named(*profile))
            co_return fail(fmt::format("invalid args `realtime` for command `{}`: expected \"call\" or \"game\"",
                                       call.name));
        request.realtime_profile = *profile;
    }
    // Absent from an older interface's call: a Tavrolin peer.
    if (call.args.contains("peerKind")) {
        auto kind = text_arg(call.args, call.name, "peerKind");
        if (!kind) co_return fail(kind.error());
        if (*kind != PEER_KIND_TAVROLIN && *kind != PEER_KIND_IPERF3)
            co_return fail(fmt::format("Unknown peer kind '{}': expected tavrolin or iperf3", *kind));
        // After the check above only two kinds remain, so one flag is enough to carry the choice.
        request.iperf3 = *kind == PEER_KIND_IPERF3;
    }
    auto result = co_await run_test(call.app, std::move(request));
    co_return encode(std::move(result), [](const TestResult& r) { return to_json(r); });
}

Answer get_history(Call call) {
    // The path is copied before the switch to the pool, so the pool thread works on its own string
    // and not on shared state.
    auto read = [path = call.app.state.db_path.copy()] { return get_all_results(path); };
    auto results = co_await on_blocking_pool(call.app.runtime.blocking(), std::move(read));
    co_return encode(std::move(results), [](const std::vector<TestResult>& rows) {
        Json list = Json::array();
        for (const auto& row : rows) list.push_back(to_json(row));
        return list;
    });
}

Answer get_run_command(Call call) {
    auto id = text_arg(call.args, call.name, "id");
    if (!id) co_return fail(id.error());
    // `id` is copied into the lambda, not moved, because the "No stored run" text below still
    // needs it.
    auto read = [path = call.app.state.db_path.copy(), id = *id] { return get_run(path, id); };
    auto run = co_await on_blocking_pool(call.app.runtime.blocking(), std::move(read));
    if (!run) co_return fail(run.error());
    if (!*run) co_return fail(fmt::format("No stored run {}", *id));
    // The first `*` opens the Result and the second the optional inside, both checked above.
    // `samples` may itself be empty, and then the run is still answered with null in its place.
    const auto& [result, samples] = **run;
    co_return Json{{"result", to_json(result)}, {"samples", samples ? to_json(*samples) : Json(nullptr)}};
}

Answer delete_result_command(Call call) {
    auto id = text_arg(call.args, call.name, "id");
    if (!id) co_return fail(id.error());
    auto remove = [path = call.app.state.db_path.copy(), id = *id] { return delete_result(path, id); };
    auto deleted = co_await on_blocking_pool(call.app.runtime.blocking(), std::move(remove));
    // A false from delete_result is a normal answer; only a failed operation gives an error text.
    co_return encode(std::move(deleted), [](bool was_there) { return Json(was_there); });
}

Answer get_discovery_status(Call call) { co_return to_json(call.app.state.discovery.copy()); }

Answer clear_history(Call call) {
    auto clear = [path = call.app.state.db_path.copy()] { return clear_all(path); };
    auto cleared = co_await on_blocking_pool(call.app.runtime.blocking(), std::move(clear));
    if (!cleared) co_return fail(cleared.error());
    co_return Json(nullptr);
}

// Both exports build their text here, one to return it to the page and one to write it to disk, so
// the two share one format.
asio::awaitable<Result<std::string>> csv_text(AppHandle app) {
    auto build = [path = app.state.db_path.copy()] { return export_csv(path); };
    co_return co_await on_blocking_pool(app.runtime.blocking(), std::move(build));
}

Answer export_csv_command(Call call) {
    auto csv = co_await csv_text(call.app);
    co_return encode(std::move(csv), [](const std::string& text) { return Json(text); });
}

// Creates or replaces the file; the error is the operating system's text.
Result<void> write_whole_file(const std::string& path, const std::string& text) {
    // Binary mode writes the bytes unchanged, where text mode on Windows would turn each "\n" into
    // "\r\n".
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return fail(std::system_category().message(errno));
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved before fclose, which may overwrite errno and so replace the reason the write failed.
    const int write_errno = errno;
    // Closing flushes the remaining buffered bytes, so a full disk may show up only here. The file
    // is closed after a failed write too, and then the write error takes precedence.
    const bool closed = std::fclose(file) == 0;
    if (!written) return fail(std::system_category().message(write_errno));
    if (!closed) return fail(std::system_category().message(errno));
    return ok();
}

// Answers true once the file is written, false when the dialog ends without a path, and an error
// if building, asking or writing fails. The CSV is built first, so a storage error comes back
// before a dialog opens.
Answer export_csv_to_file(Call call) {
    auto csv = co_await csv_text(call.app);
    if (!csv) co_return fail(csv.error());
    auto ask = [&dialogs = call.dialogs](auto done) {
        dialogs.save_file({"CSV files", {"*.csv", "*.CSV"}, "tavrolin-results.csv"}, std::move(done));
    };
    auto chosen = co_await await_callback<SaveFileAnswer>(std::move(ask));
    if (!chosen) co_return fail(chosen.error());
    // The outer result tells whether the dialog worked, the inner optional whether a path was
    // chosen.
    if (!chosen->has_value()) co_return Json(false);
    auto write = [path = **chosen, text = std::move(*csv)] { return write_whole_file(path, text); };
    auto written = co_await on_blocking_pool(call.app.runtime.blocking(), std::move(write));
    if (!written) co_return fail(written.error());
    co_return Json(true);
}

// Shared by the getter and the setter so that both answer in the same form. `enabled` is the live
// switch, not the stored file.
Json browser_test_state(const AppState& state) {
    Json urls = Json::array();
    for (auto& url : browser_test_urls()) urls.push_back(std::move(url));
    return Json{{"enabled", state.browser_test_enabled.load()}, {"urls", std::move(urls)}};
}

Answer get_browser_test(Call call) { co_return browser_test_state(call.app.state); }

// Stores a switch beside the history, then flips it for the running program.
Answer set_switch(Call call, const char* file_name, std::atomic<bool>& live) {
    // Only a JSON boolean passes: 1 or "true" is refused before anything is written.
    auto enabled = bool_arg(call.args, call.name, "enabled");
    if (!enabled) co_return fail(enabled.error());
    auto write = [file = switch_setting_path(call.app.state.db_path.copy(), file_name), on = *enabled] {
        return write_switch_setting(file, on);
    };
    auto written = co_await on_blocking_pool(call.app.runtime.blocking(), std::move(write));
    if (!written) co_return fail(written.error());
    live.store(*enabled);
    co_return Json(*enabled);
}

// Takes effect at once: every request reads the switch as it arrives.
Answer set_browser_test(Call call) {
    auto set = co_await set_switch(call, BROWSER_TEST_SETTING_FILE, call.app.state.browser_test_enabled);
    if (!set) co_return fail(set.error());
    // The plain boolean from set_switch is dropped, and the page gets the whole state, read afresh
    // after the change.
    co_return browser_test_state(call.app.state);
}

Json iperf3_state(const AppState& state) { return Json{{"enabled", state.iperf3_enabled.load()}}; }

Answer get_iperf3(Call call) { co_return iperf3_state(call.app.state); }

// Takes effect at once: every iperf3 client reads the switch as it arrives.
Answer set_iperf3(Call call) {
    auto set = co_await set_switch(call, IPERF3_SETTING_FILE, call.app.state.iperf3_enabled);
    if (!set) co_return fail(set.error());
    co_return iperf3_state(call.app.state);
}

struct Command {
    std::string_view name;
    Answer (*run)(Call);
};

// dispatch takes the first entry with an equal name, so names must be unique; a second entry of
// the same name would not be reached. A handler becomes callable by its row here, and
// command_names lists the rows in this order.
constexpr std::array COMMANDS{
    Command{"get_peers", get_peers},
    Command{"get_local_ip", get_local_ip},
    Command{"get_server_port", get_server_port},
    Command{"get_connection_count", get_connection_count},
    Command{"probe_peer", probe_peer_command},
    Command{"run_test", run_test_command},
    Command{"get_history", get_history},
    Command{"get_run", get_run_command},
    Command{"delete_result", delete_result_command},
    Command{"clear_history", clear_history},
    Command{"get_discovery_status", get_discovery_status},
    Command{"export_csv", export_csv_command},
    Command{"export_csv_to_file", export_csv_to_file},
    Command{"get_browser_test", get_browser_test},
    Command{"set_browser_test", set_browser_test},
    Command{"get_iperf3", get_iperf3},
    Command{"set_iperf3", set_iperf3},
};

}  // namespace

boost::asio::awaitable<Result<Json>> dispatch(AppHandle app, Dialogs& dialogs, std::string name, Json args) {
    for (const auto& command : COMMANDS) {
        if (command.name != name) continue;
        const Call call{app, dialogs, command.name, args};
        // Awaiting here keeps this coroutine's frame, and with it the by-value `args`, alive for
        // the references in `call`.
        co_return co_await command.run(call);
    }
    co_return fail(fmt::format("Command {} not found", name));
}

boost::asio::awaitable<Result<Json>> dispatch(AppHandle app, std::string name, Json args) {
    NoDialogs dialogs;
    // `dialogs` is a local of this coroutine, so the inner call must be awaited here; handing its
    // awaitable back instead would leave it with a dangling reference.
    co_return co_await dispatch(app, dialogs, std::move(name), std::move(args));
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const auto& command : COMMANDS) names.push_back(command.name);
    return names;
}

}  // namespace tavrolin::app
