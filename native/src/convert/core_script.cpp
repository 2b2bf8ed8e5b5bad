/*
 * Runs the script cut from the page in its own JavaScriptCore context and turns what it throws
 * into Error or nullopt. Loading finds the element, evaluates its text and keeps the context, and
 * the later lookups, definitions and calls work in that same global scope. A thrown exception
 * stays on the context, so after each evaluation or function call takeException fetches and clears
 * it before the value is used; otherwise the next operation would report an old failure.
 */
#include "convert/core_script.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/page_names.h"

namespace qm::convert {
namespace {

constexpr std::string_view kPageUri = "quillmark:index.html";

// Keeps the length, so an offset found in the lowered copy holds in the original too. The unsigned
// parameter matters because tolower is undefined for negative values.
std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The context owns the exception, hence no ObjectPtr here, while the report is the caller's to
// free. The text is copied before the exception is cleared.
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

// The GBytes borrows the caller's memory instead of copying it, so `utf8` has to outlive it. The
// explicit size lets a text hold NUL characters.
ObjectPtr<JSCValue> textValue(JSCContext* context, std::string_view utf8) {
  const BytesPtr bytes(g_bytes_new_static(utf8.data(), utf8.size()));
  return ObjectPtr<JSCValue>(jsc_value_new_string_from_bytes(context, bytes.get()));
}

}  // namespace

// Searches a lowered copy of the markup, so `tag` and `attribute` have to be given in lowercase,
// and the attribute must follow the name after a single space.
std::optional<ElementText> firstElementText(std::string_view html, std::string_view tag,
                                            std::string_view attribute) {
  const std::string lower = lowerAscii(html);
  std::string open = "<" + std::string(tag);
  if (!attribute.empty()) open += " " + std::string(attribute);
  std::size_t start = 0;
  while ((start = lower.find(open, start)) != std::string::npos) {
    const std::size_t after = start + open.size();
    // The match must end at ">" or white space: looking for "style" takes "<style>" and "<style
    // media" but passes over "<styles>".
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
  // The text is a view into `html`, so the markup must outlive the result.
  return ElementText{html.substr(textStart + 1, textEnd - textStart - 1), line};
}

Result<CoreScript> CoreScript::load(std::string_view pageHtml) {
  const std::string coreId(page::kConversionCore);
  const auto core = firstElementText(pageHtml, "script", "id=\"" + coreId + "\"");
  if (!core) return Error{"the page has no <script id=\"" + coreId + "\"> element"};
  CoreScript script;
  script.context_.reset(jsc_context_new());
  evaluate(script.context_.get(), core->text, kPageUri, core->line);
  if (auto thrown = takeException(script.context_.get())) {
    return Error{"the conversion core failed: " + *thrown};
  }
  return script;
}

bool CoreScript::hasFunction(std::string_view name) const {
  // A name that is not defined gives an undefined value, which is no function, so the answer is
  // false.
  const ObjectPtr<JSCValue> found(jsc_context_get_value(context_.get(), std::string(name).c_str()));
  return found && jsc_value_is_function(found.get());
}

std::optional<std::string> CoreScript::text(std::string_view expression) const {
  const ObjectPtr<JSCValue> value = evaluate(context_.get(), expression, "quillmark:core-text", 1);
  // takeException stands first so that a pending exception is cleared whatever the value turns out
  // to be.
  if (takeException(context_.get()) || !value || !jsc_value_is_string(value.get())) {
    return std::nullopt;
  }
  return textOf(value.get());
}

Result<ObjectPtr<JSCValue>> CoreScript::define(std::string_view code, std::string_view uri) const {
  ObjectPtr<JSCValue> value = evaluate(context_.get(), code, uri, 1);
  if (auto thrown = takeException(context_.get())) return Error{*thrown};
  return value;
}

Result<ObjectPtr<JSCValue>> CoreScript::call(JSCValue* function,
                                             std::span<const std::string_view> arguments) const {
  // `values` owns the references and `pointers` only borrows them. Growing the vector moves the
  // handles but not the objects, so the raw pointers stay valid until the call returns.
  std::vector<ObjectPtr<JSCValue>> values;
  std::vector<JSCValue*> pointers;
  for (const std::string_view argument : arguments) {
    values.push_back(textValue(context_.get(), argument));
    pointers.push_back(values.back().get());
  }
  ObjectPtr<JSCValue> outcome(
      jsc_value_function_callv(function, static_cast<guint>(pointers.size()), pointers.data()));
  if (auto thrown = takeException(context_.get())) return Error{*thrown};
  return outcome;
}

std::string textOf(JSCValue* value) {
  // The bytes carry their size, so a NUL inside the text does not cut it short.
  const BytesPtr bytes(jsc_value_to_string_as_bytes(value));
  if (!bytes) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return {data, size};
}

ObjectPtr<JSCValue> property(JSCValue* object, const char* name) {
  return ObjectPtr<JSCValue>(jsc_value_object_get_property(object, name));
}

}  // namespace qm::convert
