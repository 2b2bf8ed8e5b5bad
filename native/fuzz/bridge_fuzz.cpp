// The bridge as a page reaches it. The whole input is first decoded as one
// message and compared with a plain JSON reading of it; then each line is one
// page call, in a row, against fake platform services that record what they
// are asked and answer as the line says. Every call must settle exactly once,
// reach the platform exactly when a small model of the routing says so, and
// carry the page's arguments there unchanged.
//
// A line may start with one character choosing how the fake answers the
// platform call it leads to; without one it answers at once:
//   '!' fails   '~' holds the reply until the input ends (and the bridge is gone)
//   '-' drops the reply unanswered   '^' throws

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "core/args.h"
#include "core/bridge.h"
#include "core/commands.h"
#include "core/envelope.h"
#include "core/link_policy.h"
#include "core/utf8.h"

namespace qm::fuzz {
namespace {

using nlohmann::json;

// Now and Hold both end in the platform's good answer and differ only in when it comes. Drop and
// Throw leave the page without one, and checkSettledAsExpected asks the same of both: some
// rejection.
enum class Answer { Now, Fail, Hold, Drop, Throw };

// Compared word for word in checkSettledAsExpected, so the bridge has to pass a platform error on
// without adding to it.
constexpr std::string_view kPlatformFailure = "the fake platform failed";

// Shortens the caller's view in place, so the decoder, the model and the bridge all see the line
// without its mark. One character at most is taken: "!!{}" gives Fail and leaves "!{}" as the
// message.
Answer takeAnswer(std::string_view& line) {
  if (line.empty()) return Answer::Now;
  Answer answer = Answer::Now;
  switch (line.front()) {
    case '!':
      answer = Answer::Fail;
      break;
    case '~':
      answer = Answer::Hold;
      break;
    case '-':
      answer = Answer::Drop;
      break;
    case '^':
      answer = Answer::Throw;
      break;
    default:
      // An ordinary first character belongs to the message, so this returns before the prefix is
      // removed.
      return Answer::Now;
  }
  line.remove_prefix(1);
  return answer;
}

// One request to the platform, flattened so the model can name it.
struct PlatformCall {
  std::string service;
  std::vector<std::string> params;
  // Compares the service and then the parameters in order, so the fake and the model must flatten
  // a call in the same way.
  bool operator==(const PlatformCall&) const = default;
};

// Writes each length before its text, so that different lists cannot flatten alike: a filter "a"
// with extensions "ab" and "c" gives "1:a[2:ab1:c]", and with "a" and "bc" gives "1:a[1:a2:bc]".
// Names holding brackets or digits stay distinct for the same reason.
std::string flattenFilters(const std::vector<FileFilter>& filters) {
  std::string flat;
  for (const FileFilter& filter : filters) {
    flat += std::to_string(filter.name.size()) + ":" + filter.name + "[";
    for (const std::string& extension : filter.extensions) {
      flat += std::to_string(extension.size()) + ":" + extension;
    }
    flat += "]";
  }
  return flat;
}

// Each request is recorded before it is settled, so a call that fails, is dropped or throws still
// counts as having reached the platform. One `answer` serves all the methods; runCalls sets it
// anew for each line.
class FakeServices : public PlatformServices {
 public:
  Answer answer = Answer::Now;
  std::vector<PlatformCall> calls;
  // Filled only when a dialog's good answer is delivered. A failed, dropped or thrown dialog
  // grants nothing, and a held one grants only after the last line has been handled.
  std::set<std::string> granted;  // paths the dialog has answered with
  // Each entry owns its reply, and runCalls runs them once the bridge has been destroyed.
  std::vector<std::function<void()>> held;

  void saveDialog(const SaveDialogOptions& options, PathReply reply) override {
    calls.push_back({"saveDialog", {options.defaultPath, flattenFilters(options.filters)}});
    // The user takes the proposed name as it is; an empty one stands for
    // cancelling.
    std::optional<std::string> chosen;
    if (!options.defaultPath.empty()) chosen = options.defaultPath;
    // The chosen path is captured by value because a held answer runs after this method has
    // returned and its options may be gone. The grant is noted just before the reply, so the model
    // knows of it by the next line.
    settle(std::move(reply), [this, chosen](PathReply& r) {
      if (chosen) granted.insert(*chosen);
      r(chosen);
    });
  }

  void messageBox(const std::string& text, const std::string& title, Reply reply) override {
    calls.push_back({"messageBox", {text, title}});
    settleNull(std::move(reply));
  }

