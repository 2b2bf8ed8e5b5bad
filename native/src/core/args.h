#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qm {

// Who receives the arguments, for error texts: {"command", "greet"},
// {"service", "writeTextFile"}.
struct Callee {
  std::string_view kind;
  std::string_view name;
};

// The argument error the page sees, e.g.
//   invalid args `name` for command `greet`: command greet missing required key name
Error argumentError(std::string_view key, const Callee& callee, std::string_view problem);

// A short description of a JSON value for "invalid type" texts: "null",
// "integer 5", "array", ...
std::string describeJsonValue(const nlohmann::json& value);

// The required text args[key]; missing or not text is an argument error.
Result<std::string> textArg(const nlohmann::json& args, std::string_view key, const Callee& callee);
// As textArg, but moves the text out of args (page texts can be large).
Result<std::string> takeTextArg(nlohmann::json& args, std::string_view key, const Callee& callee);
// An optional text: missing or null gives nullopt; any other non-text is an
// argument error.
Result<std::optional<std::string>> optionalTextArg(const nlohmann::json& args, std::string_view key,
                                                   const Callee& callee);

// An optional boolean: missing or null gives `absent`.
Result<bool> optionalBoolArg(const nlohmann::json& args, std::string_view key, const Callee& callee,
                             bool absent);
// An optional whole number in [low, high]: missing or null gives `absent`.
Result<int> optionalIntegerArg(const nlohmann::json& args, std::string_view key,
                               const Callee& callee, int low, int high, int absent);

}  // namespace qm
