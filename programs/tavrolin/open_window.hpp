#pragma once

namespace tavrolin::programs {

// `tavrolin` without a subcommand: replaces this process with the window (tavrolin-desktop) when
// a display exists; without a display, or without the window's program, says so in one line and
// serves the interface to a local browser instead. Returns the exit status when it does not exec.
int open_window();

}  // namespace tavrolin::programs
