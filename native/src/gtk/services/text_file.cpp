#include "gtk/services/text_file.h"

#include <glib.h>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {

namespace {

// Created files get the usual permissions, narrowed by the umask.
constexpr int kNewFileMode = 0666;

}  // namespace

Result<std::monostate> writeTextFileAtomically(const std::string& path, std::string_view utf8Text) {
  // GLib takes a C string; a NUL inside would silently name another file.
  if (path.find('\0') != std::string::npos) {
    return Error{"could not write " + path + ": the path contains a NUL character"};
  }
  GError* raw = nullptr;
  const gboolean written =
      g_file_set_contents_full(path.c_str(), utf8Text.data(), static_cast<gssize>(utf8Text.size()),
                               G_FILE_SET_CONTENTS_CONSISTENT, kNewFileMode, &raw);
  const ErrorPtr error(raw);
  if (written) return std::monostate{};
  return Error{"could not write " + path + ": " +
               (error ? error->message : std::string("unknown error"))};
}

}  // namespace qm::gtk
