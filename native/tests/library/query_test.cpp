// What a typed search becomes in FTS5's query language, and the tokens of
// the text it is matched against.

#include "library/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/tokenizer.h"

namespace qm::library {
namespace {

TEST(Query, QuotesEveryTermSoNoOperatorIsObeyed) {
  struct Case {
    const char* typed;
    const char* expression;
  };
  const Case cases[] = {
      {"two words", R"q({text} : "two" AND {text} : "words")q"},
      {"\"a phrase\" word", R"q({text} : "a phrase" AND {text} : "word")q"},
      {"NEAR(a b) OR c*",
       R"q({text} : "NEAR(a" AND {text} : "b)" AND {text} : "OR" AND {text} : "c*")q"},
      {"col:x -y ^z", R"q({text} : "col:x" AND {text} : "-y" AND {text} : "^z")q"},
      {"unclosed \"quote here", R"q({text} : "unclosed" AND {text} : "quote here")q"},
      {"a\"b\"c", R"q({text} : "a" AND {text} : "b" AND {text} : "c")q"},
      // Ideographic space separates words too.
      {"模型\u3000数据", R"q({text} : "模型" AND {text} : "数据")q"},
      {"* \"\" - :", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchExpression(c.typed, false), c.expression) << c.typed;
  }
  EXPECT_EQ(matchExpression("two words", true), R"q("two" AND "words")q");
}

std::vector<std::string> tokens(std::string_view text, TokenUse use) {
  std::vector<std::string> out;
  tokenize(text, use, [&](const Token& token) {
    out.push_back((token.colocated ? "+" : "") + std::string(token.text) + "@" +
                  std::to_string(token.start));
    return true;
  });
  return out;
}

TEST(Tokenizer, PairsCjkAndLowersOtherWords) {
  using List = std::vector<std::string>;
  // Each pair at its own position, each character beside the pair it
  // starts, the last one beside the last pair.
  EXPECT_EQ(tokens("模型很好", TokenUse::document),
            (List{"模型@0", "+模@0", "型很@3", "+型@3", "很好@6", "+很@6", "+好@9"}));
  EXPECT_EQ(tokens("模型很好", TokenUse::query), (List{"模型@0", "型很@3", "很好@6"}));
  EXPECT_EQ(tokens("好", TokenUse::query), List{"好@0"});
  EXPECT_EQ(tokens("好", TokenUse::document), List{"好@0"});
  EXPECT_EQ(tokens("GPT模型, Ünïcode_x 42", TokenUse::document),
            (List{"gpt@0", "模型@3", "+模@3", "+型@6", "ünïcode@11", "x@21", "42@23"}));
  // Kana and Hangul pair too.
  EXPECT_EQ(tokens("カタ한국", TokenUse::query), (List{"カタ@0", "タ한@3", "한국@6"}));
  // A byte that is no UTF-8 separates, and is never read past the end.
  EXPECT_EQ(tokens("ab\xFF"
                   "cd\xE6\xA8",
                   TokenUse::document),
            (List{"ab@0", "cd@3"}));
}

}  // namespace
}  // namespace qm::library
