#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qm {

// One call from the page. Wire form (a JSON text posted by the page):
//   {"kind": "command" | "service", "name": "<name>", "args": {...}}
// "args" may be omitted (or null) and then means {}. Other fields are ignored.
struct Request {
  enum class Kind { Command, Service };
  Kind kind;
  std::string name;
  nlohmann::json args;  // always an object
};

inline constexpr std::size_t kMaxMessageBytes = std::size_t{512} << 20;

// Rejection texts go back to the page; a parser message can quote a whole
// (huge) token, so a longer one is cut to this many bytes (at a character's
// start) and marked as cut.
inline constexpr std::size_t kMaxErrorBytes = 300;
inline constexpr std::string_view kCutMark = "…";

// Malformed JSON, a non-object, missing or mistyped fields, invalid UTF-8 and
// oversized messages are rejected with a text; nothing here throws. An
// escaped unpaired UTF-16 surrogate ("\ud800", as JSON.stringify writes one)
// is read as U+FFFD rather than failing the message.
Result<Request> decodeRequest(std::string_view message);
// The same with another size limit, so tests need not build half a gigabyte.
Result<Request> decodeRequest(std::string_view message, std::size_t maxBytes);

// The JSON text of a successful result, as the page receives it. Invalid
// UTF-8 in a text becomes U+FFFD; never throws.
std::string encodeResult(const nlohmann::json& value);

}  // namespace qm
