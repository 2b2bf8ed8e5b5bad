/*
 * Builds addresses inside the app's origin and decides by exact text or prefix which ones a frame
 * may load.
 */
#include "core/origin_policy.h"

namespace qm {

std::string appUri(std::string_view assetName) {
  std::string uri(kAppOrigin);
  uri += assetName;
  return uri;
}

bool isAppOrigin(std::string_view uri) { return uri.starts_with(kAppOrigin); }

bool mayNavigateTo(std::string_view uri) {
  if (isAppOrigin(uri)) return true;
  if (uri == "about:blank" || uri == "about:srcdoc") return true;
  constexpr std::string_view kBlob = "blob:";
  return uri.starts_with(kBlob) && isAppOrigin(uri.substr(kBlob.size()));
}

}  // namespace qm
