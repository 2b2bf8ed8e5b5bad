// Saving through the real page and the real web view: the export buttons,
// the page's save step and the host's services, with real files. Only the
// dialogs, which a person would answer, are stood in for.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "gtk/view/downloads.h"
#include "harness.h"
#include "temp_folder.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A small archive in the chat workspace's layout: markup characters, an
// emoji, a thought, and (escaped in the JSON) whatever the case adds.
std::string archive(std::string_view extraUserText = "") {
  return std::string(R"({"contents": [
    {"role": "user", "parts": [{"text": "你好 <b>&</b> )") +
         std::string(extraUserText) + R"("}]},
    {"role": "model", "parts": [{"text": "Let me think.", "thought": true}, {"text": "Hello 🌍, bye."}]}
  ]})";
}

// What one click on an export button came to. The flavour is read from the status box's class
// name, and `expected` has been through UTF-8 once, so it can be compared with a file's bytes
// directly.
struct Export {
  std::string status;
  bool errorFlavour;
  std::string expected;  // the document the page handed to its save step
};

class Saving : public testing::Test {
 protected:
  void SetUp() override { page.open("index.html"); }

  // Imports an archive the way the file chooser would hand it to the page.
  void import(const std::string& name, const std::string& text) { importArchive(page, name, text); }

  // Clicks an export button and waits until the page's save step is over.
  Export exportWith(const std::string& buttonId) {
    // Dumping the id as JSON turns it into a quoted script literal. The save step resolves with
    // the document text, and the status box is read only after that, when the message is the final
    // one.
    const json outcome =
        page.run("const button = document.getElementById(" + json(buttonId).dump() + R"();
      let expected = await quillmarkProbe.saveStep(() => button.click());
      // As a UTF-8 file holds it: the engine's own encoder writes a lone
      // surrogate as U+FFFD.
      expected = new TextDecoder('utf-8', {ignoreBOM: true}).decode(new TextEncoder().encode(expected));
      const box = document.getElementById('status-box');
      return {status: box.textContent, error: box.className === 'status-error', expected};)");
    return {outcome["status"], outcome["error"], outcome["expected"]};
  }

  // Members go in reverse order, so the page with its web view is gone before the folder is
  // removed. `folder_` is filled from `temp_` and so must stay below it.
  const TempFolder temp_{"quillmark-saving"};
  const fs::path folder_ = temp_.path();
  TestPage page;
};

