#include "fs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "platform.h"

namespace tarn {

fs::path u8path(std::string_view utf8) { return pathFromUTF8(utf8); }

std::string utf8(const fs::path& p) { return pathToUTF8(p); }

Error ioError(std::string_view op, const fs::path& p, std::error_code ec) {
  std::string reason = ec.message();
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  // Windows messages end in ".\r\n"; a message is one line.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
    reason.pop_back();
  std::string msg(op);
  msg += ' ';
  msg += utf8(p);
  msg += ": ";
  msg += reason;
  // Keep the portable condition so callers can test for "not found".
  std::error_code portable = ec;
  if (ec.default_error_condition() == std::errc::no_such_file_or_directory)
    portable = std::make_error_code(std::errc::no_such_file_or_directory);
  return Error{msg, portable};
}

Result<std::string> readFile(const fs::path& file) {
  std::error_code ec;
  if (fs::is_directory(file, ec))
    return std::unexpected(ioError("read", file, std::make_error_code(std::errc::is_a_directory)));
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    ec = std::error_code(errno, std::generic_category());
    if (!fs::exists(fs::symlink_status(file, ec)) && !ec)
      ec = std::make_error_code(std::errc::no_such_file_or_directory);
    else if (!ec)
      ec = std::make_error_code(std::errc::permission_denied);
    return std::unexpected(ioError("open", file, ec));
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected(ioError("read", file, std::make_error_code(std::errc::io_error)));
  return data;
}

Result<std::vector<dirEntry>> listDir(const fs::path& dir) {
  std::vector<dirEntry> entries;
  auto st = listDirectory(dir, [&](std::string_view name, bool isDir) { entries.push_back({std::string(name), isDir}); });
  if (!st) return std::unexpected(st.error());
  std::sort(entries.begin(), entries.end(),
            [](const dirEntry& a, const dirEntry& b) { return a.name < b.name; });
  return entries;
}

Status createDirs(const fs::path& dir, unsigned mode) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  fs::path parent = dir.parent_path();
  if (!parent.empty() && parent != dir) {
    if (auto st = createDirs(parent, mode); !st) return st;
  }
  auto st = makeDir(dir, mode);
  if (!st && st.error().code == std::errc::file_exists && fs::is_directory(dir, ec)) return {};
  return st;
}

Status removeFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::remove(file, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::unexpected(ioError("remove", file, ec));
  }
  return {};
}

}  // namespace tarn
