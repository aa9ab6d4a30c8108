// Test doubles for the HTTP and waiting seams: doers that play back a script
// of answers, answer through a function or refuse to be used, each keeping
// every request it was given, and a sleeper that only records the waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "error.h"
#include "http.h"
#include "sleeper.h"

namespace tarn::testing {

inline httpResponse answer(int status, std::string body = "", httpHeaders headers = {}) {
  httpResponse r;
  r.status = status;
  r.body = std::move(body);
  r.headers = std::move(headers);
  return r;
}

class scriptedDoer : public httpDoer {
 public:
  explicit scriptedDoer(std::vector<Result<httpResponse>> script = {}) : script_(std::move(script)) {}

  Result<httpResponse> Do(const httpRequest& req) override {
    seen.push_back(req);
    if (seen.size() > script_.size()) return fail("scriptedDoer: no answer left");
    const auto& next = script_[seen.size() - 1];
    if (!next) return next;
    return deliver(req, *next);
  }

  std::vector<httpRequest> seen;  // every request, as the doer received it

 private:
  std::vector<Result<httpResponse>> script_;
};

// Answers every request through a function (a 201 with {"id":7} unless set).
class answeringDoer : public httpDoer {
 public:
  std::function<httpResponse(const httpRequest&)> answer = [](const httpRequest&) {
    return httpResponse{201, {}, "{\"id\":7}"};
  };
  std::vector<httpRequest> seen;
  std::vector<std::string> bodies;  // each request's body ("" without one)

  Result<httpResponse> Do(const httpRequest& req) override {
    seen.push_back(req);
    bodies.push_back(req.body ? *req.body : "");
    return deliver(req, answer(req));
  }
};

// Any request reaching it is a fault of the test's subject.
class noNetworkDoer : public httpDoer {
 public:
  Result<httpResponse> Do(const httpRequest& req) override {
    ADD_FAILURE() << "unexpected request " << req.url;
    return fail("no network in this test");
  }
};

class recordingSleeper : public sleeper {
 public:
  void sleep(std::chrono::seconds d) override { waits.push_back(d); }
  std::vector<std::chrono::seconds> waits;
};

}  // namespace tarn::testing
