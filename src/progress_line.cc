#include "progress_line.h"

#include <cmath>
#include <cstdio>

#include "text.h"

namespace tarn {

std::string progressText(int64_t done, int64_t total, std::chrono::duration<double> elapsed) {
  std::string text = std::to_string(done) + "/" + std::to_string(total) + " images";
  if (done <= 0 || elapsed.count() <= 0) return text;
  double rate = static_cast<double>(done) / elapsed.count();
  char buf[32];
  std::snprintf(buf, sizeof buf, ", %.1f/s", rate);
  text += buf;
  if (done < total) {
    auto left = std::chrono::seconds(static_cast<long long>(std::ceil(static_cast<double>(total - done) / rate)));
    text += ", " + formatDuration(left) + " left";
  }
  return text;
}

void progressLine::imagesCounted(int64_t images) {
  total_ = images;
  done_ = 0;
  counting_ = true;
  start_ = now_();
  draw();
}

// Events that print a line: the progress line makes way for it first.
void progressLine::jobDescribed(const scanJob& job) {
  erase();
  lines_.jobDescribed(job);
}

void progressLine::jobAccepted(const scanJob& job, const std::string& jobID) {
  lines_.jobAccepted(job, jobID);
  done(job.imageCount());
}

// Filed before the images were counted: not part of the total.
void progressLine::jobResumed(const scanJob& job, const std::string& jobID) {
  erase();
  lines_.jobResumed(job, jobID);
}

void progressLine::jobFailed(const scanJob& job, const Error& why) {
  erase();
  lines_.jobFailed(job, why);
  done(job.imageCount());
}

void progressLine::imageFailed(const fs::path& image, const Error& why) {
  erase();
  lines_.imageFailed(image, why);
  done(1);
}

// Shown again at once: the pause is the longest quiet moment of a run.
void progressLine::pausing(std::chrono::seconds length, int64_t acceptedJobs) {
  erase();
  lines_.pausing(length, acceptedJobs);
  if (counting_) draw();
}

void progressLine::moveFailed(bucket to, const Error& why) {
  erase();
  lines_.moveFailed(to, why);
}

void progressLine::manifestWriteFailed(const Error& why) {
  erase();
  lines_.manifestWriteFailed(why);
}

void progressLine::acquiredMoveFailed(const Error& why) {
  erase();
  lines_.acquiredMoveFailed(why);
}

void progressLine::folderRemoveFailed(const fs::path& folder, const Error& why) {
  erase();
  lines_.folderRemoveFailed(folder, why);
}

void progressLine::journalWriteFailed(const Error& why) {
  erase();
  lines_.journalWriteFailed(why);
}

void progressLine::trace(const std::string& line) {
  erase();
  lines_.trace(line);
}

void progressLine::finished(const runCounts& counts) {
  counting_ = false;
  erase();
  lines_.finished(counts);
}

// Throttled also after a printed line took the progress line away: a burst
// of FAIL lines must not become a burst of redraws.
void progressLine::done(int64_t images) {
  done_ += images;
  if (counting_ && now_() - lastDraw_ >= redrawEvery) draw();
}

// "\r" and the new text, padded with blanks over what is left of a longer
// earlier one: no terminal control sequences, which a Windows console might
// print as they are.
void progressLine::draw() {
  std::string text = progressText(done_, total_, now_() - start_);
  std::size_t width = text.size();
  if (text.size() < shown_) text.append(shown_ - text.size(), ' ');
  term_ << '\r' << text << std::flush;
  shown_ = width;
  lastDraw_ = now_();
}

void progressLine::erase() {
  if (shown_ == 0) return;
  term_ << '\r' << std::string(shown_, ' ') << '\r' << std::flush;
  shown_ = 0;
}

}  // namespace tarn
