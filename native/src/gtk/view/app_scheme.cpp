#include "gtk/view/app_scheme.h"

#include <gio/gio.h>

#include <optional>
#include <string>

#include "core/assets.h"
#include "gtk/gobject_ptr.h"

namespace qm::gtk {
namespace {

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, int status,
            const char* reason, std::string_view mimeType) {
  const std::string type(mimeType);
  auto response =
      GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(response.get(), status, reason);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // The content type alone does not reach the page's fetch(); the header does.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serveAsset(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  if (uri != nullptr && path != nullptr && isAppOrigin(uri)) asset = findAsset(path);

  if (!asset) {
    static constexpr char kNotFound[] = "Not Found";
    auto body = GObjectPtr<GInputStream>::adopt(
        g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr));
    finish(request, body.get(), sizeof kNotFound - 1, 404, "Not Found",
           "text/plain; charset=utf-8");
    return;
  }
  // The asset bytes live in the executable for the whole run: no copy.
  auto body = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_data(
      asset->bytes.data(), static_cast<gssize>(asset->bytes.size()), nullptr));
  finish(request, body.get(), static_cast<gint64>(asset->bytes.size()), 200, "OK", asset->mimeType);
}

}  // namespace

void registerAppScheme(WebKitWebContext* context) {
  const std::string scheme(kAppScheme);
  // Secure, so the page gets a secure context as it would on https; CORS-
  // enabled, so the page may fetch its own assets.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serveAsset, nullptr, nullptr);
}

}  // namespace qm::gtk
