#include "buckets.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(Buckets, NamesAndPaths) {
  EXPECT_EQ(bucketName(bucket::uploaded), "_uploaded");
  EXPECT_EQ(bucketName(bucket::failed), "_failed");
  for (const char* name : {"_uploaded", "_failed"}) EXPECT_TRUE(isBucketName(name)) << name;
  for (const char* name : {"uploaded", "_uploaded_", "_failed ", "", "RB1001"}) EXPECT_FALSE(isBucketName(name)) << name;
  const fs::path root = u8path("/scans");
  EXPECT_EQ(bucketFolder(root, bucket::failed, "MG1B001_foil"), root / "_failed" / "MG1B001_foil");
  EXPECT_EQ(bucketPath(root, bucket::uploaded), root / "_uploaded");
}

}  // namespace
}  // namespace tarn
