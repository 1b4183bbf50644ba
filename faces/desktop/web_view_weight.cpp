#include "faces/desktop/web_view_weight.hpp"

namespace tavrolin::app::shell {
namespace {

// The page's own memory stays far below this; above it the web process drops its caches and
// collects garbage sooner. Nothing is ever killed (no kill threshold).
constexpr guint MEMORY_LIMIT_MB = 64;
constexpr double POLL_INTERVAL_SECS = 5;

WebKitMemoryPressureSettings* light_memory_pressure() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, MEMORY_LIMIT_MB);
    webkit_memory_pressure_settings_set_poll_interval(settings, POLL_INTERVAL_SECS);
    return settings;
}

}  // namespace

void lighten_helper_environment() {
    // The interface's script is small and mostly waits: the interpreter runs it fast enough, and
    // without the JIT the web process keeps no compiled code or the memory to compile it.
    g_setenv("JSC_useJIT", "0", FALSE);
    // Frames reach the window through shared memory instead of GPU buffers: the window's process
    // then keeps no GPU buffer state of its own beside the driver.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

WebKitWebContext* create_light_web_context(WebKitWebsiteDataManager* data) {
    WebKitMemoryPressureSettings* pressure = light_memory_pressure();
    // Read when the network process starts: the first page load.
    webkit_website_data_manager_set_memory_pressure_settings(pressure);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    // Every resource comes from the program itself: nothing is worth caching beyond the page.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

void lighten_web_view(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Compositing on the GPU (or on a software GL stand-in where there is none) costs the web
    // process tens of megabytes of driver and buffers; a page of text and SVG paints fast without.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    // The interface navigates inside one document; pages left behind need not be kept alive.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
}

}  // namespace tavrolin::app::shell
