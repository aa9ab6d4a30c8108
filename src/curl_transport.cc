#include "curl_transport.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <string_view>

#include "api_url.h"
#include "platform.h"
#include "retry.h"
#include "text.h"

namespace tarn {
namespace {

constexpr const char* userAgent = "tarn-scan/" TARN_VERSION;

void initCurlOnce() {
  // Before any handle exists, once per process; never cleaned up, since the
  // doer lives as long as the process.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)init;
}

bool usesSchannel() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return info && info->ssl_version && std::string_view(info->ssl_version).find("Schannel") != std::string_view::npos;
}

}  // namespace

long tlsOptions() {
  // The operating system's own store where it has one (Windows; ignored
  // elsewhere); Schannel cannot always reach a revocation server, and a
  // missing answer must not fail every upload.
  long options = CURLSSLOPT_NATIVE_CA;
  if (usesSchannel()) options |= CURLSSLOPT_REVOKE_BEST_EFFORT;
  return options;
}

namespace {

struct slistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using slistPtr = std::unique_ptr<curl_slist, slistDeleter>;

size_t onBody(char* data, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(data, size * n);
  return size * n;
}

// Keeps the headers of the last response only: a redirect or an interim
// answer starts the list anew.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* headers = static_cast<httpHeaders*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    headers->clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return size * n;
}

// Watches a transfer for a stretch with no byte moving either way. libcurl's
// own low-speed check averages over a few seconds and so reacts late; this
// one counts from the last byte.
struct idleWatch {
  std::chrono::steady_clock::duration limit;
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  curl_off_t down = 0, up = 0;
  bool tripped = false;
};

// libcurl calls this often while bytes move and about once a second while
// they do not.
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* w = static_cast<idleWatch*>(user);
  auto now = std::chrono::steady_clock::now();
  if (down != w->down || up != w->up) {
    w->down = down;
    w->up = up;
    w->lastMove = now;
    return 0;
  }
  if (now - w->lastMove >= w->limit) {
    w->tripped = true;
    return 1;  // aborts the transfer
  }
  return 0;
}

// curl's texts start with a capital ("Failed to connect ..."); messages here
// start in lower case, but an acronym ("SSL ...") stays as it is.
std::string lowerFirst(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  if (s.size() >= 2 && std::isupper(static_cast<unsigned char>(s[0])) &&
      !std::isupper(static_cast<unsigned char>(s[1])))
    s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

curlDoer::curlDoer(curlSettings settings) : settings_(std::move(settings)) {
  initCurlOnce();
  if (settings_.caFile.empty()) settings_.caFile = getEnv("SSL_CERT_FILE");
  if (settings_.caDir.empty()) settings_.caDir = getEnv("SSL_CERT_DIR");
  handle_ = curl_easy_init();
}

curlDoer::~curlDoer() {
  if (handle_) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

Result<httpResponse> curlDoer::Do(const httpRequest& req) {
  auto failure = [&](std::string cause) {
    return fail(toLower(req.method) + " " + displayURL(req.url) + ": " + lowerFirst(std::move(cause)));
  };
  CURL* h = static_cast<CURL*>(handle_);
  if (!h) return failure("cannot start the HTTP client");

  // Every option back to its default, so nothing of the last request (its
  // method, body or headers) carries over; the open connection, the DNS
  // cache and the TLS session stay.
  curl_easy_reset(h);

  httpResponse resp;
  char errbuf[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent);

  // Redirects: libcurl turns a POST into a GET on 301, 302 and 303 and resends
  // it on 307 and 308; it drops a custom Authorization header as soon as the
  // host, port or scheme changes (CURLOPT_UNRESTRICTED_AUTH stays off).
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode

  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connectTimeout.count()));
  idleWatch idle{settings_.idleLimit};
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &idle);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPIDLE, 60L);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPINTVL, 30L);

  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings_.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, settings_.caFile.c_str());
  if (!settings_.caDir.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, settings_.caDir.c_str());
  static const long sslOptions = tlsOptions();
  curl_easy_setopt(h, CURLOPT_SSL_OPTIONS, sslOptions);

  slistPtr headers;
  auto addHeader = [&](const std::string& line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (!head) return false;
    (void)headers.release();  // head is the same list, grown, or its first item
    headers.reset(head);
    return true;
  };
  for (const auto& [name, value] : req.headers) {
    // "Name;" is how libcurl is told to send a header with an empty value.
    if (!addHeader(value.empty() ? name + ";" : name + ": " + value)) return failure("out of memory");
  }
  // The body goes at once; waiting for "100 Continue" only adds a round trip
  // (and a second's pause with servers that never send it).
  if (!addHeader("Expect:")) return failure("out of memory");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  if (req.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (req.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    if (req.method == "POST" || req.body) {
      // Sent straight from the shared bytes, which outlive this call.
      static const std::string empty;
      const std::string& body = req.body ? *req.body : empty;
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    }
    // A custom method would survive a 303; POST itself must not.
    if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  }

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp.headers);

  CURLcode rc = curl_easy_perform(h);
  // The handle keeps pointers to this call's buffers: drop them before they go.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  if (rc == CURLE_ABORTED_BY_CALLBACK && idle.tripped)
    return failure("no data moved for " + formatDuration(settings_.idleLimit));
  if (rc != CURLE_OK) return failure(errbuf[0] ? errbuf : curl_easy_strerror(rc));

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  resp.status = static_cast<int>(status);
  return resp;
}

}  // namespace tarn
