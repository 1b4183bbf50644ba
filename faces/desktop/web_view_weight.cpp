#include "faces/desktop/web_view_weight.hpp"

namespace tavrolin::app::shell {

void lighten_web_context(WebKitWebContext* context) {
    // Every resource comes from the program itself: nothing is worth caching beyond the page.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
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
