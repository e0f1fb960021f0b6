/*
 * Asks GLib for the session and the system bus, subscribes to the rows of a fixed table on
 * whichever bus answers, and calls the owner's function when a signal carries true. The
 * constructor only starts the two requests; the subscriptions are made later, from the main loop,
 * as each bus is reached. The destructor cancels what is still pending and undoes what was
 * subscribed.
 */
#include "session_lock_signals.hpp"

#include <gio/gio.h>

#include <vector>

namespace quillet::shell::gtk {

namespace {

struct Subscription {
  GBusType bus;
  const char* sender;  // null: any
  const char* interface_name;
  const char* member;
  const char* path;  // null: any
};

constexpr Subscription kSignals[] = {
    {G_BUS_TYPE_SESSION, nullptr, "org.freedesktop.ScreenSaver", "ActiveChanged", nullptr},
    {G_BUS_TYPE_SESSION, nullptr, "org.gnome.ScreenSaver", "ActiveChanged", nullptr},
    {G_BUS_TYPE_SYSTEM, "org.freedesktop.login1", "org.freedesktop.login1.Manager",
     "PrepareForSleep", "/org/freedesktop/login1"},
};

}  // namespace

struct SessionLockSignals::Impl {
  std::function<void()> lock;
  GCancellable* cancellable = g_cancellable_new();
  struct Held {
    GDBusConnection* connection;
    guint id;
  };
  // One entry for each subscription, each with its own reference to the connection: with both
  // buses reached that is three entries, two of them on the session bus.
  std::vector<Held> held;

  // Both signals carry one boolean: true as the screen locks or the machine goes to sleep.
  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    // g_variant_get needs a format that fits the value, so a signal of another shape is dropped
    // first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean now = FALSE;
    g_variant_get(parameters, "(b)", &now);
    if (now) static_cast<Impl*>(data)->lock();
  }

  void subscribe(GDBusConnection* connection, GBusType bus) {
    for (const Subscription& s : kSignals) {
      if (s.bus != bus) continue;
      const guint id = g_dbus_connection_signal_subscribe(
          connection, s.sender, s.interface_name, s.member, s.path, nullptr,
          G_DBUS_SIGNAL_FLAGS_NONE, &Impl::on_signal, this, nullptr);
      held.push_back({G_DBUS_CONNECTION(g_object_ref(connection)), id});
    }
  }

  struct Pending {
    Impl* impl;
    GBusType bus;
  };
  // The buses are reached without blocking the window's start.
  static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_finish(result, &error);
    // A cancelled request comes back with an error and no connection, so impl, which may be gone
    // by then, is not touched.
    if (connection != nullptr) {
      pending->impl->subscribe(connection, pending->bus);
      g_object_unref(connection);
    } else if (error != nullptr) {
      g_error_free(error);  // no such bus here (or cancelled): that signal is not heard
    }
    delete pending;
  }
};

SessionLockSignals::SessionLockSignals(std::function<void()> lock)
    : impl_(std::make_unique<Impl>()) {
  // Set before the requests, since a signal calls it unchecked.
  impl_->lock = std::move(lock);
  for (GBusType bus : {G_BUS_TYPE_SESSION, G_BUS_TYPE_SYSTEM}) {
    g_bus_get(bus, impl_->cancellable, &Impl::on_bus, new Impl::Pending{impl_.get(), bus});
  }
}

SessionLockSignals::~SessionLockSignals() {
  g_cancellable_cancel(impl_->cancellable);
  for (const Impl::Held& held : impl_->held) {
    g_dbus_connection_signal_unsubscribe(held.connection, held.id);
    g_object_unref(held.connection);
  }
  g_object_unref(impl_->cancellable);
}

}  // namespace quillet::shell::gtk
