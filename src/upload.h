// The upload command: one run over the batch folders of a root. Folders are
// taken in name order, jobs in image order; each job is posted, recorded and
// moved before the next one starts, so a run stopped at any point leaves every
// image either in its batch folder or in exactly one bucket.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "error.h"
#include "http.h"
#include "run_status.h"
#include "sleeper.h"

namespace tarn {

// A courtesy pause for the service every this many accepted jobs (0: never).
inline int pauseEvery = 100;
inline constexpr std::chrono::seconds pauseLength{5};

// `terminal`: where a person watches the run (standard error when it is a
// terminal), or null. A live run then keeps a progress line there; what it
// writes to `out` stays the same.
Status runUpload(const std::vector<std::string>& args, std::ostream& out, httpDoer& doer,
                 sleeper& sleep, std::ostream* terminal = nullptr);

// Pauses before a post when `acceptedJobs` is a non-zero multiple of pauseEvery.
void maybePause(int64_t acceptedJobs, runStatus& status, sleeper& sleep);

}  // namespace tarn
