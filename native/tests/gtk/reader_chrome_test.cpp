// What the host adds around the page, driven with real key and button events
// through the X server (xdotool), on the real page in the real web view.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/page_names.h"
#include "gtk/services/save_dialog.h"
#include "gtk/window/dark_widgets.h"
#include "harness.h"
#include "temp_folder.h"

namespace qm::test {
namespace {

using gtk::GObjectPtr;

// The middle of the first element matching `selector`, in window coordinates
// (the view fills the window while the find bar is hidden).
std::pair<int, int> middleOf(TestPage& page, const std::string& selector) {
  const nlohmann::json box =
      page.run("const r = document.querySelector(" + nlohmann::json(selector).dump() +
               ").getBoundingClientRect();"
               "return [Math.round(r.x + r.width / 2), "
               "Math.round(r.y + r.height / 2)];");
  return {box[0].get<int>(), box[1].get<int>()};
}

// How much of the current selection's box the view draws in a selection's
// blue, from a snapshot of what it shows (0 to 1).
double selectionBlueShare(TestPage& page) {
  const nlohmann::json box = page.run(
      "const r = getSelection().getRangeAt(0).getBoundingClientRect();"
      "return [Math.floor(r.x), Math.floor(r.y), Math.ceil(r.width), Math.ceil(r.height)];");
  struct Snapshot {
    GObjectPtr<GdkTexture> texture;
    bool done = false;
  } snapshot;
  webkit_web_view_get_snapshot(
      page.view(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
      WEBKIT_SNAPSHOT_OPTIONS_INCLUDE_SELECTION_HIGHLIGHTING, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer out) {
        auto* snapshot = static_cast<Snapshot*>(out);
        snapshot->texture = GObjectPtr<GdkTexture>::adopt(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr));
        snapshot->done = true;
      },
      &snapshot);
  spinUntil([&] { return snapshot.done; }, "a snapshot of the view");
  GdkTexture* texture = snapshot.texture.get();
  if (texture == nullptr) throw std::runtime_error("the view gave no snapshot");
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  std::vector<guchar> pixels(static_cast<size_t>(width) * height * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<size_t>(width) * 4);
  // The part of the box the view shows.
  const int left = std::max(0, box[0].get<int>());
  const int top = std::max(0, box[1].get<int>());
  const int right = std::min(width, box[0].get<int>() + box[2].get<int>());
  const int bottom = std::min(height, box[1].get<int>() + box[3].get<int>());
  if (left >= right || top >= bottom) return 0;
  int blue = 0;
  for (int y = top; y < bottom; y++) {
    for (int x = left; x < right; x++) {
      const guchar* pixel = &pixels[(static_cast<size_t>(y) * width + x) * 4];  // B, G, R, A
      if (pixel[0] > 150 && pixel[0] > pixel[2] + 80) blue++;
    }
  }
  return static_cast<double>(blue) / ((right - left) * (bottom - top));
}

// Whether `filter` lets the chooser list a file of this name and type.
bool filterShows(GtkFileFilter* filter, const char* name, const char* type) {
  auto info = GObjectPtr<GFileInfo>::adopt(g_file_info_new());
  g_file_info_set_display_name(info.get(), name);
  g_file_info_set_content_type(info.get(), type);
  return gtk_filter_match(GTK_FILTER(filter), info.get()) != FALSE;
}

void openPage(TestPage& page) {
  page.open("index.html");
  spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(page.window())); }, "the window");
}

// An archive of `rows` turns, imported as a chosen file would be. Row i
// says "row i"; "appleword" is in rows 10, 20, ... 70 (seven times), the last
// row alone holds "zebraword", row 5's folded thinking box alone holds
// "thoughtword", and row 6's text runs straight into a code block.
void importGeneratedArchive(TestPage& page, int rows) {
  importTurns(page, "big.json",
              "Array.from({length: " + std::to_string(rows) +
                  "}, (_, i) => {"
                  "  let text = `row ${i}`;"
                  "  if (i > 0 && i <= 70 && i % 10 === 0) text += ' AppleWord';"
                  "  if (i === 6) text += ' besideword```codeword```';"
                  "  if (i === 7) text += ' **bold** word\\nnext line **b** `c`';"
                  "  if (i === 8) text += ' pearword pearword pearword';"
                  "  if (i === 9) text += ' filler'.repeat(5000) + ' farword';"
                  "  if (i === " +
                  std::to_string(rows - 1) +
                  ") text += ' zebraword';"
                  "  const parts = [{ text }];"
                  "  if (i === 5) parts.unshift({ text: 'deep thoughtword here', thought: true });"
                  "  return { role: i % 2 ? 'model' : 'user', parts };"
                  "})");
}

