// The API base URL as libcurl will read it: checked once through libcurl's own
// URL parser, so a URL the transport would refuse fails at once with one
// line instead of being retried as a transport error, and shown in messages
// with its password masked.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace tarn {

// Accepts an absolute http or https URL with a host, a port in 1..65535 (or
// none) and no spaces or control characters, as libcurl parses it; fails with
// "invalid API URL %q" (the URL as displayURL shows it) otherwise.
Status checkAPIURL(std::string_view url);

// The scheme of a URL that checkAPIURL accepts, in lower case ("http" or
// "https"); "" for any other text.
std::string urlScheme(std::string_view url);

// The URL as shown in a message: a password in it becomes "xxxxx". Works on
// text that does not parse too, erring towards masking.
std::string displayURL(std::string_view url);

}  // namespace tarn
