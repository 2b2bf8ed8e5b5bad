#pragma once

// What the host uses of the page by name: the other direction of the bridge.
// The page lists the same names at the top of its script and the README has
// them as a table; a test loads the page and fails when one is missing, so a
// rename in the page cannot quietly switch a host feature off.

#include <string_view>

namespace qm::page {

// Functions, called in the page's own world. The preview holds only the rows
// near the view, so the find goes through these.
// Reads the conversation's text ahead of the first search.
inline constexpr std::string_view kPrepareConversationFind = "prepareConversationFind";
// (text) -> {count, index}: searches the whole conversation and shows match 1.
inline constexpr std::string_view kFindInConversation = "findInConversation";
// (index) -> bool: shows match `index` (from 1) of the last search.
inline constexpr std::string_view kShowConversationMatch = "showConversationMatch";
// Drops the marks of the other matches; the one shown stays selected.
inline constexpr std::string_view kEndConversationFind = "endConversationFind";
// () -> the archive's file name, or null while no conversation is shown:
// what a print is named after, and whether there is anything to print.
inline constexpr std::string_view kConversationFileName = "conversationFileName";
// The export documents of one archive's text, with no document around it.
inline constexpr std::string_view kConvertArchiveText = "convertArchiveText";

// Element ids.
// Clicked to open the archive chooser, as the user's click does.
inline constexpr std::string_view kDropZone = "drop-zone";

// Style properties.
// The colour of the current match, as the page's own accent.
inline constexpr std::string_view kAccentColor = "--accent-color";
// The page's background, painted by the host before the page has drawn. The
// host's own copy of the value is kPageBackground.
inline constexpr std::string_view kBackgroundColor = "--bg-main";
inline constexpr std::string_view kPageBackground = "#0d0d12";

}  // namespace qm::page
