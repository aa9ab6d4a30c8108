#include "upload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "fakes_test.h"
#include "json_text.h"
#include "test_support.h"

namespace tarn {
namespace {

using testing::recordingSleeper;
using testing::scopedEnv;
using testing::scratchDir;
using testing::writeText;

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("TARN_SCAN_CONFIG_DIR", utf8(dir / "cfg"))
        .set("TARN_API_URL", "https://scans.test/")
        .set("TARN_API_TOKEN", "tok");
  }

  fs::path root() const { return dir / "root"; }
  // The path the program shows for a file under the root (rel uses "/").
  std::string at(std::string_view rel) const { return utf8((root() / u8path(rel)).make_preferred()); }
  void image(std::string_view rel) { writeText(root() / u8path(rel), "img:" + std::string(rel)); }

  // Runs upload with the given extra arguments; returns the error ("" on success).
  std::string upload(std::vector<std::string> args) {
    args.insert(args.begin(), {"--root", utf8(root())});
    out.str("");
    auto st = runUpload(args, out, doer, sleep);
    return st ? "" : st.error().message;
  }

  // Every file under the root, relative with "/" separators, with its content.
  std::map<std::string, std::string> tree() const {
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(root())) {
      if (!e.is_regular_file()) continue;
      std::string rel = utf8(e.path().lexically_relative(root()));
      std::replace(rel.begin(), rel.end(), '\\', '/');
      files[rel] = *readFile(e.path());
    }
    return files;
  }

  scratchDir dir;
  scopedEnv env;
  testing::answeringDoer doer;
  recordingSleeper sleep;
  std::ostringstream out;
};

TEST_F(UploadTest, DryRunDescribesJobsAndTouchesNothing) {
  image("RB1001/b.jpg");
  image("RB1001/a.jpg");
  writeText(root() / "acquired.txt", "0.12\n");
  env.set("TARN_API_TOKEN", "").set("TARN_API_URL", "");  // a dry run needs no configuration
  auto before = tree();

  EXPECT_EQ(upload({"--dry-run", "--verbose"}), "");
  EXPECT_EQ(out.str(), at("RB1001/a.jpg") + " -> game=riftbound batch_code=RB1001 finish=normal acquired=0.12\n" +
                           at("RB1001/b.jpg") + " -> game=riftbound batch_code=RB1001 finish=normal acquired=0.12\n" +
                           "uploaded=2 skipped=0 failed=0 ignored=0\n");

  EXPECT_EQ(upload({"--front-and-back", "--dry-run"}), "");
  EXPECT_EQ(out.str(), at("RB1001/a.jpg") +
                           " -> game=riftbound batch_code=RB1001 finish=normal front=a.jpg back=b.jpg acquired=0.12\n"
                           "uploaded=2 skipped=0 failed=0 ignored=0\n");
  EXPECT_EQ(tree(), before);
  EXPECT_TRUE(doer.bodies.empty());
}

TEST_F(UploadTest, DryRunCountsFailuresAndFails) {
  image("MY_BOX/x.jpg");
  image("MY_BOX/y.png");
  writeText(root() / "MY_BOX" / "notes.txt", "n");
  image("_uploaded/MG1/old.jpg");
  image("_uploaded/MG1/deeper/older.JPG");
  image("stray.jpg");  // files in the root are neither uploaded nor counted
  const std::string why =
      "folder MY_BOX: could not infer game (use an L, MG, RB, P, or FB prefix, or a _mtg, _magic, "
      "_lorcana, _riftbound, _pokemon, or _fab suffix)";
  EXPECT_EQ(upload({"--dry-run"}), "2 file(s) failed");
  EXPECT_EQ(out.str(), "FAIL " + at("MY_BOX/x.jpg") + ": " + why + "\nFAIL " + at("MY_BOX/y.png") + ": " + why +
                           "\nuploaded=0 skipped=2 failed=2 ignored=1\n");
}

