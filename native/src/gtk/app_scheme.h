#pragma once

#include <webkit/webkit.h>

#include <string>
#include <string_view>

namespace qm::gtk {

// The packaged page lives at quillmark://app/index.html: an origin of our own
// that no network address can share.
inline constexpr std::string_view kAppScheme = "quillmark";
inline constexpr std::string_view kAppOrigin = "quillmark://app/";

// The address the web view opens for a packaged asset name ("index.html").
std::string appUri(std::string_view assetName);

// Whether a URI belongs to the app's origin. WebKit hands us normalised
// URIs (lower-case scheme and host), so the prefix with its closing slash is
// exact: "quillmark://app.evil/" or "quillmark://app@evil/" do not match.
bool isAppOrigin(std::string_view uri);

// Registers the scheme on the context as secure and CORS-enabled and serves
// the packaged assets from memory. Every request is finished: found assets
// with their MIME type, everything else with a 404.
void registerAppScheme(WebKitWebContext* context);

}  // namespace qm::gtk
