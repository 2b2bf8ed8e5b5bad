#include "gtk/view/downloads.h"

#include <glib/gstdio.h>

#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

// The configured download folder; without a user-dirs configuration, the
// folder browsers use: "Downloads" in the home folder, which is where the
// page tells the user the file went.
std::string downloadFolder() {
  if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return configured;
  CharPtr fallback(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  return fallback.get();
}

gboolean decideDestination(WebKitDownload* download, gchar* suggestedName, gpointer /*unused*/) {
  const std::string folder = downloadFolder();
  // WebKit fails a download into a folder that does not exist, while the page
  // has already told the user where the file went.
  g_mkdir_with_parents(folder.c_str(), 0755);
  webkit_download_set_destination(download, freeDownloadPath(folder, suggestedName).c_str());
  return TRUE;
}

void onDownloadStarted(WebKitNetworkSession* /*session*/, WebKitDownload* download,
                       gpointer /*unused*/) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), nullptr);
}

}  // namespace

std::string freeDownloadPath(const std::string& folder, const std::string& suggestedName) {
  CharPtr base(g_path_get_basename(suggestedName.c_str()));
  std::string name = base.get();
  if (name.empty() || name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "download";

  // "chat.json_restored.md" -> "chat.json_restored" and ".md"; a leading dot
  // is part of the name.
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);

  CharPtr path(g_build_filename(folder.c_str(), name.c_str(), nullptr));
  for (int copy = 1; g_file_test(path.get(), G_FILE_TEST_EXISTS); ++copy) {
    const std::string numbered = stem + " (" + std::to_string(copy) + ")" + extension;
    path.reset(g_build_filename(folder.c_str(), numbered.c_str(), nullptr));
  }
  return path.get();
}

void keepDownloadsInTheDownloadFolder(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace qm::gtk