  void writeTextFile(const std::string& path, std::string text, Reply reply) override {
    calls.push_back({"writeTextFile", {path, std::move(text)}});
    settleNull(std::move(reply));
  }

  void openLink(const std::string& address, Reply reply) override {
    calls.push_back({"openLink", {address}});
    settleNull(std::move(reply));
  }

  void libraryState(Reply reply) override { record("libraryState", {}, std::move(reply)); }
  void libraryAddFolder(Reply reply) override { record("libraryAddFolder", {}, std::move(reply)); }
  void libraryExcludeFolder(const std::string& folder, Reply reply) override {
    record("libraryExcludeFolder", {folder}, std::move(reply));
  }
  void libraryRemoveFolder(const std::string& path, Reply reply) override {
    record("libraryRemoveFolder", {path}, std::move(reply));
  }
  void libraryFiles(Reply reply) override { record("libraryFiles", {}, std::move(reply)); }
  void librarySearch(const LibraryQuery& query, Reply reply) override {
    // The flag becomes "thinking" or an empty string and the limit decimal text; the model's
    // librarySearch case builds the same three strings.
    record("librarySearch",
           {query.text, query.thinking ? "thinking" : "", std::to_string(query.limit)},
           std::move(reply));
  }
  void libraryOpen(const std::string& path, Reply reply) override {
    record("libraryOpen", {path}, std::move(reply));
  }

 private:
  void record(std::string service, std::vector<std::string> params, Reply reply) {
    calls.push_back({std::move(service), std::move(params)});
    settleNull(std::move(reply));
  }

  // Null is the good answer of every service but saveDialog, and is also the default value that
  // platform() expects.
  void settleNull(Reply reply) {
    settle(std::move(reply), [](Reply& r) { r(json(nullptr)); });
  }

