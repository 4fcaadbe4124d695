// SOURCE_DATE_EPOCH through the real program: with it and nofinfo, the same input and keywords
// give the same compressed file on every run, for every number of threads and in every time
// zone; an AES container still differs by its random salt; a value that is not a count of
// seconds ends the job with 90 before anything is written; decompressing ignores it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli_fixture.hpp"

namespace vesk {
namespace {

// 2024-01-02 03:04:05 UTC.
constexpr const char* kEpoch = "1704164645";
// The same time as the container packs it: 0xA, then year 2024, day 002, 03:04:05.
const std::string kPackedEpoch = {'\xA2', '\x02', '\x40', '\x02', '\x03', '\x04', '\x05'};

// Lines of varied length, enough for several segments of every method at its default size.
std::string Lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    s += "line " + std::to_string(i * 7919 % 100003) + std::string(static_cast<std::size_t>(i % 37), 'x') + " of " +
         std::to_string(i % 11) + "\n";
  }
  return s;
}

class ReproducibleCli : public testing::CliTest {
 protected:
  // vesk4 with extra environment settings (an empty value unsets the name).
  testing::RunResult Run(const std::string& parameters, const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env = {
        {"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"VESKKME_SAMPLE", ""}, {"SOURCE_DATE_EPOCH", ""}};
    for (const auto& [k, v] : extra) env[k] = v;
    return testing::RunProgram(testing::BinDir() + "/vesk4", {parameters}, {}, env, cwd());
  }
  // Compresses in.txt into `name` with the keywords and the environment; the file's bytes.
  std::string Compress(const std::string& keywords, const std::string& name,
                       const std::map<std::string, std::string>& extra) {
    const auto r = Run("compress,show=error,veskin=in.txt,veskfile=" + name + "," + keywords, extra);
    EXPECT_EQ(r.exit_code, 0) << keywords << ": " << r.err;
    return Get(name);
  }
};

TEST_F(ReproducibleCli, SameBytesOnEveryRunAndForEveryNumberOfThreads) {
  const std::string text = Lines(12000);
  Put("in.txt", text);
  // zstd segments are 4 MiB: a maxrecords given makes several of them here.
  for (const char* method : {"adc", "dc8", "zstd,maxrecords=500", "ndc", "cx8", "vr8", "adc,secureinfo=yes"}) {
    SCOPED_TRACE(method);
    const std::string keywords = std::string("nofinfo,mode=") + method;
    const std::string first = Compress(keywords + ",threads=1", "a.vsk", {{"SOURCE_DATE_EPOCH", kEpoch}});
    ASSERT_FALSE(first.empty());
    // Compared as a whole: the bytes would fill the log.
    EXPECT_TRUE(Compress(keywords + ",threads=1", "b.vsk", {{"SOURCE_DATE_EPOCH", kEpoch}}) == first);
    EXPECT_TRUE(Compress(keywords + ",threads=2", "c.vsk", {{"SOURCE_DATE_EPOCH", kEpoch}}) == first);
    EXPECT_TRUE(Compress(keywords + ",threads=2", "d.vsk", {{"SOURCE_DATE_EPOCH", kEpoch}, {"TZ", "Asia/Tokyo"}}) ==
                first);
    const auto back = Run("decompress,show=error,veskfile=d.vsk,veskout=back.txt", {});
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_TRUE(Get("back.txt") == text);
  }
}

TEST_F(ReproducibleCli, TheContainerStoresTheGivenTime) {
  Put("in.txt", Lines(100));
  // The security extension of the header, the member trailer and the file trailer.
  const std::string c = Compress("nofinfo,mode=adc,secureinfo=yes", "t.vsk", {{"SOURCE_DATE_EPOCH", kEpoch}});
  std::size_t found = 0;
  for (std::size_t at = c.find(kPackedEpoch); at != std::string::npos; at = c.find(kPackedEpoch, at + 1)) ++found;
  EXPECT_EQ(found, 3u);
}

TEST_F(ReproducibleCli, AesContainersStillDifferByTheirSalt) {
  const std::string text = Lines(3000);
  Put("in.txt", text);
  for (const char* method : {"adc", "zstd"}) {
    SCOPED_TRACE(method);
    const std::string keywords = std::string("nofinfo,cryptmode=aes,password=salted1,mode=") + method;
    const std::string first = Compress(keywords, "a.vsk", {{"SOURCE_DATE_EPOCH", kEpoch}});
    const std::string second = Compress(keywords, "b.vsk", {{"SOURCE_DATE_EPOCH", kEpoch}});
    ASSERT_FALSE(first.empty());
    EXPECT_FALSE(first == second);
    for (const char* name : {"a.vsk", "b.vsk"}) {
      const auto back =
          Run(std::string("decompress,show=error,password=salted1,veskout=back.txt,veskfile=") + name, {});
      ASSERT_EQ(back.exit_code, 0) << back.err;
      EXPECT_TRUE(Get("back.txt") == text);
    }
  }
}

TEST_F(ReproducibleCli, AnInvalidValueEndsTheJobBeforeAnythingIsWritten) {
  Put("in.txt", Lines(10));
  // An empty value is refused too; it is checked where the value is parsed (support tests),
  // as the test runner cannot set an empty variable.
  for (const char* value :
       {"abc", "-1", "+5", " 5", "5 ", "1e9", "17041646.5", "253402300800", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    const auto r = Run("compress,veskin=in.txt,veskfile=bad.vsk,mode=adc", {{"SOURCE_DATE_EPOCH", value}});
    EXPECT_EQ(r.exit_code, 90) << r.err;
    EXPECT_NE(r.err.find("90: Invalid value for keyword: SOURCE_DATE_EPOCH=" + std::string(value)), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Accepted values: 0-253402300799"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("bad.vsk"));
    EXPECT_TRUE(TemporaryFiles().empty());
  }
  // The largest value a container stores, and decompressing, which stores no time.
  const auto last = Run("compress,show=error,veskin=in.txt,veskfile=last.vsk", {{"SOURCE_DATE_EPOCH", "253402300799"}});
  EXPECT_EQ(last.exit_code, 0) << last.err;
  const auto back =
      Run("decompress,show=error,veskfile=last.vsk,veskout=back.txt", {{"SOURCE_DATE_EPOCH", "not a time"}});
  EXPECT_EQ(back.exit_code, 0) << back.err;
  EXPECT_TRUE(Get("back.txt") == Lines(10));
}

}  // namespace
}  // namespace vesk
