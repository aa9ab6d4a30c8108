#include "cli.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "config.h"
#include "fakes_test.h"
#include "usage.h"
#include "test_support.h"

namespace tarn {
namespace {

using testing::scopedEnv;
using testing::scratchDir;

using noNetwork = testing::noNetworkDoer;

struct dispatchCase {
  std::vector<std::string> args;
  std::string out, err;
  int code;
};

TEST(Run, DispatchesOnTheFirstArgumentOnly) {
  const std::string usage(mainUsage);
  const dispatchCase cases[] = {
      {{}, usage, "", 0},
      {{"-h"}, usage, "", 0},
      {{"--help", "upload"}, usage, "", 0},
      {{"version"}, "1.8.0\n", "", 0},
      {{"--version"}, "1.8.0\n", "", 0},
      {{"version", "extra", "words"}, "1.8.0\n", "", 0},
      {{"Version"}, usage, "unknown command Version\n", 2},
      {{"help"}, usage, "unknown command help\n", 2},
      {{"-v"}, usage, "unknown command -v\n", 2},
      {{"--verbose", "upload"}, usage, "unknown command --verbose\n", 2},
      {{"upload", "-h"}, std::string(uploadUsage), "", 0},
      {{"upload"}, "", "upload requires --root\n", 1},
      {{"upload", "--bogus"}, "", "unknown flag --bogus\n", 1},
      {{"init", "--help"}, std::string(initUsage), "", 0},
      {{"init", "--token"}, "", "--token requires a value\n", 1},
      {{"jobs", "-h"}, "tarn-scan jobs [--pending] [--status completed]\nNeeds scan:read.\n", "", 0},
  };
  noNetwork doer;
  for (const auto& c : cases) {
    std::ostringstream out, err;
    int code = run(c.args, out, err, doer);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(code, c.code) << label;
    EXPECT_EQ(out.str(), c.out) << label;
    EXPECT_EQ(err.str(), c.err) << label;
  }
}

TEST(Run, UsageTextsCarryTheirFixedContent) {
  const std::string usage(mainUsage), upload(uploadUsage);
  for (const char* line : {"  tarn-scan init [--api-url URL] --token TOKEN\n",
                           "  tarn-scan upload --root PATH [--front-and-back] [--dry-run] [--verbose]\n",
                           "  tarn-scan jobs [--pending] [--status STATUS]\n", "  tarn-scan version\n",
                           "Token scopes:", "scan:upload", "scan:confirm", "P2B002_rholo"})
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  // The last line is one line, whatever its length.
  EXPECT_TRUE(usage.ends_with("\n\ntarn-scan does not confirm anything: the overnight confirmation uses scan:read plus "
                              "scan:confirm over HTTP.\n"));
  EXPECT_EQ(upload.rfind("tarn-scan upload --root PATH [--front-and-back] [--dry-run] [--verbose]\n", 0), 0u);
  EXPECT_NE(upload.find(folderNamingGuide), std::string::npos);
  EXPECT_NE(usage.find(folderNamingGuide), std::string::npos);
  for (const std::string* text : {&usage, &upload}) {
    EXPECT_EQ(text->find('\t'), std::string::npos);
    EXPECT_EQ(text->back(), '\n');
  }
}

// With standard error at a terminal, the progress line is erased before the
// run's error line, which then stands alone as the last line.
TEST(Run, ProgressLineMakesWayForTheErrorLine) {
  scratchDir dir;
  scopedEnv env;
  env.set("TARN_SCAN_CONFIG_DIR", utf8(dir / "cfg")).set("TARN_API_URL", "https://scans.test").set("TARN_API_TOKEN", "t");
  testing::writeText(dir / "root" / "L1B001" / "a.jpg", "img");
  testing::answeringDoer doer;
  doer.answer = [](const httpRequest&) { return httpResponse{401, {}, "no"}; };
  testing::recordingSleeper sleep;
  std::ostringstream out, err;
  EXPECT_EQ(run({"upload", "--root", utf8(dir / "root")}, out, err, doer, sleep, true), 1);
  const std::string e = err.str();
  EXPECT_EQ(e.rfind("\r0/1 images", 0), 0u) << e;
  EXPECT_EQ(e.substr(e.rfind('\r')), "\r1 file(s) failed\n");
  EXPECT_EQ(e.substr(e.rfind('\r') - 1, 1), " ");  // what came before it was blanked out
}

// The built executable, as a process: exit status and which stream got what.
TEST(Executable, ExitStatusAndStreams) {
  scratchDir dir;
  scopedEnv env;
  env.set("TARN_SCAN_CONFIG_DIR", utf8(dir / "cfg")).set("TARN_API_TOKEN", "").set("TARN_API_URL", "");
  const std::string exe = TARN_SCAN_EXE;
  auto runExe = [&](const std::string& args, std::string& out, std::string& err) {
    std::string cmd = "\"" + exe + "\" " + args + " >\"" + utf8(dir / "out") + "\" 2>\"" + utf8(dir / "err") + "\"";
#ifdef _WIN32
    // cmd /c drops the first and the last quote of a line that starts with one.
    cmd = "\"" + cmd + "\"";
#endif
    int status = std::system(cmd.c_str());
    out = readFile(dir / "out").value_or("");
    err = readFile(dir / "err").value_or("");
#ifdef _WIN32
    // The standard streams are text streams: each line ends in CR LF there.
    for (std::string* s : {&out, &err}) std::erase(*s, '\r');
#endif
#ifdef WEXITSTATUS
    return WEXITSTATUS(status);
#else
    return status;
#endif
  };
  std::string out, err;
  EXPECT_EQ(runExe("", out, err), 0);
  EXPECT_EQ(out, mainUsage);
  EXPECT_EQ(err, "");

  EXPECT_EQ(runExe("bogus", out, err), 2);
  EXPECT_EQ(out, mainUsage);
  EXPECT_EQ(err, "unknown command bogus\n");

  EXPECT_EQ(runExe("version", out, err), 0);
  EXPECT_EQ(out, "1.8.0\n");

  EXPECT_EQ(runExe("upload", out, err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "upload requires --root\n");

  EXPECT_EQ(runExe("init --token T", out, err), 0);
  EXPECT_EQ(out, "Wrote " + utf8(dir / "cfg" / "config.toml") + "\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(*readFile(dir / "cfg" / "config.toml"), "api_url = \"https://api.tarnscan.com\"\ntoken = \"T\"\n");
}

}  // namespace
}  // namespace tarn
