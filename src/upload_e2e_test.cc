// The built tarn-scan against the local scan service over loopback: what a
// seller's night looks like, including runs killed part-way.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <set>

#include "child_process.h"
#include "program_under_test.h"
#include "scan_service_process_test.h"
#include "test_support.h"

namespace tarn {
namespace {

using testing::childProcess;
using testing::programUnderTest;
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
    env.set("TARN_API_URL", url_).set("TARN_API_TOKEN", "tok").set("TARN_SCAN_CONFIG_DIR", prog.path(dir / "cfg"));
  }

  struct result {
    int status;
    std::string out, err;
  };
  result tarn(std::vector<std::string> args) {
    childProcess p(prog.command(args), dir / "tarn.out", dir / "tarn.err");
    int status = p.wait();
    return {status, readFile(dir / "tarn.out").value_or(""), readFile(dir / "tarn.err").value_or("")};
  }
  result upload(std::vector<std::string> args) {
    args.insert(args.begin(), {"upload", "--root", prog.path(root())});
    return tarn(args);
  }

  fs::path root() const { return dir / "root"; }
  // How the program shows a file under the root (rel uses "/").
  std::string at(std::string_view rel) const { return prog.path(root() / u8path(rel)); }
  // Writes an image whose bytes say where it started.
  void image(std::string_view rel) {
    writeText(root() / u8path(rel), "\xff\xd8\xff" + std::string(rel) + std::string(3000, 'x'));
  }

  // Relative path -> content (or "<size mtime>" with stamps) of every file.
  std::map<std::string, std::string> tree(bool stamps = false) const {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root())) {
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

  programUnderTest prog;
  scratchDir dir;
  scopedEnv env;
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
    return "{\"job_id\":" + id.dump() + ",\"path\":" + nlohmann::json(at(front)).dump() + ",\"back_path\":" +
           nlohmann::json(at(back)).dump() + ",\"batch_code\":\"" + code + "\",\"finish\":\"" + finish +
           "\",\"game\":\"" + game + "\"}\n";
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
  EXPECT_NE(manifest.find(nlohmann::json(at("MG1B001_foil/c.jpg")).dump()), std::string::npos) << manifest;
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

// Kills a live run against a slow service at several moments. After each
// kill every image exists exactly once (batch folder, _uploaded or _failed)
// with its bytes intact, and every manifest line is a job the service holds.
TEST_F(UploadE2E, KilledRunsLoseNothing) {
  startService({"--delay-ms", "150"});
  std::map<std::string, std::string> images;  // file name -> bytes
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 8; ++i) {
      std::string rel = "MG1B00" + std::to_string(f) + "_foil/card" + std::to_string(i) + ".jpg";
      image(rel);
      images[rel.substr(rel.find('/') + 1) + "@" + rel.substr(0, rel.find('/'))] = *readFile(root() / rel);
    }

  auto check = [&](const std::string& when) {
    std::map<std::string, int> seen;
    for (auto& [rel, bytes] : tree()) {
      if (rel.ends_with("/") || rel == "manifest.jsonl") continue;
      // <folder>/<name>, _uploaded/<folder>/<name> or _failed/<folder>/<name>
      std::string r = rel;
      if (r.starts_with("_uploaded/") || r.starts_with("_failed/")) r = r.substr(r.find('/') + 1);
      std::string key = r.substr(r.find('/') + 1) + "@" + r.substr(0, r.find('/'));
      ++seen[key];
      EXPECT_EQ(bytes, images[key]) << when << ": " << rel;
    }
    for (auto& [key, bytes] : images) EXPECT_EQ(seen[key], 1) << when << ": " << key;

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
  };

  for (int ms : {50, 400, 900, 1500}) {
    childProcess p(prog.command({"upload", "--root", prog.path(root())}), dir / "kill.out", dir / "kill.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    p.kill(SIGKILL);
    p.wait();
    check("killed after " + std::to_string(ms) + " ms");
  }
  auto last = upload({});
  EXPECT_EQ(last.status, 0) << last.out << last.err;
  check("after a full run");
  for (auto& [rel, bytes] : tree()) {
    if (rel.ends_with("/") || rel == "manifest.jsonl") continue;
    EXPECT_TRUE(rel.starts_with("_uploaded/")) << rel;
  }
}

}  // namespace
}  // namespace tarn