// The menus the engine is left to show after the host's handler, as their
// items' stock actions (WebKit gives no item's label back); read, then kept
// from popping up.
struct MenuRecorder {
  std::vector<std::vector<WebKitContextMenuAction>> menus;
  GObjectPtr<GAction> openLink;           // the last menu's "打开链接"
  GObjectPtr<GAction> toggleReadingMode;  // the last menu's "切换排版阅读 / 原文"

  explicit MenuRecorder(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(onMenu), this);
  }

  static gboolean onMenu(WebKitWebView* /*view*/, WebKitContextMenu* menu,
                         WebKitHitTestResult* /*hit*/, gpointer self) {
    auto* recorder = static_cast<MenuRecorder*>(self);
    std::vector<WebKitContextMenuAction> actions;
    for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(it->data);
      actions.push_back(webkit_context_menu_item_get_stock_action(item));
      GAction* action = webkit_context_menu_item_get_gaction(item);
      if (action != nullptr && g_strcmp0(g_action_get_name(action), "open-link") == 0)
        recorder->openLink = GObjectPtr<GAction>::ref(action);
      if (action != nullptr && g_strcmp0(g_action_get_name(action), "toggle-reading-mode") == 0)
        recorder->toggleReadingMode = GObjectPtr<GAction>::ref(action);
    }
    recorder->menus.push_back(std::move(actions));
    return TRUE;
  }
};

TEST(ReaderContextMenu, OffersTheReadersEntriesOnTextSelectionLinkAndImage) {
  TestPage page(true);
  openPage(page);
  MenuRecorder recorder(page.view());
  struct Case {
    const char* name;
    const char* selector;
    bool select;
    std::vector<WebKitContextMenuAction> actions;
  };
  // Every menu ends with the reading mode's item after a separator.
  constexpr auto kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  constexpr auto kCustom = WEBKIT_CONTEXT_MENU_ACTION_CUSTOM;
  const Case cases[] = {
      {"text", ".app-header h1", false, {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, kCustom}},
      {"a selection",
       ".app-header h1",
       true,
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator,
        kCustom}},
      {"a link",
       "#home-link",
       false,
       {kCustom, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, kCustom}},
      {"an image",
       "img.qr-code",
       false,
       {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSeparator, kCustom}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    page.run(c.select
                 ? "getSelection().selectAllChildren(document.querySelector('.app-header h1'));"
                 : "getSelection().removeAllRanges();");
    const auto [x, y] = middleOf(page, c.selector);
    const size_t before = recorder.menus.size();
    runTool("xdotool mousemove --window " + xid(page.window()) + " " + std::to_string(x) + " " +
            std::to_string(y) + " click 3");
    spinUntil([&] { return recorder.menus.size() > before; }, "the context menu");
    EXPECT_EQ(recorder.menus.back(), c.actions);
  }

  // "打开链接" goes where a click on the link goes: through the link policy
  // to the system's default handler.
  ASSERT_TRUE(recorder.openLink);
  g_action_activate(recorder.openLink.get(), nullptr);
  ASSERT_EQ(page.services.openedLinks, std::vector<std::string>{"https://veskar.example/"});
  EXPECT_STREQ(webkit_web_view_get_uri(page.view()), "quillmark://app/index.html")
      << "the view stays on the page";

  // The reading mode's item and Ctrl+Shift+M each switch the page's mode:
  // the page's own switch, called after each, switches it back.
  ASSERT_TRUE(recorder.toggleReadingMode);
  const auto switchedBack = [&] { return page.run("return toggleReadingMode()"); };
  g_action_activate(recorder.toggleReadingMode.get(), nullptr);
  EXPECT_EQ(switchedBack(), "raw") << "the menu switched to typeset reading";
  // The x typed after the key comes to the view once the key has been handled.
  typeKeysThenX(page.window(), "ctrl+shift+m", GTK_WIDGET(page.view()));
  EXPECT_EQ(switchedBack(), "raw") << "the key switched to typeset reading";
}

TEST(ReaderKeys, ZoomStepsByKeysAndWheelAndStopsAtTheLimits) {
  TestPage page(true);
  openPage(page);
  const auto zoomReaches = [&](double level) {
    spinUntil([&] { return std::abs(webkit_web_view_get_zoom_level(page.view()) - level) < 1e-9; },
              "zoom " + std::to_string(level), 10s);
  };
  const struct {
    const char* keys;
    double level;
  } steps[] = {
      {"ctrl+equal", 1.1},
      {"ctrl+plus ctrl+KP_Add", 1.5},
      {"ctrl+plus ctrl+plus ctrl+plus ctrl+plus ctrl+plus ctrl+plus", 3.0},  // one past the top
      {"ctrl+0", 1.0},
      {"ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus ctrl+minus",
       0.5},  // past the bottom
      {"ctrl+0", 1.0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.keys);
    typeKeys(page.window(), step.keys);
    zoomReaches(step.level);
  }
  // The wheel: button 4 turns it up, away from the user.
  const std::string window = xid(page.window());
  runTool("xdotool mousemove --window " + window + " 600 300 keydown ctrl click 4 keyup ctrl");
  zoomReaches(1.1);
  runTool("xdotool keydown ctrl click 5 click 5 keyup ctrl");
  zoomReaches(0.9);
  // The wheel without Ctrl scrolls: the next Ctrl+wheel step up is back at 1.0,
  // not at 0.9 from a step down the plain turn would have made.
  runTool("xdotool click 5 keydown ctrl click 4 keyup ctrl");
  zoomReaches(1.0);
}

