#include "core/assets.h"

#include <array>

#include "core/embedded_files.h"

namespace qm {

namespace {

struct Route {
  std::string_view path;
  std::string_view file;
  std::string_view mimeType;
};

// Exact paths only: anything a request could smuggle in (traversal, percent
// escapes, queries, fragments, doubled slashes) simply matches nothing.
constexpr std::array<Route, 4> kRoutes = {{
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/qrcode.jpg", "qrcode.jpg", "image/jpeg"},
    {"/donate.png", "donate.png", "image/png"},
}};

}  // namespace

std::optional<Asset> findAsset(std::string_view requestPath) {
  for (const Route& route : kRoutes) {
    if (route.path != requestPath) continue;
    for (const EmbeddedFile& file : embeddedFiles()) {
      if (file.name == route.file) return Asset{file.bytes, route.mimeType};
    }
  }
  return std::nullopt;
}

}  // namespace qm
