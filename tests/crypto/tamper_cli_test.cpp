// An attacker's changes to an AES container, through the vesk4 program, in the three ways
// output leaves it: a file (written under a temporary name: nothing may appear), standard
// output (only a prefix of the original may appear, and the job must fail) and a file
// appended to (cut back to what it held). Each change is detected at the first segment where
// it happens, so the prefix ends exactly there.
//
// The container: two members of three segments each (24 fixed records of 40 random bytes,
// 8 records per segment, ndc storing them, or zstd), AES, in fixed blocks of 256 bytes, so
// that its control records can be taken apart and put together again without the reader.
// Every case runs for each method whose segments travel in the adc frame with AES.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "container/fixed_blocks.hpp"
#include "support/bytes.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using namespace container::testing::fixed_blocks;

constexpr std::size_t kBlock = 256;
constexpr std::size_t kRecordLength = 40;
constexpr std::size_t kSegmentBytes = 8 * kRecordLength;
constexpr std::size_t kMemberBytes = 3 * kSegmentBytes;
constexpr std::uint8_t kAdcMarker = 2;
const std::string kPassword = "tamper-proof 7";

std::string RandomRecords(std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out(24 * kRecordLength, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// The method column of the table: mode=... of the compressing job.
class TamperCli : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    inputs_ = {dir_.File("in1"), dir_.File("in2")};
    testing::WriteFileText(inputs_[0], RandomRecords(1));
    testing::WriteFileText(inputs_[1], RandomRecords(2));
    original_ = testing::ReadFileText(inputs_[0]) + testing::ReadFileText(inputs_[1]);
    good_ = Compress("good.vsk", ",cryptmode=aes,password=" + kPassword);
    layout_ = Lay(good_, kBlock);
    records_ = Records(good_, layout_);
    ASSERT_EQ(layout_.headers.size(), 2u);
    ASSERT_EQ(layout_.segments.size(), 6u);
    ASSERT_EQ(layout_.trailers.size(), 3u);
    // Taking the container apart and putting it together again changes nothing.
    ASSERT_TRUE(Reblock(records_, kBlock, kAdcMarker) == good_);
  }

  testing::RunResult Run(const std::string& parameters) {
    const std::map<std::string, std::string> env = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
    return testing::RunProgram(testing::BinDir() + "/vesk4", {parameters}, {}, env);
  }

  // The two inputs compressed into one container; its bytes.
  Bytes Compress(const std::string& name, const std::string& keys) {
    const std::string path = dir_.File(name);
    const auto r = Run("compress,mode=" + std::string(GetParam()) + ",show=error,maxrecords=8,recformat=fix,recsize=" +
                       std::to_string(kBlock) + ",inrecformat=fix,inrecsize=" + std::to_string(kRecordLength) +
                       ",veskin=(" + inputs_[0] + "," + inputs_[1] + "),veskfile=" + path + keys);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return testing::ReadFileBytes(path);
  }

  // The indexes into records_ of the segments, of member m's records, of the file trailer.
  std::size_t Segment(std::size_t i) const { return 1 + i + (i >= 3 ? 2 : 0); }
  std::vector<StreamRecord> Member(const std::vector<StreamRecord>& records, std::size_t m) const {
    const auto first = records.begin() + static_cast<std::ptrdiff_t>(m * 5);
    return std::vector<StreamRecord>(first, first + 5);
  }

  testing::TempDir dir_;
  std::vector<std::string> inputs_;
  std::string original_;
  Bytes good_;
  Layouted layout_;
  std::vector<StreamRecord> records_;
};

