/*
 * Has the packaged page_script.js run in the top frame of the application's own pages, at document
 * start and so before the page's own scripts.
 */
#include "gtk/page_script.h"

#include <string>

#include "gtk/app_scheme.h"
#include "gtk/gobject_ptr.h"
#include "gtk/resources.h"

namespace qm::gtk {

void installPageScript(WebKitUserContentManager* manager) {
  const std::string source = resourceText("page_script.js");
  // The trailing * makes the origin a pattern matching any address that starts with it.
  const std::string appPages = std::string(kAppOrigin) + "*";
  const char* const allowList[] = {appPages.c_str(), nullptr};
  UserScriptPtr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                              allowList, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace qm::gtk
