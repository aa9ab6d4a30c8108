// The two buckets under the upload root, _uploaded and _failed, and the
// paths into them: the one place that knows their names.
#pragma once

#include <string_view>

#include "fs.h"

namespace tarn {

enum class bucket { uploaded, failed };

// "_uploaded" or "_failed".
std::string_view bucketName(bucket b);

// True when an entry of the root is a bucket, which is never a batch folder.
bool isBucketName(std::string_view name);

// root/<bucket>.
fs::path bucketPath(const fs::path& root, bucket b);

// root/<bucket>/<folderName>: where a batch folder's files go.
fs::path bucketFolder(const fs::path& root, bucket b, std::string_view folderName);

}  // namespace tarn
