// The record a job travels as, whole, from pairing to posting, to the
// manifest and to the moves.
#pragma once

#include <string>

#include "folder_name.h"
#include "fs.h"
#include "images.h"

namespace tarn {

// A batch folder directly under the root, as its name and unit-cost file
// describe it.
struct batchFolder {
  std::string Name;  // the folder's name, UTF-8
  fs::path Path;     // root/Name
  batchIdentity Identity;
  std::string UnitCost;  // "0.12", or "" when no acquired.txt gives one
};

struct scanJob {
  batchFolder Batch;
  scanPair Images;
  // The client_upload_id every send of this job carries, so the service can
  // tell a resend from a new job.
  std::string UploadID;

  int64_t imageCount() const { return Images.Back.empty() ? 1 : 2; }
};

}  // namespace tarn
