#pragma once

#include <string_view>

namespace qm {

// Whether an address may be handed to the system's default handler:
// the ECMAScript pattern ^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+
bool isLinkAllowed(std::string_view address);

}  // namespace qm
