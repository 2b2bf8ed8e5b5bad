// The asset lookup with any request path: only the four packaged paths are
// found, each with its own file's bytes and type; everything else (traversal,
// escapes, queries, NULs, look-alikes) is not found.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "core/assets.h"
#include "core/embedded_files.h"

namespace qm::fuzz {
namespace {

struct Packaged {
  std::string_view path;
  std::string_view file;
  std::string_view mimeType;
};

constexpr Packaged kPackaged[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/qrcode.jpg", "qrcode.jpg", "image/jpeg"},
    {"/donate.png", "donate.png", "image/png"},
};

const EmbeddedFile* embedded(std::string_view name) {
  for (const EmbeddedFile& file : embeddedFiles()) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

}  // namespace
}  // namespace qm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::fuzz;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const auto asset = qm::findAsset(path);

  const Packaged* packaged = nullptr;
  for (const Packaged& candidate : kPackaged) {
    if (candidate.path == path) packaged = &candidate;
  }
  if (packaged == nullptr) {
    FUZZ_CHECK(!asset, "found an asset at " + std::string(path));
    return 0;
  }
  FUZZ_CHECK(asset.has_value(), "no asset at " + std::string(path));
  FUZZ_CHECK(asset->mimeType == packaged->mimeType, "wrong type for " + std::string(path));
  const qm::EmbeddedFile* file = embedded(packaged->file);
  FUZZ_CHECK(file != nullptr && !file->bytes.empty(), "the packaged file is missing");
  FUZZ_CHECK(
      std::equal(asset->bytes.begin(), asset->bytes.end(), file->bytes.begin(), file->bytes.end()),
      "wrong bytes for " + std::string(path));
  return 0;
}
