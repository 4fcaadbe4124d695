// The coded layout of zstd segments: containers written by earlier builds stay readable.
#include <gtest/gtest.h>

#include <numeric>

#include "container_test_util.hpp"

namespace vesk::container {
namespace {

using testing::Member;

// The records of the fixtures: an empty record first and last, text lines, a record of every
// byte value (line feed and zero among them), records whose lengths take two and three
// bytes, a record of a line feed alone; a member of one record and a member of none.
std::vector<Member> EarlierLayoutMembers() {
  Member first;
  first.emplace_back();
  for (int i = 0; i < 12; ++i) {
    const std::string line = "line " + std::to_string(i) + " of the first member";
    first.emplace_back(line.begin(), line.end());
  }
  Bytes every(256);
  std::iota(every.begin(), every.end(), std::uint8_t{0});
  first.push_back(every);
  first.emplace_back(300, 'x');
  Bytes long_record(17000);
  for (std::size_t i = 0; i < long_record.size(); ++i) long_record[i] = static_cast<std::uint8_t>(i * 7 % 251);
  first.push_back(long_record);
  first.push_back(Bytes{'\n'});
  first.emplace_back();
  const Member second = {Bytes{'o', 'n', 'l', 'y'}};
  const Member third;
  return {first, second, third};
}

// Written through the handle by the build before segments carried their layout (one zstd
// frame of the LEB128 lengths and then the records): zstd_earlier_layout.vsk ASCII, at most
// 5 records a segment, blocks of 2000 bytes; zstd_earlier_layout_aes.vsk EBCDIC, AES with
// the password Fixture-pw1 and the cheap key derivation of the tests, segments unbounded.
TEST(ZstdLayout, ContainersOfTheEarlierLayoutStillRead) {
  const std::vector<Member> expected = EarlierLayoutMembers();
  struct Fixture {
    const char* file;
    const char* key;
  };
  for (const Fixture& f :
       {Fixture{"zstd_earlier_layout.vsk", ""}, Fixture{"zstd_earlier_layout_aes.vsk", "Fixture-pw1"}}) {
    for (std::int32_t threads : {1, 2}) {
      SCOPED_TRACE(std::string(f.file) + " threads " + std::to_string(threads));
      const std::string path = vesk::testing::SourceDir() + "/tests/container/fixtures/" + f.file;
      const testing::ReadBack back = testing::ReadContainer(path, 0, f.key, threads);
      ASSERT_EQ(back.status, Status::Ok());
      ASSERT_EQ(back.members.size(), expected.size());
      for (std::size_t m = 0; m < expected.size(); ++m) {
        EXPECT_EQ(back.names[m], "m" + std::to_string(m));
        EXPECT_EQ(back.members[m], expected[m]) << "member " << m;
      }
    }
  }
}

}  // namespace
}  // namespace vesk::container
