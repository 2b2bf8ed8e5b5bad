#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qm {

// One call from the page. Wire form (a JSON text posted by the page):
//   {"kind": "command" | "service", "name": "<name>", "args": {...}}
// "args" may be omitted and then means {}.
struct Request {
  enum class Kind { Command, Service };
  Kind kind;
  std::string name;
  nlohmann::json args;  // always an object
};

inline constexpr std::size_t kMaxMessageBytes = std::size_t{512} << 20;

// Malformed JSON, a non-object, missing or mistyped fields, invalid UTF-8 and
// oversized messages are rejected with a text; nothing here throws.
Result<Request> decodeRequest(std::string_view message);

// The JSON text of a successful result, as the page receives it.
std::string encodeResult(const nlohmann::json& value);

}  // namespace qm
