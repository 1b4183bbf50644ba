#pragma once
// Native dialogs of the desktop window. Callable from any thread: each dialog is opened on the GTK
// main loop and answers through its `response` signal, so nothing blocks while it is open.

#include <gtk/gtk.h>

#include "app/lib/dialogs.hpp"

namespace tavrolin::app::shell {

class GtkDialogs final : public Dialogs {
public:
    // The window the dialogs belong to; main thread, before the first dialog.
    void attach(GtkWindow* parent) { parent_ = parent; }

    void save_file(SaveFileRequest request, std::function<void(SaveFileAnswer)> done) override;
    void confirm(std::string message, std::function<void(bool)> done) override;
    void message(std::string message, std::function<void()> done) override;

private:
    GtkWindow* parent_ = nullptr;
};

}  // namespace tavrolin::app::shell
