// std::filesystem wrapped so that calls return Result values with one-line
// messages ("open /x/y: no such file or directory") instead of throwing or
// filling error-code out-parameters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "error.h"
#include "platform.h"

namespace tarn {

namespace fs = std::filesystem;

// Paths are built from and shown as UTF-8 on every platform.
fs::path u8path(std::string_view utf8);
std::string utf8(const fs::path& p);

// The message of a failed system call: "op path: reason", reason in lower case.
Error ioError(std::string_view op, const fs::path& p, std::error_code ec);

// The whole content of a file.
Result<std::string> readFile(const fs::path& file);

// A file open for reading, closed when the reader goes.
class fileReader {
 public:
  // Fails with the system's reason ("open /x: permission denied").
  static Result<fileReader> open(const fs::path& file);

  // Up to n bytes; fewer only at the end of the file.
  Result<size_t> read(char* buf, size_t n);
  // True when no byte is left to read.
  bool atEnd();
  const fs::path& path() const { return path_; }

 private:
  fileReader(fs::path path, std::unique_ptr<std::ifstream> in) : path_(std::move(path)), in_(std::move(in)) {}
  fs::path path_;
  std::unique_ptr<std::ifstream> in_;
};

// The size of a file; a directory fails with "stat <dir>: is a directory".
Result<uintmax_t> fileSize(const fs::path& file);

// True when an entry of that name exists (a dangling link included).
Result<bool> entryExists(const fs::path& p);

// Where a file is written before it is renamed into place: ".<name>.partial"
// beside it. Such a file is never an image, so it is never counted or sent.
fs::path partialPath(const fs::path& file);
bool isPartialName(std::string_view name);

// Writes the whole file under its partial name, then renames it over the
// file: a reader, or a run after a kill, sees the old content or the new,
// never a part. (No flush to the disk: a power cut may still lose it.)
Status writeFileAtomic(const fs::path& file, std::string_view data, unsigned mode);

// Removes the partial files a killed writer left in dir; a missing dir has none.
void removePartialFiles(const fs::path& dir);

struct dirEntry {
  std::string name;  // UTF-8
  bool isDir = false;  // a real directory, not a link to one
};

// A directory's entries sorted by name in byte order (no platform sorts them).
Result<std::vector<dirEntry>> listDir(const fs::path& dir);

// Creates dir and its missing parents, each new one with `mode`.
Status createDirs(const fs::path& dir, unsigned mode);

Status removeFile(const fs::path& file);

// The absolute, lexically cleaned form of p (resolved against the current
// directory; "." and ".." elements and repeated or trailing separators gone).
Result<fs::path> absoluteClean(const fs::path& p);

}  // namespace tarn
