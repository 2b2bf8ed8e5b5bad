#pragma once

// The page's conversion core, alone in a JavaScriptCore context of its own:
// the text of the page's conversion-core script element, run once with no
// document. The converter and the library's indexer each call their own
// entry into it. A context is used by one thread at a time.

#include <jsc/jsc.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "glib/handles.h"

namespace qm::convert {

// JSCContext, JSCValue and JSCException are GObjects; each `*_new`, `get`
// and `call` hands back a reference of the caller's own.
using glib::BytesPtr;
using glib::CharPtr;
using glib::ObjectPtr;

struct ElementText {
  std::string_view text;
  std::size_t line;  // of the text's first character, counted from 1
};

// The text of the first <tag> element whose start tag opens with
// `attribute` right after the name (any, when empty): from the end of its
// start tag to its end tag, which for script and style is the first "</tag"
// after it, as the HTML tokenizer reads them.
std::optional<ElementText> firstElementText(std::string_view html, std::string_view tag,
                                            std::string_view attribute = "");

class CoreScript {
 public:
  // Cuts the core's script out of the page's markup and runs it once; an
  // error names what the page lacks or what the core threw.
  static Result<CoreScript> load(std::string_view pageHtml);

  bool hasFunction(std::string_view name) const;
  // The value of `expression` as a text, or nullopt when it is none.
  std::optional<std::string> text(std::string_view expression) const;
  // A function of the caller's, evaluated in the core's scope; `uri` names
  // it in the engine's reports.
  Result<ObjectPtr<JSCValue>> define(std::string_view code, std::string_view uri) const;
  // Calls `function` with texts (UTF-8); its value, or what it threw.
  Result<ObjectPtr<JSCValue>> call(JSCValue* function,
                                   std::span<const std::string_view> arguments) const;

 private:
  CoreScript() = default;
  ObjectPtr<JSCContext> context_;
};

// A JavaScript text's UTF-8 bytes.
std::string textOf(JSCValue* value);
ObjectPtr<JSCValue> property(JSCValue* object, const char* name);

}  // namespace qm::convert
