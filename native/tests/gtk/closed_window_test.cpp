// Dialogs whose window goes first. A test program of their own: once GTK's
// file chooser dialog has gone with its parent, the X server no longer hands
// the process's later windows the keys and clicks that xdotool sends (seen
// with GTK 4.8 under Xvfb), which the tests of the reader's keys need.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "gtk/services/message_box.h"
#include "gtk/services/save_dialog.h"
#include "harness.h"

namespace qm::test {
namespace {

// A dialog whose window goes first (the user closes the main window while it
// is open) must still answer, or the page's call would wait forever and its
// reply would leak.
TEST(DialogsOfAClosedWindow, GoAndRejectTheirCall) {
  struct Case {
    const char* name;
    GType type;
    std::function<void(GtkWindow*, Reply)> show;
    const char* rejection;
  };
  const Case cases[] = {
      {"message box", GTK_TYPE_MESSAGE_DIALOG,
       [](GtkWindow* parent, Reply reply) {
         gtk::showMessageBox(parent, "text", "保存成功", std::move(reply));
       },
       "the message box was closed without an answer (its window went away)"},
      {"save dialog", GTK_TYPE_FILE_CHOOSER_DIALOG,
       [](GtkWindow* parent, Reply reply) {
         gtk::showSaveDialog(parent, {"a.md", {{"Markdown 文档", {"md"}}}}, "/",
                             [reply](Result<std::optional<std::string>> result) {
                               if (isError(result))
                                 reply(std::get<Error>(result));
                               else
                                 reply(nlohmann::json("answered"));
                             });
       },
       "the save dialog was closed without an answer (its window went away)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* parent = new ParentWindow;
    std::optional<Result<nlohmann::json>> answer;
    c.show(parent->window, [&](Result<nlohmann::json> result) { answer = std::move(result); });
    waitForToplevel(c.type);
    delete parent;
    spinUntil([&] { return answer.has_value(); }, "the dialog's answer");
    ASSERT_TRUE(isError(*answer));
    EXPECT_EQ(std::get<Error>(*answer).message, c.rejection);
    spinUntil([&] { return findToplevel(c.type) == nullptr; }, "the dialog to go");
  }
}

}  // namespace
}  // namespace qm::test
