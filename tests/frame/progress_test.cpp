// The status line's text: bytes, percentage and time left when the size is known, speed,
// and a name shortened from the left to fit the width. And a progress that is not wanted
// writes nothing however many records pass.
#include "frame/progress.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesk {
namespace {

TEST(StatusTextTest, TellsWhatIsKnown) {
  struct Case {
    const char* name;
    std::uint64_t done;
    std::int64_t position;
    std::int64_t total;
    double seconds;
    std::size_t width;
    const char* expected;
  };
  const Case cases[] = {
      {"in.txt", 12'300'000, 45, 100, 3.0, 79, "vesk4: in.txt  12.3 MB  45%  0:04 left  4.1 MB/s"},
      {"in.txt", 2'500'000'000, 1, 4, 600.0, 79, "vesk4: in.txt  2.50 GB  25%  30:00 left  4.2 MB/s"},
      {"in.txt", 900'000, 9, 10, 2.0, 79, "vesk4: in.txt  900 kB  90%  0:00 left  450 kB/s"},
      {"in.txt", 1'000'000, 10, 10, 1.0, 79, "vesk4: in.txt  1.0 MB  100%  0:00 left  1.0 MB/s"},
      {"big.dat", 7'000'000'000, 1, 4, 7200.0, 79, "vesk4: big.dat  7.00 GB  25%  6:00:00 left  972 kB/s"},
      // Size unknown (a pipe): no percentage, no time left.
      {"", 3'000'000, 3'000'000, -1, 2.0, 79, "vesk4: STDIN$  3.0 MB  1.5 MB/s"},
      // A position past the size counts as the whole.
      {"in.txt", 5'000'000, 12, 10, 1.0, 79, "vesk4: in.txt  5.0 MB  100%  0:00 left  5.0 MB/s"},
      // A long name loses its beginning.
      {"/a/very/long/directory/name/that/does/not/fit/in.txt", 12'300'000, 45, 100, 3.0, 60,
       "vesk4: .../not/fit/in.txt  12.3 MB  45%  0:04 left  4.1 MB/s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string text = StatusText(c.name, c.done, c.position, c.total, c.seconds, c.width);
    EXPECT_EQ(text, c.expected);
    EXPECT_LE(text.size(), c.width);
  }
}

TEST(ProgressTest, NotWantedWritesNothing) {
  Progress progress;
  progress.Start(false);
  ::testing::internal::CaptureStderr();
  {
    ProgressFile shown(progress, "x", 100, [] { return std::int64_t{50}; });
    for (int i = 0; i < 1'000'000; ++i) progress.Add(100);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// The interrupt check is asked from the record count's countdown (first after 64 records),
// also where nothing is shown; once it answers true the job stays interrupted, and it is not
// asked again.
TEST(ProgressTest, AsksTheInterruptCheckWhileRecordsPass) {
  Progress progress;
  int asked = 0;
  progress.Start(false, [&asked] { return ++asked == 1; });
  ::testing::internal::CaptureStderr();
  {
    ProgressFile shown(progress, "x", 100, [] { return std::int64_t{50}; });
    for (int i = 0; i < 63; ++i) progress.Add(100);
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(progress.interrupted());
    progress.Add(100);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(progress.interrupted());
    for (int i = 0; i < 100'000; ++i) progress.Add(100);
  }
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(progress.interrupted());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // A new job begins uninterrupted.
  progress.Start(false);
  EXPECT_FALSE(progress.interrupted());
}

}  // namespace
}  // namespace vesk
