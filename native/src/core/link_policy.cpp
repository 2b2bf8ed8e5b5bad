#include "core/link_policy.h"

#include "core/utf8.h"

namespace qm {

namespace {

// The pattern is evaluated by hand: std::regex recurses once per character
// in libstdc++ and overflows the stack on a long enough address. For this
// pattern, "\w+" backtracks to a single word character, so a match is: one of
// the prefixes, one ASCII word character, then one more character that "."
// accepts (anything but a line terminator). Nothing after that matters, as
// the pattern is not anchored at the end.

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// ECMAScript's line terminators: LF, CR, U+2028 and U+2029 (the address is
// UTF-8, so the latter two are E2 80 A8 and E2 80 A9).
bool startsWithLineTerminator(std::string_view text) {
  if (text.starts_with('\n') || text.starts_with('\r')) return true;
  return text.starts_with("\xE2\x80\xA8") || text.starts_with("\xE2\x80\xA9");
}

}  // namespace

bool isLinkAllowed(std::string_view address) {
  // A page's address is always well-formed text; bytes that are not cannot
  // be handed on as a URI either.
  if (findInvalidUtf8(address)) return false;
  for (const std::string_view prefix : kLinkPrefixes) {
    if (!address.starts_with(prefix)) continue;
    const std::string_view rest = address.substr(prefix.size());
    if (rest.size() >= 2 && isWordChar(rest[0]) && !startsWithLineTerminator(rest.substr(1))) {
      return true;
    }
  }
  return false;
}

bool mayOpenLink(std::string_view address) {
  return address.find('\0') == std::string_view::npos && isLinkAllowed(address);
}

}  // namespace qm
