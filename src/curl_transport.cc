#include "curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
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

// The most header bytes one answer may carry; libcurl limits each line, not
// their number.
constexpr size_t maxHeaderBytes = 256 * 1024;

// "1 GiB", "8 MiB", "1000 bytes": a limit as a message shows it.
std::string byteCount(uint64_t n) {
  if (n >= (uint64_t{1} << 30) && n % (uint64_t{1} << 30) == 0) return std::to_string(n >> 30) + " GiB";
  if (n >= (uint64_t{1} << 20) && n % (uint64_t{1} << 20) == 0) return std::to_string(n >> 20) + " MiB";
  return std::to_string(n) + " bytes";
}

// One request's transfer as the callbacks see it: where the answer goes and
// how fast bytes move.
struct transfer {
  const curlSettings* settings = nullptr;
  httpResponse* resp = nullptr;
  bodyReader* reader = nullptr;
  uint64_t bodyBytes = 0;    // of the current answer, decoded
  size_t headerBytes = 0;    // of the current answer
  uint64_t headerTotal = 0;  // of every answer, for the progress watch
  std::optional<Error> stop;  // why a callback ended the transfer

  // Progress: the last time any byte moved, and the window of the speed floor.
  std::chrono::steady_clock::time_point lastMove, windowStart;
  uint64_t moved = 0, windowMoved = 0;

  // A new answer (a redirect's target, or after an interim answer) starts
  // from nothing.
  bool restart() {
    resp->headers.clear();
    resp->body.clear();
    resp->bodyCut = false;
    bodyBytes = 0;
    headerBytes = 0;
    if (reader) {
      if (auto st = reader->restart(); !st) {
        stop = st.error();
        return false;
      }
    }
    return true;
  }
};

// libcurl is C: nothing may be thrown through it. Every callback turns an
// exception into the transfer's error and a stop.
template <class F>
auto guarded(transfer* t, auto failValue, F&& f) noexcept -> decltype(failValue) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    t->stop = Error{"out of memory"};
  } catch (const std::exception& e) {
    t->stop = Error{oneLine(e.what(), 300)};
  } catch (...) {
    t->stop = Error{"unexpected failure"};
  }
  return failValue;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  return guarded(t, size_t{0}, [&]() -> size_t {
    std::string_view piece(data, size * n);
    t->bodyBytes += piece.size();
    if (t->bodyBytes > t->settings->maxAnswerBytes) {
      t->stop = Error{"answer larger than " + byteCount(t->settings->maxAnswerBytes)};
      return 0;
    }
    std::string& kept = t->resp->body;
    size_t room = keptBodyBytes - std::min(kept.size(), keptBodyBytes);
    kept.append(piece.substr(0, room));
    if (piece.size() > room) t->resp->bodyCut = true;
    if (t->reader) {
      if (auto st = t->reader->write(piece); !st) {
        t->stop = st.error();
        return 0;
      }
    }
    return piece.size();
  });
}

// Keeps the headers of the last response only: a redirect or an interim
// answer starts the list anew.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<transfer*>(user);
  return guarded(t, size_t{0}, [&]() -> size_t {
    std::string_view line(data, size * n);
    t->headerTotal += line.size();
    t->headerBytes += line.size();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      t->headerBytes = line.size();
      if (!t->restart()) return 0;
    } else if (t->headerBytes > maxHeaderBytes) {
      t->stop = Error{"answer headers larger than " + std::to_string(maxHeaderBytes >> 10) + " KiB"};
      return 0;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos && colon > 0) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      t->resp->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return size * n;
  });
}

// Watches the transfer for a stretch with no byte moving either way, and for
// a stretch of the same length in which too few bytes move. libcurl's own
// low-speed check averages over a few seconds and counts no header bytes;
// this one counts every byte, headers included (as each header line
// completes), from the last one moved.
// libcurl calls it often while bytes move and about once a second while they
// do not.
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<transfer*>(user);
  return guarded(t, 1, [&]() -> int {
    const auto now = std::chrono::steady_clock::now();
    const auto limit = t->settings->idleLimit;
    const uint64_t moved = static_cast<uint64_t>(down) + static_cast<uint64_t>(up) + t->headerTotal;
    if (moved != t->moved) {
      t->moved = moved;
      t->lastMove = now;
    } else if (now - t->lastMove >= limit) {
      t->stop = Error{"no data moved for " + formatDuration(limit)};
      return 1;  // aborts the transfer
    }
    if (now - t->windowStart >= limit) {
      if (moved - t->windowMoved < t->settings->minBytesPerIdleLimit) {
        t->stop = Error{"fewer than " + std::to_string(t->settings->minBytesPerIdleLimit) + " bytes moved in " +
                        formatDuration(limit)};
        return 1;
      }
      t->windowStart = now;
      t->windowMoved = moved;
    }
    return 0;
  });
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
  handle_.reset(curl_easy_init());
}

void curlDoer::easyHandleDeleter::operator()(void* h) const { curl_easy_cleanup(static_cast<CURL*>(h)); }

Result<httpResponse> curlDoer::Do(const httpRequest& req) {
  // Whatever the network sends, no exception leaves here: running out of
  // memory on a hostile answer is this request's error, not the run's end.
  try {
    return perform(req);
  } catch (const std::bad_alloc&) {
    return fail(toLower(req.method) + " " + displayURL(req.url) + ": out of memory");
  } catch (const std::exception& e) {
    return fail(toLower(req.method) + " " + displayURL(req.url) + ": " + oneLine(e.what(), 300));
  }
}

Result<httpResponse> curlDoer::perform(const httpRequest& req) {
  auto failure = [&](std::string cause) {
    return fail(toLower(req.method) + " " + displayURL(req.url) + ": " + lowerFirst(std::move(cause)));
  };
  CURL* h = static_cast<CURL*>(handle_.get());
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
  // An https request never follows a redirect to plain http: the image and
  // the answer would cross the network in clear text.
  const bool secure = urlScheme(req.url) == "https";
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent);

  // Redirects: libcurl turns a POST into a GET on 301, 302 and 303 and resends
  // it on 307 and 308; it drops a custom Authorization header as soon as the
  // host, port or scheme changes (CURLOPT_UNRESTRICTED_AUTH stays off).
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // every encoding libcurl can decode

  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings_.connectTimeout.count()));
  transfer t;
  t.settings = &settings_;
  t.resp = &resp;
  t.reader = req.reader;
  t.lastMove = t.windowStart = std::chrono::steady_clock::now();
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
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
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);

  CURLcode rc = curl_easy_perform(h);
  // The handle keeps pointers to this call's buffers: drop them before they go.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, nullptr);
  if (rc != CURLE_OK && t.stop) return failure(t.stop->message);
  if (rc == CURLE_UNSUPPORTED_PROTOCOL && secure)
    return failure("refused a redirect from https to another scheme");
  if (rc != CURLE_OK) return failure(errbuf[0] ? errbuf : curl_easy_strerror(rc));

  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  resp.status = static_cast<int>(status);
  return resp;
}

}  // namespace tarn
