#pragma once
// The desktop window as a whole program.

namespace tavrolin::app::shell {

// The window until it is closed; the display must be open (gtk_init_check). The window is
// single-instance: a second launch raises the first window and returns at once. Returns the exit
// status.
int run_desktop_face();

}  // namespace tavrolin::app::shell