TEST_F(Saving, CancellingTheDialogSavesNothing) {
  import("chat.json", archive());
  // An empty optional is the answer of a person who cancelled; a path is the answer of one who
  // chose.
  page.services.saveAnswer = std::optional<std::string>();
  const Export result = exportWith("dl-md-btn");
  EXPECT_EQ(result.status, "ℹ️ 已取消保存");
  EXPECT_FALSE(result.errorFlavour);
  ASSERT_EQ(page.services.saveRequests.size(), 1u);
  EXPECT_EQ(page.services.saveRequests[0].defaultPath, "chat.json_restored.md");
  // Cancelling is not a failure: neither the confirmation box nor the download fallback with its
  // alert may follow.
  EXPECT_TRUE(page.services.messages.empty());
  EXPECT_TRUE(page.alerts.empty());
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(Saving, BothButtonsWriteTheirDocumentExactlyAndConfirmWithThePath) {
  import("chat.json", archive());
  struct Case {
    const char* button;
    const char* proposed;
    const char* filterName;
    const char* extension;
    const char* chosen;
  };
  const Case cases[] = {
      {"dl-md-btn", "chat.json_restored.md", "Markdown 文档", "md", "对话 notes.md"},
      {"dl-html-btn", "chat.json_offline.html", "离线网页文档", "html", "page.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    page.services.saveRequests.clear();
    page.services.messages.clear();
    const fs::path target = folder_ / c.chosen;
    // An existing file is replaced whole, even a longer one.
    writeFile(target, std::string(1 << 16, 'x'));
    page.services.saveAnswer = std::optional<std::string>(target.string());

    const Export result = exportWith(c.button);
    EXPECT_EQ(result.status, "✅ 成功保存至你选择的位置！");
    ASSERT_EQ(page.services.saveRequests.size(), 1u);
    const SaveDialogOptions& asked = page.services.saveRequests[0];
    EXPECT_EQ(asked.defaultPath, c.proposed);
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, c.filterName);
    EXPECT_EQ(asked.filters[0].extensions, std::vector<std::string>{c.extension});

    const std::string written = readFile(target);
    EXPECT_FALSE(written.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
    // The old file held 65536 bytes of `x`, so a write that did not cut it to the new length would
    // leave a tail and fail here.
    EXPECT_EQ(written, result.expected);
    EXPECT_NE(written.find("Hello 🌍, bye."), std::string::npos);
    ASSERT_EQ(page.services.messages.size(), 1u);
    EXPECT_EQ(page.services.messages[0].title, "保存成功");
    EXPECT_EQ(page.services.messages[0].text,
              "Veskar，文件已成功保存！\n\n路径：" + target.string());
    EXPECT_TRUE(page.alerts.empty());
  }
}

TEST_F(Saving, AFailingMessageBoxAfterTheWriteFallsBackToADownload) {
  import("chat.json", archive());
  const fs::path target = folder_ / "out.md";
  page.services.saveAnswer = std::optional<std::string>(target.string());
  // The write itself succeeds; only the confirmation after it is rejected, and the page takes that
  // for a failed save.
  page.services.messageAnswer = Error{"the message box could not be shown"};

  const Export result = exportWith("dl-md-btn");
  EXPECT_EQ(result.status, "✅ 已保存到【下载】文件夹");
  EXPECT_EQ(page.alerts,
            std::vector<std::string>{"保存成功！\n文件已自动保存到您电脑默认的【下载】文件夹中。"});
  // Saved twice: at the chosen path before the box failed, and as a download.
  EXPECT_EQ(readFile(target), result.expected);
  // The test main points this folder into a temporary home, so the user's own downloads are not
  // touched.
  const fs::path downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const fs::path downloaded = downloads / "chat.json_restored.md";
  waitForDownload(downloaded, result.expected);

  // A second fallback keeps the first download.
  writeFile(downloaded, "an earlier download");
  exportWith("dl-md-btn");
  // The dialog and the box still answer as before, so the second click takes the same way. The
  // plain name is taken now, and the number goes before the extension.
  const fs::path second = downloads / "chat.json_restored (1).md";
  waitForDownload(second, result.expected);
  EXPECT_EQ(readFile(downloaded), "an earlier download");
  // The download folder outlives a single test. A file left here would push the next test's
  // download to a numbered name, while that test waits for the plain one.
  fs::remove_all(downloads);
}

TEST_F(Saving, OnlyAPathTheDialogReturnedMayBeWritten) {
  const fs::path chosen = folder_ / "chosen.md";
  const fs::path other = folder_ / "other.md";
  page.services.saveAnswer = std::optional<std::string>(chosen.string());
  // Both writes go through the service object without any export button, in one script: the first
  // path comes from the dialog, the second is made up by the page. A write that wrongly succeeds
  // returns a null refusal, which fails the comparison below.
  const json outcome = page.run("const other = " + json(other.string()).dump() + R"(;
      const chosen = await quillmark.dialog.save({defaultPath: 'a.md', filters: [{name: 'Markdown 文档', extensions: ['md']}]});
      await quillmark.fs.writeTextFile(chosen, 'granted');
      try {
        await quillmark.fs.writeTextFile(other, 'not granted');
        return {refusal: null};
      } catch (error) {
        return {refusal: error};
      })");
  EXPECT_EQ(readFile(chosen), "granted");
  EXPECT_EQ(outcome["refusal"],
            "refused to write " + other.string() + ": not chosen in the save dialog");
  EXPECT_FALSE(fs::exists(other));
}

TEST_F(Saving, ALoneSurrogateIsSavedAsTheReplacementCharacterWithTheTextAfterIt) {
  // Straight through the service object, and through the page's export.
  const fs::path direct = folder_ / "direct.md";
  page.services.saveAnswer = std::optional<std::string>(direct.string());
  // The raw string hands the escapes to the script engine, which builds the lone surrogates
  // itself; C++ would not accept them in a literal.
  page.run(R"(const path = await quillmark.dialog.save({defaultPath: 'a.md', filters: []});
      await quillmark.fs.writeTextFile(path, 'x\ud800y\udc00z');)");
  // Each lone surrogate becomes the three bytes EF BF BD, so the file holds nine bytes: three
  // letters and two replacements.
  EXPECT_EQ(readFile(direct), "x\xEF\xBF\xBDy\xEF\xBF\xBDz");

  import("chat.json", archive(R"(before\ud800after)"));
  const fs::path exported = folder_ / "exported.md";
  page.services.saveAnswer = std::optional<std::string>(exported.string());
  const Export result = exportWith("dl-md-btn");
  EXPECT_EQ(result.status, "✅ 成功保存至你选择的位置！");
  // The literal is split because a hex escape takes every hex digit after it: the `af` of `after`
  // would otherwise become part of `\xBD`.
  EXPECT_NE(readFile(exported).find("before\xEF\xBF\xBD"
                                    "after"),
            std::string::npos)
      << readFile(exported);
  EXPECT_NE(readFile(exported).find("Hello 🌍, bye."), std::string::npos);
}

// Makes a folder refuse new files, also to root, for as long as it lives:
// the immutable attribute where the file system and our capabilities allow
// it, plain permissions otherwise (enough for a user who is not root).
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    // Permissions come before the attribute, as an immutable folder refuses a change of mode. Read
    // and search rights stay, so the folder can still be opened below and its files reached.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // The current flags are read first and written back with one bit added, so the folder's
      // other attributes survive.
      flags |= FS_IMMUTABLE_FL;
      // Stays false when the kernel refuses the flag, which tells the destructor there is nothing
      // to clear.
      immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) close(fd);
  }
  ~ReadOnlyFolder() {
    // The reverse of the constructor's order: the attribute has to go before the mode can be
    // changed back.
    if (immutable_) {
      const int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
      int flags = 0;
      if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
      }
      if (fd >= 0) close(fd);
    }
    fs::permissions(folder_, fs::perms::owner_all);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Asks by trying, since the mode alone says nothing for root. O_EXCL makes sure the file removed
  // afterwards is one this call created, and any failure to open counts as a refusal.
  bool refusesNewFiles() const {
    const fs::path probe = folder_ / ".probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return true;
    close(fd);
    unlink(probe.c_str());
    return false;
  }

 private:
  fs::path folder_;
  bool immutable_ = false;
};

