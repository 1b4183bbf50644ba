/*
 * Registers the subcommands, parses the command line and turns the outcome into an exit status;
 * with no subcommand it starts the default face, or prints the help in a build without the shell.
 */
#include "app/lib/run.hpp"

#include <CLI/CLI.hpp>

#include "app/cli/subcommands.hpp"
#ifdef TAVROLIN_HAVE_SHELL
#include "app/shell/faces.hpp"
#endif
#include "core/log.hpp"
#include "core/protocol.hpp"

namespace tavrolin::app {

int run(int argc, char** argv) {
    init_logging();

    CLI::App cli{"Tavrolin: LAN speed test between two computers", "tavrolin"};
    cli.set_version_flag("--version", std::string(core::APP_VERSION));
    cli.require_subcommand(0, 1);

    // Handed to the commands before the parse and returned after it; stays 0 unless one of them
    // sets it.
    int exit_code = 0;
    add_serve_command(cli, exit_code);
    add_peers_command(cli, exit_code);
    add_test_command(cli, exit_code);
    add_history_command(cli, exit_code);
    add_web_command(cli, exit_code);

    try {
        cli.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return cli.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return cli.exit(e);
    } catch (const CLI::ParseError& e) {
        // Called for the message it prints; CLI11's own error number is dropped in favour of 2.
        cli.exit(e);
        return 2;
    }
    if (cli.get_subcommands().empty()) {
#ifdef TAVROLIN_HAVE_SHELL
        return shell::run_default_face();
#else
        std::fputs(cli.help().c_str(), stdout);
        return 0;
#endif
    }
    return exit_code;
}

}  // namespace tavrolin::app
