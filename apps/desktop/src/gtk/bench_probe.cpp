/*
 * Measures when the page was painted: a script injected at document start posts one message
 * handler its timings, and the handler prints them on standard output with the time the message
 * arrived. The script and the handler must be registered under the same world name, or the message
 * never gets here.
 */
#include "bench_probe.hpp"

#include <cstdio>
#include <ctime>
#include <string>

#include "quillet/shell/bench_probe_script.hpp"

namespace quillet::shell {

namespace {

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  // The clock is read before the message is unpacked, so that work does not count towards the
  // time.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  JSCValue* phases = webkit_javascript_result_get_js_value(result);
  char* text = jsc_value_is_string(phases) ? jsc_value_to_string(phases) : nullptr;
  // Seconds and nanoseconds are joined into one number: 12 s and 345 ns print as 12000000345. A
  // message that is not a string prints an empty object.
  std::printf("painted %lld %s\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
              text != nullptr ? text : "{}");
  g_free(text);
  // Standard output is block-buffered when it goes to a pipe, so without the flush a reader would
  // wait for the line.
  std::fflush(stdout);
}

}  // namespace

// The probe (ui/src/bridge/bench-probe.ts) runs in its own world, so the page and the bridge are
// untouched.
void install_bench_probe(WebKitUserContentManager* manager) {
  const std::string script(kBenchProbeScript);
  WebKitUserScript* probe = webkit_user_script_new_for_world(
      script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, "quillet-bench", nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, probe);
  webkit_user_script_unref(probe);
  g_signal_connect(manager, "script-message-received::quilletBench", G_CALLBACK(on_painted),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, "quilletBench",
                                                                       "quillet-bench");
}

}  // namespace quillet::shell
