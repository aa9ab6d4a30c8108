// The run manifest, root/manifest.jsonl: one JSON line per job the service
// accepted during the last live run.
#pragma once

#include <string>

#include "error.h"
#include "fs.h"
#include "scan_job.h"

namespace tarn {

struct manifestRow {
  std::string JobID;  // canonical JSON text of the service's "id" ("null" when none)
  fs::path Path;
  fs::path BackPath;  // empty: the member is left out
  std::string BatchCode;
  std::string Finish;
  std::string Game;
};

// The row of an accepted job: its images where they were found.
manifestRow manifestRowFor(const scanJob& job, std::string jobID);

// The row as one line of JSON, without the newline.
std::string encodeManifestRow(const manifestRow& row);

Status resetManifest(const fs::path& root);
Status appendManifest(const fs::path& root, const manifestRow& row);

}  // namespace tarn