TEST_F(Saving, AFailingWriteFallsBackAndLeavesTheOldFileWhole) {
  import("chat.json", archive());
  const fs::path locked = folder_ / "locked";
  fs::create_directories(locked);
  const fs::path target = locked / "old.md";
  writeFile(target, "the previous content");
  // Made after the old file is in place, as nothing can be created there later. It is destroyed at
  // the end of the test body, also on a skip, and so before the fixture empties the folder.
  ReadOnlyFolder readOnly(locked);
  if (!readOnly.refusesNewFiles()) GTEST_SKIP() << "cannot make a folder read-only here";
  page.services.saveAnswer = std::optional<std::string>(target.string());

  const Export result = exportWith("dl-md-btn");
  EXPECT_EQ(result.status, "✅ 已保存到【下载】文件夹");
  EXPECT_TRUE(page.services.messages.empty());
  EXPECT_EQ(page.alerts.size(), 1u);
  // Only the folder is locked, not the file in it, so a writer that overwrote in place could still
  // get through and would be caught here.
  EXPECT_EQ(readFile(target), "the previous content");
  const fs::path downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  waitForDownload(downloads / "chat.json_restored.md", result.expected);
  fs::remove_all(downloads);
}

TEST(Downloads, NeverReplaceAnEarlierFile) {
  const TempFolder temp("quillmark-downloads");
  const fs::path& folder = temp.path();
  writeFile(folder / "a.md", "");
  writeFile(folder / "a (1).md", "");
  writeFile(folder / ".hidden", "");
  writeFile(folder / "noext", "");
  struct Case {
    const char* suggested;
    const char* chosen;
  };
  // For `a.md` both the plain name and `a (1).md` exist, so 2 is the first free number. A leading
  // dot starts no extension, so `.hidden` gets its number at the end. Folders in a suggested name
  // are dropped, which keeps the result inside the download folder, and an empty name becomes
  // `download`. No case creates a file, so their order does not matter.
  const Case cases[] = {
      {"new.md", "new.md"},
      {"a.md", "a (2).md"},
      {".hidden", ".hidden (1)"},
      {"noext", "noext (1)"},
      {"../../etc/x.md", "x.md"},
      {"", "download"},
      {"chat.json_offline.html", "chat.json_offline.html"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gtk::freeDownloadPath(folder.string(), c.suggested), (folder / c.chosen).string())
        << c.suggested;
  }
}

}  // namespace
}  // namespace qm::test
