#pragma once

#include <webkit/webkit.h>

#include <string_view>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {

// The web engine's side of the application, shared by its web views: a web
// context that serves the packaged assets under the app's scheme, and a
// persistent network session whose profile (storage, cache) lives in
// folders named after the application identifier under the user's data and
// cache folders, and whose downloads (the page's save fallback) go to the
// user's download folder. Make one per process.
class WebProfile {
 public:
  explicit WebProfile(std::string_view identifier);

  WebKitWebContext* context() const { return context_.get(); }
  WebKitNetworkSession* session() const { return session_.get(); }

 private:
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitNetworkSession> session_;
};

}  // namespace qm::gtk
