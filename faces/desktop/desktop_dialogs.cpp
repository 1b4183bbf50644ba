/*
 * Each request is packed with its `done` callback into a closure that on_main_loop runs on the GTK
 * main loop. There the closure builds the dialog, hands `done` to on_response and shows the dialog
 * without waiting for an answer. The `response` signal later passes the user's choice to `done`
 * and releases the dialog. The GtkDialogs object must therefore outlive every closure still
 * queued, because they read parent_ through it.
 */
#include "faces/desktop/desktop_dialogs.hpp"

#include <memory>
#include <utility>

namespace tavrolin::app::shell {
namespace {

// Runs `work` once on the GTK main loop.
template <class Work>
void on_main_loop(Work work) {
    // A null context means the default one, which the GTK loop runs. On the thread that already
    // owns it the work runs before this call returns; from another thread it is queued.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<Work*>(data))();
            // The work moves `done` out of its own captures, so a second run would find an emptied
            // callback.
            return G_SOURCE_REMOVE;
        },
        new Work(std::move(work)), [](gpointer data) { delete static_cast<Work*>(data); });
}

// Connects a one-shot `response` handler that owns `on_response` until the dialog answers.
template <class Handler>
void on_response(gpointer dialog, Handler handler) {
    // The closure owns the handler and deletes it when the closure itself goes, so an unanswered
    // dialog frees it too. GLib holds the closure during the call, which lets a handler destroy
    // its own dialog.
    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](gpointer dialog, gint response, gpointer data) { (*static_cast<Handler*>(data))(dialog, response); }),
        new Handler(std::move(handler)), [](gpointer data, GClosure*) { delete static_cast<Handler*>(data); },
        GConnectFlags(0));
}

GtkWidget* message_dialog(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons, const std::string& text) {
    // The text goes in as an argument to "%s", so a message such as "100% done" is not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                               buttons, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Tavrolin");
    return dialog;
}

}  // namespace

void GtkDialogs::save_file(SaveFileRequest request, std::function<void(SaveFileAnswer)> done) {
    on_main_loop([this, request = std::move(request), done = std::move(done)]() mutable {
        GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, parent_, GTK_FILE_CHOOSER_ACTION_SAVE,
                                                                    nullptr, nullptr);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter_name.c_str());
        for (const auto& pattern : request.patterns) gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.proposed_name.c_str());
        // The chooser asks about an existing file itself, so an accepted path needs no second
        // question here.
        gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
        on_response(chooser, [done = std::move(done)](gpointer dialog, gint response) mutable {
            std::optional<std::string> chosen;
            if (response == GTK_RESPONSE_ACCEPT) {
                if (gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                    chosen = path;
                    g_free(path);
                }
            }
            // Any answer but ACCEPT (cancel, closed, no local path) writes nothing.
            done(std::move(chosen));
            // The native chooser is no widget: this drops the reference its constructor returned,
            // where the message dialogs need gtk_widget_destroy.
            g_object_unref(dialog);
        });
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    });
}

void GtkDialogs::confirm(std::string message, std::function<void(bool)> done) {
    on_main_loop([this, message = std::move(message), done = std::move(done)]() mutable {
        GtkWidget* dialog = message_dialog(parent_, GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, message);
        on_response(dialog, [done = std::move(done)](gpointer dialog, gint response) mutable {
            // Cancel, Escape and closing the dialog all give other response codes and so count as
            // no.
            done(response == GTK_RESPONSE_OK);
            gtk_widget_destroy(GTK_WIDGET(dialog));
        });
        gtk_widget_show(dialog);
    });
}

void GtkDialogs::message(std::string message, std::function<void()> done) {
    on_main_loop([this, message = std::move(message), done = std::move(done)]() mutable {
        GtkWidget* dialog = message_dialog(parent_, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, message);
        on_response(dialog, [done = std::move(done)](gpointer dialog, gint) mutable {
            // The response code is ignored, since pressing OK and closing the dialog both end the
            // message.
            done();
            gtk_widget_destroy(GTK_WIDGET(dialog));
        });
        gtk_widget_show(dialog);
    });
}

}  // namespace tavrolin::app::shell
