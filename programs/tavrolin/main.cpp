// `tavrolin`: the terminal faces, the headless server and the browser face. Links no GTK or
// WebKit: the window is a program of its own, started from here when a display exists.

#include <cstdio>
#include <string>

#include <CLI/CLI.hpp>

#include "core/log.hpp"
#include "core/protocol.hpp"
#include "faces/cli/subcommands.hpp"
#include "faces/web/web_command.hpp"
#include "programs/tavrolin/open_window.hpp"

int main(int argc, char** argv) {
    using namespace tavrolin;
    init_logging();

    CLI::App cli{"Tavrolin: LAN speed test between two computers", "tavrolin"};
    cli.set_version_flag("--version", std::string(core::APP_VERSION));
    cli.require_subcommand(0, 1);

    int exit_code = 0;
    app::add_serve_command(cli, exit_code);
    app::add_peers_command(cli, exit_code);
    app::add_test_command(cli, exit_code);
    app::add_history_command(cli, exit_code);
    app::add_web_command(cli, exit_code);

    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        cli.exit(e);
        return 2;
    }
    if (cli.get_subcommands().empty()) return programs::open_window();
    return exit_code;
}
