// Quoting and one-line texts: never a raw control byte, never a line break;
// oneLine never cuts a character in two.
#include "fuzz_check.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace tarn;
  std::string_view text = fuzz::asText(data, size);
  std::string q = quote(text);
  fuzz::check(q.size() >= 2 && q.front() == '"' && q.back() == '"', "quoted");
  fuzz::check(fuzz::isOneLine(q), "quote gives one line");
  for (size_t limit : {size_t{0}, size_t{1}, size_t{7}, size_t{300}}) {
    std::string line = oneLine(text, limit);
    fuzz::check(fuzz::isOneLine(line), "oneLine gives one line");
  }
  return 0;
}
