#pragma once

#include <webkit/webkit.h>

#include "core/bridge.h"

namespace qm::gtk {

// Answers one message the page posted to the `quillmark` channel of `view`.
// The reply always settles: with the result as a JS value, or rejected with
// the error text.
void handlePageMessage(WebKitWebView* view, Bridge& bridge, JSCValue* message,
                       WebKitScriptMessageReply* reply);

}  // namespace qm::gtk
