// What every fuzz target shares: a check that stops the run with a message
// when an invariant breaks, so libFuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tarn::fuzz {

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

inline std::string_view asText(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A one-line message: no line break, no other control byte.
inline bool isOneLine(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace tarn::fuzz
