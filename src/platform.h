// Everything that differs between Windows and POSIX. The rest of the program
// is portable and calls only these functions for such things.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace tarn {

// A path from UTF-8 text, and a path as UTF-8 text. Never fails: where the
// system's names are UTF-16 (Windows), bytes that are not UTF-8 and names
// that are not valid UTF-16 (lone surrogates) turn into U+FFFD.
std::filesystem::path pathFromUTF8(std::string_view utf8);
std::string pathToUTF8(const std::filesystem::path& p);

// Process arguments after the program name, as UTF-8 (on Windows read as
// UTF-16 from the system, never through the ANSI code page).
std::vector<std::string> commandLineArgs(int argc, char** argv);

// Puts standard output and error in binary mode (Windows), so that nothing
// writing to them through the C runtime gets a CR added; nothing elsewhere.
void setupConsole();

// Standard output (fd 1) or standard error (fd 2) as a stream buffer that
// writes at once. A file or pipe gets the bytes exactly as written, the same
// on every platform; a Windows console gets the text (UTF-8) through the wide
// console API, so it shows right whatever the console's code page, and a
// character split across two writes is held back until it is whole.
std::unique_ptr<std::streambuf> standardStream(int fd);

// Whether standard error is a terminal (a console on Windows) that a person
// watches, rather than a file or a pipe.
bool stderrIsTerminal();

// An environment variable as UTF-8, or "" when unset.
std::string getEnv(const char* name);

// Sets (or, with an empty value, removes) an environment variable of this process.
void setEnv(const char* name, const std::string& value);

// The lexically cleaned form of p: "." elements, ".." with the element
// before it, repeated and trailing separators removed (a root keeps its one
// separator: "//" cleans to "/"). On Windows what starts
// the path is kept as it is (a drive C:, a share \\server\share, a device
// path \\?\C: or \\?\UNC\server\share) and every separator becomes a
// backslash. An empty path cleans to ".".
std::filesystem::path cleanPath(const std::filesystem::path& p);

// The absolute, cleaned form of p, resolved against the current directory
// (through the system on Windows, which knows every form of root there).
Result<std::filesystem::path> absolutePath(const std::filesystem::path& p);

// Whether two file names name the same file in one folder: compared
// ordinally without regard to letter case on Windows, as its file systems
// do; byte for byte elsewhere.
bool fileNamesEqual(std::string_view a, std::string_view b);

// The user's home directory: USERPROFILE on Windows, HOME elsewhere.
Result<std::filesystem::path> homeDir();

// Creates one directory, asking for `mode` (the platform applies what it
// supports). An existing directory is an error with code file_exists.
Status makeDir(const std::filesystem::path& dir, unsigned mode);

// Writes `data` to a file, creating it with `mode` when missing; truncates an
// existing file, or appends to it when `append` is set.
Status writeFile(const std::filesystem::path& file, std::string_view data, unsigned mode,
                 bool append = false);

// Creates a new file holding `data`, with exactly `mode` where the platform
// has modes. Fails (code file_exists) when the name is taken, by a symbolic
// link too: nothing is ever written through a link. The data is on disk
// before this returns, so a rename over an older file never leaves a torn one.
Status writeNewFile(const std::filesystem::path& file, std::string_view data, unsigned mode);

// A new temporary file, open for reading and writing, that the system removes
// when it is closed (or the process ends).
Result<std::FILE*> openTempFile();

// A file held open for appending: one open for many records, each written
// with one call, so a killed process loses at most the record it was writing.
class appendHandle {
 public:
  // Opens file for appending, creating it with `mode` when missing.
  static Result<appendHandle> open(const std::filesystem::path& file, unsigned mode);
  appendHandle(appendHandle&& other) noexcept : file_(std::move(other.file_)), fd_(std::exchange(other.fd_, -1)) {}
  appendHandle& operator=(appendHandle&& other) noexcept;
  ~appendHandle();

  Status write(std::string_view data);

 private:
  appendHandle(std::filesystem::path file, int fd) : file_(std::move(file)), fd_(fd) {}
  std::filesystem::path file_;
  int fd_ = -1;
};

// What tells a file apart from a new one of the same name: its size and its
// modification time (in the system's own ticks; compared, never shown).
struct fileStamp {
  uintmax_t Size = 0;
  int64_t MTime = 0;
  bool operator==(const fileStamp&) const = default;
};

// The stamp of a file, read with one system call; a directory fails with
// "stat <dir>: is a directory".
Result<fileStamp> stampOf(const std::filesystem::path& file);

// Renames a file, replacing an existing file of the destination name. Never
// copies across volumes: that fails, and the caller decides.
Status renameReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// True where files carry POSIX permission bits (not on Windows).
bool hasPosixModes();

// Calls onEntry with the name of each entry of dir ("." and ".." left out),
// in the order the system lists them, and whether it is a directory (a link
// or junction to one is not). Unlike std::filesystem under MinGW, works on
// paths beyond Windows' classic 260-character limit.
Status listDirectory(const std::filesystem::path& dir,
                     const std::function<void(std::string_view name, bool isDir)>& onEntry);

// Calls onEntry with the name of every entry below top that is not a
// directory, at any depth. Symbolic links and junctions below top are never
// followed (a link is reported by its own name); folders that cannot be read
// are skipped. Uses the entry types the listing gives, without a call per
// file, so a walk over a million files stays as fast as the listing itself.
void walkNonDirectories(const std::filesystem::path& top,
                        const std::function<void(std::string_view name)>& onEntry);

// Ends this process at once, as a kill from outside would: no destructors,
// no flushing (the kill points of the tests).
[[noreturn]] void killThisProcess();

// Fills buf with bytes from the system's cryptographically secure source.
Status randomBytes(void* buf, std::size_t n);

}  // namespace tarn
