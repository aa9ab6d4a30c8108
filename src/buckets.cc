#include "buckets.h"

namespace tarn {

std::string_view bucketName(bucket b) { return b == bucket::uploaded ? "_uploaded" : "_failed"; }

bool isBucketName(std::string_view name) {
  return name == bucketName(bucket::uploaded) || name == bucketName(bucket::failed);
}

fs::path bucketPath(const fs::path& root, bucket b) { return root / u8path(bucketName(b)); }

fs::path bucketFolder(const fs::path& root, bucket b, std::string_view folderName) {
  return bucketPath(root, b) / u8path(folderName);
}

}  // namespace tarn
