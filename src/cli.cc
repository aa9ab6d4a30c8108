#include "cli.h"

#include <string>

#include "config.h"
#include "jobs.h"
#include "upload.h"
#include "usage.h"

namespace tarn {


int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, httpDoer& doer,
        sleeper& sleep, bool errIsTerminal) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    out << mainUsage << std::flush;
    return 0;
  }
  const std::string& cmd = args[0];
  if (cmd == "version" || cmd == "--version") {
    out << version << "\n" << std::flush;
    return 0;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  Status result;
  if (cmd == "init") {
    result = runInit(rest, out);
  } else if (cmd == "upload") {
    result = runUpload(rest, out, doer, sleep, errIsTerminal ? &err : nullptr);
  } else if (cmd == "jobs") {
    result = runJobs(rest, out, doer, sleep);
  } else {
    err << "unknown command " << cmd << "\n" << std::flush;
    out << mainUsage << std::flush;
    return 2;
  }
  out << std::flush;
  if (!result) {
    err << result.error().message << "\n" << std::flush;
    return 1;
  }
  return 0;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, httpDoer& doer,
        bool errIsTerminal) {
  realSleeper sleep;
  return run(args, out, err, doer, sleep, errIsTerminal);
}

}  // namespace tarn
