#pragma once
// The GTK "save as" dialog behind the window's host_save_file call.
#include <gtk/gtk.h>

#include "quillet/shell/host_calls.hpp"

namespace quillet::shell::gtk {

class GtkSaveDialog final : public SaveDialog {
 public:
  explicit GtkSaveDialog(GtkWindow* parent) : parent_(parent) {}
  void choose(const std::string& suggested_name, Chosen done) override;

 private:
  GtkWindow* parent_;
};

}  // namespace quillet::shell::gtk
