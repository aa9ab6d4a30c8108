// Moving files into the _uploaded and _failed buckets, and removing batch
// folders a run has emptied.
#pragma once

#include <string_view>

#include "buckets.h"
#include "error.h"
#include "fs.h"
#include "platform.h"
#include "scan_job.h"

namespace tarn {

// The rename step of a move. Tests pass one that fails so that the copy
// taken across volumes runs on any file system.
using renameFunction = Status (*)(const fs::path& from, const fs::path& to);

// Moves file into its batch folder's folder in the bucket, replacing a file
// of that name; copies when a rename is impossible. On failure the source stays.
Status moveBeside(const fs::path& root, bucket b, std::string_view folderName, const fs::path& file,
                  renameFunction rename = renameReplace);

// The job's front, then (for a pair) its back; a failed front leaves both in place.
Status movePair(const fs::path& root, bucket b, const scanJob& job);

// Deletes the folder when it has no entries at all.
Status removeIfEmpty(const fs::path& folder);

}  // namespace tarn
