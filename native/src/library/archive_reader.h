#pragma once

// What the index keeps of one archive, extracted by the page's own
// conversion core in JavaScriptCore (its archiveMessages), so that a message
// is what the window shows as one.

#include <string>
#include <string_view>
#include <vector>

#include "convert/core_script.h"
#include "core/result.h"

namespace qm::library {

struct Marks {
  int images = 0;
  int attachments = 0;
  int branches = 0;
  int errors = 0;  // replies that are errors
};

struct ArchiveMessage {
  std::string role;  // "User" or "Model"
  std::string text;
  std::string thinking;
  std::string time;  // as the archive writes it; empty when it has none
};

struct ArchiveContent {
  std::string model;
  std::vector<ArchiveMessage> messages;
  Marks marks;
};

// Whether a file starting with these bytes can be an archive: JSON whose
// top level is an object or an array, in UTF-8 or, after its byte-order
// mark, UTF-16.
bool looksLikeArchive(std::string_view start);

// One JavaScriptCore context, used by one thread at a time.
class ArchiveReader {
 public:
  // The core of the page compiled into the program.
  static Result<ArchiveReader> load();
  static Result<ArchiveReader> load(std::string_view pageHtml);

  // The archive in this text (UTF-8, decoded); an error, as the page says
  // it, when the text is no JSON or holds no conversation.
  Result<ArchiveContent> read(std::string_view text) const;

 private:
  explicit ArchiveReader(convert::CoreScript core) : core_(std::move(core)) {}

  convert::CoreScript core_;
  convert::ObjectPtr<JSCValue> entry_;
};

}  // namespace qm::library