TEST(ReaderKeys, CtrlOOpensTheArchiveChooserInTheAppsLanguage) {
  TestPage page(true);
  openPage(page);
  const TempFolder temp("quillmark-chooser");
  const std::filesystem::path& folder = temp.path();
  writeFile(folder / "chat.json",
            R"({"contents":[{"role":"user","parts":[{"text":"hello from the chooser"}]}]})");

  const std::string home = g_get_home_dir();
  for (const std::string& start : {home, folder.string()}) {
    SCOPED_TRACE("starting in " + start);
    typeKeys(page.window(), "ctrl+o");
    GtkWindow* dialog = waitForToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_STREQ(gtk_window_get_title(dialog), "选择对话存档");
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    GObjectPtr<GFile> current;
    spinUntil(
        [&] {
          current = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_current_folder(chooser));
          return static_cast<bool>(current);
        },
        "the chooser's folder", 10s);
    ASSERT_TRUE(current);
    gtk::CharPtr currentPath(g_file_get_path(current.get()));
    EXPECT_EQ(std::string(currentPath.get()), start);
    auto filters = GObjectPtr<GListModel>::adopt(gtk_file_chooser_get_filters(chooser));
    ASSERT_EQ(g_list_model_get_n_items(filters.get()), 2U);
    auto first = GObjectPtr<GtkFileFilter>::adopt(
        static_cast<GtkFileFilter*>(g_list_model_get_item(filters.get(), 0)));
    auto second = GObjectPtr<GtkFileFilter>::adopt(
        static_cast<GtkFileFilter*>(g_list_model_get_item(filters.get(), 1)));
    EXPECT_STREQ(gtk_file_filter_get_name(first.get()), "JSON 存档");
    EXPECT_STREQ(gtk_file_filter_get_name(second.get()), "所有文件");
    // The workspace's own files have no extension, and GIO calls them
    // text/plain: the chooser shows them, and .json files, from the start.
    GtkFileFilter* shown = gtk_file_chooser_get_filter(chooser);
    EXPECT_TRUE(filterShows(shown, "chat.json", "application/json"));
    EXPECT_TRUE(filterShows(shown, "Untitled prompt", "text/plain"));
    EXPECT_TRUE(filterShows(first.get(), "chat.json", "application/json"));
    EXPECT_FALSE(filterShows(first.get(), "Untitled prompt", "text/plain"));

    // On a loaded machine GTK can drop a file chosen while the chooser still
    // reads the folder it opened in (seen once under AddressSanitizer), so
    // the file is chosen again while it is not selected.
    auto file = GObjectPtr<GFile>::adopt(g_file_new_for_path((folder / "chat.json").c_str()));
    auto chosenAt = std::chrono::steady_clock::time_point();
    spinUntil(
        [&] {
          auto selected = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(chooser));
          if (selected && g_file_equal(selected.get(), file.get())) return true;
          if (std::chrono::steady_clock::now() - chosenAt > 3s) {
            gtk_file_chooser_set_file(chooser, file.get(), nullptr);
            chosenAt = std::chrono::steady_clock::now();
          }
          return false;
        },
        "the archive selected in the chooser");
    gtk_widget_activate(
        gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT));
    spinUntil(
        [&] {
          return page.run("return previewContainer.textContent.includes('hello from the chooser')")
              .get<bool>();
        },
        "the chosen archive in the preview");
    EXPECT_EQ(page.run("return previewHeader.textContent").get<std::string>(),
              "👁️ 预览: chat.json");
    page.run("previewContainer.textContent = '';");
  }

  // F5, Ctrl+R and Alt+Left do nothing, not even reach the page: the
  // conversation stays.
  page.run("renderPreview(parsedData);");
  gtk_widget_grab_focus(GTK_WIDGET(page.view()));
  EXPECT_EQ(typeKeysThenX(page.window(), "F5 ctrl+r alt+Left alt+Right", GTK_WIDGET(page.view())),
            std::vector<std::string>{"x"});
  EXPECT_TRUE(page.run("return previewContainer.textContent.includes('hello from the chooser')")
                  .get<bool>());
}

