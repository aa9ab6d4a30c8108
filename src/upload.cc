#include "upload.h"

#include <optional>

#include "buckets.h"
#include "config.h"
#include "flags.h"
#include "folder_name.h"
#include "images.h"
#include "kill_point.h"
#include "manifest.h"
#include "moves.h"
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
    TRY_ASSIGN(root_, absoluteClean(u8path(opt_.root)));
    TRY_ASSIGN(rootCost_, readAcquiredPrice(root_));
    if (!opt_.dryRun) TRY(resetManifest(root_));
    TRY_ASSIGN(auto entries, listDir(root_));
    n_.Skipped = countExistingUploaded(root_);

    for (const dirEntry& e : entries) {
      if (!e.isDir || isBucketName(e.name)) continue;
      TRY(runFolder(e.name));
    }

    status_.finished(n_);
    if (n_.Failed > 0) return fail(std::to_string(n_.Failed) + " file(s) failed");
    if (!opt_.dryRun) return clearRootAcquiredPrice(root_);
    return {};
  }

 private:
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

    bool anySuccess = false, anyFailure = false;
    if (folderErr) {
      for (const fs::path& img : listed.images) failImage(batch, img, *folderErr);
      anyFailure = !listed.images.empty();
    } else {
      pairedImages paired = pairImages(listed.images, opt_.frontAndBack);
      if (!paired.leftover.empty()) {
        failImage(batch, paired.leftover, Error{"front-and-back needs an even number of images"});
        anyFailure = true;
      }
      for (const scanPair& images : paired.jobs) {
        bool ok = runJob(scanJob{batch, images, {}});
        (ok ? anySuccess : anyFailure) = true;
      }
    }

    if (!opt_.dryRun) {
      if (auto st = relocateFolderAcquired(root_, name, batch.Path, anySuccess, anyFailure); !st)
        status_.acquiredMoveFailed(st.error());
      if (auto st = removeIfEmpty(batch.Path); !st) status_.folderRemoveFailed(batch.Path, st.error());
    }
    n_.Ignored += listed.otherFiles;
    return {};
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
      n_.Failed += job.imageCount();
      return false;
    }
    killPoint(killAt::afterAnswer);
    // Recorded before the move, so a stop in between leaves the job listed.
    if (auto st = appendManifest(root_, manifestRowFor(job, *jobID)); !st) status_.manifestWriteFailed(st.error());
    killPoint(killAt::afterManifest);
    if (auto st = movePair(root_, bucket::uploaded, job); !st) status_.moveFailed(bucket::uploaded, st.error());
    status_.jobAccepted(job, *jobID);
    ++acceptedJobs_;
    n_.Uploaded += job.imageCount();
    return true;
  }

  // One id per job: every retry carries it, so the service can tell a resend
  // of a job it already created from a new job.
  Result<std::string> post(scanJob& job) {
    TRY_ASSIGN(job.UploadID, newUUID());
    return client_->postScan(job);
  }

  const uploadOptions& opt_;
  runStatus& status_;
  httpDoer& doer_;
  sleeper& sleep_;
  std::optional<serviceClient> client_;  // live runs only
  fs::path root_;
  std::string rootCost_;
  runCounts n_;
  int64_t acceptedJobs_ = 0;
};

}  // namespace

void maybePause(int64_t acceptedJobs, runStatus& status, sleeper& sleep) {
  if (pauseEvery < 1 || acceptedJobs == 0 || acceptedJobs % pauseEvery != 0) return;
  status.pausing(pauseLength, acceptedJobs);
  killPoint(killAt::duringPause);
  sleep.sleep(pauseLength);
}

Status runUpload(const std::vector<std::string>& args, std::ostream& out, httpDoer& doer,
                 sleeper& sleep) {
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
  statusPrinter printer(out);
  return uploadRun(opt, printer, doer, sleep).run();
}

}  // namespace tarn
