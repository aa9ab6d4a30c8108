#include "text.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(Quote, EscapesLikeTheConfigurationFileExpects) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\a\b\t\n\v\f\r", "\"\\a\\b\\t\\n\\v\\f\\r\""},
      {std::string("\x01\x1f\x7f", 3), "\"\\x01\\x1f\\x7f\""},
      {"\xff", "\"\\xff\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\xa0", "\"\\u00a0\""},
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xf3\xb0\x80\x80", "\"\\U000f0000\""},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(TrimSpace, RemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trimSpace(" \t a b \r\n"), "a b");
  EXPECT_EQ(trimSpace("\xc2\xa0x\xe3\x80\x80"), "x");
  EXPECT_EQ(trimSpace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // zero-width space is no white space
  EXPECT_EQ(trimSpace("   "), "");
}

TEST(ToLower, FullUnicodeAndInvalidBytesKept) {
  EXPECT_EQ(toLower("RB1001_FOIL"), "rb1001_foil");
  EXPECT_EQ(toLower("\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(toLower("A\xffZ"), "a\xffz");
}

TEST(FormatDuration, WholeSeconds) {
  using namespace std::chrono_literals;
  EXPECT_EQ(formatDuration(1s), "1s");
  EXPECT_EQ(formatDuration(59s), "59s");
  EXPECT_EQ(formatDuration(60s), "1m0s");
  EXPECT_EQ(formatDuration(61s), "1m1s");
}

TEST(HexEncode, BothCases) {
  const unsigned char bytes[] = {0x00, 0x9f, 0xa0, 0xff};
  EXPECT_EQ(hexEncode(bytes, sizeof bytes), "009fa0ff");
  EXPECT_EQ(hexEncode(bytes, sizeof bytes, /*upper=*/true), "009FA0FF");
  EXPECT_EQ(hexEncode(bytes, 0), "");
}

}  // namespace
}  // namespace tarn
