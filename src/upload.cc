#include "upload.h"

#include <algorithm>
#include <map>
#include <optional>

#include "buckets.h"
#include "config.h"
#include "flags.h"
#include "folder_name.h"
#include "images.h"
#include "journal.h"
#include "kill_point.h"
#include "manifest.h"
#include "moves.h"
#include "platform.h"
#include "progress_line.h"
#include "random_id.h"
#include "service_client.h"
#include "unit_cost.h"
#include "usage.h"

namespace tarn {
namespace {

struct uploadOptions {
  std::string root;
  bool frontAndBack = false;
  bool dryRun = false;
  bool verbose = false;
};

// Where a journalled file is now.
enum class fileWhere { inFolder, changed, inUploaded, inFailed, missing };

// One live or dry run over the root; the state lives here for one call.
class uploadRun {
 public:
  uploadRun(const uploadOptions& opt, runStatus& status, httpDoer& doer, sleeper& sleep)
      : opt_(opt), status_(status), doer_(doer), sleep_(sleep) {}

  Status run() {
    if (!opt_.dryRun) {
      TRY_ASSIGN(apiConfig cfg, requireConfig());
      logFunc trace;
      if (opt_.verbose) trace = [this](const std::string& line) { status_.trace(line); };
      client_.emplace(cfg, doer_, sleep_, std::move(trace));
    }
    TRY_ASSIGN(root_, absolutePath(u8path(opt_.root)));
    TRY_ASSIGN(rootCost_, readAcquiredPrice(root_));
    if (!opt_.dryRun) TRY(resetManifest(root_));
    TRY_ASSIGN(auto entries, listDir(root_));
    n_.Skipped = countExistingUploaded(root_);
    // A dry run neither reads nor writes the journal.
    if (!opt_.dryRun) resume();
    // After the resume, which files what an interrupted run left accepted.
    if (!opt_.dryRun && status_.wantsImageCount()) status_.imagesCounted(countImages(entries));

    for (const dirEntry& e : entries) {
      if (!e.isDir || isBucketName(e.name)) continue;
      TRY(runFolder(e.name));
    }

    status_.finished(n_);
    if (journal_) journalWrite(journal_->rewrite());
    if (n_.Failed > 0) return fail(std::to_string(n_.Failed) + " file(s) failed");
    if (!opt_.dryRun) TRY(clearRootAcquiredPrice(root_));
    // The service holds these jobs but their images still sit in their batch
    // folders: the run did not finish its work, and the next one files them.
    if (unfiled_ > 0) return fail(std::to_string(unfiled_) + " accepted file(s) could not be moved");
    return {};
  }

 private:
  // Finishes what an interrupted run left in the journal: accepted jobs are
  // filed, half-failed pairs completed; jobs whose outcome is unknown are
  // posted again, as they were paired, when their folder comes.
  void resume() {
    journal_.emplace(journal::load(root_));
    for (const journalJob& j : journal_->openJobs()) {
      std::vector<fileWhere> where;
      for (const journalFile& f : j.Files) where.push_back(locate(j.Folder, f));
      auto count = [&](fileWhere w) { return std::count(where.begin(), where.end(), w); };
      const auto all = static_cast<long>(where.size());
      if (j.JobID) {
        fileAccepted(j, where);
      } else if (count(fileWhere::inFolder) == all) {
        reposts_[j.Folder].push_back(j);
      } else if (count(fileWhere::inFolder) + count(fileWhere::inFailed) == all) {
        // Its post failed and a kill split its move to _failed: finish that
        // move. The entry stays while its files are there: if they are handed
        // back, the post repeats its upload id.
        if (count(fileWhere::inFolder) > 0) failJournalled(j, where);
      } else {
        // Changed or gone: what is in the folder now is a new scan.
        journalWrite(journal_->filed(j.UploadID));
      }
    }
    for (const journalRelocation& r : journal_->openRelocations()) {
      fs::path folder = root_ / u8path(r.Folder);
      auto stamp = stampOf(folder / "acquired.txt");
      if (stamp && *stamp == r.Stamp) {
        // The folder itself goes when its turn comes, if this left it empty.
        if (auto st = relocateFolderAcquired(root_, r.Folder, folder, r.ToUploaded, r.ToFailed); !st) {
          status_.acquiredMoveFailed(st.error());
          continue;
        }
      }
      journalWrite(journal_->relocated(r.Folder));
    }
    // A folder that is gone was finished, whether or not that was recorded.
    for (const std::string& folder : journal_->outcomeFolders()) {
      if (!entryExists(root_ / u8path(folder)).value_or(true)) journalWrite(journal_->folderDone(folder));
    }
    journalWrite(journal_->rewrite());
  }

