#include "core/envelope.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

#include "core/args.h"
#include "core/utf8.h"

namespace qm {

namespace {

using nlohmann::json;

std::optional<std::uint16_t> hexUnit(std::string_view text, std::size_t at) {
  if (text.size() < at + 4) return std::nullopt;
  std::uint16_t unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    unit = static_cast<std::uint16_t>(unit * 16 + digit);
  }
  return unit;
}

bool isHighSurrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// JSON.stringify escapes an unpaired surrogate as "\udXXX" (it cannot be
// written in UTF-8), and nlohmann/json rejects such an escape. Rewrite each
// one to "\ufffd" so the rest of the message survives. The host's one rule
// for them; the page script already replaces them before posting
// (toWellFormed in gtk/view/page_script.js), so this catches a message posted
// past it. Returns nullopt when
// nothing needed rewriting, sparing a copy of large messages.
std::optional<std::string> replaceLoneSurrogateEscapes(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      inString = !inString;
      continue;
    }
    if (!inString || c != '\\') continue;
    if (i + 1 >= text.size()) break;
    if (text[i + 1] != 'u') {
      ++i;  // a two-character escape such as \" or \\ .
      continue;
    }
    const auto unit = hexUnit(text, i + 2);
    if (!unit) continue;  // the parser reports the broken escape
    if (isHighSurrogate(*unit) && text.substr(i + 6, 2) == "\\u") {
      const auto next = hexUnit(text, i + 8);
      if (next && isLowSurrogate(*next)) {
        i += 11;
        continue;
      }
    }
    if (isHighSurrogate(*unit) || isLowSurrogate(*unit)) {
      if (!out) out.emplace().reserve(text.size());
      out->append(text.substr(copied, i - copied)).append("\\ufffd");
      copied = i + 6;
    }
    i += 5;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

std::string shortened(std::string text) {
  if (text.size() <= kMaxErrorBytes) return text;
  std::size_t cut = kMaxErrorBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text.append(kCutMark);
}

// nlohmann/json prefixes its messages with "[json.exception.parse_error.101] ".
// The excerpt it quotes ("last read: ...") ends at the byte that failed,
// which can be inside a character; the page's rejection must be UTF-8.
std::string withoutExceptionId(const char* what) {
  std::string_view text = what;
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return replaceInvalidUtf8(text);
}

Error malformed(std::string_view why) {
  return Error{shortened("malformed message: " + std::string(why))};
}

Result<json> parse(std::string_view message) {
  // nlohmann/json takes a NUL byte for the end of the text and would ignore
  // whatever follows it; JSON has no raw NUL, in a string or out of one.
  if (const auto nul = message.find('\0'); nul != std::string_view::npos) {
    return malformed("a NUL byte at byte " + std::to_string(nul));
  }
  try {
    if (auto rewritten = replaceLoneSurrogateEscapes(message)) return json::parse(*rewritten);
    return json::parse(message);
  } catch (const json::exception& e) {
    return malformed(withoutExceptionId(e.what()));
  } catch (const std::exception& e) {
    return Error{shortened(std::string("message could not be read: ") + e.what())};
  }
}

Result<Request> toRequest(json&& message) {
  if (!message.is_object()) {
    return malformed("expected a JSON object, not " + describeJsonValue(message));
  }
  Request request;

  const auto kind = message.find("kind");
  if (kind == message.end()) return malformed("missing \"kind\"");
  if (*kind == "command") {
    request.kind = Request::Kind::Command;
  } else if (*kind == "service") {
    request.kind = Request::Kind::Service;
  } else {
    return malformed("\"kind\" must be \"command\" or \"service\"");
  }

  const auto name = message.find("name");
  if (name == message.end()) return malformed("missing \"name\"");
  if (!name->is_string())
    return malformed("\"name\" must be text, not " + describeJsonValue(*name));
  request.name = std::move(name->get_ref<std::string&>());

  const auto args = message.find("args");
  if (args == message.end() || args->is_null()) {
    request.args = json::object();
  } else if (args->is_object()) {
    request.args = std::move(*args);
  } else {
    return malformed("\"args\" must be an object, not " + describeJsonValue(*args));
  }
  return request;
}

}  // namespace

Result<Request> decodeRequest(std::string_view message) {
  return decodeRequest(message, kMaxMessageBytes);
}

Result<Request> decodeRequest(std::string_view message, std::size_t maxBytes) {
  try {
    if (message.size() > maxBytes) {
      return Error{"message too large: " + std::to_string(message.size()) +
                   " bytes, the limit is " + std::to_string(maxBytes)};
    }
    if (const auto bad = findInvalidUtf8(message)) {
      return Error{"message is not valid UTF-8 (at byte " + std::to_string(*bad) + ")"};
    }
    auto parsed = parse(message);
    if (isError(parsed)) return std::get<Error>(std::move(parsed));
    return toRequest(std::get<json>(std::move(parsed)));
  } catch (const std::exception& e) {
    return Error{std::string("message could not be read: ") + e.what()};
  } catch (...) {
    return Error{"message could not be read"};
  }
}

std::string encodeResult(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace qm