TEST_F(UploadTest, LiveRunSortsEveryFileIntoItsBucket) {
  image("MG1B001_foil/a.jpg");
  image("MG1B001_foil/b.jpg");
  image("RB1002_holo/refused.jpg");
  image("RB1002_holo/z.jpg");
  writeText(root() / "RB1002_holo" / "acquired.txt", "$0.5\n");
  image("_Failed/c.jpg");  // only the exact bucket names are skipped
  // Where file names ignore letter case (Windows), that folder is the bucket.
  const std::string failed = fs::exists(root() / "_FAILED") ? "_Failed" : "_failed";
  writeText(root() / "acquired.txt", "1\n");
  writeText(root() / "manifest.jsonl", "{\"old\":true}\n");
  doer.answer = [](const httpRequest& req) {
    if (req.body->find("filename=\"refused.jpg\"") != std::string::npos) return httpResponse{401, {}, ""};
    return httpResponse{201, {}, "{\"id\":7}"};
  };

  EXPECT_EQ(upload({}), "2 file(s) failed");
  ASSERT_EQ(doer.bodies.size(), 4u);
  EXPECT_NE(doer.bodies[2].find("name=\"acquired_price\"\r\n\r\n0.50\r\n"), std::string::npos);
  EXPECT_NE(doer.bodies[0].find("name=\"acquired_price\"\r\n\r\n1.00\r\n"), std::string::npos);

  auto files = tree();
  std::map<std::string, std::string> want = {
      {"_uploaded/MG1B001_foil/a.jpg", "img:MG1B001_foil/a.jpg"},
      {"_uploaded/MG1B001_foil/b.jpg", "img:MG1B001_foil/b.jpg"},
      {"_uploaded/RB1002_holo/z.jpg", "img:RB1002_holo/z.jpg"},
      {"_uploaded/RB1002_holo/acquired.txt", "$0.5\n"},
      {failed + "/RB1002_holo/refused.jpg", "img:RB1002_holo/refused.jpg"},
      {failed + "/RB1002_holo/acquired.txt", "$0.5\n"},
      {failed + "/_Failed/c.jpg", "img:_Failed/c.jpg"},
      {"acquired.txt", "1\n"},  // kept: the run had failures
      {"manifest.jsonl", files["manifest.jsonl"]},
  };
  EXPECT_EQ(files, want);
  EXPECT_FALSE(fs::exists(root() / "MG1B001_foil"));
  EXPECT_FALSE(fs::exists(root() / "RB1002_holo"));

  auto row = [&](const char* rel, const char* code, const char* finish, const char* game) {
    return "{\"job_id\":7,\"path\":" + jsonString(at(rel)) + ",\"batch_code\":\"" + code + "\",\"finish\":\"" +
           finish + "\",\"game\":\"" + game + "\"}\n";
  };
  EXPECT_EQ(files["manifest.jsonl"], row("MG1B001_foil/a.jpg", "MG1B001", "foil", "mtg") +
                                         row("MG1B001_foil/b.jpg", "MG1B001", "foil", "mtg") +
                                         row("RB1002_holo/z.jpg", "RB1002", "holofoil", "riftbound"));
  EXPECT_NE(out.str().find("FAIL " + at("RB1002_holo/refused.jpg") + ": 401 unauthorized\n"), std::string::npos);
  EXPECT_NE(out.str().find("uploaded=3 skipped=0 failed=2 ignored=1\n"), std::string::npos);
}

TEST_F(UploadTest, NonASCIINamesSurviveListingPostingMovingAndTheManifest) {
  // "été" is no finish: it stays in the batch code.
  const std::string rel = "P2B002_été/Ünïcødé.jpg";
  image(rel);
  EXPECT_EQ(upload({}), "");
  ASSERT_EQ(doer.bodies.size(), 1u);
  const std::string& body = doer.bodies[0];
  EXPECT_NE(body.find("name=\"image\"; filename=\"Ünïcødé.jpg\"\r\n"), std::string::npos);
  EXPECT_NE(body.find("name=\"batch_code\"\r\n\r\nP2B002_été\r\n"), std::string::npos);
  EXPECT_NE(body.find("\r\n\r\nimg:" + rel + "\r\n"), std::string::npos);

  const std::string row = "{\"job_id\":7,\"path\":" + jsonString(at(rel)) +
                          ",\"batch_code\":\"P2B002_été\",\"finish\":\"normal\",\"game\":\"pokemon\"}\n";
  EXPECT_EQ(tree(), (std::map<std::string, std::string>{{"_uploaded/" + rel, "img:" + rel}, {"manifest.jsonl", row}}));
  EXPECT_EQ(out.str(), "uploaded=1 skipped=0 failed=0 ignored=0\n");
}

