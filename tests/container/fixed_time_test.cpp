// A time of compression given to the container (SOURCE_DATE_EPOCH of a job): it is packed in
// UTC, and the container holds no value of the clock, the timer or the machine, so that the
// same members and settings give the same bytes on every run and for every number of workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container/file_header.hpp"
#include "container_test_util.hpp"
#include "support/system.hpp"

namespace vesk::container {
namespace {

using testing::Layout;
using testing::Member;

TEST(FixedTimeTest, PackedInUtc) {
  const struct {
    std::int64_t seconds;
    std::array<std::uint8_t, 7> packed;  // 0xA, year, day of the year, hour, minute, second
  } cases[] = {
      {0, {0xA1, 0x97, 0x00, 0x01, 0x00, 0x00, 0x00}},                    // 1970-01-01 00:00:00
      {1704164645, {0xA2, 0x02, 0x40, 0x02, 0x03, 0x04, 0x05}},           // 2024-01-02 03:04:05
      {1735689599, {0xA2, 0x02, 0x43, 0x66, 0x23, 0x59, 0x59}},           // 2024-12-31, day 366
      {kMaxSourceDateEpoch, {0xA9, 0x99, 0x93, 0x65, 0x23, 0x59, 0x59}},  // 9999-12-31 23:59:59
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(PackTimeUtc(c.seconds), c.packed);
  }
}

std::vector<Member> Members() {
  std::vector<Member> members(2);
  for (int i = 0; i < 3000; ++i) {
    const std::string r =
        "record " + std::to_string(i * 7919 % 10007) + std::string(static_cast<std::size_t>(i % 29), '-');
    members[static_cast<std::size_t>(i % 2)].emplace_back(r.begin(), r.end());
  }
  return members;
}

Bytes Written(const Layout& l, const std::string& path) {
  EXPECT_TRUE(testing::WriteContainer(path, l, Members()).ok());
  const std::string s = vesk::testing::ReadFileText(path);
  return Bytes(s.begin(), s.end());
}

std::size_t Occurrences(const Bytes& haystack, const std::array<std::uint8_t, 7>& needle) {
  std::size_t n = 0;
  for (auto at = haystack.begin();
       (at = std::search(at, haystack.end(), needle.begin(), needle.end())) != haystack.end(); ++at) {
    ++n;
  }
  return n;
}

// Without the fixed clocks of the bench's preload library: the time given is all it takes.
TEST(FixedTimeTest, SameBytesOnEveryRunAndForEveryNumberOfWorkers) {
  vesk::testing::TempDir dir;
  for (const MethodCode method : {MethodCode::kAdc, MethodCode::kNdc, MethodCode::kZstd, MethodCode::kDc8}) {
    SCOPED_TRACE(static_cast<int>(method));
    Layout l;
    l.mode = ModeWord(method);
    l.extension = IsFramedMethod(method);  // the time in the header and the trailers
    l.max_records = 100;                   // several segments of every method
    l.fixed_time = 1704164645;
    const Bytes first = Written(l, dir.File("a.vsk"));
    // Compared as a whole: the bytes would fill the log.
    EXPECT_TRUE(Written(l, dir.File("b.vsk")) == first);
    l.threads = 3;
    EXPECT_TRUE(Written(l, dir.File("c.vsk")) == first);
    if (l.extension) {
      // One header per member and a trailer after each, and the file trailer.
      EXPECT_EQ(Occurrences(first, PackTimeUtc(1704164645)), 5u);
      l.fixed_time = 1704164646;
      EXPECT_FALSE(Written(l, dir.File("d.vsk")) == first);
    }
    const auto back = testing::ReadContainer(dir.File("c.vsk"));
    EXPECT_TRUE(back.status.ok()) << back.status.raw();
    EXPECT_TRUE(back.members == Members());
  }
}

}  // namespace
}  // namespace vesk::container
