// A multipart/form-data body, built whole in memory. File parts are opened
// and measured when added and copied when the body is closed: by then the
// final size is known, so the body is allocated once and the file bytes are
// read straight into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "fs.h"
#include "http.h"

namespace tarn {

inline constexpr uintmax_t maxImageBytes = 10 * 1024 * 1024;

class multipartWriter {
 public:
  explicit multipartWriter(std::string boundary);
  // A writer with a fresh random boundary: 30 random bytes as 60 hex digits
  // never need quoting in the Content-Type header and never occur in an
  // image by chance.
  static Result<multipartWriter> withRandomBoundary();

  const std::string& boundary() const { return boundary_; }
  // "multipart/form-data; boundary=...".
  std::string contentType() const;

  // A file part; the file stays open until close() has copied `size` bytes
  // from it.
  void addFile(std::string_view name, std::string_view fileName, fileReader in, uintmax_t size);
  void addField(std::string_view name, std::string_view value);

  // The finished body (final boundary added), or the error of reading a file.
  // Every file is closed when this returns.
  Result<httpBody> close();

 private:
  struct part {
    std::string head;   // header lines and the empty line
    std::string value;  // text part content
    std::optional<fileReader> file;  // file part: where its bytes come from
    uintmax_t size = 0;
  };
  std::string boundary_;
  std::vector<part> parts_;
};

// Opens an image, checks its size against the upload limit and adds it as a
// file part named `name` with the image's base name. Nothing is read yet.
Status writeImagePart(multipartWriter& w, std::string_view name, const fs::path& path);

}  // namespace tarn
