/*
 * Gets an archive's messages by running the page's own script on its text. load takes the script
 * out of the page's HTML, checks that the function it needs is there and defines a small wrapper,
 * kept in entry_. read calls that wrapper, which answers with a JSON string on success and an
 * object with a `failure` member when the script throws, and copies the answer into plain structs.
 * looksLikeArchive is a cheap test of the first bytes that needs no script.
 */
#include "library/archive_reader.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "core/assets.h"
#include "core/page_names.h"

namespace qm::library {
namespace {

// The result crosses as one JSON text, made well-formed on the way: a lone
// surrogate in an archive would otherwise reach the index as a JSON escape
// no UTF-8 text can hold.
constexpr std::string_view kEntry = R"JS(
(function (text) {
  try {
    const made = archiveMessages(text);
    return JSON.stringify(made, (key, value) => (typeof value === 'string' ? value.toWellFormed() : value));
  } catch (error) {
    return { failure: error instanceof Error ? error.message : String(error) };
  }
})
)JS";

// A member that is missing or of another type reads as an empty string, so one odd field does not
// cost the whole archive.
std::string textMember(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

int countMember(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_number_integer() ? found->get<int>() : 0;
}

}  // namespace

// Skips a byte-order mark and white space, then decides on the first other character. Input that
// is empty or holds nothing but white space gives false.
bool looksLikeArchive(std::string_view start) {
  std::size_t step = 1;
  std::size_t at = 0;
  std::size_t low = 0;  // where in each unit the character's byte is
  if (start.starts_with("\xEF\xBB\xBF")) {
    at = 3;
  } else if (start.starts_with("\xFE\xFF")) {
    // Big-endian units have the character in the second byte: '{' is 00 7B, so low = 1 and the
    // zero is looked for at offset 0. In little-endian, 7B 00, it is the other way round.
    at = 2, step = 2, low = 1;
  } else if (start.starts_with("\xFF\xFE")) {
    at = 2, step = 2;
  }
  // A single byte left over at the end of UTF-16 input is not looked at.
  for (; at + step <= start.size(); at += step) {
    // A unit whose other byte is not zero lies outside Latin-1, so it can be neither white space
    // nor a bracket.
    if (step == 2 && start[at + 1 - low] != '\0') return false;
    const char c = start[at + low];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    return c == '{' || c == '[';
  }
  return false;
}

Result<ArchiveReader> ArchiveReader::load() {
  const auto page = findAsset("/index.html");
  if (!page) return Error{"the packaged page is missing"};
  return load(
      std::string_view(reinterpret_cast<const char*>(page->bytes.data()), page->bytes.size()));
}

Result<ArchiveReader> ArchiveReader::load(std::string_view pageHtml) {
  auto core = convert::CoreScript::load(pageHtml);
  if (isError(core)) return std::get<Error>(std::move(core));
  ArchiveReader reader(std::get<convert::CoreScript>(std::move(core)));
  const std::string name(page::kArchiveMessages);
  // Checked at load, so that a page without the function fails here once and not on every archive.
  if (!reader.core_.hasFunction(name)) return Error{"the conversion core has no function " + name};
  auto entry = reader.core_.define(kEntry, "quillmark:library-entry");
  if (isError(entry)) return Error{"the indexer's entry failed: " + std::get<Error>(entry).message};
  reader.entry_ = std::get<convert::ObjectPtr<JSCValue>>(std::move(entry));
  return reader;
}

Result<ArchiveContent> ArchiveReader::read(std::string_view text) const {
  const std::string_view arguments[] = {text};
  auto called = core_.call(entry_.get(), arguments);
  if (isError(called)) return std::get<Error>(std::move(called));
  // Borrowed from `called`, which has to stay alive as long as `outcome` is used.
  JSCValue* outcome = std::get<convert::ObjectPtr<JSCValue>>(called).get();
  if (outcome == nullptr) return Error{"the page gave no answer"};
  // Success is always a string, so anything else is the failure object or no usable answer.
  if (!jsc_value_is_string(outcome)) {
    const auto failure = convert::property(outcome, "failure");
    return Error{failure ? convert::textOf(failure.get()) : "the page gave no answer"};
  }
  // Parsed without exceptions: bad JSON gives a discarded value, which is no object and ends in
  // the error below.
  const auto made = nlohmann::json::parse(convert::textOf(outcome), nullptr, false);
  if (!made.is_object()) return Error{"the page's answer is no object"};
  ArchiveContent content;
  content.model = textMember(made, "model");
  if (const auto messages = made.find("messages"); messages != made.end() && messages->is_array()) {
    for (const auto& message : *messages) {
      if (!message.is_object()) continue;
      content.messages.push_back({textMember(message, "role"), textMember(message, "text"),
                                  textMember(message, "thinking"), textMember(message, "time")});
    }
  }
  // Without a `marks` object the counts keep their zeros.
  if (const auto marks = made.find("marks"); marks != made.end() && marks->is_object()) {
    content.marks = {countMember(*marks, "images"), countMember(*marks, "attachments"),
                     countMember(*marks, "branches"), countMember(*marks, "errors")};
  }
  return content;
}

}  // namespace qm::library
