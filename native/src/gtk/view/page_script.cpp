#include "gtk/view/page_script.h"

#include <nlohmann/json.hpp>
#include <string>

#include "core/link_policy.h"
#include "core/origin_policy.h"
#include "gtk/gobject_ptr.h"
#include "gtk/view/resources.h"

namespace qm::gtk {
namespace {

// `world` null: the page's own world.
void installScript(WebKitUserContentManager* manager, const std::string& source,
                   const char* world) {
  const std::string appPages = std::string(kAppOrigin) + "*";
  const char* const allowList[] = {appPages.c_str(), nullptr};
  // The world's name must not be null: the page's own world has its own constructor.
  UserScriptPtr script(
      world == nullptr
          ? webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowList, nullptr)
          : webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             allowList, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// The script is one function expression; it is called with what it must
// share with the host rather than keep a copy of.
std::string pageScriptSource() {
  nlohmann::json prefixes = nlohmann::json::array();
  for (const std::string_view prefix : kLinkPrefixes) prefixes.push_back(prefix);
  return "(" + resourceText("page_script.js") + ")(" + prefixes.dump() + ");";
}

}  // namespace

void installPageScript(WebKitUserContentManager* manager) {
  installScript(manager, pageScriptSource(), nullptr);
}

void installWorldScript(WebKitUserContentManager* manager, const char* resource,
                        const char* world) {
  installScript(manager, resourceText(resource), world);
}

}  // namespace qm::gtk
