/*
 * Turns a page's message into one command or service call and makes sure the page gets a single
 * answer. Bridge::handle wraps the reply in a shared PendingCall, decodes the message, and either
 * settles with a command's result at once or looks the service up in kServices. A service handler
 * checks its arguments, settles with the first error, and otherwise passes the platform a reply
 * that keeps the PendingCall alive. The save dialog and writeTextFile share the set of writable
 * paths: a path must come back from the dialog before it can be written.
 */
#include "core/bridge.h"

#include <exception>
#include <utility>

#include "core/args.h"
#include "core/envelope.h"
#include "core/link_policy.h"

namespace qm {

namespace {

using nlohmann::json;

// Holds one page call's reply until it is settled. The page waits on a
// promise, so the reply runs exactly once: a second answer is dropped, and a
// call whose last holder lets go without answering is rejected rather than
// left hanging. This is the only such guard: backends hand their replies in
// here and rely on it.
class PendingCall {
 public:
  explicit PendingCall(Reply reply) : reply_(std::move(reply)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  ~PendingCall() {
    // Runs when the last copy of the shared call is dropped, for instance by a backend that
    // discards its reply. The page then reads "the service openLink ended without an answer".
    if (!settled_) settle(Error{"the " + callee_ + " ended without an answer"});
  }

  // Until this is called, error texts say just "call", because the name is known only after
  // decoding.
  void setCallee(std::string callee) { callee_ = std::move(callee); }

  // Building the detailed text can itself throw when memory runs out, so a short fixed text stands
  // in for it. On a call that is already settled this changes nothing.
  void fail(std::string_view why) noexcept {
    try {
      settle(Error{callee_ + " failed" + (why.empty() ? "" : ": " + std::string(why))});
    } catch (...) {
      settle(Error{"call failed"});
    }
  }

  void settle(Result<json> result) noexcept {
    if (settled_) return;
    // Set before the reply runs, so a reply that throws or comes back into this object cannot be
    // run a second time.
    settled_ = true;
    try {
      reply_(std::move(result));
    } catch (...) {
      // The backend's reply failed; there is no one left to tell.
    }
  }

 private:
  Reply reply_;
  std::string callee_ = "call";
  bool settled_ = false;
};

using Call = std::shared_ptr<PendingCall>;

// The returned function holds a share of the call, and so does each copy of it. The call therefore
// stays open after the handler returns, until the backend answers or drops the last copy.
Reply replyTo(const Call& call) {
  return [call](Result<json> result) { call->settle(std::move(result)); };
}

// Handed to a handler for the length of its call only. A callback that runs later must copy the
// shared pointer out of it, not keep a reference to the struct.
struct Services {
  PlatformServices& platform;
  std::shared_ptr<std::set<std::string>> writablePaths;
};

// filters?: [{name: text, extensions: [text]}]
Result<std::vector<FileFilter>> filtersArg(const json& args, const Callee& callee) {
  // Missing or null gives an empty list. The first bad entry rejects the whole argument, so no
  // partly read list gets out.
  std::vector<FileFilter> filters;
  const auto it = args.find("filters");
  if (it == args.end() || it->is_null()) return filters;
  const auto problem = [&](const std::string& what) {
    return argumentError("filters", callee, what);
  };
  if (!it->is_array()) {
    return problem("invalid type: " + describeJsonValue(*it) + ", expected an array of filters");
  }
  for (std::size_t i = 0; i < it->size(); ++i) {
    const json& filter = (*it)[i];
    // Counted from 0, so the second entry is reported as "filter 1".
    const std::string where = "filter " + std::to_string(i);
    if (!filter.is_object()) {
      return problem(where + " is " + describeJsonValue(filter) + ", expected an object");
    }
    const auto name = filter.find("name");
    if (name == filter.end() || !name->is_string()) {
      return problem(where + " needs a text `name`");
    }
    const auto extensions = filter.find("extensions");
    if (extensions == filter.end() || !extensions->is_array()) {
      return problem(where + " needs an array of texts `extensions`");
    }
    FileFilter parsed{name->get<std::string>(), {}};
    for (const json& extension : *extensions) {
      if (!extension.is_string()) {
        return problem(where + " has an extension that is " + describeJsonValue(extension) +
                       ", expected a string");
      }
      parsed.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(parsed));
  }
  return filters;
}

void saveDialog(const Services& services, json& args, const Callee& callee, const Call& call) {
  auto defaultPath = textArg(args, "defaultPath", callee);
  if (isError(defaultPath)) return call->settle(std::get<Error>(std::move(defaultPath)));
  auto filters = filtersArg(args, callee);
  if (isError(filters)) return call->settle(std::get<Error>(std::move(filters)));

  SaveDialogOptions options{std::get<std::string>(std::move(defaultPath)),
                            std::get<std::vector<FileFilter>>(std::move(filters))};
  // Captures the set itself, because the Services object is a temporary of Bridge::handle and may
  // be gone when the user answers the dialog.
  services.platform.saveDialog(options, [call, writable = services.writablePaths](
                                            Result<std::optional<std::string>> chosen) {
    if (isError(chosen)) return call->settle(std::get<Error>(std::move(chosen)));
    const auto& path = std::get<std::optional<std::string>>(chosen);
    // Cancelling answers null and grants no path.
    if (!path) return call->settle(json(nullptr));
    // This may run long after Bridge::handle has returned, where its catch blocks no longer help.
    // Without this one, an exception from the insert would go into the backend's code.
    try {
      // Granted before the page is answered, so a write request sent straight after the answer
      // finds the path allowed.
      writable->insert(*path);
      call->settle(json(*path));
    } catch (const std::exception& e) {
      call->settle(Error{std::string("service saveDialog failed: ") + e.what()});
    }
  });
}

void messageBox(const Services& services, json& args, const Callee& callee, const Call& call) {
  auto text = textArg(args, "text", callee);
  if (isError(text)) return call->settle(std::get<Error>(std::move(text)));
  auto title = optionalTextArg(args, "title", callee);
  if (isError(title)) return call->settle(std::get<Error>(std::move(title)));
  // A missing or null title is passed on as an empty string.
  services.platform.messageBox(std::get<std::string>(text),
                               std::get<std::optional<std::string>>(title).value_or(""),
                               replyTo(call));
}

void writeTextFile(const Services& services, json& args, const Callee& callee, const Call& call) {
  auto path = textArg(args, "path", callee);
  if (isError(path)) return call->settle(std::get<Error>(std::move(path)));
  auto text = takeTextArg(args, "text", callee);
  if (isError(text)) return call->settle(std::get<Error>(std::move(text)));
  // The comparison is by exact text, so the page must send the path back just as the dialog
  // returned it; another spelling of the same file is refused. A grant is not used up and allows
  // repeated writes until the run ends.
  const std::string& target = std::get<std::string>(path);
  // Pages are not trusted with the file system: only what the user picked.
  if (!services.writablePaths->contains(target)) return call->settle(writeRefused(target));
  services.platform.writeTextFile(target, std::get<std::string>(std::move(text)), replyTo(call));
}

void openLink(const Services& services, json& args, const Callee& callee, const Call& call) {
  auto url = textArg(args, "url", callee);
  if (isError(url)) return call->settle(std::get<Error>(std::move(url)));
  const std::string& address = std::get<std::string>(url);
  // The policy is asked before the platform sees the address, and the platform gets the same text
  // that was checked.
  if (!mayOpenLink(address)) {
    return call->settle(linkRefused(address));
  }
  services.platform.openLink(address, replyTo(call));
}

// Takes no arguments, so whatever the page sent as args is ignored rather than rejected. The same
// goes for libraryAddFolder and libraryFiles.
void libraryState(const Services& services, json&, const Callee&, const Call& call) {
  services.platform.libraryState(replyTo(call));
}

void libraryAddFolder(const Services& services, json&, const Callee&, const Call& call) {
  services.platform.libraryAddFolder(replyTo(call));
}

void libraryFiles(const Services& services, json&, const Callee&, const Call& call) {
  services.platform.libraryFiles(replyTo(call));
}

// Checks only that the folder is a text; whether it may be named is left to the library, as for
// the two path services below.
void libraryExcludeFolder(const Services& services, json& args, const Callee& callee,
                          const Call& call) {
  auto folder = textArg(args, "folder", callee);
  if (isError(folder)) return call->settle(std::get<Error>(std::move(folder)));
  services.platform.libraryExcludeFolder(std::get<std::string>(folder), replyTo(call));
}

void libraryRemoveFolder(const Services& services, json& args, const Callee& callee,
                         const Call& call) {
  auto path = textArg(args, "path", callee);
  if (isError(path)) return call->settle(std::get<Error>(std::move(path)));
  services.platform.libraryRemoveFolder(std::get<std::string>(path), replyTo(call));
}

void libraryOpen(const Services& services, json& args, const Callee& callee, const Call& call) {
  auto path = textArg(args, "path", callee);
  if (isError(path)) return call->settle(std::get<Error>(std::move(path)));
  services.platform.libraryOpen(std::get<std::string>(path), replyTo(call));
}

void librarySearch(const Services& services, json& args, const Callee& callee, const Call& call) {
  auto text = takeTextArg(args, "query", callee);
  if (isError(text)) return call->settle(std::get<Error>(std::move(text)));
  auto thinking = optionalBoolArg(args, "thinking", callee, false);
  if (isError(thinking)) return call->settle(std::get<Error>(std::move(thinking)));
  // A missing limit becomes 20, while 0 or 201 is rejected as "out of range 1..200" and not
  // clamped.
  auto limit = optionalIntegerArg(args, "limit", callee, 1, kMaxSearchLimit, 20);
  if (isError(limit)) return call->settle(std::get<Error>(std::move(limit)));
  services.platform.librarySearch(
      {std::get<std::string>(std::move(text)), std::get<bool>(thinking), std::get<int>(limit)},
      replyTo(call));
}

using ServiceHandler = void (*)(const Services&, json&, const Callee&, const Call&);

struct ServiceEntry {
  std::string_view name;
  ServiceHandler handler;
};

// The names a page can call, matched exactly and with case. A new service needs an entry here as
// well as a handler, or its calls are answered as not found.
constexpr ServiceEntry kServices[] = {
    {"saveDialog", saveDialog},
    {"messageBox", messageBox},
    {"writeTextFile", writeTextFile},
    {"openLink", openLink},
    {"libraryState", libraryState},
    {"libraryAddFolder", libraryAddFolder},
    {"libraryExcludeFolder", libraryExcludeFolder},
    {"libraryRemoveFolder", libraryRemoveFolder},
    {"libraryFiles", libraryFiles},
    {"librarySearch", librarySearch},
    {"libraryOpen", libraryOpen},
};

// The callee takes its name from the table, whose literals last for the whole run, and not from
// the request. The args are passed as mutable because some handlers move large texts out of them.
void callService(const Services& services, Request& request, const Call& call) {
  for (const ServiceEntry& entry : kServices) {
    if (entry.name == request.name) {
      return entry.handler(services, request.args, Callee{"service", entry.name}, call);
    }
  }
  call->settle(serviceNotFound(request.name));
}

}  // namespace

Error serviceNotFound(std::string_view name) {
  return Error{"service " + std::string(name) + " not found"};
}

Error writeRefused(std::string_view path) {
  return Error{"refused to write " + std::string(path) + ": not chosen in the save dialog"};
}

Error linkRefused(std::string_view address) {
  return Error{"link refused by policy: " + std::string(address)};
}

// The set starts empty, so no path can be written before a save dialog has returned one.
Bridge::Bridge(const CommandTable& commands, PlatformServices& services)
    : commands_(commands),
      services_(services),
      writablePaths_(std::make_shared<std::set<std::string>>()) {}

void Bridge::handle(std::string_view message, Reply reply) {
  // Declared outside the try so that the catch blocks can still reject the call.
  Call call;
  try {
    call = std::make_shared<PendingCall>(std::move(reply));
    auto decoded = decodeRequest(message);
    if (isError(decoded)) return call->settle(std::get<Error>(std::move(decoded)));
    Request& request = std::get<Request>(decoded);
    const bool isCommand = request.kind == Request::Kind::Command;
    call->setCallee((isCommand ? "command " : "service ") + request.name);
    // A command is answered before handle returns; a service may answer later through its copy of
    // the call.
    if (isCommand) return call->settle(commands_.dispatch(request.name, request.args));
    callService(Services{services_, writablePaths_}, request, call);
  } catch (const std::exception& e) {
    // The call is null only if creating it was what threw. If a handler had already answered
    // before throwing, that answer stands and this one is dropped.
    if (call) call->fail(e.what());
  } catch (...) {
    if (call) call->fail("");
  }
}

}  // namespace qm
