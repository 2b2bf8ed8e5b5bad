// An archive named when the window opens (the command line, the file
// manager's "Open With") goes the archive chooser's way into the real page,
// and every archive opened lands in the desktop's recently used files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "temp_folder.h"

namespace qm::test {
namespace {

using gtk::CharPtr;
using gtk::GObjectPtr;

std::string statusText(TestPage& page) {
  return page.run("return document.getElementById('status-box').textContent").get<std::string>();
}

// The import's outcome, not the "parsing" shown while the file is read.
bool isFinalStatus(const std::string& status) {
  return !status.empty() && !status.starts_with("🔄");
}

std::string uriOf(const std::filesystem::path& path) {
  CharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri.get();
}

// The URIs in the desktop's list of recently used files under `folder`.
std::vector<std::string> recentIn(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  const std::string prefix = uriOf(folder) + "/";
  GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
  for (GList* it = items; it != nullptr; it = it->next) {
    const std::string uri = gtk_recent_info_get_uri(static_cast<GtkRecentInfo*>(it->data));
    if (uri.starts_with(prefix)) found.push_back(uri);
  }
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
  return found;
}

class ArchiveOnOpening : public ::testing::Test {
 protected:
  const TempFolder temp_{"quillmark-open"};
  const std::filesystem::path folder_ = temp_.path();
};

// Opened as the chooser opens it: the same status, preview and export names,
// the save dialog in its folder, no chooser shown, and the chooser's own
// next opening still a real one (the answer is spent).
TEST_F(ArchiveOnOpening, ImportsItAsIfChosenInTheChooser) {
  const std::filesystem::path archive = folder_ / "my chat.json";
  writeFile(archive, kSmallArchive);
  TestPage page(true);
  page.chrome()->archiveChooser().chooseOnLoad(archive);
  page.open("index.html");
  spinUntil([&] { return isFinalStatus(statusText(page)); }, "the import's status");
  EXPECT_EQ(statusText(page), "✅ 解析成功！共 2 条对话，修复 1 处深度思考。");
  EXPECT_EQ(page.run("return previewHeader.textContent").get<std::string>(),
            "👁️ 预览: my chat.json");
  EXPECT_EQ(findToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr) << "no chooser is shown";

  page.run("document.getElementById('dl-md-btn').click();");
  spinUntil([&] { return !page.services.saveRequests.empty(); }, "the save dialog");
  EXPECT_EQ(page.services.saveRequests.back().defaultPath, "my chat.json_restored.md");
  EXPECT_EQ(page.services.folders().saveStart(), folder_.string());

  // The chooser, asked for now, is shown, in the archive's folder.
  page.chrome()->archiveChooser().open();
  GtkWindow* dialog = waitForToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  GObjectPtr<GFile> current;
  spinUntil(
      [&] {
        current =
            GObjectPtr<GFile>::adopt(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog)));
        return static_cast<bool>(current);
      },
      "the chooser's folder");
  CharPtr currentPath(g_file_get_path(current.get()));
  EXPECT_EQ(std::string(currentPath.get()), folder_.string());
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  spinUntil([] { return findToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG) == nullptr; },
            "the chooser to close");
}

// Whatever the page cannot read shows its read error, as a file chosen in
// the chooser and gone before it was read would; the preview stays empty.
// Only the archive that was read is added to the recently used files.
TEST_F(ArchiveOnOpening, ShowsTheReadErrorForWhatCannotBeReadAndRemembersOnlyArchives) {
  std::filesystem::create_directory(folder_ / "a folder.json");
  ASSERT_EQ(mkfifo((folder_ / "pipe.json").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::filesystem::path path;
  } unreadable[] = {
      {"a missing file", folder_ / "missing.json"},
      {"a folder", folder_ / "a folder.json"},
      {"a pipe", folder_ / "pipe.json"},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.name);
    TestPage page(true);
    page.chrome()->archiveChooser().chooseOnLoad(c.path);
    page.open("index.html");
    spinUntil([&] { return isFinalStatus(statusText(page)); }, "the import's status");
    EXPECT_EQ(statusText(page), "❌ 读取文件失败");
    EXPECT_EQ(page.run("return previewHeader.textContent").get<std::string>(), "当前未加载文件");
  }

  const std::filesystem::path archive = folder_ / "chat.json";
  writeFile(archive, kSmallArchive);
  TestPage page(true);
  page.chrome()->archiveChooser().chooseOnLoad(archive);
  page.open("index.html");
  spinUntil([&] { return !recentIn(folder_).empty(); }, "the archive in the recent files");
  EXPECT_EQ(recentIn(folder_), std::vector<std::string>{uriOf(archive)});
  // Written where the desktop's "Recent" lists read it.
  const std::filesystem::path list =
      std::filesystem::path(g_get_user_data_dir()) / "recently-used.xbel";
  spinUntil([&] { return readFile(list).find(uriOf(archive)) != std::string::npos; },
            "the recent files written");
}

}  // namespace
}  // namespace qm::test
