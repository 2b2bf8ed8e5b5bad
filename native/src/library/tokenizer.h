#pragma once

// The index's own FTS5 tokenizer, so that a two-character Chinese word is
// found as surely as an English one: FTS5's unicode61 tokenizer takes a whole
// run of Han characters as one token, and its trigram tokenizer cannot match
// fewer than three characters.
//
// Chinese, Japanese and Korean text (Han, Hiragana, Katakana, Hangul) becomes
// overlapping pairs of characters, one position each, with each character
// also indexed alone at the position of the pair it starts (the last one at
// the last pair's), so that a one-character query finds it too. A query's run
// of two or more such characters becomes its pairs only, a lone character
// itself: the pairs of a word sit at consecutive positions in the text as in
// the query, which makes a word a phrase. Other text becomes runs of letters,
// digits and marks, lower-cased; everything else separates tokens.

#include <sqlite3.h>

#include <functional>
#include <string_view>

#include "core/result.h"

namespace qm::library {

inline constexpr const char* kTokenizerName = "quillmark";

enum class TokenUse { document, query };

struct Token {
  std::string_view text;  // valid until the callback returns
  int start;              // byte offsets of what it stands for in the text
  int end;
  bool colocated;  // at the same position as the token before it
};

// Calls `emit` for each token of `text` until it returns false.
void tokenize(std::string_view text, TokenUse use, const std::function<bool(const Token&)>& emit);

// Makes the tokenizer known to FTS5 on this connection, by kTokenizerName.
Result<bool> registerTokenizer(sqlite3* database);

}  // namespace qm::library
