#pragma once
// Each terminal subcommand registers itself on the command line parser; its callback stores the
// process exit status in `exit_code`.

#include <CLI/CLI.hpp>

namespace tavrolin::app {

void add_serve_command(CLI::App& cli, int& exit_code);
void add_peers_command(CLI::App& cli, int& exit_code);
void add_test_command(CLI::App& cli, int& exit_code);
void add_history_command(CLI::App& cli, int& exit_code);

}  // namespace tavrolin::app