  fileWhere locate(const std::string& folder, const journalFile& f) {
    fs::path name = u8path(f.Name);
    if (auto stamp = stampOf(root_ / u8path(folder) / name))
      return *stamp == f.Stamp ? fileWhere::inFolder : fileWhere::changed;
    if (entryExists(bucketFolder(root_, bucket::uploaded, folder) / name).value_or(false))
      return fileWhere::inUploaded;
    if (entryExists(bucketFolder(root_, bucket::failed, folder) / name).value_or(false))
      return fileWhere::inFailed;
    return fileWhere::missing;
  }

  // The job as the journal paired it, with its files in the batch folder.
  scanJob jobOf(const journalJob& j) {
    batchFolder batch{j.Folder, root_ / u8path(j.Folder), {}, {}};
    if (auto id = parseFolderName(j.Folder)) batch.Identity = *id;
    scanPair images{batch.Path / u8path(j.Files[0].Name), {}};
    if (j.Files.size() > 1) images.Back = batch.Path / u8path(j.Files[1].Name);
    return scanJob{std::move(batch), std::move(images), j.UploadID};
  }

  // An accepted job whose files did not all reach _uploaded: its manifest
  // line, then its remaining files, front before back. One with none left in
  // its folder was filed before the run stopped.
  void fileAccepted(const journalJob& j, const std::vector<fileWhere>& where) {
    if (std::count(where.begin(), where.end(), fileWhere::inFolder) == 0) {
      journal_->forget(j.UploadID);
      return;
    }
    scanJob job = jobOf(j);
    if (auto st = appendManifest(root_, manifestRowFor(job, *j.JobID)); !st) status_.manifestWriteFailed(st.error());
    int64_t moved = 0;
    for (size_t i = 0; i < j.Files.size(); ++i) {
      if (where[i] != fileWhere::inFolder) continue;
      const fs::path& file = i == 0 ? job.Images.Front : job.Images.Back;
      if (auto st = moveBeside(root_, bucket::uploaded, j.Folder, file); !st) {
        status_.moveFailed(bucket::uploaded, st.error());
        unfiled_ += static_cast<int64_t>(j.Files.size()) - static_cast<int64_t>(i);
        n_.Uploaded += moved;
        return;
      }
      ++moved;
    }
    n_.Uploaded += moved;
    journalWrite(journal_->outcome(j.Folder, /*success=*/true));
    status_.jobResumed(job, *j.JobID);
    journalWrite(journal_->filed(j.UploadID));
  }

  // The rest of a failed job's files into _failed.
  void failJournalled(const journalJob& j, const std::vector<fileWhere>& where) {
    scanJob job = jobOf(j);
    journalWrite(journal_->outcome(j.Folder, /*success=*/false));
    for (size_t i = 0; i < j.Files.size(); ++i) {
      if (where[i] != fileWhere::inFolder) continue;
      ++n_.Failed;
      const fs::path& file = i == 0 ? job.Images.Front : job.Images.Back;
      if (auto st = moveBeside(root_, bucket::failed, j.Folder, file); !st) {
        status_.moveFailed(bucket::failed, st.error());
        return;
      }
    }
  }

