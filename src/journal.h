// The journal of work in flight, root/.tarn-scan-journal: what a run stopped
// part-way (a reboot, a power cut, a closed console) leaves for the next run,
// so that no job is posted twice and no pair is ever split or re-paired.
//
// One JSON object per line, appended as the work goes: a job's files and
// upload id before it is posted, its job id after a 201 (an accepted job
// whose files are all in _uploaded is done: no line is spent on that); the
// same for a folder's acquired.txt on its way into the buckets. A torn last line (a kill mid-write) is ignored. At
// the start of each live run the journal is read, what it holds is finished,
// and it is written anew with only what is still open (under a partial name,
// renamed into place). Nothing is flushed to the disk: it survives a killed
// process; a power cut may at worst cost what it cost without a journal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "fs.h"
#include "platform.h"

namespace tarn {

// One file of a job, by its name in the batch folder and its stamp when the
// job was posted: a file of that name with another stamp is a new scan.
struct journalFile {
  std::string Name;
  fileStamp Stamp;
};

struct journalJob {
  std::string UploadID;
  std::string Folder;               // the batch folder's name
  std::vector<journalFile> Files;   // the front, then the back of a pair
  std::optional<std::string> JobID;  // the job id (JSON text) once the service accepted it
};

struct journalRelocation {
  std::string Folder;  // whose acquired.txt is being copied into the buckets
  fileStamp Stamp;
  bool ToUploaded = false, ToFailed = false;
};

// What a batch folder's jobs came to so far in a night that was interrupted:
// its acquired.txt goes to each bucket that received its images.
struct folderOutcome {
  bool AnySuccess = false, AnyFailure = false;
};

class journal {
 public:
  // The journal of the root as it stands (an empty one when there is none).
  // Lines that cannot be read are skipped: a journal must never stop a run.
  static journal load(const fs::path& root);

  // The jobs not yet filed, in the order they were posted.
  std::vector<journalJob> openJobs() const;
  std::vector<journalRelocation> openRelocations() const;

  Status posting(const journalJob& job);
  Status accepted(const std::string& uploadID, const std::string& jobID);
  Status filed(const std::string& uploadID);
  // Drops a job without a line of its own: for a job whose files are all in
  // _uploaded, which a later run recognises as done on its own.
  void forget(const std::string& uploadID);
  Status relocating(const journalRelocation& r);
  Status relocated(const std::string& folder);

  folderOutcome outcomeOf(const std::string& folder) const;
  // The folders with an outcome on record.
  std::vector<std::string> outcomeFolders() const;
  // Records a folder's first success or first failure (once each).
  Status outcome(const std::string& folder, bool success);
  // The folder is finished: its outcome is no longer needed.
  Status folderDone(const std::string& folder);

  // Writes the journal anew with only what is still open, or removes it
  // when nothing is.
  Status rewrite();

  static constexpr std::string_view fileName = ".tarn-scan-journal";

 private:
  explicit journal(fs::path file) : file_(std::move(file)) {}
  void apply(std::string_view line);
  Status append(const std::string& line);

  fs::path file_;
  std::optional<appendHandle> out_;  // open from the first record on
  std::vector<std::string> order_;  // upload ids in posting order
  std::map<std::string, journalJob> jobs_;
  std::map<std::string, journalRelocation> relocations_;
  std::map<std::string, folderOutcome> outcomes_;
};

}  // namespace tarn
