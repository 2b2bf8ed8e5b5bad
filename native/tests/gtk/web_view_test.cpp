// The packaged page in the real WebKitGTK web view: the bridge, the link
// interception, the app's origin and scheme, and navigation.

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/page_names.h"
#include "gtk/view/app_scheme.h"
#include "gtk/view/navigation_policy.h"
#include "gtk/view/script_runner.h"
#include "harness.h"

namespace qm::test {
namespace {

using nlohmann::json;

// A name as a script's string literal.
std::string quoted(std::string_view name) { return json(std::string(name)).dump(); }

// Runs a call of the service object and returns {"value": ...} or
// {"error": <rejection>, "type": <its typeof>}.
json settle(TestPage& page, const std::string& call) {
  return page.run(
      "try { return {value: await " + call +
      "}; } catch (error) { return {error: error instanceof Error ? error.message : String(error), "
      "type: typeof error}; }");
}

// What a name is in the page, and so how the running page is asked for it.
enum class Kind { Function, Constant, Id, StyleProperty };

struct PageName {
  std::string_view name;
  Kind kind;
};

// Every name the host uses of the page.
const PageName kPageNames[] = {
    {page::kPrepareConversationFind, Kind::Function},
    {page::kFindInConversation, Kind::Function},
    {page::kStepConversationMatch, Kind::Function},
    {page::kEndConversationFind, Kind::Function},
    {page::kConversationFileName, Kind::Function},
    {page::kToggleReadingMode, Kind::Function},
    {page::kConversionCore, Kind::Id},
    {page::kConvertArchiveText, Kind::Function},
    {page::kExportSuffixes, Kind::Constant},
    {page::kArchiveMessages, Kind::Function},
    {page::kLibraryChanged, Kind::Function},
    {page::kDropZone, Kind::Id},
    {page::kAccentColor, Kind::StyleProperty},
    {page::kBackgroundColor, Kind::StyleProperty},
};

// A script answering whether the page has `name` as what the host takes it for.
std::string hasName(const PageName& name) {
  const std::string literal = quoted(name.name);
  switch (name.kind) {
    case Kind::Function:
      return "return typeof window[" + literal + "] === 'function'";
    // A top-level constant of the page's scripts is no property of the window.
    case Kind::Constant:
      return "return typeof " + std::string(name.name) + " !== 'undefined'";
    case Kind::Id:
      return "return document.getElementById(" + literal + ") !== null";
    case Kind::StyleProperty:
      return "return getComputedStyle(document.documentElement).getPropertyValue(" + literal +
             ").trim() !== ''";
  }
  throw std::logic_error("a kind of page name with no question");
}

// Every name the host uses of the page is in the running page, as what the
// host takes it for; a page that renames one fails here rather than quietly
// switching a host feature off.
TEST(PageNames, EveryNameTheHostUsesIsInThePage) {
  TestPage page;
  page.open("index.html");
  for (const PageName& name : kPageNames) {
    EXPECT_TRUE(page.run(hasName(name)).get<bool>()) << name.name << " is not in the page";
  }
  // The host paints the page's background before the page has drawn.
  EXPECT_EQ(page.run("return getComputedStyle(document.documentElement).getPropertyValue(" +
                     quoted(page::kBackgroundColor) + ").trim()"),
            std::string(page::kPageBackground));
}

TEST(PageBridge, CallsResolveWithTheResultOrRejectWithTheErrorText) {
  TestPage page;
  page.open("index.html");

  const json greeting = settle(page, "quillmark.invoke('greet', {name: 'Ada'})");
  ASSERT_TRUE(greeting.contains("value")) << greeting;
  EXPECT_TRUE(greeting["value"].get<std::string>().starts_with("Hello, Ada!")) << greeting;

  struct Case {
    const char* name;
    std::string call;
    std::string rejection;
  };
  const Case cases[] = {
      {"unknown command", "quillmark.invoke('foo', {})", "command foo not found"},
      {"a service name is not a command",
       "quillmark.invoke('openLink', {url: 'https://a.example'})", "command openLink not found"},
      {"missing argument", "quillmark.invoke('greet', {})",
       "invalid args `name` for command `greet`: command greet missing required key name"},
      {"argument of the wrong type", "quillmark.invoke('greet', {name: 5})",
       "invalid args `name` for command `greet`: invalid type: integer 5, expected a string"},
      {"malformed message posted directly",
       "window.webkit.messageHandlers.quillmark.postMessage('{not json')", ""},
      {"message that is not text",
       "window.webkit.messageHandlers.quillmark.postMessage({kind: 'command'})",
       "a call must be posted as a JSON text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const json outcome = settle(page, c.call);
    ASSERT_TRUE(outcome.contains("error")) << outcome;
    if (!c.rejection.empty()) {
      EXPECT_EQ(outcome["error"], c.rejection);
    }
    EXPECT_NE(outcome["error"], "");
  }
  // The service object hands the page a text, not an engine error object.
  EXPECT_EQ(settle(page, "quillmark.invoke('foo')")["type"], "string");
}

// A script's arguments reach it as values, whatever characters they hold;
// a value WebKit would refuse the whole call for is refused before the call.
TEST(ScriptRunner, BindsTextsAndNumbersAsValuesAndRefusesOtherValues) {
  TestPage page;
  page.open("index.html");
  std::optional<Result<json>> outcome;
  gtk::runScript(
      page.view(),
      {"return [text, negative, large, fraction];",
       {{"text", "'); \"<b>\n"}, {"negative", -3}, {"large", 4294967296u}, {"fraction", 0.5}}},
      nullptr, [&](Result<json> result) { outcome = std::move(result); });
  spinUntil([&] { return outcome.has_value(); }, "the script's answer");
  ASSERT_TRUE(std::holds_alternative<json>(*outcome)) << std::get<Error>(*outcome).message;
  EXPECT_EQ(std::get<json>(*outcome), json::parse(R"(["'); \"<b>\n", -3, 4294967296, 0.5])"));

  for (const json& refused : {json(true), json::array({1}), json::object(), json(nullptr)}) {
    SCOPED_TRACE(refused.dump());
    EXPECT_THROW(gtk::runScript(page.view(), {"return 1;", {{"value", refused}}}, nullptr),
                 std::invalid_argument);
  }
}

TEST(PageBridge, ServiceObjectIsFrozenAndComplete) {
  TestPage page;
  page.open("index.html");
  const json shape = page.run(R"(
    const q = window.quillmark;
    window.quillmark = null;
    try { q.invoke = null; } catch (e) {}
    return {
      same: window.quillmark === q,
      frozen: [q, q.dialog, q.fs, q.shell].every(Object.isFrozen),
      members: [typeof q.invoke, typeof q.dialog.save, typeof q.dialog.message,
                typeof q.fs.writeTextFile, typeof q.shell.open],
    };)");
  EXPECT_EQ(shape["same"], true);
  EXPECT_EQ(shape["frozen"], true);
  EXPECT_EQ(shape["members"],
            json::array({"function", "function", "function", "function", "function"}));
}

struct LinkCase {
  const char* name;
  const char* anchor;    // markup put into the page; clicks go to its inner <span>
  bool baseTargetBlank;  // whether the document has <base target="_blank">
  bool handedToSystem;   // reaches the link opener
  bool navigationCancelled;
  const char* refusal;  // the unhandled rejection, if any
};

const LinkCase kLinkCases[] = {
    {"https link opening a new window",
     R"(<a href="https://veskar.example/tools" target="_blank"><span>x</span></a>)", false, true,
     true, nullptr},
    {"http link", R"(<a href="http://veskar.example/" target="_blank"><span>x</span></a>)", false,
     true, true, nullptr},
    {"mail link", R"(<a href="mailto:someone@veskar.example" target="_blank"><span>x</span></a>)",
     false, true, true, nullptr},
    {"no target but a base target of _blank",
     R"(<a href="https://veskar.example/"><span>x</span></a>)", true, true, true, nullptr},
    {"link without a new-window target is left to the page",
     R"(<a href="https://veskar.example/"><span>x</span></a>)", false, false, false, nullptr},
    {"own target wins over the base target",
     R"(<a href="https://veskar.example/" target="_self"><span>x</span></a>)", true, false, false,
     nullptr},
    {"script link is left to the page",
     R"(<a href="javascript:void(0);" target="_blank"><span>x</span></a>)", false, false, false,
     nullptr},
    {"address failing the policy is not opened",
     R"(<a href="https://-veskar.example/" target="_blank"><span>x</span></a>)", false, false, true,
     "link refused by policy: https://-veskar.example/"},
    {"tel link without a word character",
     R"(<a href="tel:+123456" target="_blank"><span>x</span></a>)", false, false, true,
     "link refused by policy: tel:+123456"},
};

TEST(LinkInterception, NewWindowLinksGoToTheSystemOthersStayWithThePage) {
  TestPage page;
  page.open("index.html");
  const std::string pageUri = webkit_web_view_get_uri(page.view());

  for (const LinkCase& c : kLinkCases) {
    SCOPED_TRACE(c.name);
    page.services.openedLinks.clear();
    const std::string given = "const anchor = " + json(c.anchor).dump() +
                              "; const baseTargetBlank = " + json(c.baseTargetBlank).dump() +
                              "; const expectRefusal = " + json(c.refusal != nullptr).dump() + ";";
    const json outcome = page.run(given + R"(
      const seen = {cancelled: null, rejection: null};
      const onRejection = (event) => { seen.rejection = String(event.reason); event.preventDefault(); };
      addEventListener('unhandledrejection', onRejection);
      const base = document.createElement('base');
      if (baseTargetBlank) { base.target = '_blank'; document.head.prepend(base); }
      const box = document.createElement('div');
      box.innerHTML = anchor;
      // The page's own handler, after the host's capture listener: it sees
      // whether navigation was cancelled, then keeps the test page in place.
      box.addEventListener('click', (event) => { seen.cancelled = event.defaultPrevented; event.preventDefault(); });
      document.body.append(box);
      box.querySelector('span').click();
      // Calls are answered in order: once this one is back, the link's is too.
      await quillmark.invoke('greet', {name: 'after'});
      for (let i = 0; expectRefusal && seen.rejection === null && i < 500; i++) await new Promise((r) => setTimeout(r, 10));
      box.remove();
      base.remove();
      removeEventListener('unhandledrejection', onRejection);
      return seen;)");
    EXPECT_EQ(outcome["cancelled"], c.navigationCancelled) << outcome;
    EXPECT_EQ(page.services.openedLinks.size(), c.handedToSystem ? 1u : 0u);
    EXPECT_EQ(outcome["rejection"], c.refusal != nullptr ? json(c.refusal) : json(nullptr));
    EXPECT_EQ(webkit_web_view_get_uri(page.view()), pageUri);
  }
}

TEST(AppOrigin, APageOfAnotherOriginGetsNoServiceObjectAndItsCallsAreRefused) {
  TestPage page;
  // Stand in for a foreign page that got into the view anyway: the host's
  // navigation policy (connected without data) would otherwise keep it out.
  ASSERT_GT(
      g_signal_handlers_block_matched(
          page.view(), GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
          g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr, nullptr),
      0u);
  page.loadHtml("<!doctype html><title>other</title><p>other origin</p>", "https://other.example/");

  EXPECT_EQ(page.run("return typeof window.quillmark;"), "undefined");
  const json outcome = settle(
      page,
      R"(window.webkit.messageHandlers.quillmark.postMessage(JSON.stringify({kind: 'command', name: 'greet', args: {name: 'Eve'}})))");
  EXPECT_EQ(outcome["error"], "calls are accepted only from the application's own page") << outcome;
}

TEST(AppScheme, ServesThePackagedAssetsAndA404ForAnythingElse) {
  TestPage page;
  page.open("index.html");
  struct Case {
    const char* path;
    int status;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", 200, "text/html; charset=utf-8"},
      {"/", 200, "text/html; charset=utf-8"},
      {"/qrcode.jpg", 200, "image/jpeg"},
      {"/donate.png", 200, "image/png"},
      {"/missing.png", 404, nullptr},
      {"/src/index.html", 404, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const json response =
        page.run(std::string("const r = await fetch(") + json(c.path).dump() +
                 "); return {status: r.status, type: r.headers.get('content-type'), "
                 "size: (await r.arrayBuffer()).byteLength};");
    EXPECT_EQ(response["status"], c.status);
    if (c.type != nullptr) {
      EXPECT_EQ(response["type"], c.type);
      EXPECT_GT(response["size"].get<int>(), 0);
    }
  }
}

TEST(Navigation, TheViewNeverLeavesThePageForAFileOrAnotherOrigin) {
  TestPage page;
  page.open("index.html");
  const std::string pageUri = webkit_web_view_get_uri(page.view());
  page.run("window.stillHere = true;");

  // Every decision the view is asked for, as it is asked.
  std::vector<std::string> asked;
  const guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
  const gulong hook = g_signal_add_emission_hook(
      signal, 0,
      +[](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
        auto* decision = WEBKIT_POLICY_DECISION(g_value_get_object(&values[1]));
        if (WEBKIT_IS_NAVIGATION_POLICY_DECISION(decision)) {
          WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
              WEBKIT_NAVIGATION_POLICY_DECISION(decision));
          static_cast<std::vector<std::string>*>(data)->push_back(
              webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        }
        return TRUE;
      },
      &asked, nullptr);

  const char* targets[] = {"file:///etc/hostname", "https://other.example/"};
  for (const char* target : targets) {
    SCOPED_TRACE(target);
    asked.clear();
    // As a file dropped outside the page's drop zone would: the engine asks
    // to load it.
    webkit_web_view_load_uri(page.view(), target);
    spinUntil([&] { return !asked.empty(); }, "the navigation decision");
    EXPECT_EQ(page.run("return window.stillHere === true;"), true);
    EXPECT_EQ(webkit_web_view_get_uri(page.view()), pageUri);
  }
  // And when the page itself tries to go elsewhere.
  asked.clear();
  page.run("location.href = 'https://other.example/';");
  spinUntil([&] { return !asked.empty(); }, "the navigation decision");
  EXPECT_EQ(page.run("return window.stillHere === true;"), true);
  g_signal_remove_emission_hook(signal, hook);
}

TEST(WebProcess, ItsEndIsReportedWithTheCause) {
  TestPage page;
  page.open("index.html");
  std::optional<std::string> cause;
  page.host().onProcessGone([&](std::string why) { cause = std::move(why); });
  webkit_web_view_terminate_web_process(page.view());
  spinUntil([&] { return cause.has_value(); }, "the report of the web process's end");
  EXPECT_NE(cause->find("web view"), std::string::npos) << *cause;
}

}  // namespace
}  // namespace qm::test
