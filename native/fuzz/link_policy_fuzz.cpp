// The link policy against two regular-expression engines' reading of the
// pattern, so the fuzzer finds an address judged differently, not only a
// crash:
// - std::regex with the pattern exactly as written, on ASCII addresses, where
//   its byte-wise \w and . mean what ECMAScript means;
// - std::wregex on the decoded code points, with \w and . spelled out as
//   ECMAScript defines them (. stops at LF, CR, U+2028 and U+2029), for any
//   well-formed UTF-8 address.
// std::regex recurses once per character, so both see short addresses only;
// longer ones are still judged, for crashes and hangs.
//
// The same bytes, read as an address the view is asked to load, go to the
// origin and navigation rules, checked against a reading of the URI by its
// parts: scheme, authority, path.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>

#include "check.h"
#include "core/link_policy.h"
#include "core/origin_policy.h"
#include "core/utf8.h"

namespace qm::fuzz {
namespace {

constexpr std::size_t kMaxRegexLength = 256;

// Well-formed UTF-8 (checked by the caller) to code points.
std::wstring decodeUtf8(std::string_view text) {
  std::wstring decoded;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1   ? lead
                     : length == 2 ? lead & 0x1F
                     : length == 3 ? lead & 0x0F
                                   : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
      point = (point << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    }
    decoded.push_back(static_cast<wchar_t>(point));
    at += length;
  }
  return decoded;
}

bool isAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool asciiRegexAllows(std::string_view address) {
  static const std::regex pattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)",
                                  std::regex::ECMAScript);
  return std::regex_search(address.begin(), address.end(), pattern);
}

bool codePointRegexAllows(const std::wstring& address) {
  static const std::wregex pattern(
      L"^((mailto:[A-Za-z0-9_]+)|(tel:[A-Za-z0-9_]+)|(https?://[A-Za-z0-9_]+))"
      L"[^\n\r\u2028\u2029]+",
      std::regex::ECMAScript);
  return std::regex_search(address, pattern);
}

// The app's origin read by parts: the scheme "quillmark", then "//", the
// authority "app" exactly (no user, no port, no longer host), then a path
// that starts with "/".
bool isAppUriByParts(std::string_view uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string_view::npos || uri.substr(0, colon) != "quillmark") return false;
  const std::string_view afterScheme = uri.substr(colon + 1);
  if (!afterScheme.starts_with("//")) return false;
  const std::string_view authorityAndPath = afterScheme.substr(2);
  const std::size_t slash = authorityAndPath.find('/');
  return slash != std::string_view::npos && authorityAndPath.substr(0, slash) == "app";
}

void checkOriginRules(std::string_view uri, const std::string& shown) {
  const bool appOrigin = isAppOrigin(uri);
  FUZZ_CHECK(appOrigin == isAppUriByParts(uri),
             std::string(appOrigin ? "taken" : "not taken") + " for the app's origin: " + shown);
  const bool emptyFrame = uri == "about:blank" || uri == "about:srcdoc";
  const bool ownObjectUrl = uri.starts_with("blob:") && isAppUriByParts(uri.substr(5));
  FUZZ_CHECK(mayNavigateTo(uri) == (appOrigin || emptyFrame || ownObjectUrl),
             std::string(mayNavigateTo(uri) ? "may" : "may not") + " be loaded: " + shown);
  // Only the app's own pages may call the host, never a link it hands out.
  if (appOrigin) FUZZ_CHECK(!isLinkAllowed(uri), "the app's origin is an outside link: " + shown);
}

}  // namespace
}  // namespace qm::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qm::fuzz;
  const std::string_view address(reinterpret_cast<const char*>(data), size);
  const std::string shown(address);
  checkOriginRules(address, shown);
  const bool allowed = qm::isLinkAllowed(address);

  if (qm::findInvalidUtf8(address)) {
    FUZZ_CHECK(!allowed, "an address that is not UTF-8 was allowed: " + shown);
    return 0;
  }
  if (size > kMaxRegexLength) return 0;
  if (isAscii(address)) {
    FUZZ_CHECK(allowed == asciiRegexAllows(address),
               std::string(allowed ? "allowed" : "refused") + " against the regex: " + shown);
  }
  FUZZ_CHECK(
      allowed == codePointRegexAllows(decodeUtf8(address)),
      std::string(allowed ? "allowed" : "refused") + " against the regex on code points: " + shown);
  return 0;
}
