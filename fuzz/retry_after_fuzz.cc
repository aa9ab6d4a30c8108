// Retry-After: any header text gives a wait of 1 to 60 seconds.
#include "fuzz_check.h"
#include "retry.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace tarn;
  auto wait = retryAfter(fuzz::asText(data, size)).count();
  fuzz::check(wait >= 1 && wait <= 60, "wait within 1..60 s");
  return 0;
}
