// `tavrolin history`: the stored results, newest first, as a table, CSV or JSON.

#include <cstdio>
#include <memory>

#include "faces/cli/history_file.hpp"
#include "faces/cli/result_text.hpp"
#include "faces/cli/subcommands.hpp"
#include "app/history/csv.hpp"
#include "app/history/storage.hpp"

namespace tavrolin::app {
namespace {

struct HistoryOptions {
    bool csv = false;
    bool json = false;
    std::string data_dir;  // empty: this user's own history
};

// Starts as an explicit array, so an empty history prints [] rather than null.
std::string json_list(const std::vector<TestResult>& results) {
    Json list = Json::array();
    for (const auto& result : results) list.push_back(to_json(result));
    return dump_compact(list) + "\n";
}

int run_history_command(const HistoryOptions& options) {
    // Without a directory the user's own database is prepared and initialised first; a named one
    // only has to exist as a file and is not set up here.
    auto db_path = options.data_dir.empty() ? open_history_database() : existing_history_database(options.data_dir);
    if (!db_path) {
        std::fprintf(stderr, "%s\n", db_path.error().c_str());
        return 1;
    }
    auto results = get_all_results(*db_path);
    if (!results) {
        std::fprintf(stderr, "Failed to read the history: %s\n", results.error().c_str());
        return 1;
    }
    // The parser refuses --csv together with --json, so the order of these tests decides nothing
    // for a command line.
    const auto text = options.csv ? to_csv(*results) : options.json ? json_list(*results)
                                                                   : format_history_table(*results);
    // Written by size with nothing added, so each format must bring its own last newline.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

void add_history_command(CLI::App& cli, int& exit_code) {
    // CLI11 fills these fields while parsing, after this function has returned; the callback's
    // copy of the pointer keeps them alive until then.
    auto options = std::make_shared<HistoryOptions>();
    auto* command = cli.add_subcommand("history", "Show the stored results, newest first");
    auto* csv = command->add_flag("--csv", options->csv, "Print the history as CSV (the export format)");
    command->add_flag("--json", options->json, "Print the history as a JSON array of result records")->excludes(csv);
    command->add_option("--data-dir", options->data_dir,
                        "Read the history kept under this data directory (a service's XDG_DATA_HOME, "
                        "e.g. /var/lib/tavrolin)");
    // exit_code is held by reference and must outlive the parse.
    command->callback([options, &exit_code] { exit_code = run_history_command(*options); });
}

}  // namespace tavrolin::app
