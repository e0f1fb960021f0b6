/*
 * Turns two GTK window events into one hidden or visible notice for the page. Each handler updates
 * its own flag in a shared state and then calls tell(), which runs a script in the view only when
 * the combined answer changes.
 */
#include "window_visibility.hpp"

#include <string_view>

#include "quillet/shell/page_notice_scripts.hpp"

namespace quillet::shell::gtk {

namespace {

struct Visibility {
  WebKitWebView* view;
  bool covered = false;
  bool minimised = false;
  bool told_hidden = false;
};

void tell(Visibility& state) {
  const bool hidden = state.covered || state.minimised;
  // A window covered and then also minimised stays hidden, so the second event sends nothing; the
  // page hears again once both flags are false.
  if (hidden == state.told_hidden) return;
  state.told_hidden = hidden;
  // The page's backdrop listens (ui/src/backdrop/frame-loop.ts).
  const std::string_view script = hidden ? kWindowHiddenScript : kWindowVisibleScript;
  webkit_web_view_evaluate_javascript(state.view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean on_visibility(GtkWidget*, GdkEventVisibility* event, gpointer data) {
  auto& state = *static_cast<Visibility*>(data);
  // A partly covered window still counts as visible.
  state.covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
  tell(state);
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto& state = *static_cast<Visibility*>(data);
  state.minimised = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  tell(state);
  return FALSE;
}

}  // namespace

void watch_window_visibility(GtkWidget* window, WebKitWebView* view) {
  auto* state = new Visibility{view};
  // The window owns the state and deletes it when it goes itself.
  g_object_set_data_full(G_OBJECT(window), "quillet-window-visibility", state,
                         [](gpointer data) { delete static_cast<Visibility*>(data); });
  gtk_widget_add_events(window, GDK_VISIBILITY_NOTIFY_MASK);
  g_signal_connect(window, "visibility-notify-event", G_CALLBACK(on_visibility), state);
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), state);
}

}  // namespace quillet::shell::gtk
