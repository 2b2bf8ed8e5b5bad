#pragma once

#include <array>
#include <string_view>

namespace qm {

// The address prefixes the pattern starts with. The page script learns them
// from here to decide which link clicks it hands over (gtk/page_script.cpp).
inline constexpr std::array<std::string_view, 4> kLinkPrefixes = {"mailto:", "tel:", "http://",
                                                                  "https://"};

// Whether an address may be handed to the system's default handler:
// the ECMAScript pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool isLinkAllowed(std::string_view address);

// The check before an address is handed to the system's handler, wherever the
// request comes from: the pattern, and no NUL, since the handler takes a C
// string and would open a shorter address than the one the pattern judged.
bool mayOpenLink(std::string_view address);

}  // namespace qm
