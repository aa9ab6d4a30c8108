// The platform module through the file operations built on it, on names and
// paths that trip up Windows: non-ASCII, beyond 260 characters, and (there)
// names that are not valid UTF-16.
#include "platform.h"

#include <gtest/gtest.h>

#include <string>

#include "fs.h"
#include "images.h"
#include "moves.h"
#include "test_support.h"

namespace tarn {
namespace {

using testing::TempTree;

class Platform : public TempTree {};

// Removes a tree through listDir, since std::filesystem::remove_all cannot
// list folders beyond 260 characters under MinGW.
void removeTree(const fs::path& p) {
  if (auto entries = listDir(p))
    for (const auto& e : *entries) {
      if (e.isDir) removeTree(p / u8path(e.name));
      else (void)removeFile(p / u8path(e.name));
    }
  std::error_code ec;
  fs::remove(p, ec);
}

TEST_F(Platform, LongNonASCIIPathsListMoveAndRead) {
  // Six 50-character folders: far past the 260 characters of a classic
  // Windows path, each with characters outside ASCII.
  fs::path root = dir;
  for (int i = 0; i < 6; ++i) root /= u8path("dossier-été-" + std::string(36, static_cast<char>('a' + i)));
  ASSERT_GT(utf8(root).size(), 300u);
  struct cleanup {
    fs::path top;
    ~cleanup() { removeTree(top); }
  } cleanup{dir / *root.lexically_relative(dir).begin()};
  const std::string folder = "P2B002_été";
  const fs::path image = root / u8path(folder) / u8path("Ünïcødé.jpg");
  ASSERT_TRUE(createDirs(image.parent_path(), 0755));
  ASSERT_TRUE(writeFile(image, "card", 0644));

  auto listed = listImages(image.parent_path());
  ASSERT_TRUE(listed) << listed.error().message;
  ASSERT_EQ(listed->images.size(), 1u);
  EXPECT_EQ(utf8(listed->images[0].filename()), "Ünïcødé.jpg");

  auto moved = moveBeside(root, bucket::uploaded, folder, image);
  ASSERT_TRUE(moved) << moved.error().message;
  const fs::path bucketed = root / "_uploaded" / u8path(folder) / u8path("Ünïcødé.jpg");
  EXPECT_EQ(readFile(bucketed).value_or("missing"), "card");
  EXPECT_FALSE(fs::exists(image));
  EXPECT_EQ(countExistingUploaded(root), 1);

  // Moving onto an existing file replaces it.
  ASSERT_TRUE(writeFile(image, "rescanned", 0644));
  ASSERT_TRUE(renameReplace(image, bucketed));
  EXPECT_EQ(readFile(bucketed).value_or("missing"), "rescanned");

  auto entries = listDir(root / "_uploaded" / u8path(folder));
  ASSERT_TRUE(entries) << entries.error().message;
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "Ünïcødé.jpg");
}

TEST(PathText, UTF8RoundTripsAndBadTextNeverThrows) {
  const std::string name = "Scans/P2B002_été/Ünïcødé.jpg";
  EXPECT_EQ(utf8(u8path(name)), name);
  EXPECT_EQ(utf8(u8path("")), "");
  // Not UTF-8: kept as bytes where names are bytes, U+FFFD where they are UTF-16.
  EXPECT_NO_THROW(utf8(u8path("bad\xff.jpg")));
#ifdef _WIN32
  EXPECT_EQ(utf8(u8path("bad\xff.jpg")), "bad\xef\xbf\xbd.jpg");
  // A lone surrogate is a legal name on Windows but no Unicode text.
  EXPECT_EQ(utf8(fs::path(std::wstring(L"bad") + wchar_t(0xD800) + L".jpg")), "bad\xef\xbf\xbd.jpg");
#else
  EXPECT_EQ(utf8(u8path("bad\xff.jpg")), "bad\xff.jpg");
#endif
}

}  // namespace
}  // namespace tarn
