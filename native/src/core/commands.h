#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/result.h"

namespace qm {

using CommandHandler = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;

// The named commands a page may call. Page services (dialogs, files, links)
// are not commands and never appear here.
class CommandTable {
 public:
  void add(std::string name, CommandHandler handler);
  // Unknown names are rejected with "command <name> not found".
  Result<nlohmann::json> dispatch(std::string_view name, const nlohmann::json& args) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

std::string greet(std::string_view name);

// The application's table: `greet` alone.
CommandTable builtinCommands();

}  // namespace qm