// The find bar on one page shared by its tests, each starting with the bar
// closed and opening it with Ctrl+F as a user does.
class FindBarTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    page_ = new TestPage(true);
    openPage(*page_);
  }
  static void TearDownTestSuite() {
    delete page_;
    page_ = nullptr;
  }
  void SetUp() override {
    closeBar();
    openBar();
  }

  static void closeBar() { gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(bar().bar()), FALSE); }
  static void openBar() {
    typeKeys(page().window(), "ctrl+f");
    spinUntil(
        [&] {
          GtkWidget* focus = gtk_window_get_focus(page().window());
          return bar().isOpen() && focus != nullptr && gtk_widget_is_ancestor(focus, bar().entry());
        },
        "the open bar with the focus in its entry");
  }

  static TestPage& page() { return *page_; }
  static gtk::FindBar& bar() { return page_->chrome()->findBar(); }

  static std::string status() { return gtk_label_get_text(GTK_LABEL(bar().status())); }
  static void showsStatus(const std::string& expected) {
    spinUntil([&] { return status() == expected; },
              "the find bar to show " + expected + " (it shows \"" + status() + "\" for \"" +
                  gtk_editable_get_text(GTK_EDITABLE(bar().entry())) + "\")",
              60s);
  }
  // A text typed: the bar says it is searching until its answer comes, so an
  // answer left from the text before is never taken for this one's.
  static void searchFor(const std::string& text, const std::string& expected) {
    gtk_editable_set_text(GTK_EDITABLE(bar().entry()), text.c_str());
    if (!text.empty()) showsStatus("正在查找…");
    showsStatus(expected);
  }
  // The conversation's number of the message holding the current match: its
  // text starts "row N" (the preview holds only the rows near the view, so
  // its place among the rows in the document says nothing).
  static int selectedRow() {
    return page()
        .run(
            "const row = getSelection().anchorNode.parentElement.closest('.message-row');"
            "const number = row === null ? null : row.textContent.match(/row (\\d+)/);"
            "return number === null ? -1 : Number(number[1]);")
        .get<int>();
  }
  // Whether the current match is inside the preview's visible box.
  static bool matchInView() {
    return page()
        .run(
            "const box = getSelection().getRangeAt(0).getBoundingClientRect();"
            "const view = previewContainer.getBoundingClientRect();"
            "return box.height > 0 && box.top >= view.top && box.bottom <= view.bottom;")
        .get<bool>();
  }
  // The conversation's numbers of the rows holding the marks of the other matches.
  static std::vector<int> markedRows() {
    return page()
        .run(
            "if (!CSS.highlights.has('quillmark-find')) return [];"
            "return [...CSS.highlights.get('quillmark-find')].map(range =>"
            "  Number(range.startContainer.parentElement.closest('.message-row')"
            "    .textContent.match(/row (\\d+)/)[1]));")
        .get<std::vector<int>>();
  }

 private:
  static TestPage* page_;
};

TestPage* FindBarTest::page_ = nullptr;

// Hidden, the bar takes no room; with nothing imported, anything typed has no
// match, also the text the empty preview shows.
TEST_F(FindBarTest, FindsNothingWithNoConversationShown) {
  closeBar();
  page().open("index.html");
  const nlohmann::json fullSize = page().run("return [innerWidth, innerHeight]");
  EXPECT_EQ(fullSize, nlohmann::json::array({gtk_widget_get_width(page().chrome()->content()),
                                             gtk_widget_get_height(page().chrome()->content())}));
  openBar();
  gchar* placeholder = nullptr;
  g_object_get(bar().entry(), "placeholder-text", &placeholder, nullptr);
  EXPECT_STREQ(placeholder, "在对话中查找");
  g_free(placeholder);
  searchFor("导入文件", "无匹配");
}

// A word only in the last of 20,000 one-line turns, whose row the preview has
// never built, is found, counted over the whole conversation, selected and
// brought into view.
TEST_F(FindBarTest, FindsInTheWholeConversationAndShowsTheMatchSelected) {
  constexpr int kTurns = 20000;
  importTurns(page(), "long.json",
              "Array.from({length: " + std::to_string(kTurns) +
                  "}, (_, i) => ({role: i % 2 ? 'model' : 'user', parts: [{text: `row ${i}` +"
                  " (i % 1000 === 999 ? ' everyword' : '') + (i === " +
                  std::to_string(kTurns - 1) + " ? ' zebraword' : '')}]}))");
  const auto built = [&](const char* word) {
    return page()
        .run(std::string("return previewContainer.textContent.includes('") + word + "')")
        .get<bool>();
  };
  ASSERT_FALSE(built("zebraword")) << "the last row should not be built before the search";

  searchFor("zebraword", "第 1 / 1 处");
  EXPECT_EQ(page().run("return getSelection().toString()").get<std::string>(), "zebraword");
  EXPECT_EQ(selectedRow(), kTurns - 1);
  spinUntil([&] { return matchInView(); }, "the match in the preview's view");
  spinUntil([&] { return selectionBlueShare(page()) > 0.5; }, "the match drawn selected");
  EXPECT_LT(page().run("return document.querySelectorAll('.message-row').length").get<int>(),
            kTurns / 10)
      << "the preview keeps only the rows near the view";

  // Twenty matches, one in every thousand turns, counted though almost none is built.
  searchFor("EVERYWORD", "第 1 / 20 处");
  EXPECT_EQ(selectedRow(), 999);
  runTool("xdotool key shift+Return");
  showsStatus("第 20 / 20 处");
  spinUntil([&] { return selectedRow() == kTurns - 1 && matchInView(); },
            "the last match selected in view");
}

