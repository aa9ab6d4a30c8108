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

TEST(OneLine, NothingFromTheBodyCanStartALineOrDriveTheTerminal) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"  plain text \r\n", "plain text"},
      {"boom\nuploaded=1 skipped=0 failed=0 ignored=0\nFAIL /scans/other.jpg: fake",
       "boom\\nuploaded=1 skipped=0 failed=0 ignored=0\\nFAIL /scans/other.jpg: fake"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("esc\x1b[2Jnul\0end", 14), "esc\\x1b[2Jnul\\x00end"},
      {"a\xe2\x80\xa8" "b\xc2\x85" "c\xe2\x80\xae" "d", "a\\u2028b\\u0085c\\u202ed"},
      {"bad \xff byte", "bad \\xff byte"},
      {"say \"hi\" C:\\x", "say \"hi\" C:\\x"},  // quotes and backslashes stay readable
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(oneLine(c.in, 300), c.want) << c.in;
}

TEST(OneLine, CutsOnACharacterBoundaryBeforeEscaping) {
  EXPECT_EQ(oneLine(std::string(1000, 'x'), 300), std::string(300, 'x'));
  // 299 bytes, then a two-byte character that would end at byte 301.
  EXPECT_EQ(oneLine(std::string(299, 'x') + "\xc3\xa9yz", 300), std::string(299, 'x'));
  EXPECT_EQ(oneLine(std::string(298, 'x') + "\xc3\xa9yz", 300), std::string(298, 'x') + "\xc3\xa9");
  // A line break inside the first 300 bytes is shown, escaped, however long.
  EXPECT_EQ(oneLine(std::string(299, 'x') + "\nz", 300), std::string(299, 'x') + "\\n");
  // Leading white space does not count against the limit.
  EXPECT_EQ(oneLine(std::string(500, ' ') + "reason", 300), "reason");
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

// A console write that ends inside a character keeps those bytes back for the
// next write; anything that can never become valid goes out as it is.
TEST(CompleteUTF8Length, HoldsBackOnlyASequenceThatCanStillComplete) {
  const struct {
    std::string text;
    size_t want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"caf\xc3\xa9", 5},
      {"caf\xc3", 3},                  // é cut after its first byte
      {"x\xe2\x82", 1},                // € cut after two of three
      {"x\xf0\x9f\x83", 1},            // a four-byte character cut after three
      {"x\xf0\x9f\x83\x8f", 5},        // ... and complete
      {"x\xff", 2},                    // never valid: sent (as U+FFFD)
      {"x\x80\x80", 3},                // stray continuation bytes
      {"x\xe0\x80", 3},                // overlong start: can never complete
      {"x\xed\xa0", 3},                // a surrogate: can never complete
      {"x\xf4\x90", 3},                // beyond U+10FFFF
      {"\xc3\xa9\xe2", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(completeUTF8Length(c.text), c.want) << quote(c.text);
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
