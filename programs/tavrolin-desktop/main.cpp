// `tavrolin-desktop`: the window, with the whole backend in this process. Only this program links
// GTK and WebKit.

#include <cstdio>
#include <cstring>
#include <string>

#include <gtk/gtk.h>
#include <unistd.h>

#include "core/log.hpp"
#include "core/protocol.hpp"
#include "faces/desktop/desktop_face.hpp"
#include "programs/find_program.hpp"

namespace {

// Without a usable display the browser face of `tavrolin` takes over, as `tavrolin` itself does.
int serve_browser_instead() {
    std::fputs("Cannot open the display; serving the interface to a local browser instead.\n", stderr);
    const auto terminal_program = tavrolin::programs::find_program("tavrolin");
    if (!terminal_program) {
        std::fputs("tavrolin was not found beside tavrolin-desktop nor on PATH\n", stderr);
        return 1;
    }
    std::string program = terminal_program->string();
    char web[] = "web";
    char* const arguments[] = {program.data(), web, nullptr};
    execv(program.c_str(), arguments);
    std::fprintf(stderr, "Cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", std::string(tavrolin::core::APP_VERSION).c_str());
        return 0;
    }
    tavrolin::init_logging();
    if (!gtk_init_check(nullptr, nullptr)) return serve_browser_instead();
    return tavrolin::app::shell::run_desktop_face();
}
