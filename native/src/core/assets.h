#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace qm {

struct Asset {
  std::span<const unsigned char> bytes;
  std::string_view mimeType;
};

// Maps a request path of the app's origin ("/", "/index.html", "/qrcode.jpg",
// "/donate.png") to the bytes built into the executable. Anything else,
// including traversal and query strings, is not found.
std::optional<Asset> findAsset(std::string_view requestPath);

}  // namespace qm
