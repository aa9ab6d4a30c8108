// The query encoder: only unreserved bytes, '+', '%XX', '=' and '&' come out,
// one '=' per parameter.
#include <map>

#include "fuzz_check.h"
#include "service_client.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace tarn;
  std::string_view text = fuzz::asText(data, size);
  auto cut = text.find('\0');
  std::map<std::string, std::string> params{{"pending", "true"}, {"status", std::string(text.substr(0, cut))}};
  if (cut != std::string_view::npos) params[std::string(text.substr(cut + 1))] = "x";
  std::string q = encodeQuery(params);
  size_t equals = 0;
  for (char c : q) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              std::string_view("-_.~+%=&").find(c) != std::string_view::npos;
    fuzz::check(ok, "only encoded bytes");
    equals += c == '=';
  }
  fuzz::check(equals == params.size(), "one = per parameter");
  return 0;
}
