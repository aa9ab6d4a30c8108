// Windows side of the platform module. Every string crossing into the system
// goes through the wide (UTF-16) API, never the ANSI code page.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "fs.h"
#include "platform.h"

namespace tarn {
namespace {

std::string narrow(const wchar_t* w, int len = -1) {
  if (len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, len, out.data(), n, nullptr, nullptr);
  if (len < 0 && !out.empty()) out.pop_back();  // the terminating NUL
  return out;
}

// Without MB_ERR_INVALID_CHARS (and WC_ERR_INVALID_CHARS in narrow) the
// system puts U+FFFD in place of what does not convert instead of failing.
std::wstring widen(std::string_view s) {
  if (s.empty()) return {};
  int len = static_cast<int>(s.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), len, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), len, out.data(), n);
  return out;
}

std::error_code lastError() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

// The usual reasons as portable codes, so that messages and checks read the
// same on every platform ("no such file or directory").
std::error_code portableError(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_DIRECTORY:
      return std::make_error_code(std::errc::not_a_directory);
    case ERROR_ACCESS_DENIED:
      return std::make_error_code(std::errc::permission_denied);
    default:
      return std::error_code(static_cast<int>(err), std::system_category());
  }
}

// Junctions and symbolic links are reparse points; other reparse points
// (cloud or deduplicated folders) are ordinary folders.
bool isLink(const WIN32_FIND_DATAW& fd) {
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (fd.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT || fd.dwReserved0 == IO_REPARSE_TAG_SYMLINK);
}

// The pattern that lists every entry of dir ("D:\\" stays one separator).
std::wstring everyEntryOf(const std::wstring& dir) {
  if (!dir.empty() && (dir.back() == L'\\' || dir.back() == L'/')) return dir + L"*";
  return dir + L"\\*";
}

}  // namespace

// std::filesystem's own conversions throw on such text; these never do.
std::filesystem::path pathFromUTF8(std::string_view utf8) { return std::filesystem::path(widen(utf8)); }

std::string pathToUTF8(const std::filesystem::path& p) {
  const std::wstring& w = p.native();
  return narrow(w.c_str(), static_cast<int>(w.size()));
}

std::vector<std::string> commandLineArgs(int, char**) {
  std::vector<std::string> args;
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return args;
  for (int i = 1; i < argc; ++i) args.push_back(narrow(argv[i]));
  LocalFree(argv);
  return args;
}

void setupConsole() {
  SetConsoleOutputCP(CP_UTF8);
}

// A console handle has a console mode; a file or a pipe has none.
bool stderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

std::string getEnv(const char* name) {
  std::wstring wname = widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  value.resize(n);
  return narrow(value.c_str(), static_cast<int>(value.size()));
}

void setEnv(const char* name, const std::string& value) {
  std::wstring wvalue = widen(value);
  SetEnvironmentVariableW(widen(name).c_str(), value.empty() ? nullptr : wvalue.c_str());
}

Result<std::filesystem::path> homeDir() {
  std::string home = getEnv("USERPROFILE");
  if (home.empty()) return fail("cannot find the home directory: USERPROFILE is not set");
  return u8path(home);
}

Status makeDir(const std::filesystem::path& dir, unsigned) {
  // Windows has no mode bits; the new directory inherits its parent's ACL.
  if (!CreateDirectoryW(dir.c_str(), nullptr)) {
    DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS)
      return std::unexpected(ioError("mkdir", dir, std::make_error_code(std::errc::file_exists)));
    return std::unexpected(ioError("mkdir", dir, std::error_code(static_cast<int>(err), std::system_category())));
  }
  return {};
}

