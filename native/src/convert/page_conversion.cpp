#include "convert/page_conversion.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "core/page_names.h"

namespace qm::convert {
namespace {

// The browser the page's top-level code expects, as far as it needs to run
// to its end: every object, method and constructor it reaches answers with
// one inert object that accepts anything. Rules its functions use at once
// (a spread, a template string) get an empty iterator and an empty text.
// `then` is left undefined so that nothing waits on the stand-in.
constexpr std::string_view kStandInBrowser = R"JS(
(() => {
  const inert = new Proxy(function inert() {}, {
    get(target, key) {
      if (key === Symbol.toPrimitive) return () => '';
      if (key === Symbol.iterator) return function* () {};
      if (key === 'then') return undefined;
      return inert;
    },
    set: () => true,
    apply: () => inert,
    construct: () => inert,
  });
  const names = [
    'document', 'navigator', 'location', 'history', 'localStorage', 'sessionStorage', 'performance',
    'requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout', 'setInterval',
    'clearInterval', 'queueMicrotask', 'alert', 'confirm', 'prompt', 'matchMedia', 'getComputedStyle',
    'addEventListener', 'removeEventListener', 'dispatchEvent', 'getSelection', 'scrollTo', 'open',
    'CSSStyleSheet', 'Element', 'HTMLElement', 'Node', 'Event', 'CustomEvent', 'KeyboardEvent',
    'File', 'FileReader', 'Blob', 'URL', 'TextDecoder', 'TextEncoder', 'DOMParser', 'Image',
    'ResizeObserver', 'IntersectionObserver', 'MutationObserver', 'BroadcastChannel', 'Worker',
  ];
  for (const name of names) if (!(name in globalThis)) globalThis[name] = inert;
  globalThis.window = globalThis;
  globalThis.self = globalThis;
  Object.defineProperty(globalThis, 'quillmarkInert', { value: inert });
})();
)JS";

// Called for each archive. A SyntaxError can only come from JSON.parse: the
// page's conversion evaluates no other text. The document is made
// well-formed as the page's save makes it, before it leaves the engine.
constexpr std::string_view kEntry = R"JS(
(function (text, fileName, format, styleText) {
  try {
    const document = convertArchiveText(text, fileName, format, styleText);
    if (typeof document !== 'string') return { failure: 'the page gave no document' };
    return { document: document.toWellFormed() };
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    return { failure: message, notJson: error instanceof SyntaxError };
  }
})
)JS";

constexpr std::string_view kPageUri = "quillmark:index.html";
constexpr std::size_t kMostMoreNames = 32;

// The identifier a ReferenceError says is missing, or "" for any other error.
std::string missingName(JSCException* exception) {
  const char* kind = jsc_exception_get_name(exception);
  const char* message = jsc_exception_get_message(exception);
  constexpr std::string_view kPrefix = "Can't find variable: ";
  if (kind == nullptr || message == nullptr || std::string_view(kind) != "ReferenceError")
    return "";
  const std::string_view text(message);
  if (!text.starts_with(kPrefix)) return "";
  const std::string_view name = text.substr(kPrefix.size());
  const auto identifierCharacter = [](unsigned char c) {
    return std::isalnum(c) != 0 || c == '_' || c == '$';
  };
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) != 0 ||
      !std::ranges::all_of(name, identifierCharacter)) {
    return "";
  }
  return std::string(name);
}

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

