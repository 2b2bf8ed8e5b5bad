#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// The byte offset of the first ill-formed UTF-8 sequence (overlong forms,
// encoded surrogates and code points past U+10FFFF count as ill-formed), or
// nullopt when the whole text is well-formed.
std::optional<std::size_t> findInvalidUtf8(std::string_view text);

// The text with each byte of an ill-formed sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);

}  // namespace qm
