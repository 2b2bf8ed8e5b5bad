// The real GTK dialogs behind the page services, answered the ways a user
// answers them: buttons, the close box (a window manager's
// WM_DELETE_WINDOW) and Esc (a key press through the X server).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gtk/services/message_box.h"
#include "gtk/services/save_dialog.h"
#include "harness.h"
#include "temp_folder.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

enum class Closing { Button, CloseBox, Escape };

// Only starts the closing and does not wait for its effect, so callers spin until the answer has
// arrived. The button argument is a GTK response id and matters for Closing::Button alone.
void closeDialog(GtkWindow* dialog, Closing how, int button) {
  switch (how) {
    case Closing::Button:
      // Activates the real button found by its response id instead of emitting the response, so a
      // dialog that lacks the button cannot pass.
      gtk_widget_activate(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), button));
      break;
    case Closing::CloseBox:
      runTool(std::string(QM_CLOSE_WINDOW) + " " + xid(dialog));
      break;
    case Closing::Escape:
      // No window manager hands out focus under Xvfb: give it, then type.
      runTool("xdotool windowfocus --sync " + xid(dialog));
      // The key is sent to whichever window has the focus, as no window is named here. The --sync
      // above waits for the focus to arrive; without it the Esc could go elsewhere.
      runTool("xdotool key Escape");
      break;
  }
}

TEST(MessageBox, IsAModalInformationBoxThatSettlesHoweverItIsClosed) {
  ParentWindow parent;
  const std::pair<const char*, Closing> cases[] = {
      {"OK button", Closing::Button}, {"close box", Closing::CloseBox}, {"Esc", Closing::Escape}};
  for (const auto& [name, how] : cases) {
    SCOPED_TRACE(name);
    // The callback writes here by reference, so the loop body must not end before the answer is
    // in.
    std::optional<Result<nlohmann::json>> answer;
    gtk::showMessageBox(parent.window, "Veskar，文件已成功保存！\n\n路径：/tmp/a.md", "保存成功",
                        [&](Result<nlohmann::json> result) { answer = std::move(result); });
    GtkWindow* dialog = waitForToplevel(GTK_TYPE_MESSAGE_DIALOG);
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), parent.window);
    EXPECT_STREQ(gtk_window_get_title(dialog), "保存成功");
    GtkMessageType type{};
    // g_object_get hands out a copy of the string, which the test has to free.
    gchar* secondary = nullptr;
    g_object_get(dialog, "message-type", &type, "secondary-text", &secondary, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_INFO);
    EXPECT_STREQ(secondary, "Veskar，文件已成功保存！\n\n路径：/tmp/a.md");
    g_free(secondary);

    closeDialog(dialog, how, GTK_RESPONSE_OK);
    spinUntil([&] { return answer.has_value(); }, "the message box's answer");
    // All three ways of closing give the same JSON null, so the page cannot tell them apart.
    // std::get throws if the answer is an error, which fails the test too.
    EXPECT_EQ(std::get<nlohmann::json>(*answer), nullptr);
    // The next round looks for a dialog by type alone and could pick up this one if it were still
    // open.
    spinUntil([] { return findToplevel(GTK_TYPE_MESSAGE_DIALOG) == nullptr; }, "the box to go");
  }
}