// Inside a folded thinking box: the box is opened, as a user would.
TEST_F(FindBarTest, OpensTheFoldedBoxHoldingTheMatch) {
  importGeneratedArchive(page(), 5000);
  searchFor("thoughtword", "第 1 / 1 处");
  EXPECT_TRUE(page()
                  .run("return [...document.querySelectorAll('details.thought-box[open]')]"
                       ".some(box => box.textContent.includes('thoughtword'))")
                  .get<bool>());
  spinUntil([&] { return matchInView(); }, "the match in the preview's view");
}

// At the end of a message far taller than the window: the match itself is
// brought into view, not the middle of its message.
TEST_F(FindBarTest, BringsAMatchAtTheEndOfATallMessageIntoView) {
  importGeneratedArchive(page(), 5000);
  searchFor("farword", "第 1 / 1 处");
  spinUntil([&] { return matchInView(); }, "the match inside the preview's view");
}

// A known count, case-insensitive, stepping both ways with wrap-around; the
// current match in the accent colour, the others near it marked.
TEST_F(FindBarTest, CountsAndStepsBothWaysWithWrapAround) {
  importGeneratedArchive(page(), 5000);
  searchFor("appleword", "第 1 / 7 处");
  EXPECT_EQ(selectedRow(), 10);
  // The current match stands out in the accent colour while the bar, not
  // the page, has the focus (WebKit's colour for an unfocused selection is
  // hard to tell from the dark page).
  EXPECT_EQ(page()
                .run("return getComputedStyle(getSelection().anchorNode.parentElement, "
                     "'::selection').backgroundColor")
                .get<std::string>(),
            "rgb(59, 130, 246)");
  runTool("xdotool key --delay 30 Return Return");
  showsStatus("第 3 / 7 处");
  spinUntil([&] { return selectedRow() == 30; }, "the third match selected");
  runTool("xdotool key --delay 30 shift+Return shift+Return shift+Return");
  showsStatus("第 7 / 7 处");
  spinUntil([&] { return selectedRow() == 70; }, "the last match selected");
  runTool("xdotool key F3");
  showsStatus("第 1 / 7 处");
  runTool("xdotool key shift+F3");
  showsStatus("第 7 / 7 处");

  // The other matches near the one shown are marked: all three in row 8 but
  // the one shown.
  searchFor("pearword", "第 1 / 3 处");
  EXPECT_EQ(markedRows(), (std::vector<int>{8, 8}));
}

// Past the last match the next is the first, and before the first the
// previous is the last, whichever bar asks: the page steps round its matches,
// and the host's bar and the page's own (a plain browser's, opened here in
// the application's view) only say what it answers.
TEST_F(FindBarTest, StepsRoundTheSameWayThroughTheHostBarAndThePagesOwn) {
  importGeneratedArchive(page(), 5000);
  const struct {
    const char* keys;
    const char* status;
    int row;
  } steps[] = {
      {"shift+Return", "第 7 / 7 处", 70},  // from the first back round to the last
      {"Return", "第 1 / 7 处", 10},        // from the last on round to the first
      {"Return", "第 2 / 7 处", 20},        // and on, one at a time
      {"shift+Return", "第 1 / 7 处", 10},  // and back
      {"shift+Return", "第 7 / 7 处", 70},  // and round to the last again
  };
  const struct {
    const char* name;
    std::function<void()> search;
    std::function<std::string()> status;
  } bars[] = {
      {"the host's find bar", [] { searchFor("appleword", "第 1 / 7 处"); }, status},
      {"the page's own find bar",
       [] {
         closeBar();
         page().run("openPageFind()");
         typeKeys(page().window(), "a p p l e w o r d");
         spinUntil(
             [] {
               return page().run("return pageFind.input.value").get<std::string>() == "appleword";
             },
             "the page's own bar to hold the word");
       },
       [] { return page().run("return pageFind.status.textContent").get<std::string>(); }},
  };
  // The page's own bar takes the selection back into its input, so the match
  // shown is read from the page's mark of it.
  const auto shownRow = [] {
    return page()
        .run(
            "const [range] = CSS.highlights.get('quillmark-find-current');"
            "return Number(range.startContainer.parentElement.closest('.message-row')"
            "  .textContent.match(/row (\\d+)/)[1]);")
        .get<int>();
  };
  for (const auto& bar : bars) {
    SCOPED_TRACE(bar.name);
    bar.search();
    spinUntil([&] { return bar.status() == "第 1 / 7 处"; }, "the first of seven matches");
    EXPECT_EQ(shownRow(), 10);
    for (const auto& step : steps) {
      typeKeys(page().window(), step.keys);
      spinUntil([&] { return bar.status() == step.status && shownRow() == step.row; },
                std::string("the match after ") + step.keys + ": " + step.status);
    }
  }
  typeKeys(page().window(), "Escape");
  spinUntil([] { return page().run("return pageFind.bar.hidden").get<bool>(); },
            "the page's own bar to close");
}

