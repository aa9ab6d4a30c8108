#include "upload.h"

#include <optional>

#include "cli.h"
#include "config.h"
#include "folder_name.h"
#include "images.h"
#include "manifest.h"
#include "moves.h"
#include "platform.h"
#include "retry.h"
#include "scan_request.h"
#include "unit_cost.h"

namespace tarn {
namespace {

struct uploadOptions {
  std::string root;
  bool frontAndBack = false;
  bool dryRun = false;
  bool verbose = false;
  bool help = false;
};

Result<uploadOptions> parseUploadArgs(const std::vector<std::string>& args) {
  uploadOptions opt;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      opt.help = true;
      return opt;
    } else if (a == "--root") {
      if (i + 1 >= args.size()) return fail("--root requires a path");
      opt.root = args[++i];
    } else if (a == "--dry-run") {
      opt.dryRun = true;
    } else if (a == "--verbose") {
      opt.verbose = true;
    } else if (a == "--front-and-back") {
      opt.frontAndBack = true;
    } else {
      return fail("unknown flag " + a);
    }
  }
  if (opt.root.empty()) return fail("upload requires --root");
  return opt;
}

struct counters {
  int64_t uploaded = 0, skipped = 0, failed = 0, ignored = 0;
  int64_t acceptedJobs = 0;
};

// One live or dry run over the root; the state lives here for one call.
class uploadRun {
 public:
  uploadRun(const uploadOptions& opt, std::ostream& out, httpDoer& doer, sleeper& sleep)
      : opt_(opt), out_(out), doer_(doer), sleep_(sleep) {}

  Status run() {
    if (!opt_.dryRun) {
      auto cfg = requireConfig();
      if (!cfg) return std::unexpected(cfg.error());
      cfg_ = *cfg;
    }
    auto root = absolutePath(u8path(opt_.root));
    if (!root) return std::unexpected(root.error());
    root_ = *root;
    auto rootCost = readAcquiredPrice(root_);
    if (!rootCost) return std::unexpected(rootCost.error());
    rootCost_ = *rootCost;
    if (!opt_.dryRun) {
      if (auto st = resetManifest(root_); !st) return st;
    }
    auto entries = listDir(root_);
    if (!entries) return std::unexpected(entries.error());
    n_.skipped = countExistingUploaded(root_);

    for (const dirEntry& e : *entries) {
      if (!e.isDir || e.name == "_uploaded" || e.name == "_failed") continue;
      if (auto st = runFolder(e.name); !st) return st;
    }

    out_ << "uploaded=" << n_.uploaded << " skipped=" << n_.skipped << " failed=" << n_.failed
         << " ignored=" << n_.ignored << "\n";
    if (n_.failed > 0) return fail(std::to_string(n_.failed) + " file(s) failed");
    if (!opt_.dryRun) return clearRootAcquiredPrice(root_);
    return {};
  }

 private:
  Status runFolder(const std::string& name) {
    const fs::path folder = root_ / u8path(name);
    std::optional<Error> folderErr;
    auto id = parseFolderName(name);
    if (!id) folderErr = id.error();
    auto listed = listImages(folder);
    if (!listed) return std::unexpected(listed.error());
    std::string cost;
    if (id) {
      auto c = acquiredPriceForFolder(folder, rootCost_);
      if (c) cost = *c;
      else folderErr = c.error();
    }

    bool anySuccess = false, anyFailure = false;
    if (folderErr) {
      for (const fs::path& img : listed->images) failImage(name, img, folderErr->message);
      anyFailure = !listed->images.empty();
    } else {
      pairedImages paired = pairImages(listed->images, opt_.frontAndBack);
      if (!paired.leftover.empty()) {
        failImage(name, paired.leftover, "front-and-back needs an even number of images");
        anyFailure = true;
      }
      for (const scanPair& job : paired.jobs) {
        bool ok = runJob(name, job, *id, cost);
        (ok ? anySuccess : anyFailure) = true;
      }
    }

    if (!opt_.dryRun) {
      if (auto st = relocateFolderAcquired(root_, name, folder, anySuccess, anyFailure); !st)
        out_ << "could not move acquired.txt: " << st.error().message << "\n";
      if (auto st = removeIfEmpty(folder); !st)
        out_ << "could not remove empty folder " << utf8(folder) << ": " << st.error().message << "\n";
    }
    n_.ignored += listed->otherFiles;
    return {};
  }

