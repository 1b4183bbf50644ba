/*
 * Connects a web page to the application through two WebKit message handlers, "bridge" for
 * commands and "dialog" for confirm and alert boxes. Each message is wrapped in a PendingReply
 * that holds on to the page's promise, since the handler returns before the work or the dialog is
 * done. Results go back as JSON text and failures as error text, both through
 * PendingReply::answer, which moves the reply to the main loop.
 */
#include "faces/desktop/desktop_bridge.hpp"

#include <memory>
#include <optional>
#include <string>

#include "app/commands/command_call.hpp"

namespace tavrolin::app::shell {
namespace {

// A promise of the page, answered once on the main loop whatever thread finishes the work.
class PendingReply {
public:
    // Takes its own references to the context and the reply, because both are needed after the
    // signal handler has returned. The destructor gives them back, and copying is deleted since a
    // copy would release them twice.
    PendingReply(JSCValue* message, WebKitScriptMessageReply* reply)
        : context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
          reply_(webkit_script_message_reply_ref(reply)) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // A JSON text on success, the error text otherwise.
    static void answer(std::shared_ptr<PendingReply> self, bool succeeded, std::string text) {
        struct Answer {
            std::shared_ptr<PendingReply> reply;
            bool succeeded;
            std::string text;
        };
        // The null context is GLib's default one. From a thread that owns it the function runs at
        // once, otherwise it is queued there. The Answer travels as a raw pointer, and the last
        // argument deletes it after the call, which drops its share of the reply.
        g_main_context_invoke_full(
            nullptr, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* answer = static_cast<Answer*>(data);
                auto& reply = *answer->reply;
                if (answer->succeeded) {
                    // The string has to be created in the context the message came from, which is
                    // why PendingReply keeps that context. The local reference is released once
                    // the reply has been given the value.
                    JSCValue* value = jsc_value_new_string(reply.context_, answer->text.c_str());
                    webkit_script_message_reply_return_value(reply.reply_, value);
                    g_object_unref(value);
                } else {
                    webkit_script_message_reply_return_error_message(reply.reply_, answer->text.c_str());
                }
                // Ends the source after one run; keeping it would answer the same promise again.
                return G_SOURCE_REMOVE;
            },
            new Answer{std::move(self), succeeded, std::move(text)},
            [](gpointer data) { delete static_cast<Answer*>(data); });
    }

private:
    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
};

// `dialogs` is a reference, so the object behind it must outlive the content manager that owns
// this struct.
struct BridgeTarget {
    AppHandle app;
    Dialogs& dialogs;
};

// The text the page posted; anything but text holds no JSON text either.
std::string message_text(JSCValue* message) {
    // Yields an empty text instead of an error, leaving the refusal to the parser that reads it
    // next.
    if (!jsc_value_is_string(message)) return {};
    gchar* text = jsc_value_to_string(message);
    // The text from JSC is a new allocation, so it is copied and then freed with g_free.
    std::string copy(text);
    g_free(text);
    return copy;
}

std::optional<Json> message_json(JSCValue* message) {
    auto parsed = parse_frame_object(message_text(message));
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// TRUE tells WebKit that the message is handled and the reply may come later. A call that does not
// parse is answered with its error as well, so the page's promise is not left open.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* target = static_cast<BridgeTarget*>(data);
    auto pending = std::make_shared<PendingReply>(message, reply);
    auto call = parse_command_call(message_text(message));
    if (!call) {
        PendingReply::answer(std::move(pending), false, call.error());
        return TRUE;
    }
    // Holds the pending reply until the command delivers its outcome, on whatever thread that
    // happens.
    auto answer = [pending = std::move(pending)](Result<Json> outcome) {
        if (outcome)
            PendingReply::answer(pending, true, dump_compact(*outcome));
        else
            PendingReply::answer(pending, false, outcome.error());
    };
    start_command_call(target->app, target->dialogs, std::move(*call), std::move(answer));
    return TRUE;
}

gboolean on_dialog_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
    auto* target = static_cast<BridgeTarget*>(data);
    auto pending = std::make_shared<PendingReply>(message, reply);
    auto request = message_json(message);
    // Gives an empty string for a missing key, a value that is not text, or a message that was not
    // a JSON object. A malformed message thus has an empty kind and ends in the "Unknown dialog"
    // branch.
    auto field = [&](const char* key) {
        return request && request->contains(key) && (*request)[key].is_string() ? (*request)[key].get<std::string>()
                                                                                 : std::string();
    };
    const std::string kind = field("kind");
    if (kind == "confirm") {
        // The answers are JSON texts like those of the bridge: "true" or "false" for a confirm,
        // and "null" for an alert, which only reports that it was closed.
        target->dialogs.confirm(field("message"), [pending](bool accepted) {
            PendingReply::answer(pending, true, accepted ? "true" : "false");
        });
    } else if (kind == "alert") {
        target->dialogs.message(field("message"), [pending] { PendingReply::answer(pending, true, "null"); });
    } else {
        PendingReply::answer(pending, false, "Unknown dialog: expected {\"kind\": \"confirm\" or \"alert\"}");
    }
    return TRUE;
}

}  // namespace

void attach_bridge(WebKitUserContentManager* manager, AppHandle app, Dialogs& dialogs) {
    // Lives as long as the manager, which lives as long as the window.
    auto* target = new BridgeTarget{app, dialogs};
    // Ties the target to the manager: GObject calls the deleter when the manager is finalized, so
    // nothing else may delete it.
    g_object_set_data_full(G_OBJECT(manager), "tavrolin-bridge", target,
                           [](gpointer data) { delete static_cast<BridgeTarget*>(data); });
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "bridge", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "dialog", nullptr);
    // The part after "::" must match the name registered above, since it selects which handler's
    // messages reach the callback. `target` is passed as the callback's `data`.
    g_signal_connect(manager, "script-message-with-reply-received::bridge", G_CALLBACK(on_bridge_message), target);
    g_signal_connect(manager, "script-message-with-reply-received::dialog", G_CALLBACK(on_dialog_message), target);
}

}  // namespace tavrolin::app::shell
