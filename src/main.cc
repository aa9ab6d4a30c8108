// The tarn-scan entry point: hands the arguments, the standard streams and the
// one HTTP transport of the process to run().
#include <iostream>

#include "cli.h"
#include "curl_transport.h"
#include "line_output.h"
#include "platform.h"

int main(int argc, char** argv) {
  tarn::setupConsole();
  auto args = tarn::commandLineArgs(argc, argv);
  // Every line reaches the terminal or log file as soon as it is written, so a
  // log survives a killed process.
  tarn::lineFlushBuf outLines(std::cout.rdbuf()), errLines(std::cerr.rdbuf());
  std::ostream out(&outLines), err(&errLines);
  tarn::curlDoer doer;
  // A person at a terminal sees a live upload's progress there; a log file
  // or a pipe never does.
  return tarn::run(args, out, err, doer, tarn::stderrIsTerminal());
}
