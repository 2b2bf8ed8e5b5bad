// Two archives dropped one after the other in the real web view: whichever
// read ends first, the page shows and exports the archive chosen last.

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
    const markdown = buildMarkdownDocument(parsedData, originalFileName);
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

}  // namespace
}  // namespace qm::test
