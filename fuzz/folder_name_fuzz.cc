// Folder names: any name parses to an identity or fails, without a crash.
// (The message shows the name as it is: a name holding a line break, which
// only POSIX file systems allow, gives a message of two lines.)
#include "folder_name.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  using namespace tarn;
  auto id = parseFolderName(fuzz::asText(data, size));
  if (id) fuzz::check(!id->BatchCode.empty() && !id->Game.empty(), "an identity has a batch code and a game");
  return 0;
}
