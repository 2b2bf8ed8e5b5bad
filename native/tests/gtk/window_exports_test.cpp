// The converter against the window, byte for byte: each archive is imported
// into the real page in WebKitGTK and exported through its buttons and the
// host's file writing, then converted by the built executable with no
// display. The bytes must be the same, except where the engine's HTML parser
// repairs markup the page built crossed: that one difference is pinned here.

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "temp_folder.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Finished {
  int status;
  std::string out;
  std::string err;
};

// Runs a program with no shell between, in the source folder; with no
// display in its environment when asked.
Finished spawn(const std::vector<std::string>& arguments, bool withoutDisplay = false) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  char** environment = g_get_environ();
  if (withoutDisplay) {
    environment = g_environ_unsetenv(environment, "DISPLAY");
    environment = g_environ_unsetenv(environment, "WAYLAND_DISPLAY");
  }
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  const gboolean started =
      g_spawn_sync(QM_SOURCE_DIR, argv.data(), environment, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                   &out, &err, &wait, &error);
  g_strfreev(environment);
  Finished run{-1, out != nullptr ? out : "", err != nullptr ? err : ""};
  g_free(out);
  g_free(err);
  if (!started) {
    run.err = error->message;
    g_error_free(error);
    return run;
  }
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  return run;
}

// Where two documents first differ, with a little of each around it, rather
// than megabytes of both.
std::string firstDifference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  if (at == a.size() && at == b.size()) return "";
  const std::size_t from = at < 40 ? 0 : at - 40;
  return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) +
         ", first difference at byte " + std::to_string(at) + ":\n  window:    " +
         json(a.substr(from, 120)).dump(-1, ' ', false, json::error_handler_t::replace) +
         "\n  converter: " +
         json(b.substr(from, 120)).dump(-1, ' ', false, json::error_handler_t::replace);
}

class WindowExports : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder_ / "window");
    fs::create_directories(folder_ / "converted");
    page.open("index.html");
  }

  // Saves through an export button, the save dialog answering `target`.
  std::string exportWith(const std::string& buttonId, const fs::path& target) {
    page.services.saveAnswer = std::optional<std::string>(target.string());
    const json status = page.run("const button = document.getElementById(" + json(buttonId).dump() +
                                 R"();
      await quillmarkProbe.saveStep(() => button.click());
      return document.getElementById('status-box').textContent;)");
    EXPECT_EQ(status, "✅ 成功保存至你选择的位置！");
    return readFile(target);
  }

  // Both exports of the window and of the converter for one archive.
  struct Pair {
    std::string window;
    std::string converted;
  };
  std::vector<Pair> bothWays(const std::string& name, const std::string& text) {
    const fs::path archive = folder_ / name;
    writeFile(archive, text);
    importArchive(page, name, text);
    std::vector<Pair> pairs;
    for (const auto& [format, button, suffix] :
         {std::tuple{"markdown", "dl-md-btn", "_restored.md"},
          std::tuple{"html", "dl-html-btn", "_offline.html"}}) {
      const std::string window = exportWith(button, folder_ / "window" / (name + suffix));
      const Finished run = spawn({QM_EXECUTABLE, "--to", format, "--force", "-o",
                                  (folder_ / "converted").string(), archive.string()},
                                 true);
      EXPECT_EQ(run.status, 0) << run.err;
      pairs.push_back({window, readFile(folder_ / "converted" / (name + suffix))});
    }
    return pairs;
  }

  std::string node(const std::string& script) {
    const Finished run = spawn({"node", "-e", script});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
  }

  const TempFolder temp_{"quillmark-window-exports"};
  const fs::path folder_ = temp_.path();
  TestPage page;
};

TEST_F(WindowExports, TheConverterWritesTheWindowsBytesForTheSuitesArchives) {
  const std::string generated = (folder_ / "generated.json").string();
  const Finished generator = spawn({"node", "bench/generate-archive.js", "1", generated, "7"});
  ASSERT_EQ(generator.status, 0) << generator.err;
  const std::string large = (folder_ / "large.json").string();
  node("require('./tests/page/archives.js').writeLargeArchive(" + json(large).dump() +
       ", 1 << 20)");
  struct Case {
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"archive.json", readFile(fs::path(QM_SOURCE_DIR) / "tests/fixtures/golden/archive.json")},
      {"conversation.json",
       node("process.stdout.write(require('./tests/page/archives.js').conversation(120))")},
      {"large.json", readFile(large)},
      {"generated 1 MB.json", readFile(generated)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Pair& pair : bothWays(c.name, c.text)) {
      EXPECT_TRUE(pair.window == pair.converted) << firstDifference(pair.window, pair.converted);
    }
  }
}

// What the preview's parser rewrites in message text, and what it does not
// touch: the name goes into the document as written, never through the parser.
TEST_F(WindowExports, TheParsersRewritesOfTextAreMadeToo) {
  const std::string text = R"({"contents": [
    {"role": "user", "parts": [{"text": "cr\r\nlf\rcr alone, nul[\u0000], nbsp[\u00a0], lone[\ud800]"}]},
    {"role": "model", "parts": [{"text": "in a block:\r\n```\r\nx\u0000\r\n\u00a0y\r\n```", "thought": true},
                                {"text": "& < > \" ' \u00a0\u00a0 ` \u0000 ` **\r**"}]}
  ]})";
  const auto pairs = bothWays("odd\u00a0name\r.json", text);
  for (const Pair& pair : pairs) {
    EXPECT_TRUE(pair.window == pair.converted) << firstDifference(pair.window, pair.converted);
  }
  EXPECT_NE(pairs[1].converted.find("nbsp[&nbsp;]"), std::string::npos);
  EXPECT_NE(pairs[1].converted.find("Offline Chat - odd\u00a0name\r.json"), std::string::npos);
}

// Rules that cross (inline code opened inside bold, closed after it) give
// markup the engine's parser repairs in the preview, and the window saves the
// repaired form. The converter saves the markup as the page built it: the
// one difference left, and the only one.
TEST_F(WindowExports, CrossedMarkupIsSavedAsBuiltNotAsRepaired) {
  const std::string text =
      R"({"contents": [{"role": "user", "parts": [{"text": "**a `b** c`"}]}]})";
  const auto pairs = bothWays("crossed.json", text);
  EXPECT_EQ(pairs[0].window, pairs[0].converted);
  const std::string built = R"(<strong>a <code class="inline-code">b</strong> c</code>)";
  const std::string repaired =
      R"(<strong>a <code class="inline-code">b</code></strong><code class="inline-code"> c</code>)";
  std::string expected = pairs[1].converted;
  const std::size_t at = expected.find(built);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, built.size(), repaired);
  EXPECT_TRUE(pairs[1].window == expected) << firstDifference(pairs[1].window, expected);
}

}  // namespace
}  // namespace qm::test
