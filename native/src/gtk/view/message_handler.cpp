#include "gtk/view/message_handler.h"

#include <memory>
#include <string>
#include <utility>

#include "core/envelope.h"
#include "core/origin_policy.h"
#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

// One page call waiting for its answer; the JS context is kept to build the
// result value in. It holds no guard of its own: the calls refused below are
// settled at once, and the bridge settles every other call exactly once, even
// when its reply is dropped (PendingCall in core/bridge.cpp). WebKit would
// otherwise resolve a reply dropped unanswered with undefined.
struct PendingReply {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;

  void settle(const Result<nlohmann::json>& result) const {
    if (const auto* error = std::get_if<Error>(&result)) {
      webkit_script_message_reply_return_error_message(reply.get(), error->message.c_str());
      return;
    }
    const std::string json = encodeResult(std::get<nlohmann::json>(result));
    auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context.get(), json.c_str()));
    if (!value) {
      webkit_script_message_reply_return_error_message(reply.get(),
                                                       "the host could not hand over its result");
      return;
    }
    webkit_script_message_reply_return_value(reply.get(), value.get());
  }
};

}  // namespace

void handlePageMessage(WebKitWebView* view, Bridge& bridge, JSCValue* message,
                       WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(
      PendingReply{ReplyPtr(webkit_script_message_reply_ref(reply)),
                   GObjectPtr<JSCContext>::ref(jsc_value_get_context(message))});

  // The channel is reachable from every page this view shows, and WebKit does
  // not say which frame posted. The page script is only ever installed in the
  // app's own top frame and navigation never leaves that origin, so a view
  // showing anything else means the message is not from our page: refuse it.
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || !isAppOrigin(uri)) {
    pending->settle(Error{"calls are accepted only from the application's own page"});
    return;
  }
  if (!jsc_value_is_string(message)) {
    pending->settle(Error{"a call must be posted as a JSON text"});
    return;
  }
  CharPtr text(jsc_value_to_string(message));
  bridge.handle(text.get(), [pending](Result<nlohmann::json> result) { pending->settle(result); });
}

}  // namespace qm::gtk
