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
  // Unknown names are rejected with commandNotFound.
  Result<nlohmann::json> dispatch(std::string_view name, const nlohmann::json& args) const;

 private:
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

// "command <name> not found"
Error commandNotFound(std::string_view name);

// The one command of the application's table. The page never calls it; it
// stays so that the table has its one entry and pages have a command to try
// the bridge with.
std::string greet(std::string_view name);

// The application's table: `greet` alone.
CommandTable builtinCommands();

}  // namespace qm
