// `tavrolin test HOST[:PORT]`: one whole test from the terminal, drawn live on stderr, stored in
// the shared history, with the result on stdout.

#include <cstdio>
#include <string>

#include <unistd.h>

#include "faces/cli/history_file.hpp"
#include "faces/cli/progress_display.hpp"
#include "faces/cli/result_text.hpp"
#include "faces/cli/run_to_completion.hpp"
#include "faces/cli/subcommands.hpp"
#include "faces/cli/target_address.hpp"
#include "app/lib/runtime.hpp"
#include "app/client/test_lock.hpp"
#include "app/client/test_run.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {
namespace {

struct TestOptions {
    std::string target;
    std::uint64_t duration_secs = 15;
    std::uint32_t streams = 1;
    std::string name;
    bool json = false;
};

int run_test_command(const TestOptions& options) {
    auto address = parse_target_address(options.target, core::SERVER_PORT);
    if (!address) {  // the parser's check has refused this already
        std::fprintf(stderr, "%s\n", address.error().c_str());
        return 2;
    }
    auto db_path = open_history_database();
    if (!db_path) {
        std::fprintf(stderr, "%s\n", db_path.error().c_str());
        return 1;
    }

    Runtime runtime;
    AppState state;
    state.db_path.set(*db_path);
    ProgressDisplay progress(stderr, isatty(STDERR_FILENO) == 1, options.duration_secs);
    AppHandle app{state, progress, runtime};
    TestRequest request{address->host, address->port, options.name.empty() ? address->host : options.name,
                        options.duration_secs, options.streams};
    auto result = run_to_completion(runtime.executor(), run_test(app, std::move(request)));
    progress.finish();

    if (!result) {
        // Nothing was tried against the peer, so the refusal is not called a failed test.
        if (result.error() == TEST_ALREADY_RUNNING) std::fprintf(stderr, "%s\n", TEST_ALREADY_RUNNING);
        else std::fprintf(stderr, "Test failed: %s\n", result.error().c_str());
        return 1;
    }
    const auto text = options.json ? dump_compact(to_json(*result)) + "\n" : format_result_table(*result);
    std::fputs(text.c_str(), stdout);
    return 0;
}

}  // namespace

void add_test_command(CLI::App& cli, int& exit_code) {
    auto options = std::make_shared<TestOptions>();
    auto* command = cli.add_subcommand("test", "Run a whole test (latency, upload, download) against a peer");
    command->add_option("target", options->target, "The peer: HOST, HOST:PORT or [IPv6]:PORT (port 15201 if left out)")
        ->required()
        ->check(CLI::Validator(
            [](std::string& text) {
                auto address = parse_target_address(text, core::SERVER_PORT);
                return address ? std::string() : address.error();
            },
            "HOST[:PORT]"));
    command->add_option("-t,--time", options->duration_secs, "Seconds per direction (1 to 86400)")
        ->capture_default_str();
    command->add_option("-P,--parallel", options->streams, "Parallel streams per direction (1 to 16)")
        ->capture_default_str();
    command->add_option("--name", options->name, "Name stored with the result (the host if left out)");
    command->add_flag("--json", options->json, "Print the stored result record as JSON on stdout");
    command->callback([options, &exit_code] {
        // A usage error like any other bad option, refused in its own words before anything opens.
        if (auto duration_ok = check_test_duration(options->duration_secs); !duration_ok)
            throw CLI::ValidationError(duration_ok.error());
        exit_code = run_test_command(*options);
    });
}

}  // namespace tavrolin::app
