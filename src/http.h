// The HTTP seam. Every request of every command goes through an httpDoer; the
// program's one is the libcurl transport, tests put their own in its place.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace tarn {

using httpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request body is shared, never copied: a resend hands the same bytes out again.
using httpBody = std::shared_ptr<const std::string>;

// Takes the body of an answer as it arrives, for answers read in full (a
// job list, a created job's id) however large they are: only what the
// reader keeps stays in memory.
class bodyReader {
 public:
  virtual ~bodyReader() = default;
  // A new answer begins (each attempt, each redirect): forget what came before.
  virtual Status restart() = 0;
  // The next piece of the body, decoded. An error ends the transfer; the
  // doer returns it as its own.
  virtual Status write(std::string_view piece) = 0;
};

// The most of an answer's body a response holds in memory: enough for any
// error message, and a fixed cost whatever the service sends.
inline constexpr size_t keptBodyBytes = 64 * 1024;

struct httpRequest {
  std::string method;
  std::string url;
  httpHeaders headers;
  httpBody body;  // null: no body
  // Yields a fresh body for a resend; empty for requests without a body.
  std::function<Result<httpBody>()> bodyFactory;
  // Receives the whole answer body as it arrives; null: only the kept part
  // (httpResponse::body) is seen.
  bodyReader* reader = nullptr;
};

struct httpResponse {
  int status = 0;
  httpHeaders headers;
  // The body, or its first keptBodyBytes bytes: the rest goes only to the
  // request's reader.
  std::string body;
  bool bodyCut = false;  // the body was longer than what is kept here

  // The first header of that name (case-insensitive), or "".
  std::string header(std::string_view name) const;
};

class httpDoer {
 public:
  virtual ~httpDoer() = default;
  // A response for any status; an error only when no response came. The
  // request's reader, if any, is restarted first and then fed the body.
  virtual Result<httpResponse> Do(const httpRequest& req) = 0;
};

// What a doer that has an answer's body whole does with it: the kept part
// into the response, all of it through the request's reader.
Result<httpResponse> deliver(const httpRequest& req, httpResponse resp);

}  // namespace tarn
