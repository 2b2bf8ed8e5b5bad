#pragma once

// The page's own conversion, run with no window and no display: the packaged
// page's script in a JavaScriptCore context of its own, whose document and
// other browser objects are inert stand-ins. Only the page's top-level
// function convertArchiveText(text, fileName, format, styleText) is relied on.

#include <jsc/jsc.h>

#include <string>
#include <string_view>

#include "core/command_line.h"
#include "core/result.h"
#include "glib/handles.h"

namespace qm::convert {

// JSCContext, JSCValue and JSCException are GObjects; each `*_new`, `get`
// and `call` hands back a reference of the caller's own.
using glib::BytesPtr;
using glib::CharPtr;
using glib::ObjectPtr;

class PageConversion {
 public:
  // Cuts the script and the style text out of the page's markup and runs the
  // script once; an error names what the page lacks or what its script threw.
  static Result<PageConversion> load(std::string_view pageHtml);

  // The document the window's export saves for an archive of this text
  // (UTF-8, already decoded) named `fileName`, as UTF-8 bytes; or why there
  // is none, as the page says it.
  Result<std::string> convert(std::string_view text, std::string_view fileName,
                              ExportFormat format) const;

 private:
  PageConversion() = default;

  ObjectPtr<JSCContext> context_;
  ObjectPtr<JSCValue> entry_;  // the converter's wrapper around the page's function
  std::string styleText_;
};

// The window saves the offline page from the preview's markup as the
// engine's HTML parser left it: a carriage return (alone or before a line
// feed) became a line feed, a NUL was dropped, and U+00A0 comes back as
// "&nbsp;". The same rewrite on the document's text, for the parts the
// parser saw.
std::string asParsedByTheEngine(std::string_view html);

}  // namespace qm::convert
