#pragma once

// What the host uses of the page by name: the other direction of the bridge.
// The page lists the same names at the top of its script and the README has
// them as a table; a test loads the page and fails when one is missing, so a
// rename in the page cannot quietly switch a host feature off.

#include <string_view>

namespace qm::page {

// Functions, called in the page's own world.
// Fills every row the preview has not built yet, so that all can be found.
inline constexpr std::string_view kCompletePreview = "completePreview";
// The export documents of one archive's text, with no document around it.
inline constexpr std::string_view kConvertArchiveText = "convertArchiveText";

// Element ids.
// Clicked to open the archive chooser, as the user's click does.
inline constexpr std::string_view kDropZone = "drop-zone";
// Holds the rows the find searches.
inline constexpr std::string_view kPreviewContainer = "preview-container";
// "👁️ 预览: " and the archive's name: the printed title and the PDF's name.
inline constexpr std::string_view kPreviewHeader = "preview-header";

// Classes.
// One shown message; the find searches only a preview holding one.
inline constexpr std::string_view kMessageRow = "message-row";
// What the print sheet lays out or leaves out, beside the rows' own classes
// (avatar, message-body, role-name, thought-box, thought-content, md-content).
inline constexpr std::string_view kSidebar = "sidebar";
inline constexpr std::string_view kPreviewBlock = "preview-block";
inline constexpr std::string_view kPreviewSpacer = "preview-spacer";
inline constexpr std::string_view kThoughtBox = "thought-box";

// Style properties.
// The colour of the current match, as the page's own accent.
inline constexpr std::string_view kAccentColor = "--accent-color";
// The page's background, painted by the host before the page has drawn. The
// host's own copy of the value is kPageBackground.
inline constexpr std::string_view kBackgroundColor = "--bg-main";
inline constexpr std::string_view kPageBackground = "#0d0d12";

}  // namespace qm::page
