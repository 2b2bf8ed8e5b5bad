// The search over the index: what a query finds, in what order, and what it
// shows of each message.

#include <algorithm>

#include "library_fixture.h"

namespace qm::library {
namespace {

class SearchTest : public LibraryTest {
 protected:
  void SetUp() override {
    write(archives() / "zh.json", conversation({"我们的模型很好", "GPT模型的回答：好的。"}));
    write(archives() / "fox.json",
          conversation({"the quick brown fox", "a brown and quick dog"}, "thinking about wolves"));
    write(archives() / "syntax.json",
          conversation({"rm -rf and NOT NEAR(a b) with col:value", "a \"quoted\" reply"}));
    refresh();
  }
};

struct Expected {
  const char* typed;
  std::vector<std::string> hits;
};

TEST_F(SearchTest, FindsWordsPhrasesAndChineseAlike) {
  const Expected cases[] = {
      // A two-character word, wherever it stands among others.
      {"模型", {"zh.json:1", "zh.json:2"}},
      {"我们", {"zh.json:1"}},
      {"很好", {"zh.json:1"}},
      // One character, alone or as part of a word.
      {"型", {"zh.json:1", "zh.json:2"}},
      {"们", {"zh.json:1"}},
      // Characters that are next to nothing in the text match nothing.
      {"模好", {}},
      // Mixed scripts, with no space between, as Chinese is written.
      {"gpt模型", {"zh.json:2"}},
      {"GPT", {"zh.json:2"}},
      // Any case; every word must be in the message, in any order.
      {"QUICK Brown", {"fox.json:1", "fox.json:2"}},
      {"quick cat", {}},
      // A phrase: the words next to each other, in this order.
      {"\"quick brown\"", {"fox.json:1"}},
      {"\"brown quick\"", {}},
      {"\"我们的模型\"", {"zh.json:1"}},
      // An unclosed quote runs to the end.
      {"\"the quick", {"fox.json:1"}},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<std::string> found = hits(c.typed);
    std::ranges::sort(found);
    EXPECT_EQ(found, c.hits);
  }
}

TEST_F(SearchTest, SearchesFtsSyntaxAsText) {
  const Expected cases[] = {
      {"NOT", {"syntax.json:1"}},
      {"NEAR(a b)", {"syntax.json:1"}},
      {"-rf", {"syntax.json:1"}},
      {"col:value", {"syntax.json:1"}},
      {"rm AND", {"syntax.json:1"}},
      {"\"quoted\"", {"syntax.json:2"}},
      {"quick OR nothing", {}},
      {"brown*", {"fox.json:1", "fox.json:2"}},
      {"^the", {"fox.json:1"}},
      {"{text}: quick", {}},
      // Nothing searchable at all finds nothing rather than failing.
      {"\"\"\" * - : ( ) ^ +", {}},
      {"", {}},
  };
  for (const Expected& c : cases) {
    SCOPED_TRACE(c.typed);
    std::vector<std::string> found = hits(c.typed);
    std::ranges::sort(found);
    EXPECT_EQ(found, c.hits);
  }
  std::string long_query;
  while (long_query.size() < 10000) long_query += "quick \"brown NEAR\" OR * ";
  EXPECT_TRUE(hits(long_query).empty());
}

TEST_F(SearchTest, SearchesThinkingOnlyWhenAsked) {
  EXPECT_TRUE(hits("wolves").empty());
  SearchOptions options;
  options.withThinking = true;
  EXPECT_EQ(hits("wolves", options), std::vector<std::string>{"fox.json:2"});
}

TEST_F(SearchTest, MarksTheMatchInTheSnippet) {
  const auto found = index().search("模型");
  ASSERT_FALSE(isError(found));
  const auto& conversations = std::get<std::vector<ConversationHits>>(found);
  ASSERT_EQ(conversations.size(), 1u);
  for (const MessageHit& hit : conversations[0].hits) {
    ASSERT_EQ(hit.snippet.marks.size(), 1u) << hit.snippet.text;
    const auto [start, end] = hit.snippet.marks[0];
    EXPECT_EQ(hit.snippet.text.substr(start, end - start), "模型");
  }
  const auto first = std::ranges::find(conversations[0].hits, 1, &MessageHit::number);
  ASSERT_NE(first, conversations[0].hits.end());
  EXPECT_EQ(first->snippet.text, "我们的模型很好") << "a short message whole";
}

TEST_F(LibraryTest, GroupsHitsByConversationBestFirst) {
  // A short message holding the word ranks above a long one.
  write(archives() / "once.json",
        conversation({"apple " + std::string(2000, 'x') + " and many other words here", "no"}));
  std::vector<std::string> many;
  for (int i = 0; i < 10; ++i) many.push_back("apple pie");
  write(archives() / "many.json", conversation(many));
  refresh();

  const auto found = index().search("apple");
  ASSERT_FALSE(isError(found));
  const auto& conversations = std::get<std::vector<ConversationHits>>(found);
  ASSERT_EQ(conversations.size(), 2u);
  EXPECT_EQ(fs::path(conversations[0].file.path).filename(), "many.json");
  EXPECT_EQ(conversations[0].hits.size(), 3u) << "the best three messages of it";
  EXPECT_EQ(fs::path(conversations[1].file.path).filename(), "once.json");
  EXPECT_EQ(conversations[1].hits.size(), 1u);

  SearchOptions firstOnly;
  firstOnly.conversations = 1;
  firstOnly.hitsPerConversation = 1;
  EXPECT_EQ(hits("apple", firstOnly).size(), 1u);
  SearchOptions within;
  within.within = {(archives() / "once.json").string(), (archives() / "nothing").string()};
  EXPECT_TRUE(hits("apple", within).empty()) << "a file is no folder to search within";
}

TEST_F(LibraryTest, ShowsTheNewestFirstForAWordMostMessagesHold) {
  // More matching messages than are ranked: three conversations of 2,000
  // messages each, indexed oldest first, and one short one with the word.
  for (const char* name : {"a.json", "b.json", "c.json"}) {
    write(archives() / name, conversation(std::vector<std::string>(2000, "the word")));
    refresh();
  }
  write(archives() / "d.json", conversation({"the word once", "no"}));
  refresh();

  SearchOptions two;
  two.conversations = 2;
  EXPECT_EQ(hits("the", two), (std::vector<std::string>{"d.json:1", "c.json:2000", "c.json:1999",
                                                        "c.json:1998"}));
  EXPECT_EQ(hits("\"word once\"", two), (std::vector<std::string>{"d.json:1"}))
      << "a rare phrase is still ranked";
}

}  // namespace
}  // namespace qm::library