// Bad input: no crash, the right answer.
TEST_F(FindBarTest, AnswersOddTextsRight) {
  importGeneratedArchive(page(), 5000);
  const struct {
    std::string text;
    const char* status;
  } inputs[] = {
      {"no such word", "无匹配"},
      {".*[(?", "无匹配"},
      {std::string(10000, 'x'), "无匹配"},
      // Across bold type within a line, but not across a line break or rows.
      {"word next", "无匹配"},
      {"row 1row 2", "无匹配"},
      {"7 bold word", "第 1 / 1 处"},
      // A lone space between bold type and code is part of the line.
      {"line b c", "第 1 / 1 处"},
      // Text beside a code block, with no line break in between, is found; it
      // does not run on into the code.
      {"6 besideword", "第 1 / 1 处"},
      {"codeword", "第 1 / 1 处"},
      {"besidewordcode", "无匹配"},
      {"", "无匹配"},
      {"ROW 4999 ZEBRA", "第 1 / 1 处"},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.text.substr(0, 20));
    searchFor(input.text, input.status);
  }
}

// Esc closes the bar and drops the marks (the last match stays selected, as
// in a browser), and the page has its full size and the focus again.
TEST_F(FindBarTest, EscClosesAndGivesThePageBackItsRoomAndFocus) {
  importGeneratedArchive(page(), 5000);
  searchFor("pearword", "第 1 / 3 处");
  ASSERT_FALSE(markedRows().empty());
  runTool("xdotool key Escape");
  spinUntil([&] { return !bar().isOpen(); }, "the bar to close");
  const nlohmann::json fullSize =
      nlohmann::json::array({gtk_widget_get_width(page().chrome()->content()),
                             gtk_widget_get_height(page().chrome()->content())});
  spinUntil([&] { return page().run("return [innerWidth, innerHeight]") == fullSize; },
            "the page's full size");
  spinUntil([&] { return gtk_widget_has_focus(GTK_WIDGET(page().view())); }, "the page's focus");
  EXPECT_EQ(markedRows(), std::vector<int>{});
  EXPECT_EQ(page().run("return getSelection().toString()").get<std::string>(), "pearword");
}

// Another archive: its rows are searched, not the text kept from the last;
// and imported while the bar is open, the next match is looked for in its
// rows, not among the matches of the rows it replaced.
TEST_F(FindBarTest, SearchesTheConversationImportedSince) {
  importGeneratedArchive(page(), 5000);
  searchFor("zebraword", "第 1 / 1 处");
  importGeneratedArchive(page(), 50);
  searchFor("row 4999 zebraword", "无匹配");
  searchFor("row 49 zebraword", "第 1 / 1 处");

  searchFor("appleword", "第 1 / 4 处");
  importGeneratedArchive(page(), 60);
  runTool("xdotool key Return");
  showsStatus("第 1 / 5 处");
  EXPECT_EQ(page().run("return getSelection().toString()").get<std::string>(), "AppleWord");
}

// Holds back the reading of the shown conversation's texts, which starts
// again with `readTextAside`: what needs them meanwhile must wait. The
// import's own reading is let end first.
const char* const kHoldBackTexts =
    "await shownConversationRead();"
    "stopTextWorkers(); previewWindow.texts = unreadTexts(previewWindow.parsedData);";

// A search typed before the conversation's texts are read waits for them:
// the bar says it is searching, and the page does not read them all at once
// itself, which in a long conversation would hold the window for seconds.
TEST_F(FindBarTest, WaitsForTheTextsBeingReadBeforeItAnswers) {
  importGeneratedArchive(page(), 5000);
  page().run(kHoldBackTexts);
  gtk_editable_set_text(GTK_EDITABLE(bar().entry()), "zebraword");
  showsStatus("正在查找…");
  page().run("await quillmarkProbe.frames(5);");
  EXPECT_EQ(page().run("return previewWindow.texts.read").get<int>(), 0);
  EXPECT_EQ(status(), "正在查找…");
  page().run("readTextAside(previewWindow);");
  showsStatus("第 1 / 1 处");
  EXPECT_EQ(page().run("return getSelection().toString()").get<std::string>(), "zebraword");
}

