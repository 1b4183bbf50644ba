// `tavrolin web`: the interface for a local browser, for machines without a display.

#include <cstdio>
#include <memory>
#include <string>

#include "faces/web/web_command.hpp"

#include "faces/web/browser_face.hpp"
#include "faces/web/web_guard.hpp"

namespace tavrolin::app {

void add_web_command(CLI::App& cli, int& exit_code) {
    auto* command = cli.add_subcommand("web", "Serve the interface to a browser on this machine");
    // Shared, because the option writes into this string and the callback reads it after this
    // function has returned; the callback's copy keeps it alive.
    auto listen = std::make_shared<std::string>("127.0.0.1:" + std::to_string(shell::DEFAULT_WEB_PORT));
    command->add_option("--listen", *listen, "127.0.0.1:PORT to serve on (PORT 0 picks a free one)")
        ->capture_default_str();
    // The callback runs during parsing, so `exit_code` must outlive the parse. An address that
    // cannot be read ends with 2 and starts no server.
    command->callback([&exit_code, listen] {
        const auto& text = *listen;
        auto port = shell::parse_listen_address(text);
        if (!port) {
            std::fprintf(stderr, "%s\n", port.error().c_str());
            exit_code = 2;
            return;
        }
        exit_code = shell::run_browser_face(*port);
    });
}

}  // namespace tavrolin::app
