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

struct pathCase {
  const char* in;
  const char* want;
};

TEST(PathText, CleaningKeepsEveryKindOfRoot) {
  const pathCase cases[] = {
      {"", "."},
      {"a/../..", ".."},
#ifdef _WIN32
      {"a/./b/", "a\\b"},
      {"../a/../../b", "..\\..\\b"},
      {"C:/scans//RB1001/", "C:\\scans\\RB1001"},
      {"C:\\..\\a", "C:\\a"},
      {"C:\\", "C:\\"},
      {"C:", "C:."},
      {"C:x\\..", "C:."},
      {"\\\\server\\share", "\\\\server\\share"},
      {"\\\\server\\share\\\\scans\\..\\..\\x\\", "\\\\server\\share\\x"},  // never above the share
      {"//server/share/scans", "\\\\server\\share\\scans"},
      {"\\\\?\\C:\\scans\\.\\a", "\\\\?\\C:\\scans\\a"},
      {"\\\\?\\UNC\\server\\share\\a\\..\\..", "\\\\?\\UNC\\server\\share\\"},
      {"\\\\.\\C:\\a\\\\b", "\\\\.\\C:\\a\\b"},
      {"\\scans\\\\x", "\\scans\\x"},
#else
      {"a/./b/", "a/b"},
      {"../a/../../b", "../../b"},
      {"//", "/"},
      {"//RB1001//a.jpg", "/RB1001/a.jpg"},
      {"/..", "/"},
      {"/srv/../../scans/./x/", "/scans/x"},
      {"\\\\server\\share", "\\\\server\\share"},  // a backslash is part of a name here
#endif
  };
  for (const auto& c : cases) EXPECT_EQ(utf8(cleanPath(u8path(c.in))), c.want) << c.in;
}

TEST(PathText, AbsolutePathsStartFromTheCurrentFolderOrTheirRoot) {
  const std::string cwd = utf8(fs::current_path());
  const std::string sep = utf8(fs::path("/").make_preferred());
  auto abs = [](const std::string& p) {
    auto got = absolutePath(u8path(p));
    return got ? utf8(*got) : "error: " + got.error().message;
  };
  EXPECT_EQ(abs("scans//RB1001/"), cwd + sep + "scans" + sep + "RB1001");
  EXPECT_EQ(abs("."), cwd);
#ifdef _WIN32
  EXPECT_EQ(abs("\\\\server\\share\\scans\\..\\x"), "\\\\server\\share\\x");
  EXPECT_EQ(abs("//server/share/"), "\\\\server\\share\\");
  EXPECT_EQ(abs("\\\\?\\C:\\scans\\\\x"), "\\\\?\\C:\\scans\\x");
  EXPECT_EQ(abs("C:/scans/./x"), "C:\\scans\\x");
#else
  EXPECT_EQ(abs("//"), "/");
  EXPECT_EQ(abs("//srv//scans/"), "/srv/scans");
#endif
}

// Bucket names are looked for the way the file system finds files.
TEST(PathText, FileNamesEqualAsTheFileSystemSeesThem) {
  EXPECT_TRUE(fileNamesEqual("_uploaded", "_uploaded"));
  EXPECT_FALSE(fileNamesEqual("_uploaded", "_uploade"));
  EXPECT_FALSE(fileNamesEqual("_failed", "_failed "));
#ifdef _WIN32
  EXPECT_TRUE(fileNamesEqual("_UPLOADED", "_uploaded"));
  EXPECT_TRUE(fileNamesEqual("_Failed", "_failed"));
  EXPECT_TRUE(fileNamesEqual("\xc3\x89t\xc3\xa9", "\xc3\xa9T\xc3\x89"));  // Été, éTÉ: beyond ASCII too
#else
  EXPECT_FALSE(fileNamesEqual("_UPLOADED", "_uploaded"));
  EXPECT_FALSE(fileNamesEqual("_Failed", "_failed"));
#endif
}

}  // namespace
}  // namespace tarn
