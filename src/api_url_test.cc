#include "api_url.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {

TEST(CheckAPIURL, AcceptsWhatLibcurlCanReach) {
  for (const char* ok : {"https://scans.example.com", "http://127.0.0.1:8080", "HTTPS://h/base",
                         "http://[::1]:9000/api/scans/", "https://h.example/api/scans/?pending=true",
                         "https://h:65535", "https://user:pw@h/"})
    EXPECT_TRUE(checkAPIURL(ok)) << ok;
  for (const char* bad : {"", "scans.example.com", "ftp://h", "https://", "https:///path", "https://h:80x",
                          "https://h/a b", "https://h/\r\nX: y", "://h", "https://[::1",
                          // libcurl refuses these: failing here spares eight attempts
                          "http://127.0.0.1:99999", "http://[127.0.0.1]:8080", "http://h:0", "http://a b/"})
    EXPECT_FALSE(checkAPIURL(bad)) << bad;
  EXPECT_FALSE(checkAPIURL(std::string_view("https://h/\0x", 11)));
  EXPECT_EQ(checkAPIURL("ftp://h/x").error().message, "invalid API URL \"ftp://h/x\"");
}

TEST(CheckAPIURL, MessageNeverShowsThePassword) {
  EXPECT_EQ(checkAPIURL("http://alice:pa55word@host/ x").error().message,
            "invalid API URL \"http://alice:xxxxx@host/ x\"");
  EXPECT_EQ(checkAPIURL("http://alice:pa/55@host:99999/").error().message,
            "invalid API URL \"http://alice:xxxxx@host:99999/\"");
}

TEST(DisplayURL, MasksOnlyThePassword) {
  std::pair<const char*, const char*> cases[] = {
      {"https://h.example/api/scans/", "https://h.example/api/scans/"},
      {"https://u:secret@h.example:8443/x", "https://u:xxxxx@h.example:8443/x"},
      {"https://u@h.example/x", "https://u@h.example/x"},  // a user name alone is no secret
      {"https://h.example/a@b:c", "https://h.example/a@b:c"},
      {"https://u:p@ss@h/", "https://u:xxxxx@h/"},
      {"no url at all", "no url at all"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(displayURL(in), want) << in;
}

TEST(URLScheme, LowerCaseOfAcceptedURLsOnly) {
  EXPECT_EQ(urlScheme("HTTPS://h/x"), "https");
  EXPECT_EQ(urlScheme("http://h"), "http");
  EXPECT_EQ(urlScheme("ftp://h"), "");
}

}  // namespace
}  // namespace tarn
