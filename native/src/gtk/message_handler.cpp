#include "gtk/message_handler.h"

#include <memory>
#include <string>
#include <utility>

#include "core/envelope.h"
#include "gtk/app_scheme.h"
#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

// One page call waiting for its answer; the JS context is kept to build the
// result value in.
struct PendingReply {
  ReplyPtr reply;
  GObjectPtr<JSCContext> context;
  bool settled = false;

  PendingReply(ReplyPtr pageReply, GObjectPtr<JSCContext> jsContext)
      : reply(std::move(pageReply)), context(std::move(jsContext)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  // A page promise must never be left pending.
  ~PendingReply() {
    if (!settled) settle(Error{"the host dropped the call without answering it"});
  }

  void settle(const Result<nlohmann::json>& result) {
    settled = true;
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
  auto pending =
      std::make_shared<PendingReply>(ReplyPtr(webkit_script_message_reply_ref(reply)),
                                     GObjectPtr<JSCContext>::ref(jsc_value_get_context(message)));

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
