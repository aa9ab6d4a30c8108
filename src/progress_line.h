// A live progress line for a person watching a long upload at a terminal:
// "120/2000 images, 3.4/s, 9m13s left", redrawn in place on standard error.
// A run otherwise prints nothing between its FAIL lines and pauses, so
// without it a quiet night and a hung one look the same.
//
// It wraps the printer of the run's lines: before any event that prints a
// line, the progress line is erased, so standard output reads exactly as it
// would without it; it is erased for good when the run finishes or ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "run_status.h"

namespace tarn {

class progressLine : public runStatus {
 public:
  using clock = std::function<std::chrono::steady_clock::time_point()>;

  // Redraws at most this often; a terminal needs no more to look alive.
  static constexpr std::chrono::milliseconds redrawEvery{250};

  progressLine(runStatus& lines, std::ostream& terminal, clock now = std::chrono::steady_clock::now)
      : lines_(lines), term_(terminal), now_(std::move(now)) {}
  ~progressLine() override { erase(); }
  progressLine(const progressLine&) = delete;
  progressLine& operator=(const progressLine&) = delete;

  bool wantsImageCount() const override { return true; }
  void imagesCounted(int64_t images) override;

  void jobDescribed(const scanJob& job) override;
  void jobAccepted(const scanJob& job, const std::string& jobID) override;
  void jobResumed(const scanJob& job, const std::string& jobID) override;
  void jobFailed(const scanJob& job, const Error& why) override;
  void imageFailed(const fs::path& image, const Error& why) override;
  void pausing(std::chrono::seconds length, int64_t acceptedJobs) override;
  void moveFailed(bucket to, const Error& why) override;
  void manifestWriteFailed(const Error& why) override;
  void acquiredMoveFailed(const Error& why) override;
  void folderRemoveFailed(const fs::path& folder, const Error& why) override;
  void journalWriteFailed(const Error& why) override;
  void trace(const std::string& line) override;
  void finished(const runCounts& counts) override;

 private:
  void done(int64_t images);  // images finished (sent or failed); redraws when due
  void draw();
  void erase();

  runStatus& lines_;
  std::ostream& term_;
  clock now_;
  int64_t total_ = 0, done_ = 0;
  bool counting_ = false;  // between imagesCounted and finished
  std::chrono::steady_clock::time_point start_, lastDraw_;
  std::size_t shown_ = 0;  // characters of the line now on the terminal
};

// The text of the line: "done/total images", then the rate and the time left
// once an image is done and time has passed.
std::string progressText(int64_t done, int64_t total, std::chrono::duration<double> elapsed);

}  // namespace tarn
