#include "core/text_decoding.h"

#include <cstdint>
#include <optional>

namespace qm {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The Encoding Standard's UTF-8 decoder, step for step: a byte that cannot
// continue the sequence ends it with one U+FFFD and is read again.
std::string decodeUtf8Stream(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t codePoint = 0;
  int needed = 0;
  int seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (byte <= 0x7F) {
        out += static_cast<char>(byte);
      } else if (byte >= 0xC2 && byte <= 0xDF) {
        needed = 1;
        codePoint = byte & 0x1F;
      } else if (byte >= 0xE0 && byte <= 0xEF) {
        if (byte == 0xE0) lower = 0xA0;
        if (byte == 0xED) upper = 0x9F;
        needed = 2;
        codePoint = byte & 0x0F;
      } else if (byte >= 0xF0 && byte <= 0xF4) {
        if (byte == 0xF0) lower = 0x90;
        if (byte == 0xF4) upper = 0x8F;
        needed = 3;
        codePoint = byte & 0x07;
      } else {
        appendUtf8(out, kReplacement);
      }
      continue;
    }
    if (byte < lower || byte > upper) {
      codePoint = 0;
      needed = 0;
      seen = 0;
      lower = 0x80;
      upper = 0xBF;
      appendUtf8(out, kReplacement);
      --i;  // read again as the start of what follows
      continue;
    }
    lower = 0x80;
    upper = 0xBF;
    codePoint = (codePoint << 6) | (byte & 0x3F);
    if (++seen == needed) {
      appendUtf8(out, codePoint);
      codePoint = 0;
      needed = 0;
      seen = 0;
    }
  }
  if (needed != 0) appendUtf8(out, kReplacement);
  return out;
}

// The Encoding Standard's shared UTF-16 decoder: a lone surrogate becomes
// U+FFFD, and a unit left incomplete at the end (an odd byte, a lead
// surrogate, or both) one U+FFFD.
std::string decodeUtf16Stream(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  std::optional<char16_t> leadSurrogate;
  const std::size_t whole = bytes.size() & ~std::size_t{1};
  for (std::size_t i = 0; i < whole; i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    const auto unit =
        static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    if (leadSurrogate) {
      const char16_t lead = *leadSurrogate;
      leadSurrogate.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      appendUtf8(out, kReplacement);  // and the unit is read on its own below
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      leadSurrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }
  if (leadSurrogate || whole != bytes.size()) appendUtf8(out, kReplacement);
  return out;
}

}  // namespace

std::string decodeUtf8(std::string_view bytes) { return decodeUtf8Stream(bytes); }

std::string decodeArchiveBytes(std::string_view bytes) {
  std::string text;
  if (bytes.starts_with("\xFE\xFF")) {
    text = decodeUtf16Stream(bytes, true);
  } else if (bytes.starts_with("\xFF\xFE")) {
    text = decodeUtf16Stream(bytes, false);
  } else {
    text = decodeUtf8Stream(bytes);
  }
  // The decoder drops one U+FEFF that starts its output: each encoding's own mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

}  // namespace qm
