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

// The cleaning step of cleanPath (platform.h) for the text after a path's volume name
// (all of it where there are no volumes): elements split at every character
// for which isSep holds, "." and empty elements dropped, ".." taking the
// element before it (at the root there is none to take), joined with sep; a
// rooted text keeps one leading sep. "" cleans to "" (the caller decides).
template <class Char, class IsSep>
std::basic_string<Char> cleanElements(std::basic_string_view<Char> text, IsSep isSep, Char sep) {
  const bool rooted = !text.empty() && isSep(text[0]);
  std::vector<std::basic_string_view<Char>> kept;
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() && !isSep(text[end])) ++end;
    auto elem = text.substr(i, end - i);
    i = end + 1;
    const bool dot = elem.size() == 1 && elem[0] == Char('.');
    const bool dotDot = elem.size() == 2 && elem[0] == Char('.') && elem[1] == Char('.');
    if (elem.empty() || dot) continue;
    if (dotDot) {
      if (!kept.empty() && !(kept.back().size() == 2 && kept.back()[0] == Char('.') && kept.back()[1] == Char('.')))
        kept.pop_back();
      else if (!rooted)
        kept.push_back(elem);  // a relative path may climb above its start
      continue;
    }
    kept.push_back(elem);
  }
  std::basic_string<Char> out;
  if (rooted) out += sep;
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k) out += sep;
    out += kept[k];
  }
  return out;
}

}  // namespace tarn
