// The answer's id: read whole or in pieces, the same id; whatever it is,
// one line of JSON that, read again, keeps its form (after the first pass
// has turned invalid bytes into U+FFFD).
#include "fuzz_check.h"
#include "json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace tarn;
  std::string_view body = fuzz::asText(data, size);
  std::string whole = jobIDFromAnswer(body);
  jobIDReader pieces;
  for (size_t i = 0; i < body.size(); i += 3) pieces.feed(body.substr(i, 3));
  fuzz::check(pieces.finish() == whole, "pieces give the same id");
  fuzz::check(whole.find('\n') == std::string::npos, "one line");
  std::string again = jobIDFromAnswer("{\"id\":" + whole + "}");
  if (whole != "null") fuzz::check(again != "null", "the id reads back");
  fuzz::check(jobIDFromAnswer("{\"id\":" + again + "}") == again, "a re-encoded id keeps its form");
  return 0;
}
