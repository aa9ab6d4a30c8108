// Random identifiers from the system's secure source: job upload ids and
// multipart boundaries.
#pragma once

#include <cstddef>
#include <string>

#include "error.h"

namespace tarn {

// A random version-4 UUID, lower-case hex, 36 characters.
Result<std::string> newUUID();

// n random bytes as 2n lower-case hex digits.
Result<std::string> randomHex(std::size_t n);

}  // namespace tarn