TEST(SaveDialog, ProposesTheNameWithItsFilterAndReturnsTheChosenPath) {
  ParentWindow parent;
  const TempFolder temp("quillmark-save");
  const fs::path& folder = temp.path();
  // A full path also picks the folder (the page gives a bare name, and the
  // dialog then starts where it likes).
  const SaveDialogOptions options{(folder / "chat.json_restored.md").string(),
                                  {{"Markdown 文档", {"md"}}}};

  struct Case {
    const char* name;
    const char* typed;  // nullptr: leave the proposed name
    Closing how;
    // No value means that the user cancelled, which is a regular answer and not an error.
    std::optional<std::string> chosen;
  };
  // The typed names carry no folder, so the expected paths also show that the folder taken from
  // the proposed full path stays in force: "notes" becomes "notes.md" in the temporary folder.
  const Case cases[] = {
      {"cancel with Esc", nullptr, Closing::Escape, std::nullopt},
      {"cancel with the close box", nullptr, Closing::CloseBox, std::nullopt},
      {"save the proposed name", nullptr, Closing::Button,
       (folder / "chat.json_restored.md").string()},
      {"a name without extension gets the filter's", "notes", Closing::Button,
       (folder / "notes.md").string()},
      {"a name with its own extension keeps it", "notes.txt", Closing::Button,
       (folder / "notes.txt").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Result<std::optional<std::string>>> answer;
    gtk::showSaveDialog(
        parent.window, options, "/",
        [&](Result<std::optional<std::string>> result) { answer = std::move(result); });
    GtkWindow* dialog = waitForToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), parent.window);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
    EXPECT_STREQ(gtk_window_get_title(dialog), "导出 Markdown 文档");
    // Holds just the last component, although the options gave a full path. GTK returns a newly
    // allocated string, hence the g_free.
    gchar* proposed = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(proposed, "chat.json_restored.md");
    g_free(proposed);
    GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "Markdown 文档");

    // Has to come before the closing, which reads the name. It replaces what the entry holds
    // without adding an extension, so the ".md" in the answer comes from the dialog's own
    // handling.
    if (c.typed != nullptr) gtk_file_chooser_set_current_name(chooser, c.typed);
    closeDialog(dialog, c.how, GTK_RESPONSE_ACCEPT);
    spinUntil([&] { return answer.has_value(); }, "the save dialog's answer");
    // Stops here on an error, because the std::get below would throw on one.
    ASSERT_FALSE(isError(*answer)) << std::get<Error>(*answer).message;
    EXPECT_EQ(std::get<std::optional<std::string>>(*answer), c.chosen);
    spinUntil([] { return findToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG) == nullptr; },
              "the dialog to go");
  }
}

// The services' save dialog starts in the folder of the archive chosen last
// and is titled by what it saves.
TEST(SaveDialog, StartsWhereTheChosenArchiveIs) {
  ParentWindow parent;
  gtk::GtkServices services;
  services.setParent(parent.window);
  const TempFolder temp("quillmark-archive");
  const fs::path& folder = temp.path();
  // The archive is never created on disk: only the folder part of its path is used.
  services.folders().archiveChosen((folder / "chat.json").string());
  std::optional<Result<std::optional<std::string>>> answer;
  // The proposed name is bare and no start folder is passed, so the folder found below can only
  // come from the archive chosen above.
  services.saveDialog(
      {"chat.json_offline.html", {{"离线网页文档", {"html"}}}},
      [&](Result<std::optional<std::string>> result) { answer = std::move(result); });
  GtkWindow* dialog = waitForToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  EXPECT_STREQ(gtk_window_get_title(dialog), "导出离线网页文档");
  gtk::CharPtr current;
  spinUntil(
      [&] {
        // GTK may have no current folder yet while the dialog is loading, so this is polled until
        // there is one. The call returns a reference that the caller owns, and adopt takes it over
        // without adding another.
        auto file = gtk::GObjectPtr<GFile>::adopt(
            gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
        current.reset(file ? g_file_get_path(file.get()) : nullptr);
        return static_cast<bool>(current);
      },
      "the dialog's folder");
  EXPECT_EQ(std::string(current.get()), folder.string());
  // The answer's content does not matter here, but the callback holds a reference to a local
  // variable, so the dialog is closed and its answer awaited before the test returns.
  closeDialog(dialog, Closing::Button, GTK_RESPONSE_CANCEL);
  spinUntil([&] { return answer.has_value(); }, "the save dialog's answer");
}

}  // namespace
}  // namespace qm::test