TEST_F(UploadTest, CleanLiveRunEmptiesTheRootCostAndCountsEarlierUploads) {
  image("P7_poke_ball/1.jpg");
  image("P7_poke_ball/2.jpg");
  image("P7_poke_ball/3.jpg");
  writeText(root() / "acquired.txt", "0.12\n");
  writeText(root() / "Empty/acquired.txt", "2\n");  // no images: file and folder stay

  EXPECT_EQ(upload({}), "");
  EXPECT_EQ(out.str(), "uploaded=3 skipped=0 failed=0 ignored=1\n");
  EXPECT_EQ(*readFile(root() / "acquired.txt"), "");
  EXPECT_EQ(*readFile(root() / "Empty" / "acquired.txt"), "2\n");

  image("P7_poke_ball/4.jpg");
  image("P7_poke_ball/5.jpg");
  image("P7_poke_ball/6.jpg");
  EXPECT_EQ(upload({"--front-and-back"}), "1 file(s) failed");
  EXPECT_EQ(out.str(), "FAIL " + at("P7_poke_ball/6.jpg") +
                           ": front-and-back needs an even number of images\n"
                           "uploaded=2 skipped=3 failed=1 ignored=1\n");
  auto manifest = *readFile(root() / "manifest.jsonl");  // only this run's job
  EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), 1);
  EXPECT_NE(manifest.find("\"back_path\":" + jsonString(at("P7_poke_ball/5.jpg"))), std::string::npos);
  EXPECT_TRUE(fs::exists(root() / "_failed" / "P7_poke_ball" / "6.jpg"));
}

// Files that vanish, grow too large or are not what they should be, and a
// service that answers garbage: each job ends as a FAIL line or a success
// without an id, and every file that still exists is somewhere in the tree.
TEST_F(UploadTest, BadInputFailsItsJobAndLosesNothing) {
  image("L1B001/a.jpg");
  image("L1B001/b.jpg");  // removed while a.jpg is being posted
  writeText(root() / "L1B001" / "c.jpg", std::string(10485761, 'x'));
  writeText(root() / "L1B001" / "d.jpg", std::string(10485760, 'x'));  // exactly the limit passes
  image("RB1001/e.jpg");
  fs::create_directories(root() / "RB1001" / "acquired.txt");  // a directory, not a cost
  doer.answer = [&](const httpRequest& req) {
    if (req.body->find("filename=\"a.jpg\"") != std::string::npos) fs::remove(root() / "L1B001" / "b.jpg");
    return httpResponse{201, {}, "<html>not json</html>"};
  };

  EXPECT_EQ(upload({}), "3 file(s) failed");
  ASSERT_EQ(doer.bodies.size(), 2u);  // a.jpg and d.jpg; nothing is sent for the others
  const std::string s = out.str();
  EXPECT_NE(s.find("FAIL " + at("L1B001/b.jpg") + ": "), std::string::npos);
  EXPECT_NE(s.find("could not move to _failed: "), std::string::npos);
  EXPECT_NE(s.find("FAIL " + at("L1B001/c.jpg") + ": file is larger than the 10 MB upload limit\n"), std::string::npos);
  EXPECT_NE(s.find("FAIL " + at("RB1001/e.jpg") + ": "), std::string::npos);
  EXPECT_NE(s.find("could not move acquired.txt: "), std::string::npos);
  EXPECT_NE(s.find("uploaded=2 skipped=0 failed=3 ignored=0\n"), std::string::npos);

  EXPECT_TRUE(fs::exists(root() / "_uploaded" / "L1B001" / "a.jpg"));
  EXPECT_EQ(fs::file_size(root() / "_uploaded" / "L1B001" / "d.jpg"), 10485760u);
  EXPECT_EQ(fs::file_size(root() / "_failed" / "L1B001" / "c.jpg"), 10485761u);
  EXPECT_TRUE(fs::exists(root() / "_failed" / "RB1001" / "e.jpg"));
  EXPECT_TRUE(fs::is_directory(root() / "RB1001" / "acquired.txt"));  // left where it was, with its folder
  EXPECT_FALSE(fs::exists(root() / "L1B001"));
  // A 201 that is not JSON is still an accepted job, listed without an id.
  EXPECT_EQ(*readFile(root() / "manifest.jsonl"),
            "{\"job_id\":null,\"path\":" + jsonString(at("L1B001/a.jpg")) +
                ",\"batch_code\":\"L1B001\",\"finish\":\"normal\",\"game\":\"lorcana\"}\n"
                "{\"job_id\":null,\"path\":" + jsonString(at("L1B001/d.jpg")) +
                ",\"batch_code\":\"L1B001\",\"finish\":\"normal\",\"game\":\"lorcana\"}\n");
}