  Status runFolder(const std::string& name) {
    batchFolder batch{name, root_ / u8path(name), {}, {}};
    std::optional<Error> folderErr;
    auto id = parseFolderName(name);
    if (id) batch.Identity = *id;
    else folderErr = id.error();
    TRY_ASSIGN(imageList listed, listImages(batch.Path));
    if (id) {
      auto cost = acquiredPriceForFolder(batch.Path, rootCost_);
      if (cost) batch.UnitCost = *cost;
      else folderErr = cost.error();
    }
    if (!opt_.dryRun) {
      // A kill during a copy into a bucket leaves a partial file beside the
      // copy's destination; its source is still here, so it is tried again.
      removePartialFiles(bucketFolder(root_, bucket::uploaded, name));
      removePartialFiles(bucketFolder(root_, bucket::failed, name));
    }

    // What the folder came to: in a live run, together with what an
    // interrupted run already did with it.
    folderOutcome outcome = journal_ ? journal_->outcomeOf(name) : folderOutcome{};
    auto record = [&](bool success) {
      (success ? outcome.AnySuccess : outcome.AnyFailure) = true;
      if (journal_) journalWrite(journal_->outcome(name, success));
    };
    if (folderErr) {
      for (const fs::path& img : listed.images) failImage(batch, img, *folderErr);
      if (!listed.images.empty()) record(false);
    } else {
      // Jobs an interrupted run posted without learning the outcome go first,
      // paired as they were, under their upload ids: the service answers a
      // job it already made with that job.
      for (const journalJob& j : reposts_[name]) {
        scanJob job = jobOf(j);
        job.Batch = batch;
        std::erase(listed.images, job.Images.Front);
        std::erase(listed.images, job.Images.Back);
        record(runJob(std::move(job)));
      }
      pairedImages paired = pairImages(listed.images, opt_.frontAndBack);
      if (!paired.leftover.empty()) {
        failImage(batch, paired.leftover, Error{"front-and-back needs an even number of images"});
        record(false);
      }
      for (const scanPair& images : paired.jobs) record(runJob(scanJob{batch, images, {}}));
    }

    if (!opt_.dryRun) {
      relocateAcquired(batch, outcome.AnySuccess, outcome.AnyFailure);
      // Done before the folder goes: a run stopped in between finds the
      // folder again and removes it, whereas outcome records of a folder
      // that is gone would never be settled.
      journalWrite(journal_->folderDone(name));
      if (auto st = removeIfEmpty(batch.Path); !st) status_.folderRemoveFailed(batch.Path, st.error());
    }
    n_.Ignored += listed.otherFiles;
    return {};
  }

  // The images of every batch folder. A folder that cannot be listed counts
  // none here; the run itself reports it when it gets there.
  int64_t countImages(const std::vector<dirEntry>& entries) const {
    int64_t images = 0;
    for (const dirEntry& e : entries) {
      if (!e.isDir || isBucketName(e.name)) continue;
      if (auto listed = listImages(root_ / u8path(e.name))) images += static_cast<int64_t>(listed->images.size());
    }
    return images;
  }

  void relocateAcquired(const batchFolder& batch, bool anySuccess, bool anyFailure) {
    std::optional<fileStamp> stamp;
    if (anySuccess || anyFailure) {
      if (auto s = stampOf(batch.Path / "acquired.txt")) stamp = *s;
    }
    if (stamp) journalWrite(journal_->relocating({batch.Name, *stamp, anySuccess, anyFailure}));
    if (auto st = relocateFolderAcquired(root_, batch.Name, batch.Path, anySuccess, anyFailure); !st) {
      status_.acquiredMoveFailed(st.error());
      return;
    }
    if (stamp) journalWrite(journal_->relocated(batch.Name));
  }

  // An image that is never sent: a FAIL line and, in a live run, _failed.
  void failImage(const batchFolder& batch, const fs::path& img, const Error& why) {
    status_.imageFailed(img, why);
    ++n_.Failed;
    if (opt_.dryRun) return;
    if (auto st = moveBeside(root_, bucket::failed, batch.Name, img); !st)
      status_.moveFailed(bucket::failed, st.error());
  }

