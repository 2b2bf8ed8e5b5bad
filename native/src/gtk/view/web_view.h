#pragma once

#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/bridge.h"
#include "core/commands.h"
#include "gtk/gobject_ptr.h"
#include "gtk/view/web_profile.h"

namespace qm::gtk {

// The web view that shows the packaged page: the page script installed, its
// messages answered through the bridge, navigation kept on the app's origin.
class AppWebView {
 public:
  AppWebView(const WebProfile& profile, const CommandTable& commands, PlatformServices& services);
  ~AppWebView();
  AppWebView(const AppWebView&) = delete;
  AppWebView& operator=(const AppWebView&) = delete;

  WebKitWebView* view() const { return view_.get(); }
  GtkWidget* widget() const { return GTK_WIDGET(view_.get()); }

  // Opens a packaged asset, e.g. "index.html".
  void open(std::string_view assetName);

  // Called once if the web process ends: the page cannot run any more, so
  // the application cannot either.
  void onProcessGone(std::function<void(std::string cause)> handler) {
    processGone_ = std::move(handler);
  }

 private:
  static gboolean onMessage(WebKitUserContentManager* manager, JSCValue* message,
                            WebKitScriptMessageReply* reply, gpointer self);
  static void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                     gpointer self);

  Bridge bridge_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  std::function<void(std::string)> processGone_;
};

}  // namespace qm::gtk
