// A job list can be far larger than memory should hold, and an answer cut
// off and then retried must never reach standard output twice: the body goes
// to an anonymous temporary file first and is copied out only once it has
// arrived whole.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string_view>

#include "error.h"
#include "http.h"

namespace tarn {

class answerSpool : public bodyReader {
 public:
  Status restart() override;
  Status write(std::string_view piece) override;

  // Copies the spooled body to out, in pieces, each flushed at once so that
  // no line buffer ends up holding it all.
  Status copyTo(std::ostream& out);

  uint64_t size() const { return size_; }
  // The last byte of the body; only meaningful when size() > 0.
  char lastByte() const { return last_; }

 private:
  struct fileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, fileCloser> file_;
  uint64_t size_ = 0;
  char last_ = 0;
};

}  // namespace tarn
