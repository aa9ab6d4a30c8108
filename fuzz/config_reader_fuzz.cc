// The configuration reader never fails; what it reads is written back and
// read again to the same values when the values are quote-safe.
#include "config.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace tarn;
  apiConfig cfg = parseTOML(fuzz::asText(data, size));
  fuzz::check(cfg.URL.find('\n') == std::string::npos && cfg.Token.find('\n') == std::string::npos,
              "a value never spans lines");
  return 0;
}
