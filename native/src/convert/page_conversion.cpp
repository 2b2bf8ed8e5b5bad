/*
 * Converts archive texts by calling the page's own function through a small JavaScript entry,
 * which answers with an object holding either `document` or `failure`. Loading does the work
 * needed once: it runs the core, copies the style text, reads the suffixes and defines the entry
 * in the core's context. Each conversion then passes six texts to that entry and reads the answer,
 * so a PageConversion is complete as soon as load returns it.
 */
#include "convert/page_conversion.h"

#include <utility>

#include "core/page_names.h"

namespace qm::convert {
namespace {

// Called for each archive, with texts only: the two choices come as 'true'
// or 'false'. A SyntaxError can only come from JSON.parse: the core
// evaluates no other text. The document is made well-formed as the page's
// save makes it, before it leaves the engine.
constexpr std::string_view kEntry = R"JS(
(function (text, fileName, format, styleText, typeset, includeThinking) {
  try {
    const made = convertArchiveText(text, {
      fileName, format, styleText, typeset: typeset === 'true', includeThinking: includeThinking === 'true',
    });
    if (typeof made !== 'string') return { failure: 'the page gave no document' };
    return { document: made.toWellFormed() };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { failure: message, notJson: error instanceof SyntaxError };
  }
})
)JS";

// The HTML parser hands the style element's text on with every line break
// as a line feed.
std::string withLineFeeds(std::string_view text) {
  // "a\r\nb\rc" becomes "a\nb\nc": a carriage return gives one line feed and swallows a line feed
  // right after it. The result is never longer than the input, so the reserved space is enough.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

Result<PageConversion> PageConversion::load(std::string_view pageHtml) {
  auto core = CoreScript::load(pageHtml);
  if (isError(core)) return std::get<Error>(std::move(core));
  const auto style = firstElementText(pageHtml, "style");
  if (!style) return Error{"the page has no <style> element"};

  PageConversion conversion(std::get<CoreScript>(std::move(core)));
  // The element's text is a view into `pageHtml`; this makes a copy, so the page's markup need not
  // outlive the conversion.
  conversion.styleText_ = withLineFeeds(style->text);
  const std::string name(page::kConvertArchiveText);
  // Tested while loading, so a page without the function fails once at the start rather than at
  // every archive.
  if (!conversion.core_.hasFunction(name)) {
    return Error{"the conversion core has no function " + name};
  }
  const std::string suffixes(page::kExportSuffixes);
  // Evaluated as expressions in the core's scope. A missing object throws and a missing property
  // is no string; both arrive here as nullopt.
  auto markdown = conversion.core_.text(suffixes + ".markdown");
  auto html = conversion.core_.text(suffixes + ".html");
  if (!markdown || !html) return Error{"the conversion core has no " + suffixes + " texts"};
  conversion.markdownSuffix_ = std::move(*markdown);
  conversion.htmlSuffix_ = std::move(*html);

  // kEntry is a function expression in parentheses, so evaluating it yields the function itself
  // without calling it.
  auto entry = conversion.core_.define(kEntry, "quillmark:entry");
  if (isError(entry)) {
    return Error{"the converter's entry failed: " + std::get<Error>(entry).message};
  }
  conversion.entry_ = std::get<ObjectPtr<JSCValue>>(std::move(entry));
  return conversion;
}

Result<std::string> PageConversion::convert(std::string_view text, std::string_view fileName,
                                            ExportFormat format,
                                            const DocumentChoices& choices) const {
  const auto flag = [](bool on) { return on ? "true" : "false"; };
  // Matched to the entry's parameters by position, so the order here and in kEntry must change
  // together. The flags are string literals, which keeps their views valid through the call.
  const std::string_view arguments[] = {text,
                                        fileName,
                                        format == ExportFormat::markdown ? "markdown" : "html",
                                        styleText_,
                                        flag(choices.typeset),
                                        flag(choices.includeThinking)};
  auto called = core_.call(entry_.get(), arguments);
  if (isError(called)) return std::get<Error>(std::move(called));
  const ObjectPtr<JSCValue>& outcome = std::get<ObjectPtr<JSCValue>>(called);
  if (!outcome || !jsc_value_is_object(outcome.get())) return Error{"the page gave no answer"};

  // Looked at first, because an answer with a document has no such property: it reads as
  // undefined, fails the string test and falls through to the document.
  const ObjectPtr<JSCValue> failure = property(outcome.get(), "failure");
  if (failure && jsc_value_is_string(failure.get())) {
    std::string reason = textOf(failure.get());
    const ObjectPtr<JSCValue> notJson = property(outcome.get(), "notJson");
    if (notJson && jsc_value_to_boolean(notJson.get())) {
      constexpr std::string_view kPrefix = "JSON Parse error: ";
      // Swaps the engine's prefix for a plainer one: "JSON Parse error: Unexpected EOF" becomes
      // "not JSON: Unexpected EOF".
      if (reason.starts_with(kPrefix)) reason.erase(0, kPrefix.size());
      reason = "not JSON: " + reason;
    }
    return Error{std::move(reason)};
  }
  // The entry returns `document` only after testing that it is a string, so no further type check
  // is needed here.
  return textOf(property(outcome.get(), "document").get());
}

}  // namespace qm::convert