// A batch folder that disappears after the root was listed ends the run at
// once; what was done before stays done.
TEST_F(UploadTest, FolderVanishingMidRunEndsTheRun) {
  image("L1B001/a.jpg");
  image("L1B002/b.jpg");
  doer.answer = [&](const httpRequest&) {
    fs::remove_all(root() / "L1B002");
    return httpResponse{201, {}, "{\"id\":1}"};
  };
  EXPECT_NE(upload({}), "");
  EXPECT_TRUE(fs::exists(root() / "_uploaded" / "L1B001" / "a.jpg"));
  EXPECT_EQ(out.str().find("uploaded="), std::string::npos);  // no summary
  EXPECT_EQ(*readFile(root() / "manifest.jsonl"), "{\"job_id\":1,\"path\":" + jsonString(at("L1B001/a.jpg")) +
                                                      ",\"batch_code\":\"L1B001\",\"finish\":\"normal\",\"game\":\"lorcana\"}\n");
}

TEST_F(UploadTest, PausesBeforeThe101stAnd201stPost) {
  for (int i = 0; i < 250; ++i) image("L1B001/" + std::to_string(1000 + i) + ".jpg");
  EXPECT_EQ(upload({}), "");
  EXPECT_EQ(sleep.waits, (std::vector<std::chrono::seconds>{std::chrono::seconds(5), std::chrono::seconds(5)}));
  const std::string s = out.str();
  EXPECT_NE(s.find("pausing 5s after 100 cards\n"), std::string::npos);
  EXPECT_NE(s.find("pausing 5s after 200 cards\n"), std::string::npos);
  EXPECT_NE(s.find("uploaded=250 skipped=0 failed=0 ignored=0\n"), std::string::npos);
}

// A person at a terminal gets a progress line there, counted over every
// batch folder up front; standard output is byte for byte what it is
// without one, and a dry run shows none.
TEST_F(UploadTest, ProgressLineAtATerminalLeavesTheOutputAlone) {
  auto makeTree = [&] {
    image("L1B001/a.jpg");
    image("L1B001/b.jpg");
    image("MY_BOX/c.jpg");  // no game in the name: fails without a post
    image("RB1001/d.jpg");
  };
  makeTree();
  doer.answer = [](const httpRequest& req) {
    return req.body->find("filename=\"b.jpg\"") != std::string::npos ? httpResponse{401, {}, "no"}
                                                                      : httpResponse{201, {}, "{\"id\":7}"};
  };
  EXPECT_EQ(upload({}), "2 file(s) failed");
  const std::string plain = out.str();

  fs::remove_all(root());
  makeTree();
  std::ostringstream term;
  out.str("");
  auto st = runUpload({"--root", utf8(root())}, out, doer, sleep, &term);
  EXPECT_EQ(st.error().message, "2 file(s) failed");
  EXPECT_EQ(out.str(), plain);
  const std::string shown = term.str();
  EXPECT_EQ(shown.rfind("\r0/4 images", 0), 0u) << shown;
  EXPECT_EQ(shown.back(), '\r');  // erased
  EXPECT_EQ(shown.find('\n'), std::string::npos);

  fs::remove_all(root());
  makeTree();
  term.str("");
  EXPECT_FALSE(runUpload({"--root", utf8(root()), "--dry-run"}, out, doer, sleep, &term));  // MY_BOX fails
  EXPECT_EQ(term.str(), "");
}

TEST_F(UploadTest, PreparationErrorsChangeNothing) {
  image("RB1001/a.jpg");
  writeText(root() / "manifest.jsonl", "keep\n");
  writeText(root() / "acquired.txt", "1,000\n");
  auto before = tree();
  EXPECT_EQ(upload({}), at("acquired.txt") +
                            ": unit cost must be a non-negative USD amount with at most two decimals (got \"1,000\")");
  EXPECT_EQ(tree(), before);

  env.set("TARN_API_TOKEN", "");
  EXPECT_EQ(upload({}), "missing API URL or token. Run tarn-scan init, or set TARN_API_URL and TARN_API_TOKEN");
  EXPECT_EQ(tree(), before);
  EXPECT_TRUE(doer.bodies.empty());
  EXPECT_EQ(out.str(), "");
}

