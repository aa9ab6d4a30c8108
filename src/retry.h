// The retrying request executor: every request to the service goes through
// doWithRetry, which retries transport errors, 429 and 502-504.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "error.h"
#include "http.h"
#include "sleeper.h"

namespace tarn {

// Receives one finished trace line (without "\n") for standard output.
using logFunc = std::function<void(const std::string&)>;

inline constexpr int maxAttempts = 8;

// Sends req through the doer, retrying transport errors (waiting n seconds
// after attempt n), 429 (waiting what Retry-After asks) and 502-504 (n
// seconds), at most maxAttempts times. Any other answer is returned as is.
// A request whose headers cannot go out as they are (a value holding a line
// break) fails at once, without being sent. With a trace function, every
// answer and every wait for a status is traced.
Result<httpResponse> doWithRetry(httpDoer& doer, httpRequest req, const logFunc& trace, sleeper& sleep);

// The wait a 429 asks for: whole seconds clamped to 1..60, 2 when unparsable.
std::chrono::seconds retryAfter(std::string_view headerText);

// The path of a URL alone, without scheme, host, query or fragment.
std::string urlPath(std::string_view url);

}  // namespace tarn
