// Test support: starting the built programs as child processes (POSIX only:
// the end-to-end tests that use it run natively, the Windows program among
// them under Wine, see program_under_test.h).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "fs.h"

extern char** environ;

namespace tarn::testing {

class childProcess {
 public:
  // Starts argv[0] (looked up in PATH when it names no folder) with stdout
  // and stderr going to the given files.
  childProcess(const std::vector<std::string>& argv, const fs::path& outFile, const fs::path& errFile) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~childProcess() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      wait();
    }
  }
  childProcess(const childProcess&) = delete;
  childProcess& operator=(const childProcess&) = delete;

  bool started() const { return pid_ > 0; }
  void kill(int sig = SIGKILL) {
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
  }
  // The exit status, or 128 + signal number.
  int wait() {
    if (pid_ <= 0) return -1;
    if (!reaped_) {
      while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

// Waits until the file holds a line starting with prefix; returns the rest of it.
inline std::string waitForLine(const fs::path& file, const std::string& prefix,
                               std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string text = readFile(file).value_or("");
    for (size_t pos = 0; pos < text.size();) {
      size_t nl = text.find('\n', pos);
      if (nl == std::string::npos) break;
      std::string line = text.substr(pos, nl - pos);
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
      pos = nl + 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "";
}

}  // namespace tarn::testing
