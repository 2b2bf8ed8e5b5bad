/*
 * Sends the bridge JSON messages and checks both the answer that comes back and what reached the
 * platform. RecordingServices takes the platform's place: it logs a call, then answers, holds,
 * drops or throws as its behaviour field says. Outcome receives the bridge's reply and counts how
 * often it came, and BridgeFixture joins a new bridge to new services, so that nothing granted in
 * one test carries over to another. Two tables cover routing and argument checks and a third
 * covers misbehaving services; the single tests cover write permission and late answers.
 */
#include "core/bridge.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qm {
namespace {

using nlohmann::json;

// Records what the bridge asks of the platform and answers as told: the
// dialogs and the system handler are what a test cannot drive for real.
class RecordingServices : public PlatformServices {
 public:
  // Hold keeps the reply so that a test can call it later, while Drop lets it be destroyed
  // unanswered. AnswerTwice and ThrowAfterAnswer do something more after a good answer, to show
  // that the first one stands.
  enum class Behaviour { Answer, Hold, Throw, AnswerTwice, Drop, ThrowAfterAnswer };

  Behaviour behaviour = Behaviour::Answer;
  // Three kinds of answer fit in here: a chosen path, an empty optional for a cancelled dialog,
  // and an Error for a dialog that failed. It must be set before the call.
  Result<std::optional<std::string>> dialogAnswer = std::optional<std::string>{"/home/u/a.md"};
  // Holds one entry for each call that got through, in order. A call the bridge refuses leaves no
  // entry, so an empty log proves that the platform was not asked.
  std::vector<std::string> log;
  // Filled only under Hold. Clearing it destroys the replies, which is how a test lets go of them.
  std::vector<Reply> heldReplies;
  // Kept apart from heldReplies because a dialog's reply takes an optional path and not JSON.
  std::vector<PathReply> heldDialogs;

  // The filters are flattened into the entry: one named Markdown with the extension md gives
  // "[Markdown:md,;]", and no filters give "[]". The entry is logged before the behaviour is
  // looked at, so the call shows up even when it then throws or is held.
  void saveDialog(const SaveDialogOptions& options, PathReply reply) override {
    std::string entry = "saveDialog " + options.defaultPath + " [";
    for (const FileFilter& filter : options.filters) {
      entry += filter.name + ":";
      for (const std::string& extension : filter.extensions) entry += extension + ",";
      entry += ";";
    }
    log.push_back(entry + "]");
    // Hold has to be dealt with before answer, which only borrows the reply: left to answer, the
    // reply would be destroyed when this method returns, just as under Drop.
    if (behaviour == Behaviour::Hold) return heldDialogs.push_back(std::move(reply));
    answer(reply, dialogAnswer);
  }

  // The title comes first in the entry, so a call without one reads "messageBox : hi".
  void messageBox(const std::string& text, const std::string& title, Reply reply) override {
    log.push_back("messageBox " + title + ": " + text);
    answerNull(std::move(reply));
  }

  // Nothing is written to disk; path and text go only into the log, so the tests can use paths
  // that do not exist.
  void writeTextFile(const std::string& path, std::string text, Reply reply) override {
    log.push_back("writeTextFile " + path + ": " + text);
    answerNull(std::move(reply));
  }

  void openLink(const std::string& address, Reply reply) override {
    log.push_back("openLink " + address);
    answerNull(std::move(reply));
  }

  void libraryState(Reply reply) override { logged("libraryState", std::move(reply)); }
  // There is no path parameter, so a path sent by the page has nowhere to go: the case that sends
  // "/etc" expects the bare entry "libraryAddFolder".
  void libraryAddFolder(Reply reply) override { logged("libraryAddFolder", std::move(reply)); }
  void libraryExcludeFolder(const std::string& folder, Reply reply) override {
    logged("libraryExcludeFolder " + folder, std::move(reply));
  }
  void libraryRemoveFolder(const std::string& path, Reply reply) override {
    logged("libraryRemoveFolder " + path, std::move(reply));
  }
  void libraryFiles(Reply reply) override { logged("libraryFiles", std::move(reply)); }
  // Logs thinking and limit as the bridge read them, which makes its defaults visible: a query "x"
  // with both set to null gives "librarySearch x thinking=no limit=20". A limit of 0 or 201 is
  // rejected earlier and leaves no entry.
  void librarySearch(const LibraryQuery& query, Reply reply) override {
    logged("librarySearch " + query.text + " thinking=" + (query.thinking ? "yes" : "no") +
               " limit=" + std::to_string(query.limit),
           std::move(reply));
  }
  void libraryOpen(const std::string& path, Reply reply) override {
    logged("libraryOpen " + path, std::move(reply));
  }