// The client_upload_id a request body carries.
std::string uploadID(const std::string& body) {
  const std::string key = "name=\"client_upload_id\"\r\n\r\n";
  auto at = body.find(key);
  return at == std::string::npos ? "" : body.substr(at + key.size(), 36);
}

// A job the service accepted but whose files could not be filed is not a
// success: the run says so, and the next run files the files without a
// second post.
TEST_F(UploadTest, AcceptedJobThatCannotBeFiledIsFiledByTheNextRun) {
  image("L1B001/a.jpg");
  image("L1B001/b.jpg");
  writeText(root() / "_uploaded", "a file where the bucket belongs");
  EXPECT_EQ(upload({"--front-and-back"}), "2 accepted file(s) could not be moved");
  EXPECT_EQ(doer.bodies.size(), 1u);
  EXPECT_TRUE(fs::exists(root() / "L1B001" / "a.jpg"));
  EXPECT_TRUE(fs::exists(root() / ".tarn-scan-journal"));

  fs::remove(root() / "_uploaded");
  doer.answer = [](const httpRequest&) { return httpResponse{201, {}, "{\"id\":8}"}; };
  EXPECT_EQ(upload({"--front-and-back"}), "");
  EXPECT_EQ(doer.bodies.size(), 1u);  // no second post
  EXPECT_EQ(out.str(), "uploaded=2 skipped=0 failed=0 ignored=0\n");
  EXPECT_EQ(*readFile(root() / "manifest.jsonl"),
            "{\"job_id\":7,\"path\":" + jsonString(at("L1B001/a.jpg")) + ",\"back_path\":" +
                jsonString(at("L1B001/b.jpg")) + ",\"batch_code\":\"L1B001\",\"finish\":\"normal\",\"game\":\"lorcana\"}\n");
  EXPECT_TRUE(fs::exists(root() / "_uploaded" / "L1B001" / "b.jpg"));
  EXPECT_FALSE(fs::exists(root() / ".tarn-scan-journal"));
}

// Images handed back from _failed are posted again under the upload id of
// their failed post when that post may have made a job (its answer was
// lost); a refused post made none, and its images are posted as new.
TEST_F(UploadTest, HandedBackImagesRepeatTheUploadIDOnlyWhereAJobMayExist) {
  image("L1B001/lost.jpg");
  image("L1B001/refused.jpg");
  doer.answer = [](const httpRequest& req) {
    bool lost = req.body->find("filename=\"lost.jpg\"") != std::string::npos;
    return lost ? httpResponse{503, {}, ""} : httpResponse{400, {}, "bad finish"};
  };
  EXPECT_EQ(upload({}), "2 file(s) failed");
  ASSERT_EQ(doer.bodies.size(), 9u);  // eight tries for the lost one, one for the refused
  const std::string lostID = uploadID(doer.bodies[0]), refusedID = uploadID(doer.bodies[8]);

  fs::create_directories(root() / "L1B001");  // the emptied folder went
  for (auto name : {"lost.jpg", "refused.jpg"})
    fs::rename(root() / "_failed" / "L1B001" / name, root() / "L1B001" / name);
  doer.bodies.clear();
  doer.answer = [](const httpRequest&) { return httpResponse{201, {}, "{\"id\":9}"}; };
  EXPECT_EQ(upload({}), "");
  ASSERT_EQ(doer.bodies.size(), 2u);
  EXPECT_EQ(uploadID(doer.bodies[0]), lostID);
  EXPECT_NE(uploadID(doer.bodies[1]), refusedID);
  EXPECT_FALSE(fs::exists(root() / ".tarn-scan-journal"));
}

TEST_F(UploadTest, OptionErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--root"}, "--root requires a path"},
      {{"--dry-run"}, "upload requires --root"},
      {{"--root=x"}, "unknown flag --root=x"},
      {{"--root", "", "--verbose"}, "upload requires --root"},
  };
  for (const auto& c : cases) {
    auto st = runUpload(c.args, out, doer, sleep);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, c.err);
  }
  EXPECT_FALSE(runUpload({"--bogus", "-h"}, out, doer, sleep));
  out.str("");
  EXPECT_TRUE(runUpload({"--dry-run", "-h", "--bogus"}, out, doer, sleep));
  EXPECT_EQ(out.str().rfind("tarn-scan upload --root PATH", 0), 0u);
}

}  // namespace
}  // namespace tarn
