// The retrying request executor: every request to the service goes through
// doWithRetry, which retries transport errors, 429 and 502-504. Also what
// every request has in common: the endpoint and the authorization header.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "api_url.h"
#include "error.h"
#include "http.h"
#include "sleeper.h"

namespace tarn {

// Receives one finished trace line (without "\n") for standard output.
using logFunc = std::function<void(const std::string&)>;

inline constexpr int maxAttempts = 8;

// The one endpoint of the service, appended to the API base URL.
inline constexpr std::string_view scansPath = "/api/scans/";

// The "Authorization" header of every request.
std::pair<std::string, std::string> bearerHeader(std::string_view token);

// The path of a URL alone, without scheme, host, query or fragment.
std::string urlPath(std::string_view url);

// Sends req through the doer, retrying transport errors (waiting n seconds
// after attempt n), 429 (waiting what Retry-After asks) and 502-504 (n
// seconds), at most maxAttempts times. Any other answer is returned as is.
// A request that cannot go out as it is (bad URL, a header value holding a
// line break) fails at once, without being sent.
Result<httpResponse> doWithRetry(httpDoer& doer, httpRequest req, bool verbose, const logFunc& logf,
                                 sleeper& sleep);

// The wait a 429 asks for: whole seconds clamped to 1..60, 2 when unparsable.
std::chrono::seconds retryAfter(std::string_view headerText);

// "7s", "1m0s".
std::string formatDuration(std::chrono::seconds d);

}  // namespace tarn