  // An image that is never sent: a FAIL line and, in a live run, _failed.
  void failImage(const std::string& folderName, const fs::path& img, const std::string& why) {
    out_ << "FAIL " << utf8(img) << ": " << why << "\n";
    ++n_.failed;
    if (opt_.dryRun) return;
    if (auto st = moveBeside(root_, "_failed", folderName, img); !st)
      out_ << "could not move to _failed: " << st.error().message << "\n";
  }

  // Describes or posts one job; true when the service accepted it (or would).
  bool runJob(const std::string& folderName, const scanPair& job, const batchIdentity& id,
              const std::string& cost) {
    const int64_t images = job.Back.empty() ? 1 : 2;
    if (opt_.dryRun) {
      printDryRun(out_, job.Front, job.Back, cost, id.BatchCode, id.Finish, id.Game);
      n_.uploaded += images;
      return true;
    }
    maybePause(n_.acceptedJobs, out_, sleep_);
    jobDetails details{job.Back, id.BatchCode, id.Finish, id.Game, cost, &out_};
    auto jobID = postScan(doer_, sleep_, cfg_.URL, cfg_.Token, job.Front, opt_.verbose, details);
    if (!jobID) {
      out_ << "FAIL " << utf8(job.Front) << ": " << jobID.error().message << "\n";
      if (auto st = movePair(root_, "_failed", folderName, job.Front, job.Back); !st)
        out_ << "could not move to _failed: " << st.error().message << "\n";
      n_.failed += images;
      return false;
    }
    // Recorded before the move, so a stop in between leaves the job listed.
    manifestRow row{*jobID, job.Front, job.Back, id.BatchCode, id.Finish, id.Game};
    if (auto st = appendManifest(root_, row); !st)
      out_ << "manifest write failed: " << st.error().message << "\n";
    if (auto st = movePair(root_, "_uploaded", folderName, job.Front, job.Back); !st)
      out_ << "could not move to _uploaded: " << st.error().message << "\n";
    ++n_.acceptedJobs;
    n_.uploaded += images;
    return true;
  }

  const uploadOptions& opt_;
  std::ostream& out_;
  httpDoer& doer_;
  sleeper& sleep_;
  apiConfig cfg_;
  fs::path root_;
  std::string rootCost_;
  counters n_;
};

}  // namespace

void printDryRun(std::ostream& out, const fs::path& front, const fs::path& back,
                 const std::string& unitCost, const std::string& batchCode,
                 const std::string& finish, const std::string& game) {
  out << utf8(front) << " -> game=" << game << " batch_code=" << batchCode << " finish=" << finish;
  if (!back.empty())
    out << " front=" << utf8(front.filename()) << " back=" << utf8(back.filename());
  if (!unitCost.empty()) out << " acquired=" << unitCost;
  out << "\n";
}

void maybePause(int64_t acceptedJobs, std::ostream& out, sleeper& sleep) {
  if (pauseEvery < 1 || acceptedJobs == 0 || acceptedJobs % pauseEvery != 0) return;
  out << "pausing " << formatDuration(pauseLength) << " after " << acceptedJobs << " cards\n"
      << std::flush;
  sleep.sleep(pauseLength);
}

Status runUpload(const std::vector<std::string>& args, std::ostream& out, httpDoer& doer,
                 sleeper& sleep) {
  auto opt = parseUploadArgs(args);
  if (!opt) return std::unexpected(opt.error());
  if (opt->help) {
    out << uploadUsage;
    return {};
  }
  return uploadRun(*opt, out, doer, sleep).run();
}

}  // namespace tarn
