// Named steps of a run at which a test can have the process killed, so that
// what an interrupted night leaves behind is tested at every step instead of
// at whatever moment a timer happens to hit.
//
// TARN_SCAN_KILL_AT=<step>[:<n>] kills the process the n-th time (default:
// the first) it reaches <step>. Unset, a kill point costs one comparison.
#pragma once

#include <string_view>

namespace tarn {

// The steps, in the order a job passes them.
namespace killAt {
inline constexpr std::string_view afterAnswer = "after-answer";      // a 201 came, nothing recorded yet
inline constexpr std::string_view afterJournal = "after-journal";    // the job id is in the journal
inline constexpr std::string_view afterManifest = "after-manifest";  // the job's manifest line is written
inline constexpr std::string_view betweenMoves = "between-moves";    // a pair's front moved, its back not yet
inline constexpr std::string_view midCopy = "mid-copy";              // a copy across volumes half done
inline constexpr std::string_view duringPause = "during-pause";      // the courtesy pause began
inline constexpr std::string_view acquiredMove = "acquired-move";    // a folder's acquired.txt half relocated
}  // namespace killAt

void killPoint(std::string_view step);

}  // namespace tarn
