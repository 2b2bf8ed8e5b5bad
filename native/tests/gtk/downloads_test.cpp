// The page's download fallback in a home folder with no user-dirs
// configuration, as on a fresh account or a bare desktop: the download must
// land in "Downloads" under the home folder, where the page says it went.
// A process of its own, since GLib reads the user folders once per process.

#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "display_tests.h"
#include "harness.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

fs::path home() { return g_get_home_dir(); }

TEST(DownloadFallback, WithoutAConfiguredFolderLandsInDownloadsUnderHome) {
  ASSERT_EQ(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), nullptr)
      << "the test home must have no download folder configured";
  const fs::path folder = home() / "Downloads";
  ASSERT_FALSE(fs::exists(folder));

  TestPage page;
  page.open("index.html");
  // The native save fails, so the page falls back to a real download in the
  // web view.
  page.services.saveAnswer = Error{"no dialog here"};
  const nlohmann::json status = page.run(R"(
    await download('第一行\n', 'text/markdown', '_restored.md');
    return document.getElementById('status-box').textContent;)");
  EXPECT_EQ(status, "✅ 已保存到【下载】文件夹");

  const fs::path saved = folder / "chat-history_restored.md";
  waitForDownload(saved, "第一行\n");
  EXPECT_FALSE(fs::exists(home() / "chat-history_restored.md"));
  EXPECT_EQ(page.alerts.size(), 1u);

  // A second download beside the first keeps it.
  page.run("await download('second', 'text/markdown', '_restored.md');");
  const fs::path second = folder / "chat-history_restored (1).md";
  waitForDownload(second, "second");
  EXPECT_EQ(readFile(saved), "第一行\n");
}

}  // namespace
}  // namespace qm::test

// A temporary home with nothing configured: no XDG variables, so GLib looks
// for user-dirs.dirs under $HOME/.config and finds none.
int main(int argc, char** argv) {
  return qm::test::runDisplayTests(argc, argv, [](const std::string& home) {
    setenv("HOME", home.c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) unsetenv(name);
  });
}
