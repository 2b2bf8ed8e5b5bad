// Saving when the disk says no, through the real page, the real web view and
// real files; only the dialogs, which a person would answer, are stood in
// for. Whatever fails, the write must reject with a text naming the path and
// the cause, the page must fall back to a download, and what was at the
// chosen path must stay as it was, byte for byte, with no stray files beside.

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gtk/gobject_ptr.h"
#include "harness.h"
#include "temp_folder.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::string_literals;

constexpr char kArchive[] = R"({"contents": [
  {"role": "user", "parts": [{"text": "你好 <b>&</b>"}]},
  {"role": "model", "parts": [{"text": "Let me think.", "thought": true}, {"text": "Hello 🌍."}]}
]})";

// What a careless rewrite would change: a byte-order mark, CR LF, a NUL and
// bytes that are not UTF-8.
const std::string kOldContent = "\xEF\xBB\xBF# old\r\n\0\xFF\xFE tail"s;

const char kFallbackStatus[] = "✅ 已保存到【下载】文件夹";
const char kFallbackAlert[] = "保存成功！\n文件已自动保存到您电脑默认的【下载】文件夹中。";

// Every entry below a folder with its content, so a stray temporary file or
// a changed byte anywhere shows.
std::vector<std::string> snapshot(const fs::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    entries.push_back(entry.is_directory() ? name + "/" : name + " = " + readFile(entry.path()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// A tmpfs of its own, which only root may mount; tests skip without it.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    mounted_ = mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                     "size=256k,mode=0755") == 0;
    if (!mounted_) whyNot_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& whyNot() const { return whyNot_; }

  // Takes every free block, so that no write of any length fits.
  void fill() {
    const fs::path filler = at_ / "filler";
    const int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const std::string block(4096, 'f');
    std::size_t chunk = block.size();
    while (chunk > 0) {
      if (write(fd, block.data(), chunk) < 0) {
        ASSERT_EQ(errno, ENOSPC) << std::strerror(errno);
        chunk /= 2;
      }
    }
    close(fd);
    struct statvfs stats {};
    ASSERT_EQ(statvfs(at_.c_str(), &stats), 0);
    ASSERT_EQ(stats.f_bavail, 0u);
  }

  void makeReadOnly() {
    ASSERT_EQ(mount(nullptr, at_.c_str(), nullptr,
                    MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr),
              0)
        << std::strerror(errno);
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string whyNot_;
};

// What one click on the Markdown export came to.
struct Outcome {
  std::string status;
  bool errorFlavour = false;
  std::string document;  // what the page handed its save step
  std::vector<std::string> consoleErrors;
  bool pausedBeforeWrite = false;
};

// The page's script messages for the write pass through this hook first, so a
// test can change the disk after the dialog answered and before the write.
constexpr char kHook[] = "saveFaultHook";

class SaveFaults : public testing::Test {
 protected:
  void SetUp() override {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(page.view());
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHook).c_str(),
                     G_CALLBACK(onHook), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHook, nullptr);
    page.open("index.html");
    importArchive(page, "chat.json", kArchive);
  }

  void TearDown() override {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(page.view());
    g_signal_handlers_disconnect_by_data(content, this);
    webkit_user_content_manager_unregister_script_message_handler(content, kHook, nullptr);
    fs::remove_all(downloads());
  }

  static fs::path downloads() { return g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); }

  // Clicks the Markdown export with the dialog answering `chosen`, runs
  // `beforeWrite` once the page asks for the write and before the host gets
  // that call, and waits until the page's save step is over.
  Outcome exportMarkdown(const fs::path& chosen, std::function<void()> beforeWrite = {}) {
    page.services.saveAnswer = std::optional<std::string>(chosen.string());
    beforeWrite_ = std::move(beforeWrite);
    const std::string hook =
        beforeWrite_ ? "window.webkit.messageHandlers." + std::string(kHook) : std::string("null");
    const json outcome = page.run("const hook = " + hook + R"(;
      const channel = window.webkit.messageHandlers.quillmark;
      const post = Object.getPrototypeOf(channel).postMessage;
      let paused = false;
      channel.postMessage = async (message) => {
        if (hook && JSON.parse(message).name === 'writeTextFile') {
          await hook.postMessage('');
          paused = true;
        }
        return post.call(channel, message);
      };
      const errors = [];
      const consoleError = console.error;
      console.error = (...args) => { errors.push(args.map(String).join(' ')); };
      let document_ = null;
      try {
        document_ = await quillmarkProbe.saveStep(() => document.getElementById('dl-md-btn').click());
      } finally {
        console.error = consoleError;
        delete channel.postMessage;
      }
      const box = document.getElementById('status-box');
      return {status: box.textContent, error: box.className === 'status-error',
              document: document_, errors, paused};)");
    beforeWrite_ = nullptr;
    return {outcome["status"], outcome["error"], outcome["document"], outcome["errors"],
            outcome["paused"]};
  }

  // The write failed for `cause` at `chosen`, and the page went on to save a
  // download instead, with no confirmation box.
  void expectFallback(const Outcome& outcome, const fs::path& chosen, const std::string& cause) {
    EXPECT_EQ(outcome.status, kFallbackStatus);
    EXPECT_FALSE(outcome.errorFlavour);
    ASSERT_EQ(outcome.consoleErrors.size(), 1u);
    const std::string& logged = outcome.consoleErrors[0];
    EXPECT_TRUE(logged.starts_with("原生保存调用失败: could not write " + chosen.string() + ": "))
        << logged;
    EXPECT_NE(logged.find(cause), std::string::npos) << logged;
    EXPECT_TRUE(page.services.messages.empty()) << "no confirmation of a failed write";
    EXPECT_EQ(page.alerts, std::vector<std::string>{kFallbackAlert});
    const fs::path downloaded = downloads() / "chat.json_restored.md";
    waitForDownload(downloaded, outcome.document);
  }

  const TempFolder temp_{"quillmark-save-faults"};
  const fs::path folder_ = temp_.path();
  TestPage page;

 private:
  static gboolean onHook(WebKitUserContentManager* /*manager*/, JSCValue* message,
                         WebKitScriptMessageReply* reply, gpointer self) {
    auto* test = static_cast<SaveFaults*>(self);
    if (test->beforeWrite_) test->beforeWrite_();
    auto done =
        gtk::GObjectPtr<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(message)));
    webkit_script_message_reply_return_value(reply, done.get());
    return TRUE;
  }

  std::function<void()> beforeWrite_;
};

