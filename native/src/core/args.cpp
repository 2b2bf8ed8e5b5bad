/*
 * Reads single values out of a call's JSON args and turns a missing or wrongly typed one into an
 * Error that names the key and the callee. The readers look the key up through findArg, and the
 * argument errors take their shape from argumentError. Required texts pass checkText first, so the
 * copying and the moving reader reject the same input. The optional readers treat JSON null like a
 * missing key, while a required text that is null is a type error.
 */
#include "core/args.h"

#include <cstdint>
#include <utility>

namespace qm {

namespace {

using nlohmann::json;

// The pointer leads into args and holds only while args is unchanged. Args that are not an object
// count as having no keys, so a required key is reported missing and an optional one takes its
// default.
const json* findArg(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

Error missingKey(std::string_view key, const Callee& callee) {
  std::string problem;
  problem.append(callee.kind).append(" ").append(callee.name);
  problem.append(" missing required key ").append(key);
  return argumentError(key, callee, problem);
}

Error notText(std::string_view key, const Callee& callee, const json& value) {
  return argumentError(key, callee,
                       "invalid type: " + describeJsonValue(value) + ", expected a string");
}

// Null when args[key] is text; the argument error otherwise.
std::optional<Error> checkText(const json& args, std::string_view key, const Callee& callee) {
  const json* value = findArg(args, key);
  if (value == nullptr) return missingKey(key, callee);
  if (!value->is_string()) return notText(key, callee, *value);
  return std::nullopt;
}

}  // namespace

Error argumentError(std::string_view key, const Callee& callee, std::string_view problem) {
  std::string message = "invalid args `";
  message.append(key).append("` for ").append(callee.kind).append(" `").append(callee.name);
  message.append("`: ").append(problem);
  return Error{std::move(message)};
}

std::string describeJsonValue(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean " + value.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer " + value.dump();
    case json::value_t::number_float:
      return "number " + value.dump();
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::binary:
      return "binary data";
    case json::value_t::discarded:
      break;
  }
  return "nothing";
}

Result<std::string> textArg(const json& args, std::string_view key, const Callee& callee) {
  if (auto error = checkText(args, key, callee)) return std::move(*error);
  // checkText has just found the key, so the pointer cannot be null here.
  return findArg(args, key)->get<std::string>();
}

Result<std::string> takeTextArg(json& args, std::string_view key, const Callee& callee) {
  if (auto error = checkText(args, key, callee)) return std::move(*error);
  // The key stays in args with a moved-from string, so a caller should take each text only once.
  return std::move(args.find(key)->get_ref<std::string&>());
}

Result<std::optional<std::string>> optionalTextArg(const json& args, std::string_view key,
                                                   const Callee& callee) {
  const json* value = findArg(args, key);
  if (value == nullptr || value->is_null()) return std::optional<std::string>{};
  if (!value->is_string()) return notText(key, callee, *value);
  return std::optional<std::string>{value->get<std::string>()};
}

Result<bool> optionalBoolArg(const json& args, std::string_view key, const Callee& callee,
                             bool absent) {
  const json* value = findArg(args, key);
  if (value == nullptr || value->is_null()) return absent;
  if (!value->is_boolean()) {
    return argumentError(key, callee,
                         "invalid type: " + describeJsonValue(*value) + ", expected a boolean");
  }
  return value->get<bool>();
}

Result<int> optionalIntegerArg(const json& args, std::string_view key, const Callee& callee,
                               int low, int high, int absent) {
  const json* value = findArg(args, key);
  if (value == nullptr || value->is_null()) return absent;
  const std::string range = std::to_string(low) + ".." + std::to_string(high);
  // True for signed and unsigned storage alike. A number written as 5.0 is stored as a float and
  // refused, even though its value is whole.
  if (!value->is_number_integer()) {
    return argumentError(
        key, callee,
        "invalid type: " + describeJsonValue(*value) + ", expected an integer " + range);
  }
  // nlohmann keeps a non-negative number unsigned; one beyond int64 would
  // wrap when read as signed.
  const bool inRange = !(value->is_number_unsigned() &&
                         value->get<std::uint64_t>() > static_cast<std::uint64_t>(high)) &&
                       value->get<std::int64_t>() >= low && value->get<std::int64_t>() <= high;
  // With high 200, the value 18446744073709551615 fails the unsigned comparison before it could be
  // read as -1. That comparison needs a high that is not negative, since a negative one would
  // become huge when cast.
  if (!inRange) return argumentError(key, callee, value->dump() + " is out of range " + range);
  // The value lies between two ints, so the cast loses nothing.
  return static_cast<int>(value->get<std::int64_t>());
}

}  // namespace qm
