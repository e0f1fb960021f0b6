#include "bench_probe.hpp"

#include <cstdio>
#include <ctime>

namespace quillet::shell {

namespace {

// Runs in its own world, so the page and the bridge are untouched. Two animation frames after
// the password field appears, the frame holding it has been drawn. It reports, in ms after the
// navigation started: the document's arrival, DOM ready, the fonts ready, the field in the page
// and the frame painted. (The engine keeps no resource timings for the page's own scheme.)
constexpr const char* kProbe = R"JS((() => {
  const ready = () => document.querySelector('input[type="password"], #quillet-placeholder');
  let fontsReady = 0;
  document.fonts.ready.then(() => { fontsReady = performance.now(); });
  const report = () => {
    const shown = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const navigation = performance.getEntriesByType('navigation')[0];
      window.webkit.messageHandlers.quilletBench.postMessage(JSON.stringify({
        html: navigation ? navigation.responseEnd : 0,
        domReady: navigation ? navigation.domContentLoadedEventEnd : 0,
        fontsReady, shown, painted: performance.now(),
      }));
    }));
  };
  if (ready()) { report(); return; }
  const observer = new MutationObserver(() => {
    if (!ready()) return;
    observer.disconnect();
    report();
  });
  observer.observe(document, { childList: true, subtree: true });
})();
)JS";

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  JSCValue* phases = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_is_string(phases) ? jsc_value_to_string(phases) : nullptr;
  std::printf("painted %lld %s\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
              text != nullptr ? text : "{}");
  g_free(text);
  std::fflush(stdout);
}

}  // namespace

void install_bench_probe(WebKitUserContentManager* manager) {
  WebKitUserScript* probe = webkit_user_script_new_for_world(
      kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      "quillet-bench", nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, probe);
  webkit_user_script_unref(probe);
  g_signal_connect(manager, "script-message-received::quilletBench", G_CALLBACK(on_painted),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, "quilletBench",
                                                                       "quillet-bench");
}

}  // namespace quillet::shell
