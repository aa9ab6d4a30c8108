// The program's HTTP transport: libcurl behind the httpDoer seam. One doer,
// made once by the entry point, sends every request of a run over one easy
// handle, so the requests share one connection and one TLS handshake.
#pragma once

#include <chrono>
#include <memory>
#include <cstdint>
#include <string>

#include "http.h"

namespace tarn {

struct curlSettings {
  // A request during which no byte moves for this long, either way (headers
  // included), fails. There is no overall time-out: a large upload on a slow
  // line may take as long as it keeps moving.
  std::chrono::seconds idleLimit{300};
  // ...and one during which fewer bytes than this move in any such stretch
  // fails too: a service that drips a byte now and then would otherwise
  // hold the run for ever.
  uint64_t minBytesPerIdleLimit = 1024;
  // The largest answer body taken, counted after decompression; a larger one
  // fails the request. Bodies are never held whole in memory, so this bounds
  // time and disk (a job list is spooled to a temporary file), and a small
  // compressed answer that inflates without end stops here.
  uint64_t maxAnswerBytes = uint64_t{1} << 30;
  std::chrono::seconds connectTimeout{30};
  // Trusted roots in place of the system's: a PEM bundle and/or a hashed
  // directory. Empty: SSL_CERT_FILE / SSL_CERT_DIR when set, else the system.
  std::string caFile;
  std::string caDir;
};

// The TLS options (CURLOPT_SSL_OPTIONS) of every request: the system's own
// certificate store where there is one, and with Schannel (Windows)
// revocation checked where the CA's server answers, since an unreachable one
// must not fail every upload.
long tlsOptions();

class curlDoer : public httpDoer {
 public:
  explicit curlDoer(curlSettings settings = {});
  curlDoer(const curlDoer&) = delete;
  curlDoer& operator=(const curlDoer&) = delete;

  // Follows up to 10 redirects (a 301, 302 or 303 turns a POST into a GET
  // without body; 307 and 308 resend it), from an https URL only to https
  // ones; the Authorization header never goes to another host, port or
  // scheme. Compressed answers come back decoded; TLS is always verified.
  // The error names the method, the URL (password masked) and the cause;
  // nothing the network sends makes it throw or abort.
  Result<httpResponse> Do(const httpRequest& req) override;

 private:
  Result<httpResponse> perform(const httpRequest& req);

  // Frees the easy handle (a CURL*) with libcurl's own call.
  struct easyHandleDeleter {
    void operator()(void* h) const;
  };

  curlSettings settings_;
  std::unique_ptr<void, easyHandleDeleter> handle_;  // CURL*, reused for every request
};

}  // namespace tarn
