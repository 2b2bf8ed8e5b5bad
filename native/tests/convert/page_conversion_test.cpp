// The converter's hold on the page: with small made pages, what it takes from
// the markup and what it makes of the core's answers; with the real page, that
// its core alone gives the golden documents.

#include "convert/page_conversion.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>
#include <string>

namespace qm::convert {
namespace {

// A page whose core answers with what it was given, so the test sees exactly
// what the converter passed in. The page's other script comes first, as a
// reminder that only the core's element is run.
std::string page(std::string_view topLevel, std::string_view style = "p { color: red; }") {
  return "<!DOCTYPE html><html><head><style>" + std::string(style) +
         "</style></head><body><script>document.body.remove();</script>"
         "<script id=\"conversion-core\">\n" +
         std::string(topLevel) + R"(
const EXPORT_SUFFIXES = { markdown: '.m', html: '.h' };
function convertArchiveText(text, { fileName, format, styleText }) {
  const value = JSON.parse(text);
  if (value.throw !== undefined) throw new TypeError(value.throw);
  return `${format}|${fileName}|${styleText}|${value.say}`;
}
</script></body></html>)";
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string converted(const Result<PageConversion>& loaded, std::string_view text,
                      std::string_view name = "a.json",
                      ExportFormat format = ExportFormat::markdown) {
  if (isError(loaded)) return "load failed: " + std::get<Error>(loaded).message;
  const auto result = std::get<PageConversion>(loaded).convert(text, name, format);
  return isError(result) ? "failed: " + std::get<Error>(result).message
                         : std::get<std::string>(result);
}

TEST(PageConversion, RunsTheCoreAloneAndTakesItsSuffixes) {
  const auto loaded = PageConversion::load(page("const early = JSON.stringify([1]);"));
  ASSERT_FALSE(isError(loaded)) << std::get<Error>(loaded).message;
  EXPECT_EQ(converted(loaded, R"({"say": "hi"})"), "markdown|a.json|p { color: red; }|hi");
  EXPECT_EQ(std::get<PageConversion>(loaded).suffix(ExportFormat::markdown), ".m");
  EXPECT_EQ(std::get<PageConversion>(loaded).suffix(ExportFormat::html), ".h");
}

TEST(PageConversion, SaysWhatIsWrongWithAPageItCannotUse) {
  struct Case {
    const char* name;
    std::string html;
    const char* error;
  };
  const Case cases[] = {
      {"no core", "<style>p {}</style><script>function convertArchiveText() {}</script>",
       "the page has no <script id=\"conversion-core\"> element"},
      {"no style", "<script id=\"conversion-core\">function convertArchiveText() {}</script>",
       "the page has no <style> element"},
      {"no function", "<style></style><script id=\"conversion-core\">function other() {}</script>",
       "the conversion core has no function convertArchiveText"},
      {"no suffixes",
       "<style></style><script id=\"conversion-core\">function convertArchiveText() {}</script>",
       "the conversion core has no EXPORT_SUFFIXES texts"},
      {"a throwing top level", page("throw new RangeError('broken start');"),
       "the conversion core failed: "},
      // Nothing stands in for a browser: a core that reaches for one fails
      // loudly, at its line of the page.
      {"a core that reads the document", page("document.title;"),
       "the conversion core failed: quillmark:index.html:2:9 ReferenceError: Can't find "
       "variable: document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = PageConversion::load(c.html);
    ASSERT_TRUE(isError(loaded));
    EXPECT_TRUE(std::get<Error>(loaded).message.starts_with(c.error))
        << std::get<Error>(loaded).message;
  }
}

TEST(PageConversion, HandsOverTextAndNamesAndTakesBackTheDocument) {
  const auto loaded = PageConversion::load(page("", "a {}\r\nb {}\rc {}"));
  struct Case {
    const char* name;
    std::string text;
    std::string fileName;
    ExportFormat format;
    std::string expected;
  };
  const Case cases[] = {
      {"style text with the parser's line feeds", R"({"say": "x"})", "a.json",
       ExportFormat::markdown, "markdown|a.json|a {}\nb {}\nc {}|x"},
      {"a NUL inside the text", std::string(R"({"say": "a)") + '\0' + R"(b"})", "n.json",
       ExportFormat::markdown, "failed: not JSON: "},
      {"escaped NUL and lone surrogate", R"({"say": "a\u0000b\ud800c"})", "n.json",
       ExportFormat::markdown,
       std::string("markdown|n.json|a {}\nb {}\nc {}|a") + '\0' +
           "b\xEF\xBF\xBD"
           "c"},
      {"text that is not JSON", "{", "a.json", ExportFormat::markdown, "failed: not JSON: "},
      {"the page's own reason", R"({"throw": "no conversation here"})", "a.json",
       ExportFormat::markdown, "failed: no conversation here"},
      {"the name in html as given", R"({"say": "\u00a0"})", "n\r.json", ExportFormat::html,
       "html|n\r.json|a {}\nb {}\nc {}|\xC2\xA0"},
      {"the name in markdown as given", R"({"say": "\r"})", "n\r.json", ExportFormat::markdown,
       "markdown|n\r.json|a {}\nb {}\nc {}|\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = converted(loaded, c.text, c.fileName, c.format);
    if (c.expected.starts_with("failed: not JSON: ")) {
      EXPECT_TRUE(result.starts_with(c.expected)) << result;
    } else {
      EXPECT_EQ(result, c.expected);
    }
  }
}

// The real page's core in a bare engine gives the documents the window saves
// (the golden files), right after an import, every box closed. The layouts'
// times are in UTC, which the test's environment sets.
TEST(PageConversion, TheRealCoreAloneGivesTheGoldenDocuments) {
  const auto loaded = PageConversion::load(fileText(QM_PAGE_PATH));
  ASSERT_FALSE(isError(loaded)) << std::get<Error>(loaded).message;
  const std::string golden = QM_GOLDEN_DIR;
  struct Case {
    std::string archive;
    std::string goldenName;
    ExportFormat format;
  };
  const Case cases[] = {
      {golden + "/archive.json", "archive.json_restored.md", ExportFormat::markdown},
      {golden + "/archive.json", "archive.json_offline.html", ExportFormat::html},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const char* layout : {"workspace.json", "content-list.json", "recording.json"}) {
    const std::string archive = golden + "/../layouts/" + layout;
    all.push_back({archive, std::string("layouts/") + layout + "_restored.md", ExportFormat::markdown});
    all.push_back({archive, std::string("layouts/") + layout + "_offline.html", ExportFormat::html});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(c.goldenName);
    std::string expected = fileText(golden + "/" + c.goldenName);
    // The golden page of the first archive was saved with its first thinking box opened.
    if (c.goldenName == "archive.json_offline.html") {
      const std::string opened = R"(<details class="thought-box" open="">)";
      const auto at = expected.find(opened);
      ASSERT_NE(at, std::string::npos);
      expected.replace(at, opened.size(), R"(<details class="thought-box">)");
    }
    const std::string name = c.archive.substr(c.archive.rfind('/') + 1);
    EXPECT_EQ(converted(loaded, fileText(c.archive), name, c.format), expected);
  }
}

}  // namespace
}  // namespace qm::convert
