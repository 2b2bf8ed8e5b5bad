// Importing and moving through the preview in the real web view: the archive
// chosen last wins whichever read ends first, End and Home reach the
// conversation's ends in one press, and a narrow window cuts nothing off.

#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace qm::test {
namespace {

using nlohmann::json;

TEST(ImportRace, TheArchiveChosenLastWinsOverABigOneItOvertook) {
  TestPage page;
  page.open("index.html");

  // A 50 MB archive and a small one are made in the page and dropped on the
  // zone 30 ms apart. Every read the page starts is counted, so the test waits
  // until each has ended (an aborted one ends too) instead of guessing a time.
  const json dropped = page.run(R"(
    window.reads = {started: 0, ended: 0, aborted: 0};
    const read = FileReader.prototype.readAsArrayBuffer;
    FileReader.prototype.readAsArrayBuffer = function (...args) {
      reads.started++;
      this.addEventListener('loadend', () => reads.ended++);
      this.addEventListener('abort', () => reads.aborted++);
      return read.apply(this, args);
    };
    const turns = [];
    const body = 'The model weighs the question. '.repeat(270);
    for (let i = 0; i < 6400; i++) turns.push({role: i % 2 ? 'model' : 'user', parts: [{text: `${i} ${body}`}]});
    const big = new File([JSON.stringify({contents: turns})], 'big.json');
    const small = new File([JSON.stringify({contents: [
      {role: 'user', parts: [{text: 'Question 0'}]},
      {role: 'model', parts: [{text: 'plan', thought: true}, {text: 'Answer 1'}]},
    ]})], 'small.json');
    const drop = file => {
      const transfer = new DataTransfer();
      transfer.items.add(file);
      document.getElementById('drop-zone').dispatchEvent(
          new DragEvent('drop', {bubbles: true, cancelable: true, dataTransfer: transfer}));
    };
    drop(big);
    await new Promise(resolve => setTimeout(resolve, 30));
    drop(small);
    return big.size;)");
  ASSERT_GT(dropped.get<double>(), 50e6);

  spinUntil(
      [&] { return page.run("return reads.started === 2 && reads.ended === 2;").get<bool>(); },
      "both reads to end", 120s);
  const json state = page.run(R"(
    await new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const markdown = buildMarkdownDocument(parsedData, { fileName: originalFileName });
    return {
      status: document.getElementById('status-box').textContent,
      header: document.getElementById('preview-header').textContent,
      rows: document.querySelectorAll('.message-row').length,
      entries: parsedData.length,
      markdownFromSmall: markdown.includes('Question 0') && !markdown.includes('The model weighs'),
      buttons: ['dl-md-btn', 'dl-html-btn'].map(id => document.getElementById(id).classList.contains('active')),
    };)");
  EXPECT_EQ(state["status"], "✅ 解析成功！共 2 条对话，修复 1 处深度思考。");
  EXPECT_EQ(state["header"], "👁️ 预览: small.json");
  EXPECT_EQ(state["rows"], 2);
  EXPECT_EQ(state["entries"], 2);
  EXPECT_EQ(state["markdownFromSmall"], true);
  EXPECT_EQ(state["buttons"], json::array({true, true}));

  // Both buttons propose the small archive's names (the dialog is cancelled).
  page.run(R"(
    document.getElementById('dl-md-btn').click();
    document.getElementById('dl-html-btn').click();)");
  spinUntil([&] { return page.services.saveRequests.size() == 2; }, "both save dialogs");
  EXPECT_EQ(page.services.saveRequests[0].defaultPath, "small.json_restored.md");
  EXPECT_EQ(page.services.saveRequests[1].defaultPath, "small.json_offline.html");
}

// Whether the first message starts and the last one ends inside the preview's
// visible box, after the page has had a few frames to settle.
json edges(TestPage& page) {
  return page.run("await quillmarkProbe.frames(12); return quillmarkProbe.edges();");
}

// `count` turns as `text` makes them (a script expression of the turn's
// number, i).
std::string turns(int count, const std::string& text) {
  return "Array.from({length: " + std::to_string(count) +
         "}, (_, i) => ({role: i % 2 ? 'model' : 'user', parts: [{text: " + text + "}]}))";
}

TEST(PreviewKeys, EndAndHomeReachTheEndsInOnePressRightAfterTheImportAndLater) {
  TestPage page;
  page.open("index.html");
  // Turns of very different heights, so that guessed heights are wrong.
  const json status = importTurns(
      page, "long.json",
      turns(4000,
            "`${i} ` + 'words in a line '.repeat(1 + (i * 37) % 120) + "
            "'\\n```\\ncode\\n```\\n'.repeat(i % 5)"),
      R"(document.body.dispatchEvent(new KeyboardEvent('keydown', {key: 'End', bubbles: true, cancelable: true}));
        window.rowsAfterEnd = quillmarkProbe.rows().length;)");
  ASSERT_EQ(status, "✅ 解析成功！共 4000 条对话，修复 0 处深度思考。");
  // End puts in the last rows, not every row before them.
  const json afterEnd = page.run("return rowsAfterEnd;");
  EXPECT_GT(afterEnd.get<int>(), 0);
  EXPECT_LT(afterEnd.get<int>(), 4000 / 4);
  EXPECT_EQ(edges(page)["lastInside"], true);
  // The rows measured and built around the view leave it on the last message.
  const json settled = edges(page);
  EXPECT_LT(settled["rows"].get<int>(), 4000 / 4) << settled;
  EXPECT_EQ(settled["lastInside"], true) << settled;

  const auto press = [&](const char* key, bool control) {
    page.run(std::string("document.body.dispatchEvent(new KeyboardEvent('keydown', {key: '") + key +
             "', ctrlKey: " + (control ? "true" : "false") +
             ", bubbles: true, cancelable: true}));");
  };
  press("Home", false);
  EXPECT_EQ(edges(page)["firstInside"], true);
  struct Case {
    const char* key;
    bool control;
    const char* edge;
  };
  for (const Case& c : {Case{"End", false, "lastInside"}, Case{"Home", false, "firstInside"},
                        Case{"End", true, "lastInside"}, Case{"Home", true, "firstInside"}}) {
    SCOPED_TRACE(std::string(c.control ? "Ctrl+" : "") + c.key);
    page.run(R"(const preview = document.getElementById('preview-container');
      preview.scrollTo({top: preview.scrollHeight / 2, behavior: 'instant'});)");
    edges(page);
    press(c.key, c.control);
    EXPECT_EQ(edges(page)[c.edge], true);
  }
}

// 500 turns of 3,000 lines each, about 36,000,000 px: past the 33,554,431 px at
// which the engine stops laying out, where rows would pile up on one line.
TEST(PreviewKeys, EndAndHomeReachTheEndsOfAConversationTallerThanTheLayoutLimit) {
  TestPage page;
  page.open("index.html");
  const json status =
      importTurns(page, "tall.json", turns(500, "`${i}\\n` + 'line\\n'.repeat(3000) + i"));
  ASSERT_EQ(status, "✅ 解析成功！共 500 条对话，修复 0 处深度思考。");
  for (const auto& [key, edge] : {std::pair{"End", "lastInside"}, std::pair{"Home", "firstInside"},
                                  std::pair{"End", "lastInside"}}) {
    SCOPED_TRACE(key);
    page.run(std::string("document.body.dispatchEvent(new KeyboardEvent('keydown', {key: '") + key +
             "', bubbles: true, cancelable: true}));");
    const json seen = edges(page);
    EXPECT_EQ(seen[edge], true) << seen;
    EXPECT_LT(
        page.run("return document.getElementById('preview-container').scrollHeight;").get<double>(),
        33554431);
  }
}

TEST(PreviewLayout, ALongCodeLineScrollsInsideItsBlockInAnEightHundredPixelWindow) {
  TestPage page;  // 800 x 600
  page.open("index.html");
  const json status = importTurns(page, "wide.json", R"([
      {role: 'user', parts: [{text: 'Look:\n```js\nconst line = "' + 'x'.repeat(3000) + '";\n```'}]},
      {role: 'model', parts: [{text: '```\n' + 'y'.repeat(3000) + '\n```', thought: true}, {text: 'ok'}]}])",
                                  "document.querySelector('details.thought-box').open = true;");
  ASSERT_EQ(status, "✅ 解析成功！共 2 条对话，修复 1 处深度思考。");
  const json boxes = page.run(R"(
    await new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const preview = document.getElementById('preview-container');
    const right = preview.getBoundingClientRect().left + preview.clientWidth;
    return {
      pageWidth: document.documentElement.scrollWidth <= window.innerWidth,
      past: [...preview.querySelectorAll('.message-row, .message-body, .thought-box, .md-content, pre')]
        .filter(element => element.getBoundingClientRect().right > right + 0.5).length,
      codeScrolls: [...preview.querySelectorAll('pre')].map(pre => pre.scrollWidth > pre.clientWidth),
    };)");
  EXPECT_EQ(boxes["pageWidth"], true) << boxes;
  EXPECT_EQ(boxes["past"], 0) << boxes;
  EXPECT_EQ(boxes["codeScrolls"], json::array({true, true})) << boxes;
}

}  // namespace
}  // namespace qm::test