TEST_P(TamperCli, OnlyAPrefixOfTheOriginalEverLeaves) {
  struct Case {
    const char* name;
    Bytes container;
    std::size_t prefix;  // what a stream may show: the records before the change
    int exit_code;       // the status; an exit code keeps its low 8 bits
  };
  std::vector<Case> cases;
  auto with = [&](const char* name, std::vector<StreamRecord> records, std::size_t prefix, int exit_code) {
    cases.push_back({name, Reblock(records, kBlock, kAdcMarker), prefix, exit_code});
  };
  {
    auto r = records_;
    std::swap(r[Segment(0)], r[Segment(1)]);
    with("first two segments swapped", r, 0, 29);
  }
  {
    auto r = records_;
    std::swap(r[Segment(1)], r[Segment(2)]);
    with("second and third segment swapped", r, kSegmentBytes, 29);
  }
  {
    auto r = records_;
    std::swap(r[Segment(2)], r[Segment(3)]);
    with("segments of two members swapped", r, 2 * kSegmentBytes, 29);
  }
  {
    auto r = records_;
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(Segment(0)));
    with("first segment dropped", r, 0, 29);
  }
  {
    auto r = records_;
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(Segment(4)));
    with("a segment of the second member dropped", r, kMemberBytes + kSegmentBytes, 29);
  }
  {
    auto r = records_;
    r.insert(r.begin() + static_cast<std::ptrdiff_t>(Segment(1)), r[Segment(0)]);
    with("first segment doubled", r, kSegmentBytes, 29);
  }
  {
    // The same inputs, the same password, another container: its second member in place of
    // this one's. Its header names another salt.
    const Bytes other = Compress("other.vsk", ",cryptmode=aes,password=" + kPassword);
    const auto other_records = Records(other, Lay(other, kBlock));
    auto r = Member(records_, 0);
    for (const StreamRecord& x : Member(other_records, 1)) r.push_back(x);
    r.push_back(records_.back());
    with("second member spliced in from another container", r, kMemberBytes, 351 & 0xFF);
    // Its segments under this container's header: another key.
    r = Member(records_, 0);
    r.push_back(records_[5]);
    for (std::size_t i = 6; i < 10; ++i) r.push_back(other_records[i]);
    r.push_back(records_.back());
    with("segments spliced in under this container's header", r, kMemberBytes, 29);
  }
  {
    auto r = records_;
    r.resize(Segment(4) + 1);
    with("cut after a segment of the second member", r, kMemberBytes + 2 * kSegmentBytes, 13);
  }
  {
    auto r = records_;
    r.resize(Segment(5) + 1);
    with("cut before the second member's trailer", r, 2 * kMemberBytes, 13);
  }
  cases.push_back({"an unencrypted container in its place", Compress("plain.vsk", ""), 0, 29});

  const std::string decompress =
      "decompress,show=error,orecformat=fix,orecsize=" + std::to_string(kRecordLength) + ",password=" + kPassword;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string container = dir_.File("tampered.vsk");
    testing::WriteFileBytes(container, c.container);

    // A file: nothing at all.
    const std::string out = dir_.File("out");
    auto r = Run(decompress + ",veskfile=" + container + ",veskout=" + out);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_FALSE(fs::exists(out));

    // Standard output: the records before the change, and no more.
    r = Run(decompress + ",veskfile=" + container);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out.size(), c.prefix);
    EXPECT_TRUE(r.out == original_.substr(0, r.out.size())) << "not a prefix of the original";

    // Appended to a file: the failed append is cut back, the file holds what it held.
    const std::string appended = dir_.File("appended");
    const std::string before(kRecordLength, 'B');
    testing::WriteFileText(appended, before);
    r = Run(decompress + ",append,veskfile=" + container + ",veskout=" + appended);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(testing::ReadFileText(appended) == before);
  }

  // The untouched container, to be sure the cases tell something: all of it, each way.
  const std::string container = dir_.File("good.vsk");
  auto r = Run(decompress + ",veskfile=" + container);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out == original_);
}

TEST_P(TamperCli, TwoContainersOfTheSameInputDifferAndBothDecrypt) {
  const Bytes again = Compress("again.vsk", ",cryptmode=aes,password=" + kPassword);
  ASSERT_EQ(again.size(), good_.size());
  // The salt in the first header differs, and so does every encrypted segment.
  const auto again_records = Records(again, Lay(again, kBlock));
  EXPECT_NE(again_records[0].bytes, records_[0].bytes);
  for (std::size_t i = 0; i < 6; ++i) {
    const Bytes& a = records_[Segment(i)].bytes;
    const Bytes& b = again_records[Segment(i)].bytes;
    std::size_t equal = 0;
    for (std::size_t j = 0; j < a.size(); ++j) equal += a[j] == b[j];
    EXPECT_LT(equal, a.size() / 8) << "segment " << i;
  }
  for (const char* name : {"good.vsk", "again.vsk"}) {
    const auto r = Run("decompress,show=error,orecformat=fix,orecsize=" + std::to_string(kRecordLength) +
                       ",password=" + kPassword + ",veskfile=" + dir_.File(name));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out == original_) << name;
  }
}

std::string MethodName(const ::testing::TestParamInfo<const char*>& method) { return method.param; }
INSTANTIATE_TEST_SUITE_P(Methods, TamperCli, ::testing::Values("ndc", "zstd"), MethodName);

}  // namespace
}  // namespace vesk
