#pragma once

// Owning handles for the WebKit values the backend holds, beside the GLib
// ones it shares with the converter, so every reference the backend takes is
// released exactly once, on every path.

#include <webkit/webkit.h>

#include <memory>

#include "glib/handles.h"

namespace qm::gtk {

using glib::BytesPtr;
using glib::CharPtr;
using glib::ErrorPtr;
using glib::GObjectPtr;
using glib::ReleaseWith;
using glib::VariantPtr;

using ReplyPtr =
    std::unique_ptr<WebKitScriptMessageReply, ReleaseWith<webkit_script_message_reply_unref>>;
using UserScriptPtr = std::unique_ptr<WebKitUserScript, ReleaseWith<webkit_user_script_unref>>;
using UserStyleSheetPtr =
    std::unique_ptr<WebKitUserStyleSheet, ReleaseWith<webkit_user_style_sheet_unref>>;

}  // namespace qm::gtk
