// The command front end: dispatch on the first argument and the exit status.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "http.h"
#include "sleeper.h"

namespace tarn {

// Runs one command and returns the process exit status (0, 1 or 2).
// `errIsTerminal`: `err` is a terminal a person watches (the entry point
// asks the system); a live upload then shows its progress there.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, httpDoer& doer,
        sleeper& sleep, bool errIsTerminal = false);
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, httpDoer& doer,
        bool errIsTerminal = false);

}  // namespace tarn
