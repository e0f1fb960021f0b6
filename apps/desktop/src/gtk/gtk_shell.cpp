// The Linux shell: one GTK 3 window holding a WebKitGTK view on the embedded page.
//
// Built three ways from this file: the shipped program; with QUILLET_SHELL_AUTOMATION for the
// window tests (WebKitWebDriver may drive it); with QUILLET_SHELL_BENCH for `make bench`
// (reports when the sign-in screen has been painted).
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "page_loader.hpp"
#include "quillet/shell/bridge_scripts.hpp"
#include "quillet/shell/host_calls.hpp"
#include "quillet/shell/page_notice_scripts.hpp"
#include "quillet/shell/shell.hpp"
#include "save_dialog.hpp"
#include "script_bridge.hpp"
#include "session_lock_signals.hpp"
#include "web_process_memory.hpp"
#include "window_visibility.hpp"

#ifdef QUILLET_SHELL_BENCH
#include "bench_probe.hpp"
#endif

namespace quillet::shell {

namespace {

template <class T>
struct GObjectUnref {
  void operator()(T* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref<T>>;

// Locks the back end, then tells the page on the main loop's thread.
void lock_console_of(CommandBridge& bridge, WebKitWebView* view) {
  g_object_ref(view);
  bridge.lock_console([view](const std::string&) {
    g_main_context_invoke(
        nullptr,
        [](gpointer data) -> gboolean {
          auto* page = WEBKIT_WEB_VIEW(data);
          // The page's lock screen listens (ui/src/lock/lock-events.ts).
          webkit_web_view_evaluate_javascript(page, kConsoleLockedScript.data(),
                                              static_cast<gssize>(kConsoleLockedScript.size()),
                                              nullptr, nullptr, nullptr, nullptr, nullptr);
          g_object_unref(page);
          return G_SOURCE_REMOVE;
        },
        view);
  });
}

bool is_page_uri(const char* uri) {
  return uri != nullptr && std::string_view(uri).starts_with(kPageRoot);
}

// Only the embedded page may be shown; links elsewhere and new windows are refused.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      if (is_page_uri(webkit_uri_request_get_uri(request))) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;  // responses: WebKit's default handling
  }
}

// window.open() with a user gesture reaches `create` without a policy decision.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

WebKitSettings* make_settings() {
  return webkit_settings_new_with_settings(
      "enable-developer-extras", FALSE, "enable-write-console-messages-to-stdout", FALSE,
      "javascript-can-open-windows-automatically", FALSE, "allow-file-access-from-file-urls", FALSE,
      "allow-universal-access-from-file-urls", FALSE, "enable-back-forward-navigation-gestures",
      FALSE, "enable-page-cache", FALSE, "enable-html5-database", FALSE, "enable-webaudio", FALSE,
      "enable-webgl", FALSE, "enable-media-stream", FALSE, "enable-webrtc", FALSE,
      "enable-encrypted-media", FALSE, nullptr);
}

#ifdef QUILLET_SHELL_AUTOMATION
struct AutomationState {
  WebKitWebView* view;
  std::string name;
  std::string version;
};

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AutomationState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* state = static_cast<AutomationState*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state->name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), state);
}
#endif

class GtkShell final : public Shell {
 public:
  core::Result<void, std::string> run(const ShellConfig& config, CommandBridge& bridge) override;
};

core::Result<void, std::string> GtkShell::run(const ShellConfig& config, CommandBridge& bridge) {
  const std::string identifier(config.identity.identifier);
  const std::string product(config.identity.product_name);
  const std::string title(config.window.title);
  const std::string entry(config.window.entry_url);

#ifndef QUILLET_SHELL_AUTOMATION
  // The shipped program is never remote-controlled or remotely inspected.
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif

  g_set_prgname(identifier.c_str());
  g_set_application_name(product.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return core::err(std::string("cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)"));
  }
  gdk_set_program_class(identifier.c_str());  // WM_CLASS, matched by the desktop entry
  // GTK's file chooser would list a saved export in recently-used.xbel; the program writes
  // only the file the user picked.
  g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);

  gtk::fill_freed_memory_of_web_processes();
  // Ephemeral: website data stays in memory, so the program writes no file of its own.
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_ephemeral());
  // A small memory cache rather than none: without one, the fonts the page preloads for its
  // first screen would be fetched and decoded a second time when the screen asks for them.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  gtk::register_page_loader(context.get(), std::string(kInvokeScriptHashSource));

#ifdef QUILLET_SHELL_AUTOMATION
  webkit_web_context_set_automation_allowed(context.get(), TRUE);
  constexpr gboolean kControlledByAutomation = TRUE;
#else
  constexpr gboolean kControlledByAutomation = FALSE;
#endif

  GObjectPtr<WebKitUserContentManager> content(gtk::make_bridged_content_manager(bridge));
  GObjectPtr<WebKitSettings> settings(make_settings());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.window.width, config.window.height);
  GdkGeometry limits{};
  limits.min_width = config.window.min_width;
  limits.min_height = config.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  GObjectPtr<GdkPixbuf> icon(gdk_pixbuf_new_from_data(config.icon.rgba.data(), GDK_COLORSPACE_RGB,
                                                      TRUE, 8, config.icon.size, config.icon.size,
                                                      config.icon.size * 4, nullptr, nullptr));
  gtk_window_set_icon(GTK_WINDOW(window), icon.get());
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Saving a file the page made goes through the window's own dialog.
  gtk::GtkSaveDialog save_dialog(GTK_WINDOW(window));
  HostCalls host_calls(save_dialog);
  bridge.set_host_calls(&host_calls);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content.get(),
      "settings", settings.get(), "is-controlled-by-automation", kControlledByAutomation, nullptr));
  GdkRGBA background{};
  gdk_rgba_parse(&background, "#0d0f14");  // the page's own background, shown until it paints
  webkit_web_view_set_background_color(view, &background);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  // The view asks to close (a driver closing its window): close the window, ending the program.
  g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);

#ifdef QUILLET_SHELL_AUTOMATION
  AutomationState automation{view, product, std::string(config.identity.version)};
  g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started),
                   &automation);
#endif
#ifdef QUILLET_SHELL_BENCH
  install_bench_probe(content.get());
#endif

  gtk::watch_window_visibility(window, view);
  gtk::SessionLockSignals lock_signals([&bridge, view] { lock_console_of(bridge, view); });
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, entry.c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  bridge.set_host_calls(nullptr);
  return {};
}

}  // namespace

std::unique_ptr<Shell> make_platform_shell() {
  return std::make_unique<GtkShell>();
}

}  // namespace quillet::shell
