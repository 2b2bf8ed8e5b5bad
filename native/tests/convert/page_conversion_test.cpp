// The converter's hold on the page, with small stand-in pages: what it takes
// from the markup, how it stands in for the browser, and what it makes of the
// page's answers. The packaged page itself is tested through the executable.

#include "convert/page_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::convert {
namespace {

// A page whose convertArchiveText answers with what it was given, so the
// test sees exactly what the converter passed in.
std::string page(std::string_view topLevel, std::string_view style = "p { color: red; }") {
  return "<!DOCTYPE html><html><head><style>" + std::string(style) +
         "</style></head><body><script>\n" + std::string(topLevel) + R"(
function convertArchiveText(text, fileName, format, styleText) {
  const value = JSON.parse(text);
  if (value.throw !== undefined) throw new TypeError(value.throw);
  return `${format}|${fileName}|${styleText}|${value.say}`;
}
</script></body></html>)";
}

std::string converted(const Result<PageConversion>& loaded, std::string_view text,
                      std::string_view name = "a.json",
                      ExportFormat format = ExportFormat::markdown) {
  if (isError(loaded)) return "load failed: " + std::get<Error>(loaded).message;
  const auto result = std::get<PageConversion>(loaded).convert(text, name, format);
  return isError(result) ? "failed: " + std::get<Error>(result).message
                         : std::get<std::string>(result);
}

TEST(PageConversion, RunsThePagesTopLevelAmongInertBrowserObjects) {
  const auto loaded = PageConversion::load(page(R"(
    const sheet = new CSSStyleSheet();
    sheet.replaceSync('.a {}');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
    document.getElementById('home-link').href = `${location.href}x`;
    window.addEventListener('keydown', () => {}, { capture: true });
    requestAnimationFrame(() => { throw new Error('never called'); });
    // Not in the converter's list: stood in for once the script stops at it.
    const params = new URLSearchParams(location.search);
    const dark = matchMedia('(prefers-color-scheme: dark)').matches && visualViewport.width;)"));
  EXPECT_EQ(converted(loaded, R"({"say": "hi"})"), "markdown|a.json|p { color: red; }|hi");
}

TEST(PageConversion, SaysWhatIsWrongWithAPageItCannotUse) {
  struct Case {
    const char* name;
    std::string html;
    const char* error;
  };
  const Case cases[] = {
      {"no script", "<style>p {}</style>", "the page has no <script> element"},
      {"no style", "<script>function convertArchiveText() {}</script>",
       "the page has no <style> element"},
      {"no function", "<style></style><script>function other() {}</script>",
       "the page's script has no function convertArchiveText"},
      {"a throwing top level", page("throw new RangeError('broken start');"),
       "the page's script failed: "},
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
      {"html as the parser leaves text", R"({"say": "1\r\n2\r3\u0000\u00a0"})", "a.json",
       ExportFormat::html, "html|a.json|a {}\nb {}\nc {}|1\n2\n3&nbsp;"},
      {"the name in html kept as given", R"({"say": "\u00a0"})",
       "n\xC2\xA0"
       "b\r.json",
       ExportFormat::html,
       "html|n\xC2\xA0"
       "b\r.json|a {}\nb {}\nc {}|&nbsp;"},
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

}  // namespace
}  // namespace qm::convert
