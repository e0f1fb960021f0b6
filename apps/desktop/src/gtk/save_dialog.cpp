/*
 * Shows a modal native save dialog and hands the chosen path, or none, to a callback. choose
 * returns without waiting for the user; the callback travels in a heap-allocated Waiting as signal
 * data, and on_response releases both it and the dialog before running the callback.
 */
#include "save_dialog.hpp"

#include <utility>

namespace quillet::shell::gtk {

namespace {

struct Waiting {
  SaveDialog::Chosen done;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* waiting = static_cast<Waiting*>(data);
  std::optional<std::filesystem::path> chosen;
  // Any other response, or a file without a local path, leaves chosen empty, so the caller sees a
  // cancel.
  if (response == GTK_RESPONSE_ACCEPT) {
    GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
    char* path = file != nullptr ? g_file_get_path(file) : nullptr;
    if (path != nullptr) chosen = std::filesystem::path(path);
    g_free(path);
    if (file != nullptr) g_object_unref(file);
  }
  // Disconnect first: the dialog may emit once more while it is torn down.
  g_signal_handlers_disconnect_by_data(dialog, data);
  // Moved out first because waiting is deleted before the call; done runs last, when nothing of
  // this dialog is left to touch.
  auto done = std::move(waiting->done);
  delete waiting;
  g_object_unref(dialog);
  done(std::move(chosen));
}

}  // namespace

void GtkSaveDialog::choose(const std::string& suggested_name, Chosen done) {
  // A portal (where one runs) or GTK's own chooser; either way modal to the window.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save As", parent_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  gtk_file_chooser_set_current_folder(chooser, documents != nullptr ? documents : g_get_home_dir());
  gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Waiting{std::move(done)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace quillet::shell::gtk
