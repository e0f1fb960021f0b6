/* The reference for bench/window_bench.sh: a bare WebKitGTK window on an empty page, with the
 * same paint probe as quillet-admin-bench. Prints "painted {CLOCK_MONOTONIC ns}". */
#include <stdio.h>
#include <time.h>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

/* The inner callback runs one frame after the outer one, so the message is posted only once a
   first frame has gone by. */
static const char kProbe[] =
    "requestAnimationFrame(() => requestAnimationFrame(() =>"
    " window.webkit.messageHandlers.quilletBench.postMessage('painted')));";

static void on_painted(WebKitUserContentManager* manager, JSCValue* value, gpointer data) {
  (void)manager;
  (void)value;
  (void)data;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  /* The seconds are widened before multiplying, so a 32-bit time_t cannot overflow; 12 s and 5 ns
     print as 12000000005. */
  printf("painted %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  /* Piped output is block-buffered and the process stays in gtk_main, so without the flush a
     reader would wait for the line. */
  fflush(stdout);
}

int main(void) {
  gtk_init(NULL, NULL);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  /* The script runs in its own script world, and the handler below must be registered under the
     same world name or the probe would not find it. */
  WebKitUserScript* probe = webkit_user_script_new_for_world(
      kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END,
      "quillet-bench", NULL, NULL);
  webkit_user_content_manager_add_script(manager, probe);
  webkit_user_script_unref(probe);
  /* Connected before the handler is registered, so no message can arrive without a listener. */
  g_signal_connect(manager, "script-message-received::quilletBench", G_CALLBACK(on_painted), NULL);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, "quilletBench",
                                                                       "quillet-bench");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1450, 820);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
