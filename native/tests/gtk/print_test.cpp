// Printing the conversation, to real PDF files read back with poppler's
// tools: what is printed, how it looks, and the print dialog Ctrl+P opens.

#include <gtest/gtest.h>
#include <gtk/gtkunixprint.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "temp_folder.h"

namespace qm::test {
namespace {

using gtk::CharPtr;
using gtk::GObjectPtr;

// Runs a command line and returns its standard output; fails the test (and
// returns "") if it fails.
std::string output(const std::string& command) {
  char* out = nullptr;
  char* err = nullptr;
  int status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_command_line_sync(command.c_str(), &out, &err, &status, &error);
  const CharPtr outText(out);
  const CharPtr errText(err);
  const gtk::ErrorPtr failure(error);
  EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr))
      << command << ": " << (failure ? failure->message : (errText ? errText.get() : ""));
  return outText ? outText.get() : "";
}

std::string quoted(const std::filesystem::path& path) {
  CharPtr text(g_shell_quote(path.c_str()));
  return text.get();
}

// An archive of `rows` turns imported as a chosen file would be: row i says
// "row i says hello"; row 3's thinking box (which the test opens) holds
// "openedthought", row 5's (left closed) "closedthought"; row 7 has a code
// line far wider than a page.
void importRows(TestPage& page, int rows, const std::string& name) {
  importTurns(page, name,
              "Array.from({length: " + std::to_string(rows) +
                  "}, (_, i) => {"
                  "  const parts = [{ text: `row ${i} says hello` + (i === 7 ? ' ```' + "
                  "'x'.repeat(400) + 'codeend```' : '') }];"
                  "  if (i === 3) parts.unshift({ text: 'openedthought here', thought: true });"
                  "  if (i === 5) parts.unshift({ text: 'closedthought here', thought: true });"
                  "  return { role: i % 2 ? 'model' : 'user', parts };"
                  "})");
}

// How many rows the preview has in the document.
int builtRows(TestPage& page) {
  return page.run("return document.querySelectorAll('.message-row').length").get<int>();
}

// Each of rows 0 to rows - 1 is in `text`, in order.
void expectEveryRowInOrder(const std::string& text, int rows) {
  size_t last = 0;
  for (int row = 0; row < rows; row++) {
    const size_t at = text.find("row " + std::to_string(row) + " says hello");
    ASSERT_NE(at, std::string::npos) << "row " << row << " is missing";
    ASSERT_GT(at, last) << "row " << row << " is out of order";
    last = at;
  }
}

// What GLib logs at the critical level while this lasts, in any domain: a
// failed check in GTK or GObject (a window destroyed twice, an object used
// after it was freed) logs there and carries on. Other messages are logged
// as usual.
class CriticalLog {
 public:
  CriticalLog() : previous_(g_log_set_default_handler(record, this)) {}
  ~CriticalLog() { g_log_set_default_handler(previous_, nullptr); }
  CriticalLog(const CriticalLog&) = delete;
  CriticalLog& operator=(const CriticalLog&) = delete;

