/*
 * Builds the view for the packaged page and ties its signals to one AppWebView. A page message
 * goes from onMessage to handlePageMessage with this object's bridge and is answered through
 * WebKit's reply, while the end of the web process goes to the handler in processGone_. The
 * signals carry a bare pointer to this object, so it must stay at one address until its destructor
 * has disconnected them.
 */
#include "gtk/view/web_view.h"

#include <utility>

#include "core/origin_policy.h"
#include "gtk/view/message_handler.h"
#include "gtk/view/navigation_policy.h"
#include "gtk/view/page_script.h"

namespace qm::gtk {
namespace {

std::string terminationCause(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "the web view's process crashed or could not start";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "the web view's process ran out of memory";
    // Reasons not named above get this neutral text too.
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
    default:
      return "the web view's process was ended";
  }
}

}  // namespace

AppWebView::AppWebView(const WebProfile& profile, const CommandTable& commands,
                       PlatformServices& services)
    : bridge_(commands, services),
      content_(GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())) {
  // The script and the channel are put on the content manager before the view is made with it, so
  // the first page loaded already finds both.
  installPageScript(content_.get());
  // The signal's detail is the channel name, so only messages posted there reach onMessage.
  // Connecting before the channel is registered leaves no moment when a message could arrive
  // unheard.
  g_signal_connect(content_.get(),
                   (std::string("script-message-with-reply-received::") + kMessageChannel).c_str(),
                   G_CALLBACK(onMessage), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         kMessageChannel, nullptr);

  // Widgets start out floating; this handle owns one reference of its own.
  view_ = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", profile.context(), "network-session",
                   profile.session(), "user-content-manager", content_.get(), nullptr))));
  confineNavigation(view_.get());
  g_signal_connect(view_.get(), "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
}

AppWebView::~AppWebView() {
  // Other holders, such as a parent widget, may keep the view alive after this object, so its
  // signals must stop pointing here.
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  webkit_user_content_manager_unregister_script_message_handler(content_.get(), kMessageChannel,
                                                                nullptr);
}

void AppWebView::open(std::string_view assetName) {
  webkit_web_view_load_uri(view_.get(), appUri(assetName).c_str());
}

gboolean AppWebView::onMessage(WebKitUserContentManager* /*manager*/, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self) {
  auto* host = static_cast<AppWebView*>(self);
  handlePageMessage(host->view(), host->bridge_, message, reply);
  return TRUE;  // answered (now or later) through the reply
}

void AppWebView::onWebProcessTerminated(WebKitWebView* /*view*/,
                                        WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* host = static_cast<AppWebView*>(self);
  // Taking the handler out first means that a second termination finds none and does nothing. The
  // handler runs from a local copy and nothing of this object is touched after it, so it may set a
  // new handler or even destroy the AppWebView.
  if (auto handler = std::exchange(host->processGone_, nullptr)) handler(terminationCause(reason));
}

}  // namespace qm::gtk
