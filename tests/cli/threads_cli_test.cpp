// threads= through the real program: accepted values, the echo, and round trips of every
// method with several workers, read back with another number of them.
#include <gtest/gtest.h>

#include <string>

#include "cli_fixture.hpp"

namespace vesk {
namespace {

class ThreadsCli : public testing::CliTest {};

// The number i * 7919 % 100003 varies in digits from line to line, so the records differ in length
// and content.
std::string Records(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "record " + std::to_string(i * 7919 % 100003) + " of the threads test\n";
  return s;
}

TEST_F(ThreadsCli, RoundTripsWithAnyNumberOfWorkers) {
  const std::string text = Records(40000);
  Put("in.txt", text);
  // The last entry carries its password inside the mode string, so compressing receives it with
  // the mode.
  for (const char* mode : {"cx8", "cx7", "vr8", "adc", "ndc", "dc8", "adc,cryptmode=aes,password=threads1"}) {
    SCOPED_TRACE(mode);
    // Decompressing needs the password too, so it is appended only when the mode string contains
    // one.
    const std::string extra = std::string(mode).find("password") != std::string::npos ? ",password=threads1" : "";
    // Each pair writes with one thread count and reads back with another, in both directions; each
    // pair overwrites t.vsk and back.txt.
    for (const auto& [write, read] : {std::pair{"1", "8"}, std::pair{"8", "1"}, std::pair{"3", "0"}}) {
      const auto c =
          Vesk4(std::string("compress,show=none,veskin=in.txt,veskfile=t.vsk,mode=") + mode + ",threads=" + write);
      ASSERT_EQ(c.exit_code, 0) << c.err;
      const auto d = Vesk4(std::string("decompress,show=none,veskfile=t.vsk,veskout=back.txt,threads=") + read + extra);
      ASSERT_EQ(d.exit_code, 0) << d.err;
      EXPECT_TRUE(Get("back.txt") == text) << write << " -> " << read;
    }
  }
}

TEST_F(ThreadsCli, ValuesAndEcho) {
  // Above the accepted range, 257 ends with 90, and the report repeats the value.
  const auto over = Vesk4("compress,show=none,threads=257", "x\n");
  EXPECT_EQ(over.exit_code, 90) << over.err;
  EXPECT_NE(over.err.find("threads=257"), std::string::npos) << over.err;
  // A word is required only to fail; its exit code is not checked.
  const auto word = Vesk4("compress,show=none,threads=all", "x\n");
  EXPECT_NE(word.exit_code, 0);
  // show=all repeats the keyword on standard error, and veskfile= sends the compressed data to
  // e.vsk.
  const auto shown = Vesk4("compress,show=all,threads=5,veskfile=e.vsk", "x\n");
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(shown.err.find("threads=5"), std::string::npos) << shown.err;
}

}  // namespace
}  // namespace vesk
