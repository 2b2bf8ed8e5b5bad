#pragma once

// What the host uses of the page by name: the other direction of the bridge.
// Every host script and style sheet that names a part of the page takes the
// name from here. The page lists the same names at the top of its script and
// the README has them as a table; a test asks the running page for each (a
// function, an element, a style property's value) and fails when one is
// missing, so a rename in the page cannot quietly switch a host feature off.

#include <string_view>

namespace qm::page {

// Functions, called in the page's own world. The preview holds only the rows
// near the view, so the find goes through these.
// Reads the conversation's text ahead of the first search.
inline constexpr std::string_view kPrepareConversationFind = "prepareConversationFind";
// (text) -> {count, index}: searches the whole conversation and shows match 1;
// index 0 when none could be shown.
inline constexpr std::string_view kFindInConversation = "findInConversation";
// (step) -> {count, index}: shows the next match (1) or the one before (-1)
// of the last search, round from the last to the first and back.
inline constexpr std::string_view kStepConversationMatch = "stepConversationMatch";
// Drops the marks of the other matches; the one shown stays selected.
inline constexpr std::string_view kEndConversationFind = "endConversationFind";
// () -> the archive's file name, or null while no conversation is shown:
// what a print is named after, and whether there is anything to print.
inline constexpr std::string_view kConversationFileName = "conversationFileName";
// () -> 'typeset' or 'raw': switches the preview between its messages typeset
// from their Markdown and as written, and says which it shows now.
inline constexpr std::string_view kToggleReadingMode = "toggleReadingMode";
// The conversion core: the script element holding it, which runs alone with
// no document, its function giving the export documents of one archive's text,
// and the suffix each document's file name takes.
inline constexpr std::string_view kConversionCore = "conversion-core";
inline constexpr std::string_view kConvertArchiveText = "convertArchiveText";
inline constexpr std::string_view kExportSuffixes = "EXPORT_SUFFIXES";
// (text) -> {model, messages: [{role, text, thinking, time?}], marks}: what the
// library's index keeps of one archive.
inline constexpr std::string_view kArchiveMessages = "archiveMessages";
// (state) -> nothing: the library's state (folders, indexing, counts,
// problems) has changed; called in every window.
inline constexpr std::string_view kLibraryChanged = "libraryChanged";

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
