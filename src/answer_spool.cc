#include "answer_spool.h"

#include <cerrno>
#include <system_error>

#include "platform.h"

namespace tarn {
namespace {

Error spoolError(const char* op) {
  std::error_code ec(errno, std::generic_category());
  return Error{std::string(op) + " temporary file: " + ec.message(), ec};
}

}  // namespace

Status answerSpool::restart() {
  // A fresh file each time: simpler and as cheap as truncating the old one.
  file_.reset();
  size_ = 0;
  last_ = 0;
  TRY_ASSIGN(std::FILE * f, openTempFile());
  file_.reset(f);
  return {};
}

Status answerSpool::write(std::string_view piece) {
  if (!file_) TRY(restart());
  if (piece.empty()) return {};
  if (std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size()) return std::unexpected(spoolError("write"));
  size_ += piece.size();
  last_ = piece.back();
  return {};
}

Status answerSpool::copyTo(std::ostream& out) {
  if (!file_) return {};
  if (std::fflush(file_.get()) != 0 || std::fseek(file_.get(), 0, SEEK_SET) != 0)
    return std::unexpected(spoolError("read"));
  char buf[64 * 1024];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, file_.get());
    if (n > 0) {
      out.write(buf, static_cast<std::streamsize>(n));
      out.flush();
    }
    if (n < sizeof buf) break;
  }
  if (std::ferror(file_.get())) return std::unexpected(spoolError("read"));
  return {};
}

}  // namespace tarn