// The text of the first <tag> element: from the end of its start tag to its
// end tag, which for script and style is the first "</tag" after it, as the
// HTML tokenizer reads them.
std::optional<ElementText> firstElementText(std::string_view html, std::string_view tag) {
  const std::string lower = lowerAscii(html);
  const std::string open = "<" + std::string(tag);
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

// Characters of a file name that the engine's parser would rewrite in the
// preview's text but that the window's export writes as they are, since it
// puts the name into the document itself: noncharacters stand for them while
// the document is rewritten, then they are put back.
struct NameStandIn {
  std::string_view character;
  std::string_view standIn;
};
constexpr NameStandIn kNameStandIns[] = {
    {"\r", "\xEF\xB7\x90"},        // U+FDD0
    {"\xC2\xA0", "\xEF\xB7\x91"},  // U+FDD1
};

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace

std::string asParsedByTheEngine(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < html.size() && html[i + 1] == '\n') ++i;
    } else if (c == '\0') {
      continue;
    } else if (c == '\xC2' && i + 1 < html.size() && html[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

Result<PageConversion> PageConversion::load(std::string_view pageHtml) {
  const auto script = firstElementText(pageHtml, "script");
  if (!script) return Error{"the page has no <script> element"};
  const auto style = firstElementText(pageHtml, "style");
  if (!style) return Error{"the page has no <style> element"};

  PageConversion conversion;
  conversion.styleText_ = withLineFeeds(style->text);
  // A browser object the list does not name stops the script at its first use;
  // the script runs again, in a fresh context, with that name stood in for too,
  // so a page that starts using another one still converts.
  std::vector<std::string> moreNames;
  while (true) {
    conversion.context_.reset(jsc_context_new());
    JSCContext* context = conversion.context_.get();
    evaluate(context, kStandInBrowser, "quillmark:stand-in-browser", 1);
    for (const std::string& name : moreNames) {
      evaluate(context, "globalThis." + name + " = globalThis.quillmarkInert;",
               "quillmark:stand-in", 1);
    }
    if (auto thrown = takeException(context))
      return Error{"the stand-in browser failed: " + *thrown};
    evaluate(context, script->text, kPageUri, script->line);
    JSCException* exception = jsc_context_get_exception(context);
    if (exception == nullptr) break;
    const std::string name = missingName(exception);
    if (name.empty() || moreNames.size() >= kMostMoreNames ||
        std::ranges::find(moreNames, name) != moreNames.end()) {
      return Error{"the page's script failed: " + *takeException(context)};
    }
    moreNames.push_back(name);
  }
  JSCContext* context = conversion.context_.get();
  const std::string name(page::kConvertArchiveText);
  const ObjectPtr<JSCValue> found(jsc_context_get_value(context, name.c_str()));
  if (!found || !jsc_value_is_function(found.get())) {
    return Error{"the page's script has no function " + name};
  }
  conversion.entry_ = evaluate(context, kEntry, "quillmark:entry", 1);
  if (auto thrown = takeException(context))
    return Error{"the converter's entry failed: " + *thrown};
  return conversion;
}

Result<std::string> PageConversion::convert(std::string_view text, std::string_view fileName,
                                            ExportFormat format) const {
  JSCContext* context = context_.get();
  std::string name(fileName);
  bool standIns = false;
  if (format == ExportFormat::html) {
    const bool nameNeedsThem = std::ranges::any_of(kNameStandIns, [&](const NameStandIn& s) {
      return name.find(s.character) != std::string::npos;
    });
    const bool textHasThem = std::ranges::any_of(kNameStandIns, [&](const NameStandIn& s) {
      return text.find(s.standIn) != std::string_view::npos;
    });
    standIns = nameNeedsThem && !textHasThem;
    if (standIns) {
      for (const NameStandIn& s : kNameStandIns) name = replaceAll(name, s.character, s.standIn);
    }
  }

  const ObjectPtr<JSCValue> textArgument = textValue(context, text);
  const ObjectPtr<JSCValue> nameArgument = textValue(context, name);
  const ObjectPtr<JSCValue> formatArgument =
      textValue(context, format == ExportFormat::markdown ? "markdown" : "html");
  const ObjectPtr<JSCValue> styleArgument = textValue(context, styleText_);
  JSCValue* arguments[] = {textArgument.get(), nameArgument.get(), formatArgument.get(),
                           styleArgument.get()};
  const ObjectPtr<JSCValue> outcome(jsc_value_function_callv(entry_.get(), 4, arguments));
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
  std::string document = textOf(property(outcome.get(), "document").get());
  if (format == ExportFormat::markdown) return document;
  document = asParsedByTheEngine(document);
  if (standIns) {
    for (const NameStandIn& s : kNameStandIns)
      document = replaceAll(document, s.standIn, s.character);
  }
  return document;
}

}  // namespace qm::convert