  std::vector<std::string> messages() {
    const std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  // WebKit's threads log too.
  static void record(const char* domain, GLogLevelFlags level, const char* message, gpointer self) {
    if ((level & G_LOG_LEVEL_CRITICAL) == 0) {
      g_log_default_handler(domain, level, message, nullptr);
      return;
    }
    auto* log = static_cast<CriticalLog*>(self);
    const std::lock_guard lock(log->mutex_);
    log->messages_.push_back(std::string(domain != nullptr ? domain : "") + ": " + message);
  }

  GLogFunc previous_;
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

class PrintToPdf : public ::testing::Test {
 protected:
  // GTK's own "Print to File" printer, writing a PDF to `pdf`.
  static GObjectPtr<GtkPrintSettings> toFile(const std::filesystem::path& pdf) {
    auto settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    CharPtr uri(g_filename_to_uri(pdf.c_str(), nullptr, nullptr));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    return settings;
  }

  const TempFolder temp_{"quillmark-print"};
  const std::filesystem::path folder_ = temp_.path();
};

// Every message of a long conversation in order, also those the preview
// keeps out of the document; an opened thinking box's text and not a closed
// one's; the archive's name on top; none of the side panel. Once printed,
// the preview holds only the rows near the view again.
TEST_F(PrintToPdf, PrintsEveryMessageInOrderAsTheUserLeftTheBoxes) {
  TestPage page(true);
  page.open("index.html");
  constexpr int kRows = 400;
  importRows(page, kRows, "print me.json");
  page.run("document.querySelectorAll('details.thought-box')[0].open = true;");
  ASSERT_LT(builtRows(page), kRows) << "the preview should hold only the rows near the view";

  const std::filesystem::path pdf = folder_ / "out.pdf";
  std::optional<std::optional<std::string>> outcome;
  page.chrome()->print().printWith(
      toFile(pdf).get(), [&](std::optional<std::string> error) { outcome = std::move(error); });
  spinUntil([&] { return outcome.has_value(); }, "the print", 120s);
  ASSERT_EQ(*outcome, std::nullopt);
  // WebKit fires afterprint once the pages are drawn, in a task of its own
  // that may come after the print's end.
  spinUntil([&] { return builtRows(page) < kRows; }, "the rows near the view again");

  const std::string text = output("pdftotext -enc UTF-8 " + quoted(pdf) + " -");
  EXPECT_NE(text.find("预览: print me.json"), std::string::npos) << "the archive's name on top";
  EXPECT_LT(text.find("预览: print me.json"), text.find("row 0 says hello"));
  expectEveryRowInOrder(text, kRows);
  EXPECT_NE(text.find("openedthought"), std::string::npos);
  EXPECT_EQ(text.find("closedthought"), std::string::npos) << "a closed box prints closed";
  EXPECT_NE(text.find("codeend"), std::string::npos) << "a wide code line wraps, not cut off";
  for (const char* control : {"拖拽 JSON 存档至此", "导出纯文本 Markdown", "解析成功", "Veskar"}) {
    EXPECT_EQ(text.find(control), std::string::npos) << control << " is printed";
  }

  // Dark text on white: a light page with some dark ink on it.
  output("pdftoppm -f 1 -l 1 -r 40 -gray " + quoted(pdf) + " " + quoted(folder_ / "page"));
  const std::string levels = output("convert " + quoted(folder_ / "page-01.pgm") +
                                    " -format '%[fx:mean] %[fx:minima]' info:");
  double mean = 0;
  double darkest = 1;
  ASSERT_EQ(std::sscanf(levels.c_str(), "%lf %lf", &mean, &darkest), 2) << levels;
  EXPECT_GT(mean, 0.9) << "the page is light";
  EXPECT_LT(darkest, 0.3) << "the text is dark";
}

TEST_F(PrintToPdf, PrintsNothingWithNoConversationShown) {
  TestPage page(true);
  page.open("index.html");
  const std::filesystem::path pdf = folder_ / "empty.pdf";
  std::optional<std::optional<std::string>> outcome;
  page.chrome()->print().printWith(
      toFile(pdf).get(), [&](std::optional<std::string> error) { outcome = std::move(error); });
  spinUntil([&] { return outcome.has_value(); }, "the print's answer");
  EXPECT_EQ(*outcome, std::optional<std::string>("no conversation is shown"));
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

// What the print dialog showed, and how it is answered.
struct DialogAnswer {
  std::function<void(GtkWindow* dialog)> answer;
  bool answered = false;
  bool modal = false;
  GtkWindow* parent = nullptr;
  std::filesystem::path offered;  // the file "Print to File" proposes
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + 60s;
};

// The dialog's own buttons, pressed as a click presses them.
void pressButton(GtkWindow* dialog, GtkResponseType response) {
  gtk_widget_activate(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response));
}

// WebKit runs the print dialog in a main loop of its own, which the test's
// own waits cannot reach while the dialog is open: the dialog is answered
// from a source that runs in that loop, once a printer is in it.
gboolean answerPrintDialog(gpointer data) {
  auto* answer = static_cast<DialogAnswer*>(data);
  GtkWindow* dialog = findToplevel(GTK_TYPE_PRINT_UNIX_DIALOG);
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  auto* printDialog = GTK_PRINT_UNIX_DIALOG(dialog);
  const bool late = std::chrono::steady_clock::now() > answer->deadline;
  if (gtk_print_unix_dialog_get_selected_printer(printDialog) == nullptr && !late)
    return G_SOURCE_CONTINUE;
  answer->modal = gtk_window_get_modal(dialog);
  answer->parent = gtk_window_get_transient_for(dialog);
  auto settings = GObjectPtr<GtkPrintSettings>::adopt(
      gtk_print_unix_dialog_get_settings(GTK_PRINT_UNIX_DIALOG(dialog)));
  const char* uri = gtk_print_settings_get(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI);
  CharPtr path(uri != nullptr ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr);
  answer->offered = path ? path.get() : "";
  if (late) {
    pressButton(dialog, GTK_RESPONSE_CANCEL);
  } else {
    answer->answer(dialog);
  }
  answer->answered = true;
  return G_SOURCE_REMOVE;
}

// Ctrl+P opens GTK's print dialog for the window, offering a file named
// after the archive. A dialog closed without printing, whichever way the
// user closes it, prints nothing and leaves no critical in the log (WebKit
// used to destroy a dialog that GTK had destroyed already); the next print,
// accepted, is the only file written, with every message of a conversation
// longer than the preview holds.
TEST_F(PrintToPdf, CtrlPOpensTheDialogAndClosingItPrintsNothing) {
  CriticalLog criticals;
  TestPage page(true);
  page.open("index.html");
  spinUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(page.window())); }, "the window");
  // With no printer installed GTK selects none: as if the user had printed
  // to a file before, and so picked "Print to File", in this window.
  auto toFile = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_new());
  gtk_print_settings_set_printer(toFile.get(), "Print to File");
  page.chrome()->print().startFrom(toFile.get());
  const auto printWithDialog = [&](std::function<void(GtkWindow*)> answerWith) {
    DialogAnswer answer;
    answer.answer = std::move(answerWith);
    g_timeout_add(50, answerPrintDialog, &answer);
    runTool("xdotool windowfocus --sync " + xid(page.window()));
    runTool("xdotool key ctrl+p");
    spinUntil([&] { return answer.answered; }, "the print dialog", 90s);
    EXPECT_TRUE(answer.modal);
    EXPECT_EQ(answer.parent, page.window());
    spinUntil([] { return findToplevel(GTK_TYPE_PRINT_UNIX_DIALOG) == nullptr; },
              "the dialog to go");
    return answer.offered;
  };

  importRows(page, 30, "first.json");
  struct Closing {
    const char* name;
    std::function<void(GtkWindow* dialog)> close;
  };
  const Closing closings[] = {
      {"Cancel", [](GtkWindow* dialog) { pressButton(dialog, GTK_RESPONSE_CANCEL); }},
      {"Escape",
       [](GtkWindow* dialog) {
         runTool("xdotool windowfocus --sync " + xid(dialog));
         runTool("xdotool key Escape");
       }},
      {"the window manager's close box",
       [](GtkWindow* dialog) { runTool(std::string(QM_CLOSE_WINDOW) + " " + xid(dialog)); }},
  };
  std::filesystem::path cancelled;
  for (const Closing& closing : closings) {
    SCOPED_TRACE(closing.name);
    cancelled = printWithDialog(closing.close);
    EXPECT_EQ(cancelled.filename(), "first.pdf");
    EXPECT_EQ(criticals.messages(), std::vector<std::string>());
  }

  constexpr int kRows = 300;
  importRows(page, kRows, "second.json");
  const std::filesystem::path printed =
      printWithDialog([](GtkWindow* dialog) { pressButton(dialog, GTK_RESPONSE_OK); });
  EXPECT_EQ(printed.filename(), "second.pdf");
  ASSERT_NE(cancelled, printed);
  // Complete once poppler reads the last row in it.
  std::string text;
  spinUntil(
      [&] {
        if (!std::filesystem::exists(printed)) return false;
        gchar* out = nullptr;
        gchar* err = nullptr;  // a file still being written is no PDF yet
        int status = 0;
        const bool ran =
            g_spawn_command_line_sync(("pdftotext -enc UTF-8 " + quoted(printed) + " -").c_str(),
                                      &out, &err, &status, nullptr);
        const CharPtr outText(out);
        const CharPtr errors(err);
        if (!ran || !g_spawn_check_wait_status(status, nullptr) || !outText) return false;
        text = outText.get();
        return text.find("row " + std::to_string(kRows - 1) + " says hello") != std::string::npos;
      },
      "the accepted print", 120s);
  expectEveryRowInOrder(text, kRows);
  EXPECT_FALSE(std::filesystem::exists(cancelled)) << "the cancelled print was written";
  EXPECT_EQ(criticals.messages(), std::vector<std::string>());
  std::filesystem::remove(printed);
}

}  // namespace
}  // namespace qm::test
