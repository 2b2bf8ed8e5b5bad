/*
 * Copies text while turning control characters and invalid UTF-8 into visible escapes. It works in
 * rounds: a valid stretch is copied, the bad byte that ended it is escaped, and the scan resumes
 * just after.
 */
#include "core/printable.h"

#include "core/utf8.h"

namespace qm {

std::string printable(std::string_view path) {
  std::string out;
  const auto escape = [&out](unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  };
  while (!path.empty()) {
    // The length of the valid stretch. For "a", FF, "b" it is 1, so FF is escaped and the next
    // round starts at "b".
    const std::size_t valid = findInvalidUtf8(path).value_or(path.size());
    for (std::size_t i = 0; i < valid; ++i) {
      const auto byte = static_cast<unsigned char>(path[i]);
      // U+0080 to U+009F are controls too: C2 80 to C2 9F.
      const bool c1 =
          byte == 0xC2 && i + 1 < valid && static_cast<unsigned char>(path[i + 1]) < 0xA0;
      if (byte < 0x20 || byte == 0x7F) {
        escape(byte);
      } else if (c1) {
        escape(byte);
        // Both bytes of the character are escaped and the index moves past the second, so C2 85
        // gives \xC2\x85 and no stray continuation byte is left.
        escape(static_cast<unsigned char>(path[++i]));
      } else {
        out += path[i];
      }
    }
    if (valid == path.size()) break;
    escape(static_cast<unsigned char>(path[valid]));
    path.remove_prefix(valid + 1);
  }
  return out;
}

}  // namespace qm
