#include "manifest.h"

#include "json_text.h"
#include "platform.h"

namespace tarn {
namespace {

constexpr std::string_view manifestName = "manifest.jsonl";

}  // namespace

manifestRow manifestRowFor(const scanJob& job, std::string jobID) {
  const batchIdentity& id = job.Batch.Identity;
  return {std::move(jobID), job.Images.Front, job.Images.Back, id.BatchCode, id.Finish, id.Game};
}

std::string encodeManifestRow(const manifestRow& row) {
  std::string out = "{\"job_id\":";
  // The id is already JSON text; an empty one would break the line.
  out += row.JobID.empty() ? "null" : row.JobID;
  out += ",\"path\":" + jsonString(utf8(row.Path));
  if (!row.BackPath.empty()) out += ",\"back_path\":" + jsonString(utf8(row.BackPath));
  out += ",\"batch_code\":" + jsonString(row.BatchCode);
  out += ",\"finish\":" + jsonString(row.Finish);
  out += ",\"game\":" + jsonString(row.Game);
  out += '}';
  return out;
}

Status resetManifest(const fs::path& root) { return writeFile(root / manifestName, "", 0644); }

Status appendManifest(const fs::path& root, const manifestRow& row) {
  // One open, write and close per row: each accepted job is on disk before
  // the next one is posted.
  return writeFile(root / manifestName, encodeManifestRow(row) + "\n", 0644, /*append=*/true);
}

}  // namespace tarn
