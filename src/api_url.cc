#include "api_url.h"

#include <curl/curl.h>

#include <memory>

#include "text.h"

namespace tarn {
namespace {

struct urlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using urlPtr = std::unique_ptr<CURLU, urlDeleter>;

// One part of a parsed URL, or "" when it has none.
std::string part(CURLU* u, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, 0) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// The parsed URL, or null when libcurl refuses it. The text is copied first:
// libcurl wants it NUL-terminated, and a NUL inside would cut it short.
urlPtr parse(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return nullptr;
  urlPtr u(curl_url());
  if (!u) return nullptr;
  if (curl_url_set(u.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return nullptr;
  return u;
}

}  // namespace

Status checkAPIURL(std::string_view url) {
  auto bad = [&] { return fail("invalid API URL " + quote(displayURL(url))); };
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return bad();
  urlPtr u = parse(url);
  if (!u) return bad();
  std::string scheme = toLower(part(u.get(), CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return bad();
  // libcurl reads "https:///x" as the host "x"; nobody means that.
  if (auto sep = url.find("://"); sep == std::string_view::npos || url.substr(sep + 3).starts_with('/'))
    return bad();
  if (part(u.get(), CURLUPART_HOST).empty()) return bad();
  if (part(u.get(), CURLUPART_PORT) == "0") return bad();  // never reachable
  return {};
}

std::string urlScheme(std::string_view url) {
  if (!checkAPIURL(url)) return {};
  return toLower(url.substr(0, url.find("://")));
}

std::string displayURL(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::string(url);
  // The user information ends at the last "@" of the authority. In text
  // libcurl refuses, a password may hold a "/" as well, so there the last "@"
  // before any query or fragment counts.
  size_t end = parse(url) ? url.find_first_of("/?#", sep + 3) : url.find_first_of("?#", sep + 3);
  auto at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < sep + 3) return std::string(url);
  auto colon = url.substr(0, at).find(':', sep + 3);
  if (colon == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "xxxxx" + std::string(url.substr(at));
}

}  // namespace tarn