  // A template because saveDialog's reply takes a path and the others take JSON. The good answer
  // comes as a function of the reply, so the same code can run at once or be kept for later.
  template <typename R, typename AnswerWell>
  void settle(R reply, AnswerWell answerWell) {
    switch (answer) {
      case Answer::Now:
        return answerWell(reply);
      case Answer::Fail:
        return reply(Error{std::string(kPlatformFailure)});
      case Answer::Hold:
        // The closure is mutable because answerWell may take the reply by non-const reference. It
        // is stored in a std::function, which needs a copyable closure, so the reply types have to
        // be copyable too.
        held.push_back([reply = std::move(reply), answerWell]() mutable { answerWell(reply); });
        return;
      case Answer::Drop:
        return;  // the reply is let go of here, unanswered
      case Answer::Throw:
        // Neither runCalls nor the entry point catches this, so the bridge has to turn it into a
        // rejection. The reply is destroyed as the stack unwinds, and even so the call may settle
        // only once.
        throw std::runtime_error("the fake platform threw");
    }
  }
};

// What one page call must come to, by a model of the routing written apart
// from the bridge's.
struct Expected {
  enum class Kind { Reject, Platform, Value } kind;
  // Matched with starts_with, so it may be a whole message or only its beginning.
  std::string rejectionPrefix;  // Reject
  PlatformCall call;            // Platform
  json value;                   // Value, and Platform when answered at once
};

Expected reject(std::string prefix) { return {Expected::Kind::Reject, std::move(prefix), {}, {}}; }

Expected platform(PlatformCall call, json value = nullptr) {
  return {Expected::Kind::Platform, "", std::move(call), std::move(value)};
}

// The argument error's text up to where it says what is wrong.
std::string argumentPrefix(std::string_view key, std::string_view kind, std::string_view name) {
  // With an empty complaint the message ends where the complaint would begin. This serves as a
  // prefix only while argumentError puts the complaint last.
  return argumentError(key, Callee{kind, name}, "").message;
}

// Gives null for an absent key, but a real pointer for a key whose value is JSON null, so callers
// test for the two separately. The pointer is into `args` and lives no longer than it.
const json* member(const json& args, const char* key) {
  const auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

bool isText(const json* value) { return value != nullptr && value->is_string(); }
bool isOptionalText(const json* value) {
  return value == nullptr || value->is_null() || value->is_string();
}

// An empty result means the argument is wrong, while an empty string means there are no filters:
// absent, null and [] all give that. One bad entry refuses the whole list, and each filter needs
// both a text name and an array of extensions, which may be empty.
std::optional<std::string> modelFilters(const json* filters) {
  if (filters == nullptr || filters->is_null()) return std::string();
  if (!filters->is_array()) return std::nullopt;
  std::vector<FileFilter> parsed;
  for (const json& filter : *filters) {
    if (!filter.is_object()) return std::nullopt;
    const json* name = member(filter, "name");
    const json* extensions = member(filter, "extensions");
    if (!isText(name) || extensions == nullptr || !extensions->is_array()) return std::nullopt;
    FileFilter model{name->get<std::string>(), {}};
    for (const json& extension : *extensions) {
      if (!extension.is_string()) return std::nullopt;
      model.extensions.push_back(extension.get<std::string>());
    }
    parsed.push_back(std::move(model));
  }
  return flattenFilters(parsed);
}

// Arguments are tested in a fixed order, because the rejection names the first one found wrong: a
// writeTextFile call lacking both path and text must be refused for its path. Changing the order
// in which the bridge reads them means changing it here as well.
Expected model(const Request& request, const std::set<std::string>& granted) {
  const json& args = request.args;
  const std::string& name = request.name;
  if (request.kind == Request::Kind::Command) {
    // greet is the one command modelled. A command added to the table needs its own case here, or
    // an input that calls it is expected to be refused as not found.
    if (name != "greet") return reject(commandNotFound(name).message);
    const json* who = member(args, "name");
    if (!isText(who)) return reject(argumentPrefix("name", "command", "greet"));
    return {Expected::Kind::Value, "", {}, json(greet(who->get<std::string>()))};
  }
  // Reads the member without checking it, so it may be called only after isText has passed for the
  // same key.
  const auto text = [&](const char* key) { return member(args, key)->get<std::string>(); };
  if (name == "saveDialog") {
    if (!isText(member(args, "defaultPath")))
      return reject(argumentPrefix("defaultPath", "service", name));
    const auto filters = modelFilters(member(args, "filters"));
    if (!filters) return reject(argumentPrefix("filters", "service", name));
    const std::string path = text("defaultPath");
    // Mirrors the fake's dialog: a proposed "/a.md" comes back as the chosen path, and an empty
    // proposal comes back as null.
    return platform({name, {path, *filters}}, path.empty() ? json(nullptr) : json(path));
  }
  if (name == "messageBox") {
    if (!isText(member(args, "text"))) return reject(argumentPrefix("text", "service", name));
    const json* title = member(args, "title");
    if (!isOptionalText(title)) return reject(argumentPrefix("title", "service", name));
    return platform({name, {text("text"), isText(title) ? text("title") : ""}});
  }
  if (name == "writeTextFile") {
    if (!isText(member(args, "path"))) return reject(argumentPrefix("path", "service", name));
    if (!isText(member(args, "text"))) return reject(argumentPrefix("text", "service", name));
    const std::string path = text("path");
    // The path must equal a granted one character for character: after a dialog answered "/a.md",
    // writing to "/a.md" is expected to work and writing to "/./a.md" is not. A write does not use
    // up the grant, so a second one is allowed too.
    if (!granted.contains(path)) {
      return reject(writeRefused(path).message);
    }
    return platform({name, {path, text("text")}});
  }
  if (name == "openLink") {
    if (!isText(member(args, "url"))) return reject(argumentPrefix("url", "service", name));
    const std::string url = text("url");
    if (url.find('\0') != std::string::npos || !isLinkAllowed(url)) {
      return reject(linkRefused(url).message);
    }
    return platform({name, {url}});
  }
  if (name == "libraryState" || name == "libraryAddFolder" || name == "libraryFiles") {
    return platform({name, {}});
  }
  if (name == "libraryExcludeFolder") {
    if (!isText(member(args, "folder"))) return reject(argumentPrefix("folder", "service", name));
    return platform({name, {text("folder")}});
  }
  if (name == "libraryRemoveFolder" || name == "libraryOpen") {
    if (!isText(member(args, "path"))) return reject(argumentPrefix("path", "service", name));
    return platform({name, {text("path")}});
  }
  if (name == "librarySearch") {
    if (!isText(member(args, "query"))) return reject(argumentPrefix("query", "service", name));
    const json* thinking = member(args, "thinking");
    if (thinking != nullptr && !thinking->is_null() && !thinking->is_boolean()) {
      return reject(argumentPrefix("thinking", "service", name));
    }
    const json* limit = member(args, "limit");
    std::int64_t count = 20;
    if (limit != nullptr && !limit->is_null()) {
      // The limit may be 1 to 200, both included. Large unsigned values are caught before the
      // signed read, where 18446744073709551615 would turn into -1. A number written as 20.0 is
      // parsed as floating point and refused, although it is whole.
      const bool fits = limit->is_number_integer() &&
                        !(limit->is_number_unsigned() && limit->get<std::uint64_t>() > 200);
      if (!fits || limit->get<std::int64_t>() < 1 || limit->get<std::int64_t>() > 200) {
        return reject(argumentPrefix("limit", "service", name));
      }
      count = limit->get<std::int64_t>();
    }
    const bool withThinking =
        thinking != nullptr && thinking->is_boolean() && thinking->get<bool>();
    return platform({name, {text("query"), withThinking ? "thinking" : "", std::to_string(count)}});
  }
  return reject(serviceNotFound(name).message);
}

// The envelope as a plain JSON reader sees it, when it is a well-formed one.
std::optional<Request> plainReading(std::string_view message) {
  // The reader stops at a NUL byte, which strict JSON does not allow at all.
  if (message.find('\0') != std::string_view::npos) return std::nullopt;
  // The false argument makes the parser return a discarded value on bad text instead of throwing.
  const json parsed = json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  const json* kind = member(parsed, "kind");
  const json* name = member(parsed, "name");
  const json* args = member(parsed, "args");
  // `kind` needs no text check, since a value that is not a string equals neither word below and
  // ends in the refusal.
  if (kind == nullptr || !isText(name)) return std::nullopt;
  Request request;
  if (*kind == "command") {
    request.kind = Request::Kind::Command;
  } else if (*kind == "service") {
    request.kind = Request::Kind::Service;
  } else {
    return std::nullopt;
  }
  request.name = name->get<std::string>();
  // Absent and null arguments both count as an empty object; an array, a string or a number makes
  // the envelope malformed. Other members of the envelope are ignored.
  if (args == nullptr || args->is_null()) {
    request.args = json::object();
  } else if (args->is_object()) {
    request.args = *args;
  } else {
    return std::nullopt;
  }
  return request;
}

bool containsSurrogateEscape(std::string_view message) {
  for (std::size_t at = message.find("\\u"); at != std::string_view::npos;
       at = message.find("\\u", at + 1)) {
    // The match is two characters long, so at + 2 is at most the message's size and substr cannot
    // throw. Near the end it may return fewer than two characters, hence the size test.
    const std::string_view unit = message.substr(at + 2, 2);
    if (unit.size() == 2 && (unit[0] == 'd' || unit[0] == 'D') &&
        std::string_view("89abcdefABCDEF").find(unit[1]) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Decodes a message and checks the decoder against the plain reading: a
// well-formed envelope decodes to the same call, and a rejection is a short,
// readable text.
Result<Request> decodeChecked(std::string_view message) {
  Result<Request> decoded = decodeRequest(message);
  const std::optional<Request> plain = plainReading(message);
  if (const Error* error = std::get_if<Error>(&decoded)) {
    FUZZ_CHECK(!plain, "a well-formed envelope was rejected: " + error->message);
    FUZZ_CHECK(!error->message.empty(), "an empty rejection");
    // A long message is cut and then marked, so the mark's bytes come on top of the limit.
    FUZZ_CHECK(error->message.size() <= kMaxErrorBytes + kCutMark.size(), error->message);
    FUZZ_CHECK(!findInvalidUtf8(error->message), error->message);
    return decoded;
  }
  const Request& request = std::get<Request>(decoded);
  FUZZ_CHECK(request.args.is_object(), "args decoded as a non-object");
  if (plain) {
    FUZZ_CHECK(plain->kind == request.kind, "the kind changed in decoding");
    FUZZ_CHECK(plain->name == request.name, "the name changed in decoding: " + request.name);
    FUZZ_CHECK(plain->args == request.args, "the args changed in decoding");
  } else {
    // Only a lone surrogate escape, read as U+FFFD, may make a message that a
    // strict reader refuses acceptable.
    FUZZ_CHECK(containsSurrogateEscape(message), "a malformed envelope was accepted");
  }
  return decoded;
}

// One page call and what became of it.
struct Call {
  Expected expected;
  Answer answer = Answer::Now;
  // A count and not a flag, so that a call never settled and one settled twice can be told apart.
  int settled = 0;
  std::optional<Result<json>> result;
};

// Runs right after a call that should have settled at once, and again for every call when the
// input ends. The count is checked first because `result` stays empty until the reply comes.
void checkSettledAsExpected(const Call& call) {
  FUZZ_CHECK(call.settled == 1, "a call settled " + std::to_string(call.settled) + " times");
  const Result<json>& result = *call.result;
  if (const Error* error = std::get_if<Error>(&result)) {
    FUZZ_CHECK(!error->message.empty(), "an empty rejection");
    FUZZ_CHECK(!findInvalidUtf8(error->message), error->message);
  } else {
    const json& value = std::get<json>(result);
    // Encodes the value as the page would receive it and reads it back, so text that is not valid
    // JSON or has lost something fails here.
    FUZZ_CHECK(json::parse(encodeResult(value), nullptr, false) == value,
               "a result does not survive its encoding");
  }
  const Expected& expected = call.expected;
  switch (expected.kind) {
    case Expected::Kind::Reject:
      FUZZ_CHECK(isError(result), "expected a rejection starting " + expected.rejectionPrefix);
      FUZZ_CHECK(std::get<Error>(result).message.starts_with(expected.rejectionPrefix),
                 std::get<Error>(result).message + "\n  expected it to start with " +
                     expected.rejectionPrefix);
      return;
    case Expected::Kind::Value:
      FUZZ_CHECK(!isError(result) && std::get<json>(result) == expected.value,
                 "a command gave the wrong result");
      return;
    case Expected::Kind::Platform:
      switch (call.answer) {
        case Answer::Now:
        case Answer::Hold:
          FUZZ_CHECK(!isError(result) && std::get<json>(result) == expected.value,
                     "the platform's answer did not reach the page");
          return;
        case Answer::Fail:
          FUZZ_CHECK(isError(result) && std::get<Error>(result).message == kPlatformFailure,
                     "the platform's failure did not reach the page");
          return;
        case Answer::Drop:
        case Answer::Throw:
          // The platform gave no message in these cases, so the wording is left to the bridge.
          FUZZ_CHECK(isError(result), "an unanswered call did not reject");
          return;
      }
  }
}

// One bridge and one fake serve all the lines, so what an early line does, such as a dialog
// granting a path, decides what a later one may do.
void runCalls(std::string_view input) {
  const CommandTable commands = builtinCommands();
  FakeServices services;
  auto bridge = std::make_unique<Bridge>(commands, services);
  std::deque<Call> calls;  // stable addresses for the replies

  std::size_t start = 0;
  // The bound is inclusive so that an empty last line is a call too: "a\n" gives "a" and "", and
  // an empty input gives one empty message. After the last line start is size + 1, which ends the
  // loop.
  while (start <= input.size()) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    start = end + 1;

    Call& call = calls.emplace_back();
    call.answer = takeAnswer(line);
    services.answer = call.answer;
    const Result<Request> decoded = decodeChecked(line);
    if (const Error* error = std::get_if<Error>(&decoded)) {
      // The decoder's whole message is the prefix, so the bridge has to reject with that same
      // text.
      call.expected = reject(error->message);
    } else {
      // Must come before the bridge handles the line, since a dialog answered at once changes the
      // granted paths during that call.
      call.expected = model(std::get<Request>(decoded), services.granted);
    }
    const std::size_t platformCallsBefore = services.calls.size();

    // The reply may run inside handle or long after it, so it refers to the Call in the deque,
    // whose elements stay in place as more are added.
    bridge->handle(line, [&call](Result<json> result) {
      ++call.settled;
      FUZZ_CHECK(call.settled == 1, "a call settled twice");
      call.result = std::move(result);
    });

    const bool reachesPlatform = call.expected.kind == Expected::Kind::Platform;
    FUZZ_CHECK(services.calls.size() == platformCallsBefore + (reachesPlatform ? 1 : 0),
               reachesPlatform ? "a valid call did not reach the platform"
                               : "a refused call reached the platform");
    if (reachesPlatform) {
      FUZZ_CHECK(services.calls.back() == call.expected.call,
                 "the platform was asked something other than the page asked: " +
                     services.calls.back().service);
    }
    // The mark matters only if the platform is reached: a refused call with '~' has nothing to
    // hold and must have settled already.
    if (reachesPlatform && call.answer == Answer::Hold) {
      FUZZ_CHECK(call.settled == 0, "a held call settled early");
    } else {
      checkSettledAsExpected(call);
    }
  }

  // Held replies may outlive the bridge: the window can close first.
  bridge.reset();
  while (!services.held.empty()) {
    // Taken off the list before it runs, so the closure being run is no longer part of the vector.
    // Taking from the back answers the held calls in the reverse of the order they were made.
    auto answerHeld = std::move(services.held.back());
    services.held.pop_back();
    answerHeld();
  }
  // For held calls that reached the platform this is the first full check; for the others it
  // confirms that nothing changed since.
  for (const Call& call : calls) checkSettledAsExpected(call);
}

}  // namespace
}  // namespace qm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The whole input goes through once undivided, because a message spread over several lines would
  // be cut up by runCalls. The result is not needed, as the checks are made inside.
  qm::fuzz::decodeChecked(input);
  qm::fuzz::runCalls(input);
  return 0;
}
