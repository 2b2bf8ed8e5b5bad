#pragma once

#include <string>
#include <string_view>

namespace qm {

// The packaged page lives at quillmark://app/index.html: an origin of our own
// that no network address can share.
inline constexpr std::string_view kAppScheme = "quillmark";
inline constexpr std::string_view kAppOrigin = "quillmark://app/";

// The address the web view opens for a packaged asset name ("index.html").
std::string appUri(std::string_view assetName);

// Whether a URI belongs to the app's origin. The engine hands us normalised
// URIs (lower-case scheme and host), so the prefix with its closing slash is
// exact: "quillmark://app.evil/" or "quillmark://app@evil/" do not match.
bool isAppOrigin(std::string_view uri);

// Whether the view may load this address in any of its frames: the app's own
// origin, the page's own object URLs (its download fallback) and empty
// frames. Never a file: address (a dropped file is the page's business, not
// something to open), never another origin.
bool mayNavigateTo(std::string_view uri);

}  // namespace qm
