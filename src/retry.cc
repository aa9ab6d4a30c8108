#include "retry.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "text.h"

namespace tarn {
namespace {

constexpr std::chrono::seconds defaultRetryAfter{2};
constexpr std::chrono::seconds minRetryAfter{1};
constexpr std::chrono::seconds maxRetryAfter{60};

bool isRetriedStatus(int status) { return status == 429 || (status >= 502 && status <= 504); }

// A header value that would end the header line early could smuggle in
// headers or a second request; such a request is never sent.
Status checkHeaders(const httpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return fail("invalid value for header " + name);
  }
  return {};
}

}  // namespace

std::string urlPath(std::string_view url) {
  if (auto sep = url.find("://"); sep != std::string_view::npos) {
    url.remove_prefix(sep + 3);
    auto slash = url.find_first_of("/?#");
    if (slash == std::string_view::npos || url[slash] != '/') return "";
    url.remove_prefix(slash);
  }
  return std::string(url.substr(0, url.find_first_of("?#")));
}

std::chrono::seconds retryAfter(std::string_view headerText) {
  std::string text = trimSpace(headerText);
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // One sign only: from_chars would take a second "-" as part of the number.
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return defaultRetryAfter;
  long long n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (end != digits.data() + digits.size()) return defaultRetryAfter;  // a word, a date
  // A number too large to hold is still a number: it asks for the longest wait.
  if (ec == std::errc::result_out_of_range) return negative ? minRetryAfter : maxRetryAfter;
  if (ec != std::errc()) return defaultRetryAfter;
  if (negative) return minRetryAfter;
  return std::clamp(std::chrono::seconds(n), minRetryAfter, maxRetryAfter);
}

Result<httpResponse> doWithRetry(httpDoer& doer, httpRequest req, const logFunc& trace, sleeper& sleep) {
  TRY(checkHeaders(req.headers));
  auto traceLine = [&](const std::string& line) {
    if (trace) trace(line);
  };
  const std::string path = urlPath(req.url);
  Error last;
  for (int n = 1; n <= maxAttempts; ++n) {
    if (n > 1 && req.bodyFactory) {
      TRY_ASSIGN(req.body, req.bodyFactory());
    }
    auto resp = doer.Do(req);
    std::chrono::seconds wait{n};
    if (!resp) {
      last = resp.error();
      if (n == maxAttempts) break;
      sleep.sleep(wait);
      continue;
    }
    traceLine(req.method + " " + path + " -> " + std::to_string(resp->status));
    if (!isRetriedStatus(resp->status)) return resp;
    if (resp->status == 429) wait = retryAfter(resp->header("Retry-After"));
    last = Error{"gave up after " + std::to_string(n) + " retries (last status " +
                 std::to_string(resp->status) + ")"};
    if (n == maxAttempts) break;
    traceLine(std::to_string(resp->status) + " retry in " + formatDuration(wait));
    sleep.sleep(wait);
  }
  return std::unexpected(last);
}

}  // namespace tarn
