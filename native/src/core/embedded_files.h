#pragma once

#include <span>
#include <string_view>

namespace qm {

// A file compiled into the executable (the page and its images), by its name
// in the page folder.
struct EmbeddedFile {
  std::string_view name;
  std::span<const unsigned char> bytes;
};

// Defined in a source generated at build time from the page folder.
std::span<const EmbeddedFile> embeddedFiles();

}  // namespace qm
