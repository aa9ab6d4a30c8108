#include "progress_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tarn {
namespace {

using namespace std::chrono_literals;

TEST(ProgressText, CountsRateAndTimeLeft) {
  struct Case {
    int64_t done, total;
    std::chrono::milliseconds elapsed;
    std::string want;
  } cases[] = {
      {0, 10, 0ms, "0/10 images"},
      {0, 10, 3000ms, "0/10 images"},  // no rate before the first image
      {5, 10, 0ms, "5/10 images"},
      {5, 10, 2000ms, "5/10 images, 2.5/s, 2s left"},
      {1, 3600, 1000ms, "1/3600 images, 1.0/s, 59m59s left"},
      {1, 100000, 10000ms, "1/100000 images, 0.1/s, 277h46m30s left"},
      {2, 3, 1500ms, "2/3 images, 1.3/s, 1s left"},  // time left rounds up
      {10, 10, 4000ms, "10/10 images, 2.5/s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(progressText(c.done, c.total, c.elapsed), c.want) << c.done << "/" << c.total;
}

// The line on the terminal, byte for byte, beside the lines it must not
// change: it makes way before every printed line, redraws at most every
// 250 ms, pads over a longer earlier text and is gone at the end.
TEST(ProgressLine, RedrawsInPlaceAndMakesWayForEveryLine) {
  const fs::path root = u8path("/scans");
  batchFolder batch{"RB1001", root / "RB1001", {"RB1001", "normal", "riftbound"}, ""};
  scanJob single{batch, {root / "RB1001" / "a.jpg", {}}, "id"};
  scanJob pair{batch, {root / "RB1001" / "b.jpg", root / "RB1001" / "c.jpg"}, "id"};

  auto raise = [&](runStatus& s, std::function<void(std::chrono::milliseconds)> at) {
    s.imagesCounted(6);
    at(100ms);
    s.jobAccepted(single, "1");  // too soon after the first draw
    at(1000ms);
    s.jobAccepted(pair, "2");
    at(1100ms);
    s.jobFailed(single, Error{"401 unauthorized"});  // the line makes way; redraw not yet due
    at(1200ms);
    s.pausing(5s, 2);  // drawn again at once
    at(6000ms);
    s.imageFailed(root / "RB1001" / "d.jpg", Error{"bad"});
    at(6100ms);
    s.jobAccepted(single, "3");
    s.finished({4, 0, 2, 0});
  };

  std::ostringstream plain;
  statusPrinter plainPrinter(plain);
  raise(plainPrinter, [](std::chrono::milliseconds) {});

  std::ostringstream out, term;
  statusPrinter printer(out);
  auto now = std::chrono::steady_clock::time_point{};
  {
    progressLine progress(printer, term, [&] { return now; });
    EXPECT_TRUE(progress.wantsImageCount());
    raise(progress, [&](std::chrono::milliseconds t) { now = std::chrono::steady_clock::time_point{} + t; });
  }

  EXPECT_EQ(out.str(), plain.str());
  const std::string first = "0/6 images";
  const std::string second = "3/6 images, 3.0/s, 1s left";  // at 1000 ms
  const std::string third = "4/6 images, 3.3/s, 1s left";   // after the pause line, at 1200 ms
  const std::string fourth = "5/6 images, 0.8/s, 2s left";  // at 6000 ms
  auto erase = [](const std::string& shown) {
    std::string blanks(shown.size() + 2, ' ');
    blanks.front() = blanks.back() = '\r';
    return blanks;
  };
  EXPECT_EQ(term.str(), "\r" + first + "\r" + second + erase(second) + "\r" + third +
                            erase(third) + "\r" + fourth + erase(fourth));
}

TEST(ProgressLine, PadsOverALongerTextAndErasesWhenTheRunEndsEarly) {
  const fs::path root = u8path("/scans");
  batchFolder batch{"RB1001", root / "RB1001", {"RB1001", "normal", "riftbound"}, ""};
  scanJob single{batch, {root / "RB1001" / "a.jpg", {}}, "id"};
  std::ostringstream out, term;
  statusPrinter printer(out);
  auto now = std::chrono::steady_clock::time_point{};
  {
    progressLine progress(printer, term, [&] { return now; });
    progress.imagesCounted(100);
    now += 1s;
    progress.jobAccepted(single, "1");  // "1/100 images, 1.0/s, 1m39s left"
    now += 250ms;
    progress.jobAccepted(single, "2");  // "2/100 images, 1.6/s, 1m2s left": shorter, padded
  }  // no finished event: a run that ended with an error
  const std::string a = "1/100 images, 1.0/s, 1m39s left", b = "2/100 images, 1.6/s, 1m2s left";
  ASSERT_LT(b.size(), a.size());
  EXPECT_EQ(term.str(), "\r0/100 images\r" + a + "\r" + b + std::string(a.size() - b.size(), ' ') + "\r" +
                            std::string(b.size(), ' ') + "\r");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace tarn