TEST_F(SaveFaults, AFolderRemovedAfterTheDialogFailsTheWriteAndFallsBack) {
  const fs::path chosenFolder = folder_ / "gone";
  fs::create_directories(chosenFolder);
  const fs::path chosen = chosenFolder / "chat.md";

  const Outcome outcome = exportMarkdown(chosen, [&] { fs::remove_all(chosenFolder); });
  ASSERT_TRUE(outcome.pausedBeforeWrite) << "the folder went away before the dialog answered";
  expectFallback(outcome, chosen, "No such file or directory");
  EXPECT_FALSE(fs::exists(chosenFolder)) << "the write must not bring the folder back";
  EXPECT_TRUE(fs::is_empty(folder_));
}

TEST_F(SaveFaults, ANameThatIsAFolderFailsTheWriteAndLeavesTheFolderAsItWas) {
  const fs::path chosen = folder_ / "chat.md";
  fs::create_directories(chosen);
  writeFile(chosen / "inside.md", kOldContent);
  const auto before = snapshot(folder_);

  const Outcome outcome = exportMarkdown(chosen);
  expectFallback(outcome, chosen, "Is a directory");
  EXPECT_TRUE(fs::is_directory(chosen));
  EXPECT_EQ(snapshot(folder_), before);
}

// A full disk and a read-only one: the old file is kept whole, and the
// half-written replacement does not stay behind.
TEST_F(SaveFaults, ADiskThatRefusesTheWriteKeepsTheOldFileByteForByte) {
  struct Case {
    const char* name;
    void (SmallDisk::*breakIt)();
    const char* cause;
  };
  const Case cases[] = {
      {"full disk", &SmallDisk::fill, "No space left on device"},
      {"read-only disk", &SmallDisk::makeReadOnly, "Read-only file system"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path mountPoint = folder_ / "disk";
    SmallDisk disk(mountPoint);
    if (!disk.mounted()) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.whyNot()
                   << "); mounting needs root";
    }
    const fs::path chosen = mountPoint / "chat.md";
    writeFile(chosen, kOldContent);
    (disk.*c.breakIt)();
    if (HasFatalFailure()) return;
    const auto before = snapshot(mountPoint);

    page.services.messages.clear();
    page.alerts.clear();
    const Outcome outcome = exportMarkdown(chosen);
    expectFallback(outcome, chosen, c.cause);
    EXPECT_EQ(readFile(chosen), kOldContent);
    EXPECT_EQ(snapshot(mountPoint), before);
    fs::remove_all(downloads());
  }
}

}  // namespace
}  // namespace qm::test