// The clipboard's text as a paste in this process reads it, or nullopt while
// it holds none.
std::optional<std::string> clipboardText(GtkWidget* widget) {
  struct Read {
    bool done = false;
    std::optional<std::string> text;
  } read;
  gdk_clipboard_read_text_async(
      gtk_widget_get_clipboard(widget), nullptr,
      +[](GObject* clipboard, GAsyncResult* result, gpointer data) {
        auto* read = static_cast<Read*>(data);
        char* text = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(clipboard), result, nullptr);
        if (text != nullptr) read->text = text;
        g_free(text);
        read->done = true;
      },
      &read);
  spinUntil([&] { return read.done; }, "the clipboard's text");
  return read.text;
}

// Select All and Copy with the keys, before the texts are read: the engine is
// handed the text to come, and the clipboard holds the whole conversation,
// every row, once they are read.
TEST(ReaderCopy, CopiesTheWholeConversationOnceItsTextsAreRead) {
  TestPage page(true);
  openPage(page);
  importGeneratedArchive(page, 5000);
  GtkWidget* view = GTK_WIDGET(page.view());
  gdk_clipboard_set_text(gtk_widget_get_clipboard(view), "before the copy");
  page.run(std::string(kHoldBackTexts) +
           "document.addEventListener('copy', () => {"
           "  window.readAtCopy = previewWindow.texts.read; }, {once: true});"
           "previewContainer.focus();");
  gtk_widget_grab_focus(view);
  typeKeys(page.window(), "ctrl+a ctrl+c");
  spinUntil([&] { return page.run("return window.readAtCopy !== undefined").get<bool>(); },
            "the copy");
  EXPECT_EQ(page.run("return readAtCopy").get<int>(), 0);
  page.run("await quillmarkProbe.frames(3);");
  EXPECT_EQ(clipboardText(view), "before the copy") << "copied before the texts are read";

  page.run("readTextAside(previewWindow);");
  spinUntil([&] { return clipboardText(view) != "before the copy"; }, "the copied text", 60s);
  const std::string copied = clipboardText(view).value_or("");
  EXPECT_EQ(copied,
            page.run("return previewWindow.texts.chunks.map(chunk => chunk.text).join('\\n')")
                .get<std::string>());
  EXPECT_NE(copied.find("row 0"), std::string::npos);
  EXPECT_NE(copied.find("row 4999 zebraword"), std::string::npos);
}

// Tab and Shift+Tab go round the page, and through the find bar while it is
// open, with the focus always somewhere a user can see.
TEST(ReaderKeys, TabWrapsRoundThePageAndTheOpenFindBar) {
  TestPage page(true);
  openPage(page);
  gtk::FindBar& bar = page.chrome()->findBar();
  // Where the focus is: the bar's entry, elsewhere in the bar, or the page's
  // first, last or some other element.
  const auto focusIsAt = [&] {
    GtkWidget* focus = gtk_window_get_focus(page.window());
    if (focus != nullptr && gtk_widget_is_ancestor(focus, bar.entry())) return std::string("entry");
    if (focus != nullptr && gtk_widget_is_ancestor(focus, bar.bar())) return std::string("bar");
    if (focus != GTK_WIDGET(page.view())) return std::string("nowhere");
    return page
        .run(
            "const stops = [...document.querySelectorAll('a[href], button')]"
            "  .filter(element => element.getClientRects().length > 0);"
            "if (document.activeElement === stops[0]) return 'first';"
            "if (document.activeElement === stops[stops.length - 1]) return 'last';"
            "return document.activeElement.localName;")
        .get<std::string>();
  };
  const auto focusLastInPage = [&] {
    gtk_widget_grab_focus(GTK_WIDGET(page.view()));
    page.run(
        "const stops = [...document.querySelectorAll('a[href], button')]"
        "  .filter(element => element.getClientRects().length > 0);"
        "stops[stops.length - 1].focus();");
    spinUntil([&] { return focusIsAt() == "last"; }, "the page's last element focused");
  };
  const auto press = [&](const char* keys, const std::string& expected) {
    SCOPED_TRACE(keys);
    typeKeys(page.window(), keys);
    spinUntil(
        [&] { return focusIsAt() == expected; },
        std::string(keys) + " to reach " + expected + " (the focus is at " + focusIsAt() + ")",
        10s);
  };

  focusLastInPage();
  press("Tab", "first");
  press("shift+Tab", "last");
  // Within the page, WebKit's own order: from the reading mode's "原文" to "排版阅读".
  press("shift+Tab", "button");
  press("Tab", "last");

  typeKeys(page.window(), "ctrl+f");
  spinUntil([&] { return focusIsAt() == "entry"; }, "the open bar's entry");
  focusLastInPage();
  press("Tab", "entry");
  press("Tab", "bar");  // its close button
  press("Tab", "first");
  press("shift+Tab", "bar");
  press("shift+Tab", "entry");
  press("shift+Tab", "last");
}

