#include "convert/page_conversion.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <utility>

#include "core/page_names.h"

namespace qm::convert {
namespace {

// Called for each archive. A SyntaxError can only come from JSON.parse: the
// core evaluates no other text. The document is made well-formed as the
// page's save makes it, before it leaves the engine.
constexpr std::string_view kEntry = R"JS(
(function (text, fileName, format, styleText, typeset, includeThinking) {
  try {
    const made = convertArchiveText(text, { fileName, format, styleText, typeset, includeThinking });
    if (typeof made !== 'string') return { failure: 'the page gave no document' };
    return { document: made.toWellFormed() };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { failure: message, notJson: error instanceof SyntaxError };
  }
})
)JS";

constexpr std::string_view kPageUri = "quillmark:index.html";

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

struct ElementText {
  std::string_view text;
  std::size_t line;  // of the text's first character, counted from 1
};

// The text of the first <tag> element whose start tag opens with
// `attribute` right after the name (any, when empty): from the end of its
// start tag to its end tag, which for script and style is the first "</tag"
// after it, as the HTML tokenizer reads them.
std::optional<ElementText> firstElementText(std::string_view html, std::string_view tag,
                                            std::string_view attribute = "") {
  const std::string lower = lowerAscii(html);
  std::string open = "<" + std::string(tag);
  if (!attribute.empty()) open += " " + std::string(attribute);
  std::size_t start = 0;
  while ((start = lower.find(open, start)) != std::string::npos) {
    const std::size_t after = start + open.size();
    if (after < lower.size() &&
        (lower[after] == '>' || std::isspace(static_cast<unsigned char>(lower[after]))))
      break;
    start = after;
  }
  if (start == std::string::npos) return std::nullopt;
  const std::size_t textStart = lower.find('>', start);
  if (textStart == std::string::npos) return std::nullopt;
  const std::size_t textEnd = lower.find("</" + std::string(tag), textStart + 1);
  if (textEnd == std::string::npos) return std::nullopt;
  const auto line =
      static_cast<std::size_t>(std::count(html.begin(), html.begin() + textStart, '\n')) + 1;
  return ElementText{html.substr(textStart + 1, textEnd - textStart - 1), line};
}

// The HTML parser hands the style element's text on with every line break
// as a line feed.
std::string withLineFeeds(std::string_view text) {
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

std::optional<std::string> takeException(JSCContext* context) {
  JSCException* exception = jsc_context_get_exception(context);
  if (exception == nullptr) return std::nullopt;
  const CharPtr report(jsc_exception_report(exception));
  std::string text = report ? report.get() : "an exception";
  jsc_context_clear_exception(context);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

ObjectPtr<JSCValue> evaluate(JSCContext* context, std::string_view code, std::string_view uri,
                             std::size_t line) {
  return ObjectPtr<JSCValue>(
      jsc_context_evaluate_with_source_uri(context, code.data(), static_cast<gssize>(code.size()),
                                           std::string(uri).c_str(), static_cast<guint>(line)));
}

ObjectPtr<JSCValue> textValue(JSCContext* context, std::string_view utf8) {
  const BytesPtr bytes(g_bytes_new_static(utf8.data(), utf8.size()));
  return ObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, bytes.get()));
}

std::string textOf(JSCValue* value) {
  const BytesPtr bytes(jsc_value_to_string_as_bytes(value));
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return {data, size};
}

ObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
  return ObjectPtr<JSCValue>(jsc_value_object_get_property(object, name));
}

// The value of `expression` in the core as a text, or nullopt when it is none.
std::optional<std::string> coreText(JSCContext* context, const std::string& expression) {
  const ObjectPtr<JSCValue> value = evaluate(context, expression, "quillmark:core-text", 1);
  if (takeException(context) || !value || !jsc_value_is_string(value.get())) return std::nullopt;
  return textOf(value.get());
}

}  // namespace

Result<PageConversion> PageConversion::load(std::string_view pageHtml) {
  const std::string coreId(page::kConversionCore);
  const auto core = firstElementText(pageHtml, "script", "id=\"" + coreId + "\"");
  if (!core) return Error{"the page has no <script id=\"" + coreId + "\"> element"};
  const auto style = firstElementText(pageHtml, "style");
  if (!style) return Error{"the page has no <style> element"};

  PageConversion conversion;
  conversion.styleText_ = withLineFeeds(style->text);
  conversion.context_.reset(jsc_context_new());
  JSCContext* context = conversion.context_.get();
  evaluate(context, core->text, kPageUri, core->line);
  if (auto thrown = takeException(context)) return Error{"the conversion core failed: " + *thrown};

  const std::string name(page::kConvertArchiveText);
  const ObjectPtr<JSCValue> found(jsc_context_get_value(context, name.c_str()));
  if (!found || !jsc_value_is_function(found.get())) {
    return Error{"the conversion core has no function " + name};
  }
  const std::string suffixes(page::kExportSuffixes);
  auto markdown = coreText(context, suffixes + ".markdown");
  auto html = coreText(context, suffixes + ".html");
  if (!markdown || !html) return Error{"the conversion core has no " + suffixes + " texts"};
  conversion.markdownSuffix_ = std::move(*markdown);
  conversion.htmlSuffix_ = std::move(*html);

  conversion.entry_ = evaluate(context, kEntry, "quillmark:entry", 1);
  if (auto thrown = takeException(context))
    return Error{"the converter's entry failed: " + *thrown};
  return conversion;
}

Result<std::string> PageConversion::convert(std::string_view text, std::string_view fileName,
                                            ExportFormat format,
                                            const DocumentChoices& choices) const {
  JSCContext* context = context_.get();
  const ObjectPtr<JSCValue> textArgument = textValue(context, text);
  const ObjectPtr<JSCValue> nameArgument = textValue(context, fileName);
  const ObjectPtr<JSCValue> formatArgument =
      textValue(context, format == ExportFormat::markdown ? "markdown" : "html");
  const ObjectPtr<JSCValue> styleArgument = textValue(context, styleText_);
  const ObjectPtr<JSCValue> typesetArgument(jsc_value_new_boolean(context, choices.typeset));
  const ObjectPtr<JSCValue> thinkingArgument(
      jsc_value_new_boolean(context, choices.includeThinking));
  JSCValue* arguments[] = {textArgument.get(),  nameArgument.get(),    formatArgument.get(),
                           styleArgument.get(), typesetArgument.get(), thinkingArgument.get()};
  const ObjectPtr<JSCValue> outcome(
      jsc_value_function_callv(entry_.get(), std::size(arguments), arguments));
  if (auto thrown = takeException(context)) return Error{*thrown};
  if (!outcome || !jsc_value_is_object(outcome.get())) return Error{"the page gave no answer"};

  const ObjectPtr<JSCValue> failure = property(outcome.get(), "failure");
  if (failure && jsc_value_is_string(failure.get())) {
    std::string reason = textOf(failure.get());
    const ObjectPtr<JSCValue> notJson = property(outcome.get(), "notJson");
    if (notJson && jsc_value_to_boolean(notJson.get())) {
      constexpr std::string_view kPrefix = "JSON Parse error: ";
      if (reason.starts_with(kPrefix)) reason.erase(0, kPrefix.size());
      reason = "not JSON: " + reason;
    }
    return Error{std::move(reason)};
  }
  return textOf(property(outcome.get(), "document").get());
}

}  // namespace qm::convert
