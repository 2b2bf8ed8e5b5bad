#pragma once

#include <gtk/gtk.h>

#include <vector>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {

// An event controller a part of the window adds to a widget, whose handlers
// go with the part: the widget (the window, the view) may outlive the part or
// go before it, and the controller is taken off it in the first case only.
class PartController {
 public:
  // Takes over `controller` (a new one) and adds it to `widget`.
  PartController(GtkWidget* widget, GtkEventController* controller)
      : controller_(GObjectPtr<GtkEventController>::adopt(controller)) {
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(g_object_ref(controller)));
  }
  ~PartController() {
    for (const gulong handler : handlers_) g_signal_handler_disconnect(controller_.get(), handler);
    if (GtkWidget* widget = gtk_event_controller_get_widget(controller_.get()))
      gtk_widget_remove_controller(widget, controller_.get());
  }
  PartController(const PartController&) = delete;
  PartController& operator=(const PartController&) = delete;

  GtkEventController* get() const { return controller_.get(); }

  void connect(const char* signal, GCallback handler, gpointer data) {
    handlers_.push_back(g_signal_connect(controller_.get(), signal, handler, data));
  }

 private:
  GObjectPtr<GtkEventController> controller_;
  std::vector<gulong> handlers_;
};

}  // namespace qm::gtk
