#pragma once
// Tells the page when its window is out of sight, so that the backdrop stops drawing frames
// nobody sees. WebKitGTK hides the page when the window is unmapped, but not when another window
// covers it entirely.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quillet::shell::gtk {

// Call before the window is shown: it must ask for visibility events before it is realised.
void watch_window_visibility(GtkWidget* window, WebKitWebView* view);

}  // namespace quillet::shell::gtk
