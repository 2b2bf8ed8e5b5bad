/*
 * Builds the web context and the persistent session that the views share. The data and cache
 * folders are made before the session is opened on them. The app scheme and the download handling
 * are then attached, all within the constructor, so no view can be given a half-prepared profile.
 * A folder that cannot be made throws, and no profile comes to exist.
 */
#include "gtk/view/web_profile.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "gtk/view/app_scheme.h"
#include "gtk/view/downloads.h"

namespace qm::gtk {
namespace {

std::string profileFolder(const char* base, std::string_view identifier) {
  // Folders that already exist count as success and keep their mode; 0700 applies to those made
  // here.
  CharPtr path(g_build_filename(base, std::string(identifier).c_str(), nullptr));
  // Made now, with the window, rather than whenever the engine first writes.
  if (g_mkdir_with_parents(path.get(), 0700) != 0) {
    throw std::runtime_error(std::string("cannot create the web view's profile folder ") +
                             path.get() + ": " + g_strerror(errno));
  }
  return path.get();
}

GObjectPtr<WebKitNetworkSession> persistentSession(std::string_view identifier) {
  const std::string dataFolder = profileFolder(g_get_user_data_dir(), identifier);
  const std::string cacheFolder = profileFolder(g_get_user_cache_dir(), identifier);
  return GObjectPtr<WebKitNetworkSession>::adopt(
      webkit_network_session_new(dataFolder.c_str(), cacheFolder.c_str()));
}

}  // namespace

WebProfile::WebProfile(std::string_view identifier)
    : context_(GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new())),
      session_(persistentSession(identifier)) {
  registerAppScheme(context_.get());
  keepDownloadsInTheDownloadFolder(session_.get());
}

}  // namespace qm::gtk
