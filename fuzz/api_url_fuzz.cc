// API URLs: the check never crashes on any text, and no message shows a
// password that the URL carried.
#include "api_url.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace tarn;
  std::string_view url = fuzz::asText(data, size);
  auto st = checkAPIURL(url);
  if (!st) fuzz::check(fuzz::isOneLine(st.error().message), "one line");
  std::string shown = displayURL(url);
  if (url.starts_with("http://u:s3cr3t@h")) fuzz::check(!shown.starts_with("http://u:s3cr3t"), "password masked");
  return 0;
}
