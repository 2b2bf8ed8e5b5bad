/*
 * Holds the view to permitted addresses by answering two WebKit signals. A navigation that
 * mayNavigateTo accepts is left to WebKit, and a refused one is ignored. A new window is turned
 * down twice, at the policy step and again when WebKit asks for the widget.
 */
#include "gtk/view/navigation_policy.h"

#include "core/origin_policy.h"

namespace qm::gtk {
namespace {

gboolean decidePolicy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision,
                      WebKitPolicyDecisionType type, gpointer /*unused*/) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && mayNavigateTo(uri)) return FALSE;  // WebKit's own handling
      // TRUE tells WebKit that the decision is settled here; after FALSE its default handler would
      // go on to allow the load.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // External links were handed to the system by the page script already.
      webkit_policy_decision_ignore(decision);
      return TRUE;
    // Response decisions, such as showing or downloading a body, stay with WebKit.
    default:
      return FALSE;
  }
}

GtkWidget* refuseNewWindow(WebKitWebView* /*view*/, WebKitNavigationAction* /*action*/,
                           gpointer /*unused*/) {
  return nullptr;
}

}  // namespace

void confineNavigation(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(refuseNewWindow), nullptr);
}

}  // namespace qm::gtk
