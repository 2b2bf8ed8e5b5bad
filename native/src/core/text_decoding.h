#pragma once

// Bytes to text the way the page decodes a chosen archive, so that the
// converter hands the page's conversion the very text the window would.

#include <string>
#include <string_view>

namespace qm {

// An archive's bytes as the page reads them: a leading byte-order mark picks
// UTF-16BE (FE FF) or UTF-16LE (FF FE), anything else is UTF-8; the mark is
// dropped; each malformed sequence becomes one U+FFFD, as the Encoding
// Standard's decoders do. The text comes back as UTF-8.
std::string decodeArchiveBytes(std::string_view bytes);

// UTF-8 with the same replacement rule and no mark handling: for file names.
std::string decodeUtf8(std::string_view bytes);

}  // namespace qm