Status writeFile(const std::filesystem::path& file, std::string_view data, unsigned mode,
                 bool append) {
  int flags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (append ? _O_APPEND : _O_TRUNC);
  int pmode = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  int fd = _wopen(file.c_str(), flags, pmode);
  if (fd < 0) return std::unexpected(ioError("open", file, std::error_code(errno, std::generic_category())));
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
    int n = _write(fd, p, chunk);
    if (n < 0) {
      auto ec = std::error_code(errno, std::generic_category());
      _close(fd);
      return std::unexpected(ioError("write", file, ec));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (_close(fd) != 0) return std::unexpected(ioError("close", file, std::error_code(errno, std::generic_category())));
  return {};
}

Status writeNewFile(const std::filesystem::path& file, std::string_view data, unsigned mode) {
  // _O_EXCL fails on any existing name, a symbolic link or junction included.
  int flags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
  int pmode = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  int fd = _wopen(file.c_str(), flags, pmode);
  if (fd < 0) return std::unexpected(ioError("open", file, std::error_code(errno, std::generic_category())));
  auto failed = [&](const char* op) {
    auto ec = std::error_code(errno, std::generic_category());
    _close(fd);
    _wunlink(file.c_str());
    return std::unexpected(ioError(op, file, ec));
  };
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    unsigned chunk = left > (1u << 30) ? (1u << 30) : static_cast<unsigned>(left);
    int n = _write(fd, p, chunk);
    if (n < 0) return failed("write");
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (_commit(fd) != 0) return failed("sync");
  if (_close(fd) != 0) {
    auto ec = std::error_code(errno, std::generic_category());
    _wunlink(file.c_str());
    return std::unexpected(ioError("close", file, ec));
  }
  return {};
}

Result<std::FILE*> openTempFile() {
  // The C library's tmpfile() puts its file in the root of the current
  // drive, where a user may not write: the user's temporary folder instead.
  wchar_t dir[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH) return fail("create temporary file: no temporary folder");
  wchar_t name[MAX_PATH + 1];
  if (!GetTempFileNameW(dir, L"tsc", 0, name))
    return std::unexpected(ioError("create", std::filesystem::path(dir), lastError()));
  // T: kept in memory where it fits; D: removed when closed.
  std::FILE* f = _wfopen(name, L"w+bTD");
  if (!f) {
    auto ec = std::error_code(errno, std::generic_category());
    DeleteFileW(name);
    return std::unexpected(ioError("open", std::filesystem::path(name), ec));
  }
  return f;
}

Status renameReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A plain rename fails when the target exists; no copy across volumes.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
    return std::unexpected(ioError("rename", from, lastError()));
  return {};
}

Result<appendHandle> appendHandle::open(const std::filesystem::path& file, unsigned mode) {
  int pmode = (mode & 0200) ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
  int fd = _wopen(file.c_str(), _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY | _O_NOINHERIT, pmode);
  if (fd < 0) return std::unexpected(ioError("open", file, std::error_code(errno, std::generic_category())));
  return appendHandle(file, fd);
}

appendHandle& appendHandle::operator=(appendHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) _close(fd_);
    file_ = std::move(other.file_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

appendHandle::~appendHandle() {
  if (fd_ >= 0) _close(fd_);
}

Status appendHandle::write(std::string_view data) {
  while (!data.empty()) {
    unsigned chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(data.size());
    int n = _write(fd_, data.data(), chunk);
    if (n < 0) return std::unexpected(ioError("write", file_, std::error_code(errno, std::generic_category())));
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Result<fileStamp> stampOf(const std::filesystem::path& file) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &a))
    return std::unexpected(ioError("stat", file, portableError(GetLastError())));
  if (a.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::unexpected(ioError("stat", file, std::make_error_code(std::errc::is_a_directory)));
  ULARGE_INTEGER size{}, time{};
  size.LowPart = a.nFileSizeLow;
  size.HighPart = a.nFileSizeHigh;
  time.LowPart = a.ftLastWriteTime.dwLowDateTime;
  time.HighPart = a.ftLastWriteTime.dwHighDateTime;
  return fileStamp{static_cast<uintmax_t>(size.QuadPart), static_cast<int64_t>(time.QuadPart)};
}

bool hasPosixModes() { return false; }

Status listDirectory(const std::filesystem::path& dir,
                     const std::function<void(std::string_view name, bool isDir)>& onEntry) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(everyEntryOf(dir.native()).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(ioError("open", dir, portableError(GetLastError())));
  do {
    const wchar_t* name = fd.cFileName;
    if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
    onEntry(narrow(name), (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink(fd));
  } while (FindNextFileW(h, &fd));
  DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) return std::unexpected(ioError("read", dir, portableError(err)));
  return {};
}

void walkNonDirectories(const std::filesystem::path& top,
                        const std::function<void(std::string_view name)>& onEntry) {
  std::vector<std::wstring> pending{top.wstring()};
  while (!pending.empty()) {
    std::wstring dir = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(everyEntryOf(dir).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) continue;
    do {
      const wchar_t* name = fd.cFileName;
      if (name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0))) continue;
      if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !isLink(fd))
        pending.push_back(dir + L"\\" + name);
      else
        onEntry(narrow(name));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
}

void killThisProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  std::_Exit(137);  // not reached
}

Status randomBytes(void* buf, std::size_t n) {
  NTSTATUS st = BCryptGenRandom(nullptr, static_cast<PUCHAR>(buf), static_cast<ULONG>(n),
                                BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (st != 0) return fail("read random bytes: BCryptGenRandom failed");
  return {};
}

}  // namespace tarn
