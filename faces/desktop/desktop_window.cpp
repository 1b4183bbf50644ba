/*
 * Builds the window from the inside out: first a web context with storage, the app: scheme and
 * languages, then a content manager with the page script and bridge, then the view that uses both.
 * The context and manager must be complete before the view loads, because the first page already
 * depends on them. Once running, requests for app: addresses are answered by serve_app_request
 * from embedded files, and navigations pass through decide_policy, which keeps them in the view,
 * hands them to the system or drops them.
 */
#include "faces/desktop/desktop_window.hpp"

#include <string_view>
#include <vector>

#include "app/lib/paths.hpp"
#include "faces/desktop/desktop_bridge.hpp"
#include "faces/desktop/desktop_script.hpp"
#include "faces/assets/embedded_assets.hpp"
#include "faces/desktop/locale_languages.hpp"
#include "faces/desktop/navigation_rules.hpp"
#include "faces/desktop/web_view_weight.hpp"
#include "core/log.hpp"

namespace tavrolin::app::shell {
namespace {

spdlog::logger& log() {
    // Created on first use and kept for the rest of the program; initialising a local static is
    // thread-safe.
    static const auto logger = module_logger("shell");
    return *logger;
}

void serve_app_request(WebKitURISchemeRequest* request, gpointer) {
    const auto* file = find_embedded(webkit_uri_scheme_request_get_path(request));
    if (!file) {
        // The error stays ours after the request has been finished with it, so it is freed here.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Embedded bytes live as long as the program: no copy, nothing to free.
    GInputStream* stream = g_memory_input_stream_new_from_data(file->bytes.data(), gssize(file->bytes.size()), nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(file->bytes.size()));
    const std::string content_type(content_type_for(file->path));
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The response holds its own reference to the stream, and WebKit holds what it still needs of
    // both, so the local references can go.
    g_object_unref(response);
    g_object_unref(stream);
}

void set_languages_from_locale(WebKitWebContext* context) {
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
    auto tags = language_tags(names);
    // A process in the plain C locale yields no tags at all, and the page still needs a language.
    if (tags.empty()) tags.push_back("en-US");
    // Holds bare pointers into the strings of `tags`, so `tags` must not change from here until
    // the call below. The closing null marks the end of the list for WebKit.
    std::vector<const gchar*> list;
    for (const auto& tag : tags) list.push_back(tag.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(context, list.data());
}

void open_externally(GtkWindow* window, const char* uri) {
    if (!opens_externally(uri)) {
        log().warn("Refused to open {}", uri);
        return;
    }
    GError* error = nullptr;
    // Failure is only logged: the navigation has already been refused, so the page stays where it
    // was.
    if (!gtk_show_uri_on_window(window, uri, GDK_CURRENT_TIME, &error)) {
        log().warn("Could not open {} in the system browser: {}", uri, error->message);
        g_error_free(error);
    }
}

struct PolicyContext {
    std::string interface_root;
    GtkWindow* window;
};

// Returning TRUE tells WebKit that the decision has been made here; FALSE leaves other kinds, such
// as responses, to its default handling.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    const auto* context = static_cast<PolicyContext*>(data);
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays_in_window(uri, context->interface_root)) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    open_externally(context->window, uri);
    return TRUE;
}

WebKitWebContext* create_web_context(const MainWindowConfig& config) {
    const auto data_dir = (config.storage_dir / "data").string();
    const auto cache_dir = (config.storage_dir / "cache").string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    WebKitWebContext* context = create_light_web_context(data);
    g_object_unref(data);
    // Must be registered before the first load, since the interface itself comes from this scheme.
    webkit_web_context_register_uri_scheme(context, "app", serve_app_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // WebKit has no built-in knowledge of app:. These two calls make it count as a secure scheme
    // and allow cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    set_languages_from_locale(context);
    return context;
}

WebKitUserContentManager* create_content_manager(AppHandle app, Dialogs& dialogs) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    // Injection at document start puts the event receiver and the dialog replacements in place
    // before the page's own scripts run. Frames inside the page do not get them.
    WebKitUserScript* script = webkit_user_script_new(DESKTOP_PAGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    attach_bridge(manager, app, dialogs);
    return manager;
}

}  // namespace

MainWindow create_main_window(GtkApplication* application, const MainWindowConfig& config, AppHandle app,
                              Dialogs& dialogs) {
    GtkWidget* window = gtk_application_window_new(application);
    gtk_widget_set_name(window, "main");
    gtk_window_set_title(GTK_WINDOW(window), "Tavrolin");
    // The installed icon theme entry; desktops without the desktop file's mapping (plain X11 window
    // managers, task switchers) show it too.
    gtk_window_set_icon_name(GTK_WINDOW(window), APP_IDENTIFIER);
    gtk_window_set_default_size(GTK_WINDOW(window), WINDOW_WIDTH, WINDOW_HEIGHT);
    // Only the fields named by GDK_HINT_MIN_SIZE are read, so the remaining zeros set no limit.
    GdkGeometry minimum{};
    minimum.min_width = WINDOW_MIN_WIDTH;
    minimum.min_height = WINDOW_MIN_HEIGHT;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &minimum, GDK_HINT_MIN_SIZE);

    WebKitWebContext* context = create_web_context(config);
    WebKitUserContentManager* manager = create_content_manager(app, dialogs);
    // The context and the content manager can only be given while the view is being constructed,
    // hence g_object_new with properties.
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    g_object_unref(context);
    lighten_web_view(view);

    // Copies the root, because `config` is only borrowed for this call while navigations go on for
    // the life of the view. The signal's closure owns the copy and deletes it.
    auto* policy = new PolicyContext{config.interface_root, GTK_WINDOW(window)};
    g_signal_connect_data(view, "decide-policy", G_CALLBACK(decide_policy), policy,
                          [](gpointer data, GClosure*) { delete static_cast<PolicyContext*>(data); }, GConnectFlags(0));

    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Comes after the policy handler is connected, so the very first navigation is judged by it
    // too.
    webkit_web_view_load_uri(view, config.interface_root.c_str());
    gtk_widget_show_all(window);
    // Both pointers are borrowed: the container owns the view, and GTK owns the window until it is
    // destroyed.
    return {GTK_WINDOW(window), view};
}

}  // namespace tavrolin::app::shell
