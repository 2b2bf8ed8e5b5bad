// The rules the host adds around the page: keys, zoom steps, the context
// menu's entries, the dialogs' titles and start folders, window placement, the
// widgets' theme.

#include <gtest/gtest.h>

#include "core/context_menu.h"
#include "core/dialog_texts.h"
#include "core/reader_keys.h"
#include "core/widget_theme.h"
#include "core/window_placement.h"
#include "core/zoom_steps.h"

namespace qm {
namespace {

// PassOn and Ignore both mean that the host does nothing of its own, but they are not
// interchangeable: PassOn lets the page have the key, while Ignore swallows it so that the
// engine's reload or history step does not happen.
TEST(ReaderKeys, BindTheReadersKeysAndSwallowTheBrowsers) {
  struct Case {
    const char* name;
    // Filled by position in the rows: the key's name, then Ctrl, Shift and Alt. {"F3", false,
    // true} is Shift+F3, and {"Left", false, false, true} is Alt+Left.
    KeyPress press;
    KeyAction action;
  };
  // A further modifier generally unbinds a key, as with Ctrl+Alt+O and Ctrl+Shift+W. Two groups
  // differ: reload is swallowed with and without Shift, and "plus" zooms with Shift held, since
  // many keyboard layouts need Shift to type it.
  const Case cases[] = {
      {"Ctrl+O opens the chooser", {"o", true}, KeyAction::OpenArchive},
      {"Ctrl+W closes", {"w", true}, KeyAction::CloseWindow},
      {"Ctrl+Q closes", {"q", true}, KeyAction::CloseWindow},
      {"Ctrl+F finds", {"f", true}, KeyAction::Find},
      {"Ctrl+P prints", {"p", true}, KeyAction::Print},
      {"Ctrl+Shift+P is not Ctrl+P", {"p", true, true}, KeyAction::PassOn},
      {"Ctrl+Shift+M switches the reading mode", {"m", true, true}, KeyAction::ToggleReadingMode},
      {"Ctrl+M is the page's", {"m", true}, KeyAction::PassOn},
      {"F3 next", {"F3"}, KeyAction::FindNext},
      {"Shift+F3 previous", {"F3", false, true}, KeyAction::FindPrevious},
      {"F5 does not reload", {"F5"}, KeyAction::Ignore},
      {"Ctrl+R does not reload", {"r", true}, KeyAction::Ignore},
      {"Ctrl+Shift+R does not reload", {"r", true, true}, KeyAction::Ignore},
      {"Alt+Left does not go back", {"Left", false, false, true}, KeyAction::Ignore},
      {"Alt+Right does not go forward", {"Right", false, false, true}, KeyAction::Ignore},
      {"Ctrl+= zooms in", {"equal", true}, KeyAction::ZoomIn},
      {"Ctrl+Shift+plus zooms in", {"plus", true, true}, KeyAction::ZoomIn},
      {"Ctrl+keypad plus zooms in", {"KP_Add", true}, KeyAction::ZoomIn},
      {"Ctrl+minus zooms out", {"minus", true}, KeyAction::ZoomOut},
      {"Ctrl+0 resets", {"0", true}, KeyAction::ZoomReset},
      {"plain letters reach the page", {"o"}, KeyAction::PassOn},
      {"plain Left scrolls the page", {"Left"}, KeyAction::PassOn},
      {"Tab reaches the page", {"Tab"}, KeyAction::PassOn},
      {"Ctrl+C copies in the page", {"c", true}, KeyAction::PassOn},
      {"Ctrl+A selects in the page", {"a", true}, KeyAction::PassOn},
      {"Ctrl+Alt+O is not Ctrl+O", {"o", true, false, true}, KeyAction::PassOn},
      {"Ctrl+Shift+W is not Ctrl+W", {"w", true, true}, KeyAction::PassOn},
      {"plain minus is typed", {"minus"}, KeyAction::PassOn},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so a wrong row does not hide the ones after it; the name tells
    // which row failed.
    EXPECT_EQ(keyAction(c.press), c.action) << c.name;
  }
}

TEST(ZoomSteps, WalkTheBrowserStepsAndStopAtTheLimits) {
  EXPECT_DOUBLE_EQ(zoomedIn(1.0), 1.1);
  EXPECT_DOUBLE_EQ(zoomedOut(1.0), 0.9);
  EXPECT_DOUBLE_EQ(zoomedIn(2.5), 3.0);
  EXPECT_DOUBLE_EQ(zoomedIn(3.0), 3.0) << "the top stays";
  EXPECT_DOUBLE_EQ(zoomedOut(0.5), 0.5) << "the bottom stays";
  // A plain search for the next larger step would answer 1.1 here, and the key press would seem to
  // do nothing. The level has to be taken as 1.1 first, which makes 1.25 the next step. The 1.05
  // below is too far from a step for that and goes to 1.1.
  EXPECT_DOUBLE_EQ(zoomedIn(1.0999999), 1.25) << "an engine's drifted level counts as its step";
  EXPECT_DOUBLE_EQ(zoomedIn(1.05), 1.1) << "between steps goes to the next one";
  EXPECT_DOUBLE_EQ(zoomedOut(1.05), 1.0);
  EXPECT_DOUBLE_EQ(zoomedIn(9.0), 3.0) << "beyond the limit comes back to it";
  EXPECT_DOUBLE_EQ(zoomedOut(0.1), 0.5);
  // Walks up from 1.0 until a step returns its own argument, then down from there the same way.
  // The loops compare exactly, unlike EXPECT_DOUBLE_EQ, so both limits must return precisely
  // themselves or the test would not end. It also shows that no step in between gets stuck.
  double level = 1.0;
  int steps = 0;
  while (zoomedIn(level) != level) level = zoomedIn(level), ++steps;
  EXPECT_DOUBLE_EQ(level, 3.0);
  while (zoomedOut(level) != level) level = zoomedOut(level), --steps;
  EXPECT_DOUBLE_EQ(level, 0.5);
}

TEST(ContextMenu, OffersTheReadersEntriesOnly) {
  using enum MenuEntry;
  struct Case {
    const char* name;
    MenuTarget target;
    std::vector<MenuEntry> entries;
  };
  // The target's flags are, in order, a selection and a link under the pointer. Vectors compare by
  // order as well as content, so the rows also fix the layout: link entries first, then Copy, then
  // the two entries that every row has.
  const Case cases[] = {
      {"text", {false, false}, {SelectAll, ToggleReadingMode}},
      {"a selection", {true, false}, {Copy, SelectAll, ToggleReadingMode}},
      {"a link", {false, true}, {OpenLink, CopyLinkAddress, SelectAll, ToggleReadingMode}},
      {"a selected link",
       {true, true},
       {OpenLink, CopyLinkAddress, Copy, SelectAll, ToggleReadingMode}},
  };
  for (const Case& c : cases) EXPECT_EQ(menuEntries(c.target), c.entries) << c.name;
  EXPECT_EQ(menuLabel(Copy), "复制");
  EXPECT_EQ(menuLabel(SelectAll), "全选");
  EXPECT_EQ(menuLabel(OpenLink), "打开链接");
  EXPECT_EQ(menuLabel(CopyLinkAddress), "复制链接地址");
  EXPECT_EQ(menuLabel(ToggleReadingMode), "切换排版阅读 / 原文");
}

TEST(DialogTexts, TitleTheSaveDialogByWhatItSaves) {
  // The first filter extension that is not empty decides. A filter with no extensions, or with
  // only an empty one, is passed over, so {"none", {}} followed by "html" still gives the web page
  // title. "txt", the upper-case "MD" and a missing filter list fall back to the general title.
  const std::pair<SaveDialogOptions, const char*> cases[] = {
      {{"a.json_restored.md", {{"Markdown 文档", {"md"}}}}, "导出 Markdown 文档"},
      {{"a.json_offline.html", {{"离线网页文档", {"html"}}}}, "导出离线网页文档"},
      {{"a.txt", {{"Text", {"txt"}}}}, "导出文件"},
      {{"a", {}}, "导出文件"},
      {{"a", {{"none", {}}, {"离线网页文档", {"html"}}}}, "导出离线网页文档"},
      {{"a", {{"upper", {"MD"}}}}, "导出文件"},
      // The title names the extension the file gets, however the filters hold it.
      {{"a", {{"empty", {""}}, {"Markdown 文档", {"md"}}}}, "导出 Markdown 文档"},
  };
  for (const auto& [options, title] : cases) EXPECT_EQ(saveDialogTitle(options), title) << title;
}

TEST(DialogTexts, AddTheTitledExtensionOnlyToANameWithoutOne) {
  const SaveDialogOptions html{"a_offline.html", {{"离线网页文档", {"html"}}}};
  const SaveDialogOptions emptyFirst{"a", {{"empty", {""}}, {"Markdown 文档", {"md"}}}};
  const SaveDialogOptions none{"a", {}};
  // Only a dot inside the last path component counts as an extension. The dot in the folder "/d.x"
  // does not, nor does the leading dot of a hidden file, so "/d/.page" becomes "/d/.page.html".
  // The added extension comes from the filters, and without filters the path is returned
  // unchanged.
  EXPECT_EQ(withDefaultExtension("/d/page", html), "/d/page.html");
  EXPECT_EQ(withDefaultExtension("/d/page.htm", html), "/d/page.htm");
  EXPECT_EQ(withDefaultExtension("/d.x/page", html), "/d.x/page.html");
  EXPECT_EQ(withDefaultExtension("/d/.page", html), "/d/.page.html");
  EXPECT_EQ(withDefaultExtension("/d/page", emptyFirst), "/d/page.md");
  EXPECT_EQ(withDefaultExtension("/d/page", none), "/d/page");
}

TEST(DialogFolders, StartWhereTheUserWasInThisRun) {
  // One object takes all the calls, so the expectations depend on their order. The constructor's
  // folder serves both dialogs until something is chosen. Files are reduced to their folders:
  // "/tmp/out/a.md" gives "/tmp/out". Once an archive has been chosen, later saves no longer move
  // the save dialog, but another archive moves both.
  DialogFolders folders("/home/ada");
  EXPECT_EQ(folders.chooserStart(), "/home/ada");
  EXPECT_EQ(folders.saveStart(), "/home/ada");
  folders.savedTo("/tmp/out/a.md");
  EXPECT_EQ(folders.chooserStart(), "/home/ada") << "a save does not move the chooser";
  EXPECT_EQ(folders.saveStart(), "/tmp/out");
  folders.archiveChosen("/data/chats/big.json");
  EXPECT_EQ(folders.chooserStart(), "/data/chats");
  EXPECT_EQ(folders.saveStart(), "/data/chats") << "the archive's folder wins over the last save";
  folders.savedTo("/tmp/elsewhere/b.md");
  EXPECT_EQ(folders.saveStart(), "/data/chats");
  folders.archiveChosen("/other/small.json");
  EXPECT_EQ(folders.chooserStart(), "/other");
  EXPECT_EQ(folders.saveStart(), "/other");
}

TEST(WindowPlacement, CentresWhereItFitsAndKeepsTheCornerOnTheScreenOtherwise) {
  // The arguments are the monitor's start, its length and the window's length along one axis, so
  // the same function serves x and y. What is left over is halved: (1920 - 1300) / 2 = 310. With
  // 960 the same sum gives -170, which would put the window's corner off the screen, so the
  // monitor's start is used instead.
  EXPECT_EQ(placedEdge(0, 1920, 1300), 310);
  EXPECT_EQ(placedEdge(0, 1080, 800), 140);
  EXPECT_EQ(placedEdge(0, 960, 1300), 0) << "GDK_SCALE=2 on 1920x1080";
  EXPECT_EQ(placedEdge(0, 540, 800), 0);
  EXPECT_EQ(placedEdge(1920, 1280, 1300), 1920) << "a second monitor's own start";
  EXPECT_EQ(placedEdge(100, 1300, 1300), 100) << "an exact fit";
}

TEST(WidgetTheme, AsksForTheDarkVariantUnlessThatWouldLoseHighContrast) {
  // The two refusals are the names with "-hc" in them. "HighContrast" must still get true, so
  // looking for high contrast in general would be too broad a test. A name that is already dark,
  // such as "Adwaita-dark", gets true as well.
  const std::pair<const char*, bool> cases[] = {
      {"Default", true},
      {"Adwaita", true},
      {"", true},
      {"HighContrast", true},  // GTK's dark high-contrast theme
      {"HighContrastInverse", true},
      {"Default-hc", false},
      {"Default-hc-dark", false},
      {"Adwaita-dark", true},
  };
  for (const auto& [name, dark] : cases) EXPECT_EQ(prefersDarkVariant(name), dark) << name;
}

}  // namespace
}  // namespace qm
