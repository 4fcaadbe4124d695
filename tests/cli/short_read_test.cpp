// Short reads change nothing: a file read one byte per call, and standard input fed through
// a pipe in small pieces with pauses, give the same compressed file (where the method's
// files carry no time of making) and the same records back as whole reads, for text,
// fixed and var_2b records and every method.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "fault_util.hpp"

namespace vesk {
namespace {

struct Sample {
  const char* format;
  std::string parameters;  // input description when compressing
  std::string data;
};

// Larger than the reader's 64 KiB window, so that records straddle its refills.
std::vector<Sample> Samples() {
  return {{"text", "inrecformat=text", testing::SampleText(90000, 11)},
          {"fix", "inrecformat=fix,inrecsize=80", testing::SampleFix(90000, 80, 12)},
          {"var_2b", "inrecformat=var_2b", testing::SampleVar(90000, 13)}};
}

class ShortReadTest : public testing::CliTest, public ::testing::WithParamInterface<const char*> {
 protected:
  testing::RunResult Run(const std::string& parameters, const std::map<std::string, std::string>& env = {}) {
    testing::ChildSetup setup;
    setup.args = {parameters};
    setup.cwd = cwd();
    setup.env = env;
    return testing::RunVesk4(setup);
  }
};

TEST_P(ShortReadTest, OneByteReadsFromFiles) {
  if (std::string why; !testing::ShimTakesEffect(why)) GTEST_SKIP() << why;
  const std::string mode = GetParam();
  const auto one_byte = testing::WithShim({{"VESK_FAULT_READ_MAX", "1"}});
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(std::string(s.format) + " with " + mode);
    Put("in.dat", s.data);
    const std::string compress = "compress,show=error,mode=" + mode + "," + s.parameters + ",veskin=in.dat,veskfile=";
    testing::FixFileTimes(Path("in.dat"));
    const auto whole = Run(compress + "whole.vsk");
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    testing::FixFileTimes(Path("in.dat"));
    const auto bytes = Run(compress + "bytes.vsk", one_byte);
    ASSERT_EQ(bytes.exit_code, 0) << bytes.err;
    if (!testing::CarriesTimeOfMaking(mode)) {
      EXPECT_TRUE(Get("bytes.vsk") == Get("whole.vsk")) << "a different compressed file";
    }

    // Both compressed files back, one read whole, one a byte at a time.
    const auto back = Run("decompress,show=error,veskfile=bytes.vsk,veskout=back.dat");
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_TRUE(Get("back.dat") == s.data) << "the records did not come back identically";
    const auto back_bytes = Run("decompress,show=error,veskfile=whole.vsk,veskout=back_bytes.dat", one_byte);
    ASSERT_EQ(back_bytes.exit_code, 0) << back_bytes.err;
    EXPECT_TRUE(Get("back_bytes.dat") == s.data) << "the records did not come back identically";
  }
}

TEST_P(ShortReadTest, SmallPiecesThroughAPipe) {
  const std::string mode = GetParam();
  unsigned seed = 100;
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(std::string(s.format) + " with " + mode);
    const std::string compress = "compress,show=error,mode=" + mode + "," + s.parameters;
    const auto whole = Vesk4(compress, s.data);
    ASSERT_EQ(whole.exit_code, 0) << whole.err;

    testing::ChildSetup setup;
    setup.cwd = cwd();
    setup.args = {compress};
    setup.stdin_pieces = s.data;
    setup.seed = ++seed;
    const auto pieces = testing::RunVesk4(setup);
    ASSERT_EQ(pieces.exit_code, 0) << pieces.err;
    if (!testing::CarriesTimeOfMaking(mode)) {
      EXPECT_TRUE(pieces.out == whole.out) << "a different compressed file";
    }
    const auto back_whole = Vesk4("decompress,show=error", pieces.out);
    ASSERT_EQ(back_whole.exit_code, 0) << back_whole.err;
    EXPECT_TRUE(back_whole.out == s.data) << "the records did not come back identically";

    setup.args = {"decompress,show=error"};
    setup.stdin_pieces = whole.out;
    setup.seed = ++seed;
    const auto back = testing::RunVesk4(setup);
    ASSERT_EQ(back.exit_code, 0) << back.err;
    EXPECT_TRUE(back.out == s.data) << "the records did not come back identically";
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, ShortReadTest, ::testing::Values("cx8", "cx7", "vr8", "adc", "ndc", "dc8"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
}  // namespace vesk
