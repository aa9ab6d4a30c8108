// What an upload run tells whoever watches it. The run raises events; a
// printer turns them into the lines of standard output, so every line a run
// can print is written in one place.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

#include "buckets.h"
#include "error.h"
#include "fs.h"
#include "scan_job.h"

namespace tarn {

// The four figures of the summary line.
struct runCounts {
  int64_t Uploaded = 0;  // images of accepted jobs (dry run: of jobs that would be sent)
  int64_t Skipped = 0;   // images already under _uploaded when the run started
  int64_t Failed = 0;    // images that failed or were never sent because of an error
  int64_t Ignored = 0;   // non-image files in the batch folders
};

class runStatus {
 public:
  virtual ~runStatus() = default;

  // A live run asks this before its first folder; when true, it lists every
  // batch folder once more up front and reports how many images the run has
  // in all (a progress display needs the total; the lines need nothing).
  virtual bool wantsImageCount() const { return false; }
  virtual void imagesCounted(int64_t /*images*/) {}

  // Dry run: a job that a live run would post.
  virtual void jobDescribed(const scanJob& job) = 0;
  // Live run: the service accepted the job.
  virtual void jobAccepted(const scanJob& job, const std::string& jobID) = 0;
  // Live run: a job an interrupted run left accepted but not filed was
  // finished (its remaining files moved, its manifest line written).
  virtual void jobResumed(const scanJob& job, const std::string& jobID) = 0;
  // Live run: the job's post failed; its images go to _failed.
  virtual void jobFailed(const scanJob& job, const Error& why) = 0;
  // An image that is never sent (its folder's name or cost is bad, or it is
  // the odd one out of a front/back folder).
  virtual void imageFailed(const fs::path& image, const Error& why) = 0;
  // The courtesy pause before the next post.
  virtual void pausing(std::chrono::seconds length, int64_t acceptedJobs) = 0;

  // Filing problems: the run goes on, the counts stay as they are.
  virtual void moveFailed(bucket to, const Error& why) = 0;
  virtual void manifestWriteFailed(const Error& why) = 0;
  virtual void acquiredMoveFailed(const Error& why) = 0;
  virtual void folderRemoveFailed(const fs::path& folder, const Error& why) = 0;
  virtual void journalWriteFailed(const Error& why) = 0;

  // One HTTP trace line (--verbose).
  virtual void trace(const std::string& line) = 0;
  // The run went through every folder.
  virtual void finished(const runCounts& counts) = 0;
};

// The lines of standard output, one per event that has any. Resumed jobs
// get a line only with `verbose`.
class statusPrinter : public runStatus {
 public:
  explicit statusPrinter(std::ostream& out, bool verbose = false) : out_(out), verbose_(verbose) {}

  void jobDescribed(const scanJob& job) override;
  void jobAccepted(const scanJob&, const std::string&) override {}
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
  std::ostream& out_;
  bool verbose_;
};

// The dry-run line of a job: "<front> -> game=.. batch_code=.. finish=.."
// with " front=<name> back=<name>" for a pair and " acquired=<cost>" with a cost.
void printDryRun(std::ostream& out, const scanJob& job);

}  // namespace tarn
