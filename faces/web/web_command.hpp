#pragma once
// `tavrolin web` on the command line parser.

#include <CLI/CLI.hpp>

namespace tavrolin::app {

void add_web_command(CLI::App& cli, int& exit_code);

}  // namespace tavrolin::app
