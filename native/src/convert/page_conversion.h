#pragma once

// The page's conversion core, run with no window and no display: the text of
// the page's conversion-core script element, alone in a JavaScriptCore
// context of its own. The core reads no document, so nothing stands in for
// one. Relied on: convertArchiveText(text, {fileName, format, styleText,
// typeset, includeThinking}) and EXPORT_SUFFIXES.

#include <string>
#include <string_view>
#include <utility>

#include "convert/core_script.h"
#include "core/command_line.h"
#include "core/result.h"

namespace qm::convert {

class PageConversion {
 public:
  // Cuts the core's script and the style text out of the page's markup and
  // runs the core once; an error names what the page lacks or what the core
  // threw.
  static Result<PageConversion> load(std::string_view pageHtml);

  // The document the window's export saves for an archive of this text
  // (UTF-8, already decoded) named `fileName`, with the export choices
  // `choices`, as UTF-8 bytes; or why there is none, as the page says it.
  Result<std::string> convert(std::string_view text, std::string_view fileName,
                              ExportFormat format, const DocumentChoices& choices = {}) const;

  // What the page appends to the archive's name for the document of `format`.
  const std::string& suffix(ExportFormat format) const {
    return format == ExportFormat::markdown ? markdownSuffix_ : htmlSuffix_;
  }

 private:
  explicit PageConversion(CoreScript core) : core_(std::move(core)) {}

  CoreScript core_;
  ObjectPtr<JSCValue> entry_;  // the converter's wrapper around the core's function
  std::string styleText_;
  std::string markdownSuffix_;
  std::string htmlSuffix_;
};

}  // namespace qm::convert
