// The built tarn-scan as a process (program_under_test.h): exit status, the
// exact bytes on each stream, and paths given in every form a user may type.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>

#include "child_process.h"
#include "program_under_test.h"
#include "scan_service_process_test.h"
#include "test_support.h"
#include "usage.h"

namespace tarn {
namespace {

using testing::childProcess;
using testing::programUnderTest;
using testing::scanServiceProcess;
using testing::scopedEnv;
using testing::scratchDir;
using testing::writeText;

class CliE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    env.set("TARN_SCAN_CONFIG_DIR", prog.path(dir / "cfg")).set("TARN_API_TOKEN", "").set("TARN_API_URL", "");
    env.set("APPDATA", "").set("USERPROFILE", "");
  }

  struct result {
    int status;
    std::string out, err;
  };
  result tarn(const std::vector<std::string>& args) {
    childProcess p(prog.command(args), dir / "tarn.out", dir / "tarn.err");
    int status = p.wait();
    return {status, readFile(dir / "tarn.out").value_or(""), readFile(dir / "tarn.err").value_or("")};
  }

  // How the program joins names onto a path.
  std::string sep() const { return prog.windows() ? "\\" : "/"; }

  programUnderTest prog;
  scratchDir dir;
  scopedEnv env;
};

TEST_F(CliE2E, ExitStatusAndStreams) {
  const fs::path missing = dir / "no-such-root";
  const struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{}, std::string(mainUsage), "", 0},
      {{"bogus"}, std::string(mainUsage), "unknown command bogus\n", 2},
      {{"version"}, "1.8.0\n", "", 0},
      {{"upload"}, "", "upload requires --root\n", 1},
      {{"upload", "--dry-run", "--root", prog.path(missing)}, "",
       "open " + prog.path(missing) + ": no such file or directory\n", 1},
      {{"jobs"}, "", "missing API URL or token. Run tarn-scan init, or set TARN_API_URL and TARN_API_TOKEN\n", 1},
      {{"init", "--token", "T"}, "Wrote " + prog.path(dir / "cfg" / "config.toml") + "\n", "", 0},
  };
  for (const auto& c : cases) {
    std::string label = "tarn-scan";
    for (const auto& a : c.args) label += " " + a;
    auto r = tarn(c.args);
    EXPECT_EQ(r.status, c.status) << label;
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
  }
  EXPECT_EQ(*readFile(dir / "cfg" / "config.toml"), "api_url = \"https://api.tarnscan.com\"\ntoken = \"T\"\n");
}

// However the root is typed (relative, with doubled separators or "..",
// through a network share on Windows), every path printed starts with its
// absolute, cleaned form; non-ASCII names come out as UTF-8.
TEST_F(CliE2E, RootInEveryForm) {
  const fs::path root = dir / "Scans-été";
  writeText(root / u8path("P2B002_été") / u8path("Ünïcødé.jpg"), "img");
  const std::string plain = prog.path(root);
  const std::string relative = utf8(root.lexically_relative(fs::current_path()));
  struct form {
    std::string given, shown;
  };
  std::vector<form> forms = {{plain, plain}, {relative, plain}, {plain + sep() + ".." + sep() + "Scans-été", plain}};
  if (prog.windows()) {
    forms.push_back({plain + "\\\\.\\", plain});
    forms.push_back({utf8(root), plain});  // rooted on the current drive
    forms.push_back({prog.sharePath(root), prog.sharePath(root)});
    forms.push_back({prog.sharePath(root) + "\\\\x\\..\\", prog.sharePath(root)});
    forms.push_back({"\\\\?\\" + plain, "\\\\?\\" + plain});  // no length limit, no rewriting
  } else {
    forms.push_back({"/" + plain + "//./", plain});  // a doubled separator is no network path here
  }
  for (const auto& f : forms) {
    auto r = tarn({"upload", "--dry-run", "--root", f.given});
    EXPECT_EQ(r.status, 0) << f.given << "\n" << r.err;
    EXPECT_EQ(r.out, f.shown + sep() + "P2B002_été" + sep() +
                         "Ünïcødé.jpg -> game=pokemon batch_code=P2B002_été finish=normal\n"
                         "uploaded=1 skipped=0 failed=0 ignored=0\n")
        << f.given;
  }
}

// The configuration folder comes from TARN_SCAN_CONFIG_DIR, APPDATA or the
// home folder; each is cleaned, a network share (Windows) kept as one.
TEST_F(CliE2E, InitWritesWhereTheConfigFolderIsNamed) {
  const std::string home = prog.windows() ? "USERPROFILE" : "HOME";
  // A share on Windows; elsewhere a path with doubled separators.
  auto typed = [&](const fs::path& p) { return prog.windows() ? prog.sharePath(p) : "/" + utf8(p) + "//"; };
  auto shown = [&](const fs::path& p) { return prog.windows() ? prog.sharePath(p) : utf8(p); };
  const struct {
    std::string var;
    fs::path folder, file;  // the folder named, and where the file lands in it
  } cases[] = {
      {"TARN_SCAN_CONFIG_DIR", dir / "cfg-dir", u8path("config.toml")},
      {"APPDATA", dir / "roaming", u8path("tarn-scan/config.toml")},
      {home, dir / "home", u8path("AppData/Roaming/tarn-scan/config.toml")},
  };
  for (const auto& c : cases) {
    scopedEnv local;
    local.set("TARN_SCAN_CONFIG_DIR", "").set(c.var.c_str(), typed(c.folder));
    auto r = tarn({"init", "--token", "T", "--api-url", "https://lan.example/"});
    EXPECT_EQ(r.status, 0) << c.var << "\n" << r.err;
    std::string file = utf8(c.file);
    if (prog.windows()) std::replace(file.begin(), file.end(), '/', '\\');
    EXPECT_EQ(r.out, "Wrote " + shown(c.folder) + sep() + file + "\n") << c.var;
    EXPECT_EQ(readFile(c.folder / c.file).value_or("missing"), "api_url = \"https://lan.example\"\ntoken = \"T\"\n")
        << c.var;
  }
}

// jobs passes the service's answer on as it came: the bytes of a direct GET,
// non-ASCII text and line ends included.
TEST_F(CliE2E, JobsWritesTheAnswerAsItCame) {
  scanServiceProcess service("tok");
  ASSERT_TRUE(service.started()) << service.errors();
  env.set("TARN_API_URL", service.baseURL()).set("TARN_API_TOKEN", "tok");
  writeText(dir / "root" / "P2B002_été" / "Ünïcødé.jpg", "\xff\xd8\xff card");
  auto up = tarn({"upload", "--root", prog.path(dir / "root")});
  ASSERT_EQ(up.status, 0) << up.out << up.err;

  httplib::Client direct("127.0.0.1", service.port());
  auto answer = direct.Get("/api/scans/?pending=true", {{"Authorization", "Bearer tok"}});
  ASSERT_TRUE(answer);
  ASSERT_NE(answer->body.find("P2B002_été"), std::string::npos) << answer->body;
  auto r = tarn({"jobs", "--pending"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, answer->body);
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tarn
