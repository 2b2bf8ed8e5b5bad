#include "library/query.h"

#include <glib.h>

#include <vector>

#include "library/tokenizer.h"

namespace qm::library {
namespace {

bool hasTokens(std::string_view term) {
  bool found = false;
  tokenize(term, TokenUse::query, [&found](const Token&) {
    found = true;
    return false;
  });
  return found;
}

bool isSpace(std::string_view text, std::size_t at, std::size_t* length) {
  const gunichar code =
      g_utf8_get_char_validated(text.data() + at, static_cast<gssize>(text.size() - at));
  if (code == static_cast<gunichar>(-1) || code == static_cast<gunichar>(-2)) {
    *length = 1;
    return false;
  }
  *length = static_cast<std::size_t>(g_utf8_next_char(text.data() + at) - (text.data() + at));
  return g_unichar_isspace(code);
}

// The words and phrases as typed, in order, without their quotes.
std::vector<std::string_view> termsOf(std::string_view typed) {
  std::vector<std::string_view> terms;
  std::size_t at = 0;
  while (at < typed.size()) {
    if (typed[at] == '"') {
      const std::size_t close = typed.find('"', at + 1);
      const std::size_t end = close == std::string_view::npos ? typed.size() : close;
      terms.push_back(typed.substr(at + 1, end - at - 1));
      at = end + 1;
      continue;
    }
    std::size_t length = 0;
    if (isSpace(typed, at, &length)) {
      at += length;
      continue;
    }
    const std::size_t start = at;
    while (at < typed.size() && typed[at] != '"' && !isSpace(typed, at, &length)) at += length;
    terms.push_back(typed.substr(start, at - start));
  }
  return terms;
}

}  // namespace

std::string matchExpression(std::string_view typed, bool withThinking) {
  std::string expression;
  for (const std::string_view term : termsOf(typed)) {
    // A term holding only punctuation would be an empty string to FTS5,
    // which matches nothing and would empty every result.
    if (!hasTokens(term)) continue;
    if (!expression.empty()) expression += " AND ";
    if (!withThinking) expression += "{text} : ";
    // No term holds a double quote, which ends it; inside an FTS5 string
    // every other character is text, left to the tokenizer.
    expression += '"';
    expression += term;
    expression += '"';
  }
  return expression;
}

}  // namespace qm::library
