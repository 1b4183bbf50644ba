#pragma once
// Injected into every page of the window at document start: the receiver of backend events and
// native replacements for alert and confirm (confirm answers with a promise of the user's choice).

namespace tavrolin::app::shell {

inline constexpr const char* DESKTOP_PAGE_SCRIPT = R"JS((() => {
  window.__tavrolin_emit = (event, payload) =>
    window.dispatchEvent(new CustomEvent("tavrolin-event", { detail: { event, payload } }));
  const dialog = (kind, message) =>
    window.webkit.messageHandlers.dialog.postMessage(
      JSON.stringify({ kind, message: message === undefined ? "" : String(message) }));
  window.confirm = (message) => dialog("confirm", message).then((answer) => answer === "true");
  window.alert = (message) => { dialog("alert", message).catch(() => {}); };
})();)JS";

}  // namespace tavrolin::app::shell
