// The built tarn-scan against the local scan service over loopback: what a
// seller's night looks like, including runs killed part-way.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <iostream>
#include <map>
#include <random>
#include <set>

#include "child_process.h"
#include "kill_point.h"
#include "platform.h"
#include "scan_service_process_test.h"
#include "test_support.h"

namespace tarn {
namespace {

using testing::childProcess;
using testing::scanServiceProcess;
using testing::scopedEnv;
using testing::scratchDir;
using testing::writeText;

class UploadE2E : public ::testing::Test {
 protected:
  void startService(std::vector<std::string> extra = {}) {
    service_ = std::make_unique<scanServiceProcess>("tok", std::move(extra));
    ASSERT_TRUE(service_->started()) << service_->errors();
    url_ = service_->baseURL();
    env.set("TARN_API_URL", url_).set("TARN_API_TOKEN", "tok").set("TARN_SCAN_CONFIG_DIR", utf8(dir / "cfg"));
  }

  struct result {
    int status;
    std::string out, err;
  };
  result tarn(std::vector<std::string> args) {
    args.insert(args.begin(), TARN_SCAN_EXE);
    childProcess p(args, dir / "tarn.out", dir / "tarn.err");
    int status = p.wait();
    return {status, readFile(dir / "tarn.out").value_or(""), readFile(dir / "tarn.err").value_or("")};
  }
  result upload(std::vector<std::string> args) {
    args.insert(args.begin(), {"upload", "--root", utf8(root())});
    return tarn(args);
  }

  fs::path root() const { return dir.path() / u8path(rootName_); }
  std::string at(std::string_view rel) const { return utf8(root() / u8path(rel)); }
  // Writes an image whose bytes say where it started.
  void image(std::string_view rel) {
    writeText(root() / u8path(rel), "\xff\xd8\xff" + rootName_ + "/" + std::string(rel) + std::string(3000, 'x'));
  }

  // Relative path -> content (or "<size mtime>" with stamps) of every file.
  std::map<std::string, std::string> tree(bool stamps = false) const {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root(), fs::directory_options::follow_directory_symlink)) {
      std::string rel = e.path().lexically_relative(root()).generic_string();
      if (!e.is_regular_file()) {
        files[rel + "/"] = "";
        continue;
      }
      files[rel] = stamps ? std::to_string(e.file_size()) + " " +
                                std::to_string(e.last_write_time().time_since_epoch().count())
                          : *readFile(e.path());
    }
    return files;
  }

  // The service's job list, read through tarn-scan jobs.
  nlohmann::json serviceJobs() {
    auto r = tarn({"jobs"});
    EXPECT_EQ(r.status, 0) << r.err;
    return nlohmann::json::parse(r.out, nullptr, false);
  }

  scratchDir dir;
  scopedEnv env;
  std::string rootName_ = "root";  // the upload root, under dir
  std::unique_ptr<scanServiceProcess> service_;
  std::string url_;
};