  // Describes or posts one job; true when the service accepted it (or would).
  bool runJob(scanJob job) {
    if (opt_.dryRun) {
      status_.jobDescribed(job);
      n_.Uploaded += job.imageCount();
      return true;
    }
    maybePause(acceptedJobs_, status_, sleep_);
    auto jobID = post(job);
    if (!jobID) {
      status_.jobFailed(job, jobID.error());
      if (auto st = movePair(root_, bucket::failed, job); !st) status_.moveFailed(bucket::failed, st.error());
      // A refused job is no job. Any other failure of a sent post may have
      // made one (a lost answer, retries that gave up): the journal keeps it,
      // so that if the images are handed back from _failed, their post
      // repeats the upload id and the service answers with that job.
      if (jobID.error().code == serviceRefused()) journalWrite(journal_->filed(job.UploadID));
      n_.Failed += job.imageCount();
      return false;
    }
    killPoint(killAt::afterAnswer);
    journalWrite(journal_->accepted(job.UploadID, *jobID));
    killPoint(killAt::afterJournal);
    // Recorded before the move, so a stop in between leaves the job listed.
    if (auto st = appendManifest(root_, manifestRowFor(job, *jobID)); !st) status_.manifestWriteFailed(st.error());
    killPoint(killAt::afterManifest);
    if (auto st = movePair(root_, bucket::uploaded, job); st) {
      // No line for this: a journalled job whose files are all in _uploaded
      // is done, and the journal is written anew at the end of the run.
      journal_->forget(job.UploadID);
    } else {
      // The journal keeps the job, so the next run moves its files instead
      // of posting them again.
      status_.moveFailed(bucket::uploaded, st.error());
      unfiled_ += job.imageCount();
    }
    status_.jobAccepted(job, *jobID);
    ++acceptedJobs_;
    n_.Uploaded += job.imageCount();
    return true;
  }

  // One id per job, made before its first send and journalled with its files
  // once the request is built: every send, in this run or the next, carries
  // it, so the service can tell a resend of a job it already created from a
  // new job.
  Result<std::string> post(scanJob& job) {
    const bool fromJournal = !job.UploadID.empty();
    if (!fromJournal) {
      TRY_ASSIGN(job.UploadID, newUUID());
    }
    TRY_ASSIGN(httpRequest req, client_->scanRequest(job));
    if (!fromJournal) {
      journalJob entry{job.UploadID, job.Batch.Name, {}, std::nullopt};
      for (const fs::path& p : {job.Images.Front, job.Images.Back}) {
        if (p.empty()) continue;
        TRY_ASSIGN(fileStamp stamp, stampOf(p));
        entry.Files.push_back({utf8(p.filename()), stamp});
      }
      journalWrite(journal_->posting(entry));
    }
    return client_->sendScan(std::move(req));
  }

  void journalWrite(const Status& st) {
    if (!st) status_.journalWriteFailed(st.error());
  }

  const uploadOptions& opt_;
  runStatus& status_;
  httpDoer& doer_;
  sleeper& sleep_;
  std::optional<serviceClient> client_;  // live runs only
  std::optional<journal> journal_;       // live runs only
  // Journalled jobs of unknown outcome, by folder, to post again.
  std::map<std::string, std::vector<journalJob>> reposts_;
  fs::path root_;
  std::string rootCost_;
  runCounts n_;
  int64_t acceptedJobs_ = 0;
  int64_t unfiled_ = 0;  // images of accepted jobs still in their batch folders
};

}  // namespace

void maybePause(int64_t acceptedJobs, runStatus& status, sleeper& sleep) {
  if (pauseEvery < 1 || acceptedJobs == 0 || acceptedJobs % pauseEvery != 0) return;
  status.pausing(pauseLength, acceptedJobs);
  killPoint(killAt::duringPause);
  sleep.sleep(pauseLength);
}

Status runUpload(const std::vector<std::string>& args, std::ostream& out, httpDoer& doer,
                 sleeper& sleep, std::ostream* terminal) {
  uploadOptions opt;
  commandFlags flags;
  flags.option("--root", opt.root, "--root requires a path")
      .toggle("--dry-run", opt.dryRun)
      .toggle("--verbose", opt.verbose)
      .toggle("--front-and-back", opt.frontAndBack);
  TRY_ASSIGN(bool help, flags.parse(args));
  if (help) {
    out << uploadUsage;
    return {};
  }
  if (opt.root.empty()) return fail("upload requires --root");
  statusPrinter printer(out, opt.verbose);
  if (terminal && !opt.dryRun) {
    // Erased again when it goes out of scope, before run() prints an error.
    progressLine progress(printer, *terminal);
    return uploadRun(opt, progress, doer, sleep).run();
  }
  return uploadRun(opt, printer, doer, sleep).run();
}

}  // namespace tarn