 private:
  // Serves both Reply and PathReply, hence the two type parameters. The reply is taken by
  // reference and stays with the caller, so under Drop it is destroyed, uncalled, once the caller
  // returns.
  template <typename R, typename V>
  void answer(R& reply, const V& value) {
    switch (behaviour) {
      case Behaviour::Answer:
        return reply(value);
      case Behaviour::Hold:
      // Callers store a held reply before they get here, so for Hold this case only completes the
      // switch.
      case Behaviour::Drop:
        return;
      case Behaviour::Throw:
        throw std::runtime_error("boom");
      case Behaviour::AnswerTwice:
        // The second call passes an Error on purpose: if it got through, Outcome would show two
        // settlements and a rejection in place of the null.
        reply(value);
        return reply(Error{"second answer"});
      case Behaviour::ThrowAfterAnswer:
        reply(value);
        throw std::runtime_error("late boom");
    }
  }

  // The entry is logged first, so a call is on record whatever the behaviour does next.
  void logged(std::string entry, Reply reply) {
    log.push_back(std::move(entry));
    answerNull(std::move(reply));
  }

  // Answers with JSON null, which is a success and not a missing answer. As in saveDialog, a held
  // reply is moved away before answer is reached.
  void answerNull(Reply reply) {
    if (behaviour == Behaviour::Hold) return heldReplies.push_back(std::move(reply));
    answer(reply, Result<json>{json(nullptr)});
  }
};

// What the page would see of one call.
struct Outcome {
  // Counts calls of the reply: 0 means still waiting, and 2 would mean that the bridge let a
  // second answer through.
  int settled = 0;
  // Empty until the first answer. A later answer overwrites it, so the tests look at settled as
  // well as at the value.
  std::optional<Result<json>> result;

  // The callback keeps a pointer to this object, so the Outcome must stay alive and in place for
  // as long as the reply may still be called.
  Reply reply() {
    return [this](Result<json> r) {
      ++settled;
      result = std::move(r);
    };
  }
  // The fixed text covers both a success and no answer at all, so a failed check prints something
  // readable instead of reading the wrong alternative.
  std::string rejection() const {
    return result && isError(*result) ? std::get<Error>(*result).message : "(not rejected)";
  }
  // Returns "(rejected)" and not null when there is no success, because null is the normal answer
  // of many services and a rejection must not pass for it.
  json value() const {
    return result && !isError(*result) ? std::get<json>(*result) : json("(rejected)");
  }
};

// The bridge is built from the other two members, so it has to be declared after them: members are
// constructed in this order and destroyed in reverse.
class BridgeFixture {
 public:
  CommandTable commands = builtinCommands();
  RecordingServices services;
  Bridge bridge{commands, services};

