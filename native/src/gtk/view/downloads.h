#pragma once

#include <webkit/webkit.h>

#include <string>

namespace qm::gtk {

// Where a download named `suggestedName` goes in `folder`: the name itself,
// or "name (1).ext", "name (2).ext", ... when that is taken, so that an
// earlier download is never replaced. Only the last path component of the
// suggestion is used.
std::string freeDownloadPath(const std::string& folder, const std::string& suggestedName);

// The page's browser-download fallback: downloads of this session go into
// the user's download folder (made if missing, as browsers do; "Downloads" in
// the home folder when none is configured) under a name no other file has.
void keepDownloadsInTheDownloadFolder(WebKitNetworkSession* session);

}  // namespace qm::gtk
