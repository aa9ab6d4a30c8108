// Test support: the tarn-scan program that the end-to-end tests drive as a
// process. By default the native program built beside the tests. The
// Windows leg runs the same tests against the Windows tarn-scan.exe under
// Wine, expecting the same bytes, with these set:
//
//   TARN_TEST_PROGRAM  the program to run instead of the native one
//   TARN_TEST_RUNNER   the command that runs it ("wine"; words split at spaces)
//   TARN_TEST_DRIVE    the drive under which that program sees this machine's
//                      files ("Z:" under Wine): /x/y is Z:\x\y there, and every
//                      path the tests hand it or expect from it is in that form
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "fs.h"
#include "platform.h"

namespace tarn::testing {

class programUnderTest {
 public:
  programUnderTest()
      : program_(getEnv("TARN_TEST_PROGRAM")), runner_(getEnv("TARN_TEST_RUNNER")), drive_(getEnv("TARN_TEST_DRIVE")) {
    if (program_.empty()) program_ = TARN_SCAN_EXE;
    program_ = utf8(fs::absolute(u8path(program_)));  // it is named in the program's own form too
  }

  // True when the program is a Windows one seeing this machine's files
  // through a drive.
  bool windows() const { return !drive_.empty(); }

  // How the program names a file of this machine.
  std::string path(const fs::path& p) const {
    std::string s = utf8(p);
    if (!windows()) return s;
    for (char& c : s)
      if (c == '/') c = '\\';
    return drive_ + s;
  }

  // The same file through a network share (Windows only): \\localhost\Z$\x\y,
  // once the runner's share of the drive exists (the Windows leg makes it).
  std::string sharePath(const fs::path& p) const {
    std::string s = path(p);
    return "\\\\localhost\\" + s.substr(0, 1) + "$" + s.substr(2);
  }

  // The command line that runs the program with these arguments.
  std::vector<std::string> command(const std::vector<std::string>& args) const {
    std::vector<std::string> argv;
    std::istringstream words(runner_);
    for (std::string w; words >> w;) argv.push_back(w);
    // Wine replaces APPDATA and USERPROFILE with its own profile's when a
    // program starts; a test that sets them hands them over through cmd.
    if (windows() && (!getEnv("APPDATA").empty() || !getEnv("USERPROFILE").empty())) {
      std::string line = "set APPDATA=" + getEnv("APPDATA") + "&& set USERPROFILE=" + getEnv("USERPROFILE") +
                         "&& " + path(program_);
      for (const auto& a : args) line += a.find(' ') == std::string::npos ? " " + a : " \"" + a + "\"";
      argv.insert(argv.end(), {"cmd", "/c", line});
      return argv;
    }
    argv.push_back(program_);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

 private:
  std::string program_, runner_, drive_;
};

}  // namespace tarn::testing