TEST_F(UploadE2E, LiveRunOverAMixedTree) {
  // POSTs in order: L1B001 pair, MG1B001_foil pair (refused), RB1002_holo pair
  // (503, then accepted on the retry), RB1002_holo second pair.
  startService({"--script", "201,401,503,201,201"});
  image("L1B001/1.jpg");
  image("L1B001/2.jpg");
  image("L1B001/3.jpg");  // odd leftover
  image("MG1B001_foil/a.jpg");
  image("MG1B001_foil/b.jpg");
  image("MY_BOX/x.jpg");
  image("P2B002_rholo/p.jpg");
  writeText(root() / "P2B002_rholo/acquired.txt", "1,5\n");
  image("RB1002_holo/IMG_1.JPG");
  image("RB1002_holo/IMG_2.JPG");
  image("RB1002_holo/IMG_3.png");
  image("RB1002_holo/IMG_4.png");
  writeText(root() / "RB1002_holo/acquired.txt", "$0.5 # rares\n");
  writeText(root() / "acquired.txt", "0.12\n");
  auto before = tree();

  auto r = upload({"--front-and-back"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "5 file(s) failed\n");
  EXPECT_NE(r.out.find("FAIL " + at("L1B001/3.jpg") + ": front-and-back needs an even number of images\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("FAIL " + at("MG1B001_foil/a.jpg") + ": 401 unauthorized\n"), std::string::npos);
  EXPECT_NE(r.out.find("FAIL " + at("MY_BOX/x.jpg") + ": folder MY_BOX: could not infer game"), std::string::npos);
  EXPECT_NE(r.out.find("FAIL " + at("P2B002_rholo/p.jpg") + ": " + at("P2B002_rholo/acquired.txt") +
                       ": unit cost must be a non-negative USD amount with at most two decimals (got \"1,5\")\n"),
            std::string::npos);
  EXPECT_TRUE(r.out.ends_with("uploaded=6 skipped=0 failed=5 ignored=2\n")) << r.out;

  auto after = tree();
  auto moved = [&](const std::string& from, const std::string& bucket) {
    std::string folder = from.substr(0, from.find('/'));
    EXPECT_EQ(after[bucket + "/" + from], before[from]) << from;
    EXPECT_FALSE(after.count(from)) << from;
  };
  for (auto f : {"L1B001/1.jpg", "L1B001/2.jpg", "RB1002_holo/IMG_1.JPG", "RB1002_holo/IMG_2.JPG",
                 "RB1002_holo/IMG_3.png", "RB1002_holo/IMG_4.png", "RB1002_holo/acquired.txt"})
    moved(f, "_uploaded");
  for (auto f : {"L1B001/3.jpg", "MG1B001_foil/a.jpg", "MG1B001_foil/b.jpg", "MY_BOX/x.jpg", "P2B002_rholo/p.jpg",
                 "P2B002_rholo/acquired.txt"})
    moved(f, "_failed");
  EXPECT_EQ(after["acquired.txt"], "0.12\n");  // a run with failures keeps the root cost
  for (auto d : {"L1B001/", "MG1B001_foil/", "MY_BOX/", "P2B002_rholo/", "RB1002_holo/"}) EXPECT_FALSE(after.count(d));

  auto jobs = serviceJobs();
  ASSERT_TRUE(jobs.is_array()) << jobs;
  ASSERT_EQ(jobs.size(), 3u);
  std::string want;
  auto row = [&](const nlohmann::json& id, const char* front, const char* back, const char* code, const char* finish,
                 const char* game) {
    return "{\"job_id\":" + id.dump() + ",\"path\":\"" + at(front) + "\",\"back_path\":\"" + at(back) +
           "\",\"batch_code\":\"" + code + "\",\"finish\":\"" + finish + "\",\"game\":\"" + game + "\"}\n";
  };
  want += row(jobs[0]["id"], "L1B001/1.jpg", "L1B001/2.jpg", "L1B001", "normal", "lorcana");
  want += row(jobs[1]["id"], "RB1002_holo/IMG_1.JPG", "RB1002_holo/IMG_2.JPG", "RB1002", "holofoil", "riftbound");
  want += row(jobs[2]["id"], "RB1002_holo/IMG_3.png", "RB1002_holo/IMG_4.png", "RB1002", "holofoil", "riftbound");
  EXPECT_EQ(after["manifest.jsonl"], want);
}

TEST_F(UploadE2E, DryRunChangesNothingOnDisk) {
  startService();
  image("RB1001/b.jpg");
  image("RB1001/a.jpg");
  image("_uploaded/RB1000/old.jpg");
  writeText(root() / "acquired.txt", "0.12\n");
  writeText(root() / "manifest.jsonl", "{}\n");
  auto before = tree(true);
  env.set("TARN_API_TOKEN", "");  // a dry run needs no token
  auto r = upload({"--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, at("RB1001/a.jpg") + " -> game=riftbound batch_code=RB1001 finish=normal acquired=0.12\n" +
                       at("RB1001/b.jpg") + " -> game=riftbound batch_code=RB1001 finish=normal acquired=0.12\n" +
                       "uploaded=2 skipped=1 failed=0 ignored=0\n");
  EXPECT_EQ(tree(true), before);
}

TEST_F(UploadE2E, SecondRunReplacesTheManifestAndCountsTheFirst) {
  startService();
  image("MG1B001_foil/a.jpg");
  image("MG1B001_foil/b.jpg");
  writeText(root() / "acquired.txt", "3\n");
  auto first = upload({});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(first.out, "uploaded=2 skipped=0 failed=0 ignored=0\n");
  EXPECT_EQ(*readFile(root() / "acquired.txt"), "");  // emptied after a clean run

  image("MG1B001_foil/c.jpg");
  auto second = upload({});
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  EXPECT_EQ(second.out, "uploaded=1 skipped=2 failed=0 ignored=0\n");
  std::string manifest = *readFile(root() / "manifest.jsonl");
  EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 1) << manifest;
  EXPECT_NE(manifest.find(at("MG1B001_foil/c.jpg")), std::string::npos);
  for (auto f : {"a.jpg", "b.jpg", "c.jpg"}) EXPECT_TRUE(fs::exists(root() / "_uploaded" / "MG1B001_foil" / f));
}

TEST_F(UploadE2E, JobsListsAndFilters) {
  startService();
  image("RB1001/a.jpg");
  ASSERT_EQ(upload({}).status, 0);

  auto all = tarn({"jobs"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.err, "");
  auto list = nlohmann::json::parse(all.out, nullptr, false);
  ASSERT_TRUE(list.is_array()) << all.out;
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(all.out.ends_with("\n"));

  auto none = tarn({"jobs", "--status", "no such status"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(nlohmann::json::parse(none.out, nullptr, false), nlohmann::json::array());

  env.set("TARN_API_TOKEN", "wrong");
  auto refused = tarn({"jobs", "--pending"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "401 unauthorized\n");

  env.set("TARN_API_TOKEN", "tok").set("TARN_API_URL", url_ + "/nowhere");
  auto missing = tarn({"jobs"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(missing.err.starts_with("HTTP 404 ")) << missing.err;
}

// What every interrupted run must leave behind: each image exactly once (in
// its batch folder, _uploaded or _failed) with its bytes intact; at the
// service no image in two jobs and every pair the one its folder's order
// makes; every manifest line naming a job the service holds. After a run that
// completes, everything is filed and nothing partial or journalled is left.
class KilledRuns : public UploadE2E {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "store");
    startService({"--store", utf8(dir / "store")});
  }

  // A fresh root (so cases share the service but not their images) with n
  // images card100.jpg, card101.jpg, ... in each folder.
  void freshTree(const std::vector<std::string>& folders, int n) {
    rootName_ = "root" + std::to_string(++roots_);
    bytes_.clear();
    for (const auto& f : folders)
      for (int i = 0; i < n; ++i) {
        std::string rel = f + "/card" + std::to_string(100 + i) + ".jpg";
        image(rel);
        bytes_[rel] = *readFile(root() / u8path(rel));
      }
  }

  // Runs upload with TARN_SCAN_KILL_AT=<step>:<n>; it must die there.
  void killedAt(std::string_view step, int n, std::vector<std::string> args) {
    env.set("TARN_SCAN_KILL_AT", std::string(step) + ":" + std::to_string(n));
    auto r = upload(std::move(args));
    env.set("TARN_SCAN_KILL_AT", "");
    EXPECT_EQ(r.status, 137) << step << ":" << n << " was never reached:\n" << r.out << r.err;
    check(std::string(step) + ":" + std::to_string(n));
  }

  // The image (relative path where it started) whose bytes a stored part holds.
  std::string origin(const fs::path& part) const {
    std::string b = readFile(part).value_or("");
    std::string tag = "\xff\xd8\xff" + rootName_ + "/";
    if (!b.starts_with(tag)) return "";
    b = b.substr(tag.size());
    return b.substr(0, b.find(".jpg") + 4);
  }

  // The service's jobs of this root: front -> back ("" for none).
  std::map<std::string, std::string> storedJobs(const std::string& when) {
    std::map<std::string, std::string> jobs;
    std::map<std::string, int> uses;
    for (auto& e : fs::directory_iterator(dir / "store")) {
      std::string front = origin(e.path() / "image");
      if (front.empty()) continue;  // another case's
      std::string back = fs::exists(e.path() / "image_back") ? origin(e.path() / "image_back") : "";
      EXPECT_FALSE(jobs.count(front)) << when << ": two jobs for " << front;
      jobs[front] = back;
      ++uses[front];
      if (!back.empty()) ++uses[back];
    }
    for (auto& [img, n] : uses) EXPECT_EQ(n, 1) << when << ": " << img << " is in " << n << " jobs";
    return jobs;
  }

  void check(const std::string& when) {
    std::map<std::string, int> seen;
    for (auto& [rel, content] : tree()) {
      if (!rel.ends_with(".jpg")) continue;
      std::string r = rel;  // <folder>/<name>, or the same under a bucket
      if (r.starts_with("_uploaded/") || r.starts_with("_failed/")) r = r.substr(r.find('/') + 1);
      ++seen[r];
      EXPECT_TRUE(content == bytes_[r]) << when << ": " << rel << " holds " << content.size() << " bytes of "
                                        << bytes_[r].size();
    }
    for (auto& [rel, content] : bytes_) EXPECT_EQ(seen[rel], 1) << when << ": " << rel;

    for (auto& [front, back] : storedJobs(when)) {
      if (back.empty()) continue;
      // card1NN.jpg pairs with the next number in the same folder.
      int n = std::stoi(front.substr(front.size() - 7, 3));
      std::string want = front.substr(0, front.size() - 7) + std::to_string(n + 1) + ".jpg";
      EXPECT_EQ(n % 2, 0) << when << ": " << front << " is a back";
      EXPECT_EQ(back, want) << when << ": mispaired " << front;
    }

    std::set<std::string> ids;
    for (auto& j : serviceJobs()) ids.insert(j["id"].dump());
    std::string manifest = readFile(root() / "manifest.jsonl").value_or("");
    for (size_t pos = 0; pos < manifest.size();) {
      size_t nl = manifest.find('\n', pos);
      ASSERT_NE(nl, std::string::npos) << when << ": torn manifest line";
      auto row = nlohmann::json::parse(manifest.substr(pos, nl - pos), nullptr, false);
      ASSERT_TRUE(row.is_object()) << when;
      EXPECT_TRUE(ids.count(row["job_id"].dump())) << when << ": " << row;
      pos = nl + 1;
    }
  }

  // A run that completes; then every image is filed where it belongs: the odd
  // one out (`odd`) of each front/back folder in _failed, the rest uploaded,
  // each pair in exactly one job.
  void completeAndCheck(std::vector<std::string> args, const std::string& odd = "") {
    const bool pairs = std::find(args.begin(), args.end(), "--front-and-back") != args.end();
    auto last = upload(args);
    EXPECT_NE(last.status, 137) << last.out;
    check("after a run that completed");
    auto jobs = storedJobs("after a run that completed");
    size_t sent = 0;
    for (auto& [rel, content] : tree()) {
      EXPECT_FALSE(rel.ends_with(".partial")) << rel;
      EXPECT_NE(rel, ".tarn-scan-journal");
      if (!rel.ends_with(".jpg")) continue;
      bool isOdd = !odd.empty() && rel.ends_with("/" + odd);
      EXPECT_TRUE(rel.starts_with(isOdd ? "_failed/" : "_uploaded/")) << rel;
      if (!isOdd) ++sent;
    }
    EXPECT_EQ(jobs.size(), pairs ? sent / 2 : sent);
  }

  std::map<std::string, std::string> bytes_;  // relative path where it started -> bytes
  int roots_ = 0;
};

// A kill at each step of a job, front/back pairs and folder costs included,
// then a run that completes.
TEST_F(KilledRuns, AtEveryStepOfAJob) {
  const std::pair<std::string_view, int> steps[] = {
      {killAt::afterAnswer, 2},  {killAt::afterJournal, 1},  {killAt::afterManifest, 3},
      {killAt::betweenMoves, 2}, {killAt::acquiredMove, 1},
  };
  for (auto [step, n] : steps) {
    freshTree({"MG1B001_foil", "RB1002_holo"}, 5);  // two pairs and an odd one out each
    writeText(root() / "MG1B001_foil/acquired.txt", "0.25\n");
    writeText(root() / "RB1002_holo/acquired.txt", "0.50\n");
    killedAt(step, n, {"--front-and-back"});
    completeAndCheck({"--front-and-back"}, "card104.jpg");
    // A folder's cost went with its images, once, into each bucket.
    EXPECT_EQ(readFile(root() / "_uploaded/MG1B001_foil/acquired.txt").value_or(""), "0.25\n") << step;
    EXPECT_EQ(readFile(root() / "_failed/MG1B001_foil/acquired.txt").value_or(""), "0.25\n") << step;
    EXPECT_FALSE(fs::exists(root() / "MG1B001_foil")) << step;
  }
}

// A resuming run may say what it finished, with --verbose only.
TEST_F(KilledRuns, ResumedJobsShowOnlyWithVerbose) {
  freshTree({"L1B001"}, 2);
  killedAt(killAt::betweenMoves, 1, {"--front-and-back"});
  auto r = upload({"--front-and-back", "--verbose"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("resumed " + at("L1B001/card100.jpg") + ": job ")) << r.out;
  EXPECT_TRUE(r.out.ends_with("uploaded=1 skipped=1 failed=0 ignored=0\n")) << r.out;
  check("after a resuming run");
}

// The copy taken when _uploaded is on another volume, killed half-way: the
// bucket never holds a part of an image.
TEST_F(KilledRuns, MidCopy) {
  std::error_code ec;
  if (!fs::is_directory("/dev/shm", ec) || fs::space("/dev/shm", ec).capacity == fs::space(dir.path(), ec).capacity)
    GTEST_SKIP() << "no second file system at /dev/shm";
  scratchDir other("/dev/shm");
  freshTree({"L1B001"}, 1);
  fs::create_directory_symlink(other.path(), root() / "_uploaded");
  // Bigger than one copy chunk, so the kill lands between two of them.
  writeText(root() / "L1B001/card101.jpg", "\xff\xd8\xff" + rootName_ + "/L1B001/card101.jpg" + std::string(3 << 20, 'b'));
  bytes_["L1B001/card101.jpg"] = *readFile(root() / "L1B001/card101.jpg");
  killedAt(killAt::midCopy, 2, {});
  EXPECT_FALSE(fs::exists(other.path() / "L1B001" / "card101.jpg"));
  completeAndCheck({});
}

// A kill during the courtesy pause after 100 cards.
TEST_F(KilledRuns, DuringThePause) {
  freshTree({"P2B002"}, 101);
  killedAt(killAt::duringPause, 1, {});
  completeAndCheck({});
}

// Kills at random moments of live runs against a slow service, up to eight
// per tree, each followed by the next run; then a run left to complete. The
// invariants hold after every kill.
TEST_F(KilledRuns, RandomKillStorm) {
  // TARN_STORM_SEED and TARN_STORM_TREES replay or widen a storm by hand.
  unsigned seed = 20261217;
  if (auto s = getEnv("TARN_STORM_SEED"); !s.empty()) seed = static_cast<unsigned>(std::stoul(s));
  int trees = 5;
  if (auto s = getEnv("TARN_STORM_TREES"); !s.empty()) trees = std::stoi(s);
  std::mt19937 rng(seed);
  service_.reset();
  startService({"--store", utf8(dir / "store"), "--delay-ms", "15"});
  int kills = 0;
  for (int tree = 0; tree < trees; ++tree) {
    freshTree({"L1B001", "MG1B001_foil", "RB1002_holo"}, 9);
    writeText(root() / "MG1B001_foil/acquired.txt", "1\n");
    // A bounded number of kills per tree, then a run left to complete.
    for (int attempt = 0; attempt < 8; ++attempt) {
      childProcess p({TARN_SCAN_EXE, "upload", "--root", utf8(root()), "--front-and-back"}, dir / "storm.out",
                     dir / "storm.err");
      auto delay = std::uniform_int_distribution<int>(0, 300)(rng);
      bool summed = false;  // the summary is out: the run is ending, let it
      for (int waited = 0; waited < delay && !summed; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        summed = readFile(dir / "storm.out").value_or("").find("uploaded=") != std::string::npos;
      }
      if (!summed) p.kill(SIGKILL);
      if (p.wait() != 128 + SIGKILL) break;  // it completed before the kill
      ++kills;
      check("seed " + std::to_string(seed) + ", kill " + std::to_string(kills));
    }
    completeAndCheck({"--front-and-back"}, "card108.jpg");
  }
  std::cout << "kill storm: seed " << seed << ", " << kills << " kills\n";
}

}  // namespace
}  // namespace tarn