  // Meant for calls that settle before handle returns, because the reply points at the local
  // outcome. A test that holds replies makes its own Outcome and calls handle itself.
  Outcome call(const std::string& message) {
    Outcome outcome;
    bridge.handle(message, outcome.reply());
    return outcome;
  }
};

std::string service(const std::string& name, const json& args) {
  // A braced list of pairs that each begin with a string becomes a JSON object. Going through dump
  // means that the bridge parses real message text, with a NUL in a value sent as an escape.
  return json{{"kind", "service"}, {"name", name}, {"args", args}}.dump();
}

// A case expects either a result or a rejection. A null answer is written json(nullptr), since
// std::nullopt in result means that the call must be rejected.
struct RouteCase {
  const char* name;
  std::string message;
  std::optional<json> result;  // expected result, or else...
  std::string rejection;       // ...the beginning of the rejection text
  // The complete list of platform calls expected, empty where the bridge must refuse or answer by
  // itself.
  std::vector<std::string> log;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// Two tables run through this one test: Bridge for commands, links, dialogs and writing, and
// Library for the library's services.
class BridgeRouteTest : public testing::TestWithParam<RouteCase> {};

TEST_P(BridgeRouteTest, SettlesOnceAsTheTableSays) {
  const RouteCase& c = GetParam();
  BridgeFixture fixture;
  const Outcome outcome = fixture.call(c.message);
  EXPECT_EQ(outcome.settled, 1);
  if (c.result) {
    EXPECT_EQ(outcome.value(), *c.result) << outcome.rejection();
  } else {
    // Only the beginning is compared, so a case can leave out wording such as the JSON parser's
    // own message after "malformed message: ". A case without a result needs some rejection text,
    // because every string starts with the empty one.
    EXPECT_TRUE(outcome.rejection().starts_with(c.rejection)) << outcome.rejection();
  }
  // Compared in full, so a refused call that still reached the platform fails here even if its
  // rejection text is right.
  EXPECT_EQ(fixture.services.log, c.log);
}

// json::array fixes the outer level as an array; the pairs inside become one object with a name
// and a list of extensions. In the log it reads "[Markdown 文档:md,;]".
const json kMarkdownFilters = json::array({{{"name", "Markdown 文档"}, {"extensions", {"md"}}}});

INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeRouteTest,
    testing::Values(
        RouteCase{"GreetCommand",
                  R"({"kind":"command","name":"greet","args":{"name":"Ada"}})",
                  json(greet("Ada")),
                  "",
                  {}},
        RouteCase{"UnknownCommand",
                  R"({"kind":"command","name":"foo"})",
                  std::nullopt,
                  "command foo not found",
                  {}},
        RouteCase{"ServiceIsNoCommand",
                  R"({"kind":"command","name":"openLink","args":{"url":"https://a.b"}})",
                  std::nullopt,
                  "command openLink not found",
                  {}},
        RouteCase{"CommandIsNoService",
                  service("greet", {{"name", "Ada"}}),
                  std::nullopt,
                  "service greet not found",
                  {}},
        RouteCase{"UnknownService",
                  service("deleteFile", {{"path", "/"}}),
                  std::nullopt,
                  "service deleteFile not found",
                  {}},
        RouteCase{"MalformedMessage", "{", std::nullopt, "malformed message: ", {}},
        RouteCase{"OpenLinkAllowed",
                  service("openLink", {{"url", "https://veskar.example/"}}),
                  json(nullptr),
                  "",
                  {"openLink https://veskar.example/"}},
        RouteCase{"OpenLinkRefusedByPolicy",
                  service("openLink", {{"url", "javascript:alert(1)"}}),
                  std::nullopt,
                  "link refused by policy: javascript:alert(1)",
                  {}},
        RouteCase{"OpenLinkFileRefused",
                  service("openLink", {{"url", "file:///etc/passwd"}}),
                  std::nullopt,
                  "link refused by policy: file:///etc/passwd",
                  {}},
        RouteCase{"OpenLinkWithNulRefused",
                  service("openLink", {{"url", std::string("https://ab\0c", 12)}}),
                  std::nullopt,
                  "link refused by policy: ",
                  {}},
        RouteCase{"OpenLinkWithoutUrl",
                  service("openLink", json::object()),
                  std::nullopt,
                  "invalid args `url` for service `openLink`: service openLink missing required "
                  "key url",
                  {}},
        RouteCase{"OpenLinkUrlNotText",
                  service("openLink", {{"url", 1}}),
                  std::nullopt,
                  "invalid args `url` for service `openLink`: invalid type: integer 1, expected "
                  "a string",
                  {}},
        RouteCase{"WriteNotGranted",
                  service("writeTextFile", {{"path", "/tmp/x.md"}, {"text", "t"}}),
                  std::nullopt,
                  "refused to write /tmp/x.md: not chosen in the save dialog",
                  {}},
        RouteCase{"WriteWithoutText",
                  service("writeTextFile", {{"path", "/tmp/x.md"}}),
                  std::nullopt,
                  "invalid args `text` for service `writeTextFile`: ",
                  {}},
        RouteCase{"WriteWithoutPath",
                  service("writeTextFile", {{"text", "t"}}),
                  std::nullopt,
                  "invalid args `path` for service `writeTextFile`: ",
                  {}},
        RouteCase{"MessageBox",
                  service("messageBox", {{"text", "已保存"}, {"title", "保存成功"}}),
                  json(nullptr),
                  "",
                  {"messageBox 保存成功: 已保存"}},
        RouteCase{"MessageBoxWithoutTitle",
                  service("messageBox", {{"text", "hi"}}),
                  json(nullptr),
                  "",
                  {"messageBox : hi"}},
        RouteCase{"MessageBoxTitleNotText",
                  service("messageBox", {{"text", "hi"}, {"title", 2}}),
                  std::nullopt,
                  "invalid args `title` for service `messageBox`: invalid type",
                  {}},
        RouteCase{"MessageBoxWithoutText",
                  service("messageBox", {{"title", "x"}}),
                  std::nullopt,
                  "invalid args `text` for service `messageBox`: ",
                  {}},
        RouteCase{"SaveDialog",
                  service("saveDialog", {{"defaultPath", "a.md"}, {"filters", kMarkdownFilters}}),
                  json("/home/u/a.md"),
                  "",
                  {"saveDialog a.md [Markdown 文档:md,;]"}},
        RouteCase{"SaveDialogWithoutFilters",
                  service("saveDialog", {{"defaultPath", "a.md"}}),
                  json("/home/u/a.md"),
                  "",
                  {"saveDialog a.md []"}},
        RouteCase{"SaveDialogWithoutDefaultPath",
                  service("saveDialog", json::object()),
                  std::nullopt,
                  "invalid args `defaultPath` for service `saveDialog`: ",
                  {}},
        RouteCase{"SaveDialogFiltersNotArray",
                  service("saveDialog", {{"defaultPath", "a.md"}, {"filters", "md"}}),
                  std::nullopt,
                  "invalid args `filters` for service `saveDialog`: invalid type: string",
                  {}},
        RouteCase{
            "SaveDialogFilterWithoutExtensions",
            service("saveDialog", {{"defaultPath", "a.md"}, {"filters", {{{"name", "Markdown"}}}}}),
            std::nullopt,
            "invalid args `filters` for service `saveDialog`: filter 0 needs",
            {}},
        RouteCase{
            "SaveDialogExtensionNotText",
            service("saveDialog", {{"defaultPath", "a.md"},
                                   {"filters", {{{"name", "Markdown"}, {"extensions", {1}}}}}}),
            std::nullopt,
            "invalid args `filters` for service `saveDialog`: filter 0 has",
            {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The library's calls reach the platform with their arguments checked; what
// the folders and the index allow is the library's own check (its tests).
INSTANTIATE_TEST_SUITE_P(
    Library, BridgeRouteTest,
    testing::Values(
        RouteCase{
            "State", service("libraryState", json::object()), json(nullptr), "", {"libraryState"}},
        RouteCase{"AddFolderTakesNoPath",
                  service("libraryAddFolder", {{"path", "/etc"}}),
                  json(nullptr),
                  "",
                  {"libraryAddFolder"}},
        RouteCase{
            "Files", service("libraryFiles", json::object()), json(nullptr), "", {"libraryFiles"}},
        RouteCase{"Search",
                  service("librarySearch", {{"query", "模型 \"cut angle\""}}),
                  json(nullptr),
                  "",
                  {"librarySearch 模型 \"cut angle\" thinking=no limit=20"}},
        RouteCase{
            "SearchWithThinkingAndLimit",
            service("librarySearch", {{"query", "NEAR(a b)"}, {"thinking", true}, {"limit", 200}}),
            json(nullptr),
            "",
            {"librarySearch NEAR(a b) thinking=yes limit=200"}},
        RouteCase{
            "SearchNullsAreDefaults",
            service("librarySearch", {{"query", "x"}, {"thinking", nullptr}, {"limit", nullptr}}),
            json(nullptr),
            "",
            {"librarySearch x thinking=no limit=20"}},
        RouteCase{"SearchWithoutQuery",
                  service("librarySearch", {{"limit", 5}}),
                  std::nullopt,
                  "invalid args `query` for service `librarySearch`: service librarySearch "
                  "missing required key query",
                  {}},
        RouteCase{"SearchQueryNotText",
                  service("librarySearch", {{"query", {"a"}}}),
                  std::nullopt,
                  "invalid args `query` for service `librarySearch`: invalid type: array",
                  {}},
        RouteCase{"SearchThinkingNotBoolean",
                  service("librarySearch", {{"query", "x"}, {"thinking", "yes"}}),
                  std::nullopt,
                  "invalid args `thinking` for service `librarySearch`: invalid type: string, "
                  "expected a boolean",
                  {}},
        RouteCase{"SearchLimitZero",
                  service("librarySearch", {{"query", "x"}, {"limit", 0}}),
                  std::nullopt,
                  "invalid args `limit` for service `librarySearch`: 0 is out of range 1..200",
                  {}},
        RouteCase{"SearchLimitTooLarge",
                  service("librarySearch", {{"query", "x"}, {"limit", 201}}),
                  std::nullopt,
                  "invalid args `limit` for service `librarySearch`: 201 is out of range 1..200",
                  {}},
        RouteCase{"SearchLimitNegative",
                  service("librarySearch", {{"query", "x"}, {"limit", -1}}),
                  std::nullopt,
                  "invalid args `limit` for service `librarySearch`: -1 is out of range",
                  {}},
        RouteCase{
            "SearchLimitBeyondInt64",
            R"({"kind":"service","name":"librarySearch","args":{"query":"x","limit":18446744073709551615}})",
            std::nullopt,
            "invalid args `limit` for service `librarySearch`: 18446744073709551615 is out "
            "of range",
            {}},
        RouteCase{"SearchLimitFraction",
                  service("librarySearch", {{"query", "x"}, {"limit", 2.5}}),
                  std::nullopt,
                  "invalid args `limit` for service `librarySearch`: invalid type: number 2.5, "
                  "expected an integer 1..200",
                  {}},
        RouteCase{"ExcludeFolder",
                  service("libraryExcludeFolder", {{"folder", "/home/u/chats"}}),
                  json(nullptr),
                  "",
                  {"libraryExcludeFolder /home/u/chats"}},
        RouteCase{"ExcludeFolderWithoutFolder",
                  service("libraryExcludeFolder", {{"path", "/home/u/chats"}}),
                  std::nullopt,
                  "invalid args `folder` for service `libraryExcludeFolder`: service "
                  "libraryExcludeFolder missing required key folder",
                  {}},
        RouteCase{"RemoveFolder",
                  service("libraryRemoveFolder", {{"path", "/home/u/chats"}}),
                  json(nullptr),
                  "",
                  {"libraryRemoveFolder /home/u/chats"}},
        RouteCase{"RemoveFolderPathNotText",
                  service("libraryRemoveFolder", {{"path", nullptr}}),
                  std::nullopt,
                  "invalid args `path` for service `libraryRemoveFolder`: invalid type: null",
                  {}},
        RouteCase{"Open",
                  service("libraryOpen", {{"path", "/home/u/chats/a"}}),
                  json(nullptr),
                  "",
                  {"libraryOpen /home/u/chats/a"}},
        RouteCase{"OpenWithoutPath",
                  service("libraryOpen", json::object()),
                  std::nullopt,
                  "invalid args `path` for service `libraryOpen`: ",
                  {}},
        RouteCase{"OpenPathNotText",
                  service("libraryOpen", {{"path", 3}}),
                  std::nullopt,
                  "invalid args `path` for service `libraryOpen`: invalid type: integer 3",
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Follows one path through its life: refused at first, granted by the dialog, written twice, while
// a neighbour in the same folder and a new bridge are still refused.
TEST(BridgeWriting, OnlyPathsTheSaveDialogReturnedMayBeWritten) {
  BridgeFixture fixture;
  // The same message is sent each time, so only the dialog in between can explain the different
  // answers.
  const std::string write =
      service("writeTextFile", {{"path", "/home/u/a.md"}, {"text", "# 标题\n"}});
  EXPECT_EQ(fixture.call(write).rejection(),
            "refused to write /home/u/a.md: not chosen in the save dialog");

  // The page proposed "a.md" but the dialog answers "/home/u/a.md". The grant goes by the answer,
  // which is why the write below names the full path.
  EXPECT_EQ(fixture.call(service("saveDialog", {{"defaultPath", "a.md"}})).value(), "/home/u/a.md");
  const Outcome first = fixture.call(write);
  EXPECT_EQ(first.settled, 1);
  EXPECT_EQ(first.value(), nullptr) << first.rejection();
  // Using the grant does not use it up.
  EXPECT_EQ(fixture.call(write).value(), nullptr) << "the grant lasts for the run";
  // The grant covers one exact path and not its folder, so b.md beside a.md is still refused.
  EXPECT_EQ(
      fixture.call(service("writeTextFile", {{"path", "/home/u/b.md"}, {"text", "x"}})).rejection(),
      "refused to write /home/u/b.md: not chosen in the save dialog");
  // Five calls were made but three are logged: the refused writes, before the dialog and to b.md,
  // never got to the platform.
  EXPECT_EQ(fixture.services.log,
            (std::vector<std::string>{"saveDialog a.md []", "writeTextFile /home/u/a.md: # 标题\n",
                                      "writeTextFile /home/u/a.md: # 标题\n"}));

  // A second fixture acts as another run of the program. The refusal shows that grants belong to
  // one bridge and are not shared between bridges.
  BridgeFixture otherRun;
  EXPECT_TRUE(otherRun.call(write).rejection().starts_with("refused to write"));
}

// The proposed name is the very path written afterwards, so a grant taken from the request instead
// of the dialog's answer would be caught here.
TEST(BridgeWriting, ACancelledDialogGrantsNothing) {
  BridgeFixture fixture;
  // The empty optional inside a successful result means cancelled; the page sees null and no
  // rejection.
  fixture.services.dialogAnswer = std::optional<std::string>{};
  EXPECT_EQ(fixture.call(service("saveDialog", {{"defaultPath", "/home/u/a.md"}})).value(),
            nullptr);
  EXPECT_TRUE(fixture.call(service("writeTextFile", {{"path", "/home/u/a.md"}, {"text", "x"}}))
                  .rejection()
                  .starts_with("refused to write"));
}

// Unlike a cancelled dialog, a failed one rejects the call. Its message arrives as it is, "no
// portal", without the "service ... failed" wording that a thrown exception gets.
TEST(BridgeWriting, AFailedDialogIsRejectedAndGrantsNothing) {
  BridgeFixture fixture;
  fixture.services.dialogAnswer = Error{"no portal"};
  EXPECT_EQ(fixture.call(service("saveDialog", {{"defaultPath", "a.md"}})).rejection(),
            "no portal");
  EXPECT_TRUE(fixture.call(service("writeTextFile", {{"path", "/home/u/a.md"}, {"text", "x"}}))
                  .rejection()
                  .starts_with("refused to write"));
}

// Set out like RouteCase, but with a behaviour in place of a message, since the call is the same
// in each case.
struct SettleCase {
  const char* name;
  RecordingServices::Behaviour behaviour;
  std::optional<json> result;
  std::string rejection;
};

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class BridgeSettleTest : public testing::TestWithParam<SettleCase> {};

// However a service misbehaves, the page's promise settles exactly once.
TEST_P(BridgeSettleTest, EveryCallSettlesExactlyOnce) {
  const SettleCase& c = GetParam();
  BridgeFixture fixture;
  // Has to be set before the call, because the service acts on it while handle is running.
  // messageBox suits this test: it needs neither an earlier dialog nor an allowed link.
  fixture.services.behaviour = c.behaviour;
  const Outcome outcome = fixture.call(service("messageBox", {{"text", "hi"}}));
  // Fails with 0 if a dropped reply leaves the page waiting, and with 2 if a second answer is
  // passed on.
  EXPECT_EQ(outcome.settled, 1);
  if (c.result) {
    EXPECT_EQ(outcome.value(), *c.result) << outcome.rejection();
  } else {
    // The whole text is compared here, not only its beginning, as these messages are fully known.
    EXPECT_EQ(outcome.rejection(), c.rejection);
  }
}

using Behaviour = RecordingServices::Behaviour;

// Where an answer came first, null is expected whatever follows, be it an Error or an exception. A
// throw without an answer gives the exception's text, although the reply is destroyed uncalled
// there too; only a quiet return without an answer gives "ended without an answer".
INSTANTIATE_TEST_SUITE_P(
    Bridge, BridgeSettleTest,
    testing::Values(
        SettleCase{"Answers", Behaviour::Answer, json(nullptr), ""},
        SettleCase{"Throws", Behaviour::Throw, std::nullopt, "service messageBox failed: boom"},
        SettleCase{"AnswersTwice", Behaviour::AnswerTwice, json(nullptr), ""},
        SettleCase{"ThrowsAfterAnswering", Behaviour::ThrowAfterAnswer, json(nullptr), ""},
        SettleCase{"DropsTheReply", Behaviour::Drop, std::nullopt,
                   "the service messageBox ended without an answer"}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers a service that answers after handle has returned, as one that waits for the user would.
TEST(BridgeSettling, ALaterAnswerSettlesTheCallThen) {
  BridgeFixture fixture;
  fixture.services.behaviour = Behaviour::Hold;
  // Lives in the test and not in the fixture's call, because the held reply still points at it
  // after handle has returned.
  Outcome outcome;
  fixture.bridge.handle(service("openLink", {{"url", "https://a.b"}}), outcome.reply());
  // While the service still holds the reply, the call must stay open and not be rejected as
  // unanswered.
  EXPECT_EQ(outcome.settled, 0);
  // Ends the test if nothing was held, since the next line indexes the vector.
  ASSERT_EQ(fixture.services.heldReplies.size(), 1u);
  fixture.services.heldReplies[0](json(nullptr));
  EXPECT_EQ(outcome.settled, 1);
  EXPECT_EQ(outcome.value(), nullptr);
  fixture.services.heldReplies.clear();  // letting go after answering settles nothing more
  EXPECT_EQ(outcome.settled, 1);
}

// Commands, services and outcome are declared outside the inner block, so they outlive the bridge
// and only the bridge is gone when the dialog answers.
TEST(BridgeSettling, ADialogAnsweringAfterTheBridgeIsGoneStillSettles) {
  CommandTable commands = builtinCommands();
  RecordingServices services;
  services.behaviour = Behaviour::Hold;
  Outcome outcome;
  {
    Bridge bridge(commands, services);
    // The reply is now in heldDialogs, and the bridge is destroyed at the end of this block with
    // the dialog still open.
    bridge.handle(service("saveDialog", {{"defaultPath", "a.md"}}), outcome.reply());
  }
  ASSERT_EQ(services.heldDialogs.size(), 1u);
  // A path normally also grants writing, but the bridge that would keep the grant no longer
  // exists. The reply must therefore work without touching it and still pass the path on to the
  // page.
  services.heldDialogs[0](std::optional<std::string>{"/home/u/a.md"});
  EXPECT_EQ(outcome.settled, 1);
  EXPECT_EQ(outcome.value(), "/home/u/a.md");
}

// The unknown command is rejected through the reply, and that very reply throws. handle has to
// contain the exception, because its caller is not expected to catch one.
TEST(BridgeSettling, AReplyThatThrowsDoesNotEscapeHandle) {
  BridgeFixture fixture;
  EXPECT_NO_THROW(
      fixture.bridge.handle(R"({"kind":"command","name":"foo"})",
                            [](const Result<json>&) { throw std::runtime_error("x"); }));
}

}  // namespace
}  // namespace qm
