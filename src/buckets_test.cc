#include "buckets.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(Buckets, NamesAndPaths) {
  EXPECT_EQ(bucketName(bucket::uploaded), "_uploaded");
  EXPECT_EQ(bucketName(bucket::failed), "_failed");
  for (const char* name : {"_uploaded", "_failed"}) EXPECT_TRUE(isBucketName(name)) << name;
  for (const char* name : {"uploaded", "_uploaded_", "_failed ", "", "RB1001"}) EXPECT_FALSE(isBucketName(name)) << name;
  // Other letter cases: the bucket itself where names ignore case (Windows),
  // a batch folder elsewhere.
#ifdef _WIN32
  const bool ignoresCase = true;
#else
  const bool ignoresCase = false;
#endif
  for (const char* name : {"_UPLOADED", "_Failed"}) EXPECT_EQ(isBucketName(name), ignoresCase) << name;
  const fs::path root = u8path("/scans");
  EXPECT_EQ(bucketFolder(root, bucket::failed, "MG1B001_foil"), root / "_failed" / "MG1B001_foil");
  EXPECT_EQ(bucketPath(root, bucket::uploaded), root / "_uploaded");
}

}  // namespace
}  // namespace tarn
