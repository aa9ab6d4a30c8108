// Runs the local scan service (tools/scan_service.cc) as a child process for
// tests that talk to it over a real socket: it listens on a free loopback
// port, and the child is ended by its process id when the test is done.
#pragma once

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"
#include "fs.h"
#include "random_id.h"

namespace tarn::testing {

class scanServiceProcess {
 public:
  // Starts `scan-service --port 0 --token TOKEN ARGS...` and waits for its
  // "listening on HOST:PORT" line. started() tells whether that came.
  explicit scanServiceProcess(const std::string& token, std::vector<std::string> args = {},
                              bool https = false)
      : https_(https), dir_(freshDir()), child_(argv(token, std::move(args)), dir_ / "stdout.txt", dir_ / "stderr.txt") {
    if (!child_.started()) return;
    std::string address = waitForLine(dir_ / "stdout.txt", "listening on ", std::chrono::seconds(15));
    if (auto colon = address.rfind(':'); colon != std::string::npos) port_ = std::atoi(address.c_str() + colon + 1);
  }

  ~scanServiceProcess() {
    child_.kill(SIGTERM);
    child_.wait();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  scanServiceProcess(const scanServiceProcess&) = delete;
  scanServiceProcess& operator=(const scanServiceProcess&) = delete;

  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  std::string baseURL(const std::string& host = "127.0.0.1") const {
    return std::string(https_ ? "https" : "http") + "://" + host + ":" + std::to_string(port_);
  }
  // A scratch directory removed with the service (for --store and the like).
  const fs::path& dir() const { return dir_; }
  // Everything the service printed so far.
  std::string output() const { return readFile(dir_ / "stdout.txt").value_or(""); }
  std::string errors() const { return readFile(dir_ / "stderr.txt").value_or(""); }

 private:
  static fs::path freshDir() {
    auto id = newUUID();
    auto d = fs::temp_directory_path() / ("tarn-service-" + (id ? *id : std::string("x")));
    fs::create_directories(d);
    return d;
  }
  static std::vector<std::string> argv(const std::string& token, std::vector<std::string> args) {
    std::vector<std::string> v = {TARN_SERVICE_EXE, "--port", "0", "--token", token};
    v.insert(v.end(), args.begin(), args.end());
    return v;
  }

  bool https_;
  fs::path dir_;
  childProcess child_;
  int port_ = 0;
};

}  // namespace tarn::testing
