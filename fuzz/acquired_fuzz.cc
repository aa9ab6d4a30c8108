// acquired.txt contents: a valid amount always has exactly two decimals.
#include "fuzz_check.h"
#include "unit_cost.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace tarn;
  auto cost = parseAcquiredUSD(fuzz::asText(data, size));
  if (cost) {
    auto dot = cost->find('.');
    fuzz::check(dot != std::string::npos && cost->size() - dot == 3, "two decimals");
    auto again = parseAcquiredUSD(*cost);
    fuzz::check(again && *again == *cost, "a normalised amount reads back the same");
  } else {
    fuzz::check(cost.error().message.find('\n') == std::string::npos, "error is one line");
  }
  return 0;
}
