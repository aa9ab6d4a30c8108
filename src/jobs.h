// The jobs command: lists the account's scan jobs.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "error.h"
#include "http.h"
#include "sleeper.h"

namespace tarn {

Status runJobs(const std::vector<std::string>& args, std::ostream& out, httpDoer& doer,
               sleeper& sleep);

}  // namespace tarn
