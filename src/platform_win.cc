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
#include <cstdio>
#include <cstdlib>

#include "fs.h"
#include "platform.h"
#include "text.h"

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
  // Text mode would turn every "\n" into "\r\n": the bytes must be those of
  // every other platform. (The console's code page is left alone: the text
  // reaches a console through the wide API, see standardStream.)
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

namespace {

// A standard handle written through the system, past the C runtime and its
// text mode.
class stdHandleBuf : public std::streambuf {
 public:
  explicit stdHandleBuf(DWORD which) : h_(GetStdHandle(which)) {
    DWORD mode;
    console_ = h_ != nullptr && h_ != INVALID_HANDLE_VALUE && GetFileType(h_) == FILE_TYPE_CHAR &&
               GetConsoleMode(h_, &mode);
  }
  // A character still cut at the end shows as U+FFFD rather than not at all.
  ~stdHandleBuf() override {
    if (!held_.empty()) writeConsole(widen(held_));
  }

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    char c = traits_type::to_char_type(ch);
    return put(&c, 1) ? ch : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    return put(s, static_cast<size_t>(n)) ? n : 0;
  }

 private:
  bool put(const char* s, size_t n) {
    if (!console_) return writeFile(s, n);
    // The console takes UTF-16: convert only whole characters, keeping the
    // start of one cut by this write for the next.
    held_.append(s, n);
    size_t whole = completeUTF8Length(held_);
    bool ok = writeConsole(widen(std::string_view(held_).substr(0, whole)));
    held_.erase(0, whole);
    return ok;
  }

  bool writeFile(const char* p, size_t left) {
    while (left > 0) {
      DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left), done = 0;
      if (!WriteFile(h_, p, chunk, &done, nullptr) || done == 0) return false;
      p += done;
      left -= done;
    }
    return true;
  }

  bool writeConsole(const std::wstring& w) {
    // Consoles take modest pieces; a piece never ends between the two halves
    // of a surrogate pair.
    const wchar_t* p = w.data();
    size_t left = w.size();
    while (left > 0) {
      size_t chunk = left > 8192 ? 8192 : left;
      if (chunk < left && p[chunk - 1] >= 0xD800 && p[chunk - 1] <= 0xDBFF) --chunk;
      DWORD done = 0;
      if (!WriteConsoleW(h_, p, static_cast<DWORD>(chunk), &done, nullptr) || done == 0) return false;
      p += done;
      left -= done;
    }
    return true;
  }

  HANDLE h_;
  bool console_ = false;
  std::string held_;
};

}  // namespace

std::unique_ptr<std::streambuf> standardStream(int fd) {
  return std::make_unique<stdHandleBuf>(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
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

namespace {

bool isSep(wchar_t c) { return c == L'\\' || c == L'/'; }

// Whether p starts with prefix, separators and ASCII letter case aside.
bool startsWithFold(std::wstring_view p, std::wstring_view prefix) {
  if (p.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    wchar_t a = p[i], b = prefix[i];
    if (isSep(a) && isSep(b)) continue;
    if (a >= L'a' && a <= L'z') a = static_cast<wchar_t>(a - L'a' + L'A');
    if (a != b) return false;
  }
  return true;
}

// Where the count-th separator at or after from is (or the end of p).
size_t nthSeparator(std::wstring_view p, size_t from, int count) {
  for (size_t i = from; i < p.size(); ++i)
    if (isSep(p[i]) && --count == 0) return i;
  return p.size();
}

// The length of what starts p and is no folder: "C:", "\\server\share",
// "\\?\C:", "\\?\UNC\server\share" (and the same with "\\.\" or "/").
size_t volumeLength(std::wstring_view p) {
  if (p.size() >= 2 && p[1] == L':') return 2;
  if (p.size() < 2 || !isSep(p[0]) || !isSep(p[1])) return 0;
  if (startsWithFold(p, L"\\\\?\\UNC\\") || startsWithFold(p, L"\\\\.\\UNC\\")) return nthSeparator(p, 8, 2);
  if (startsWithFold(p, L"\\\\?\\") || startsWithFold(p, L"\\\\.\\")) return nthSeparator(p, 4, 1);
  return nthSeparator(p, 2, 2);  // \\server\share
}

}  // namespace

std::filesystem::path cleanPath(const std::filesystem::path& p) {
  std::wstring_view text = p.native();
  size_t volLen = volumeLength(text);
  std::wstring out(text.substr(0, volLen));
  for (wchar_t& c : out)
    if (c == L'/') c = L'\\';
  std::wstring rest = cleanElements<wchar_t>(text.substr(volLen), isSep, L'\\');
  if (rest.empty()) {
    // A share stands for its top folder; a drive alone means its current one.
    if (volLen == 0 || !isSep(text[0])) out += L'.';
    return std::filesystem::path(out);
  }
  return std::filesystem::path(out + rest);
}

Result<std::filesystem::path> absolutePath(const std::filesystem::path& p) {
  // Unlike std::filesystem under MinGW, the system knows \\server\share and
  // \\?\ roots; it also resolves a drive-relative "C:x" against that drive.
  DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (n == 0) return std::unexpected(ioError("resolve", p, portableError(GetLastError())));
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(p.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return std::unexpected(ioError("resolve", p, portableError(GetLastError())));
  full.resize(n);
  return cleanPath(std::filesystem::path(full));
}

bool fileNamesEqual(std::string_view a, std::string_view b) {
  std::wstring wa = widen(a), wb = widen(b);
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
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
