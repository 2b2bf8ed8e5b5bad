/*
 * Maps command names to handlers and runs them for a caller that passes JSON arguments.
 * builtinCommands fills a table through add; dispatch then finds the handler by name and returns
 * its Result, or an Error naming the command.
 */
#include "core/commands.h"

#include <exception>
#include <utility>

#include "core/args.h"

namespace qm {

void CommandTable::add(std::string name, CommandHandler handler) {
  // Adding a name again replaces the earlier handler, so the last one wins.
  handlers_.insert_or_assign(std::move(name), std::move(handler));
}

Result<nlohmann::json> CommandTable::dispatch(std::string_view name,
                                              const nlohmann::json& args) const {
  // The map's std::less<> lets a string_view be looked up without building a std::string first.
  const auto it = handlers_.find(name);
  if (it == handlers_.end()) return commandNotFound(name);
  try {
    return it->second(args);
  } catch (const std::exception& e) {
    // A handler's exception becomes an Error here instead of reaching dispatch's caller.
    return Error{"command " + std::string(name) + " failed: " + e.what()};
  } catch (...) {
    return Error{"command " + std::string(name) + " failed"};
  }
}

Error commandNotFound(std::string_view name) {
  return Error{"command " + std::string(name) + " not found"};
}

std::string greet(std::string_view name) {
  std::string greeting = "Hello, ";
  greeting.append(name).append("! This greeting was sent from the native side.");
  return greeting;
}

CommandTable builtinCommands() {
  CommandTable table;
  table.add("greet", [](const nlohmann::json& args) -> Result<nlohmann::json> {
    auto name = textArg(args, "name", Callee{"command", "greet"});
    // A missing or mistyped name ends the command with textArg's own Error, so greet runs only
    // with a text.
    if (isError(name)) return std::get<Error>(std::move(name));
    return greet(std::get<std::string>(name));
  });
  return table;
}

}  // namespace qm
