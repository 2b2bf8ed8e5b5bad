#pragma once

// What a person typed into the search box, as an FTS5 query that searches
// it as text: FTS5's own syntax (AND, OR, NOT, NEAR, *, ^, :, -, brackets)
// in user text is never obeyed, only double quotes, which make a phrase.

#include <string>
#include <string_view>

namespace qm::library {

// Each word, and each quoted phrase (an unclosed quote runs to the end),
// becomes one FTS5 string; a message must hold all of them. Without
// `withThinking` only the prompts' and answers' text is searched. Empty when
// nothing typed can match (no letters, digits or ideographs at all).
std::string matchExpression(std::string_view typed, bool withThinking);

}  // namespace qm::library