TEST(FindBar, StaysClosedWhileASaveDialogIsOpen) {
  TestPage page(true);
  openPage(page);
  std::optional<Result<std::optional<std::string>>> answer;
  gtk::showSaveDialog(
      page.window(), {"a.md", {{"Markdown 文档", {"md"}}}}, g_get_home_dir(),
      [&](Result<std::optional<std::string>> result) { answer = std::move(result); });
  GtkWindow* dialog = waitForToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  // Typed into the window, the keys go to its modal dialog instead, and the
  // "x" typed into the dialog after them comes last.
  EXPECT_EQ(typeKeysThenX(page.window(), "ctrl+f ctrl+w", GTK_WIDGET(dialog)),
            (std::vector<std::string>{"f", "w", "x"}));
  EXPECT_FALSE(page.chrome()->findBar().isOpen());
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(page.window()))) << "nor does Ctrl+W close";
  gtk_widget_activate(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL));
  spinUntil([&] { return answer.has_value(); }, "the dialog's answer");
}

// The window's own widgets come in GTK's dark theme, over the dark page,
// and follow the desktop's theme as it changes; high contrast stays.
TEST(DarkWidgets, DrawTheFindBarDarkAndKeepHighContrast) {
  gtk::useDarkWidgets();
  GtkSettings* settings = gtk_settings_get_default();
  gchar* desktopTheme = nullptr;
  g_object_get(settings, "gtk-theme-name", &desktopTheme, nullptr);
  TestPage page(true);
  openPage(page);
  GtkStyleContext* entry = gtk_widget_get_style_context(page.chrome()->findBar().entry());
  // The text's brightness, and the borders' (light in high contrast's dark
  // variant, dark in the plain one; the other way round in light).
  const auto looks = [&] {
    GdkRGBA text{};
    GdkRGBA borders{};
    gtk_style_context_get_color(entry, &text);
    gtk_style_context_lookup_color(entry, "borders", &borders);
    return std::pair{(text.red + text.green + text.blue) / 3, static_cast<double>(borders.red)};
  };
  const struct {
    const char* theme;
    bool lightText;
    double borders;
  } cases[] = {
      {"Default", true, 0.11},         {"HighContrast", true, 0.41},  // its dark variant
      {"Default-hc-dark", true, 0.41}, {"Default-hc", false, 0.53},  // asked for light, it stays so
      {"Default", true, 0.11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme);
    g_object_set(settings, "gtk-theme-name", c.theme, nullptr);
    const auto [text, borders] = looks();
    EXPECT_EQ(text > 0.5, c.lightText) << "text brightness " << text;
    EXPECT_NEAR(borders, c.borders, 0.05);
  }
  g_object_set(settings, "gtk-theme-name", desktopTheme, nullptr);
  g_free(desktopTheme);
}

// The window's background as its style draws it, as "#rrggbb".
std::string styledBackground(GtkWindow* window) {
  constexpr int kSide = 20;  // the middle pixel is clear of any rounded corner
  const std::unique_ptr<cairo_surface_t, gtk::ReleaseWith<cairo_surface_destroy>> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kSide, kSide));
  {
    const std::unique_ptr<cairo_t, gtk::ReleaseWith<cairo_destroy>> cr(cairo_create(surface.get()));
    gtk_render_background(gtk_widget_get_style_context(GTK_WIDGET(window)), cr.get(), 0, 0, kSide,
                          kSide);
  }
  cairo_surface_flush(surface.get());
  const unsigned char* middle = cairo_image_surface_get_data(surface.get()) +
                                (kSide / 2) * cairo_image_surface_get_stride(surface.get()) +
                                (kSide / 2) * 4;  // B, G, R, unused
  char colour[8];
  std::snprintf(colour, sizeof colour, "#%02x%02x%02x", middle[2], middle[1], middle[0]);
  return colour;
}

// The windows' style (the page's background behind the page) goes onto their
// display once, however many windows open there, and stays for those left
// when one closes.
TEST(ReaderChrome, StylesTheDisplaysWindowsOnceAndForAllOfThem) {
  const std::string pageBackground(page::kPageBackground);
  auto first = std::make_unique<TestPage>(true);
  EXPECT_EQ(styledBackground(first->window()), pageBackground);

  // A style of the same rank put on the display after the first window: were
  // the windows' style added again for the second window, that copy would
  // come after it and win.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(first->window()));
  auto later = GObjectPtr<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(later.get(),
                                  "window.quillmark-reader { background-color: #123456; }", -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(later.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  TestPage second(true);
  EXPECT_EQ(styledBackground(second.window()), "#123456")
      << "the second window added the windows' style to the display again";
  gtk_style_context_remove_provider_for_display(display, GTK_STYLE_PROVIDER(later.get()));
  EXPECT_EQ(styledBackground(second.window()), pageBackground);

  first.reset();
  EXPECT_EQ(styledBackground(second.window()), pageBackground)
      << "the first window took the style with it";
}

}  // namespace
}  // namespace qm::test
