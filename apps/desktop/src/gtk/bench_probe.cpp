#include "bench_probe.hpp"

#include <cstdio>
#include <ctime>

namespace quillet::shell {

namespace {

// Runs in its own world, so the page and the bridge are untouched. Two animation frames after
// the password field appears, the frame holding it has been drawn.
constexpr const char* kProbe = R"JS((() => {
  const ready = () => document.querySelector('input[type="password"], #quillet-placeholder');
  const report = () => requestAnimationFrame(() => requestAnimationFrame(() =>
      window.webkit.messageHandlers.quilletBench.postMessage('painted')));
  if (ready()) { report(); return; }
  const observer = new MutationObserver(() => {
    if (!ready()) return;
    observer.disconnect();
    report();
  });
  observer.observe(document, { childList: true, subtree: true });
})();
)JS";

void on_painted(WebKitUserContentManager*, JSCValue*, gpointer) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("painted %lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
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
