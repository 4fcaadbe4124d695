// Standard input and output through pipes: a helper program copies records from its
// standard input to its standard output; inputs are well beyond the 64 KiB window.
// As in "feeder | record_copy_tool ... | reader", one process feeds the input pipe while
// the test reads the output pipe, so neither side waits for the other.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "record_test_util.hpp"

namespace vesk::recordio {
namespace {

using testing::B;
using testing::Cat;
using testing::Counting;

// Outcome of one run of the copy tool; exit_code stays -1 when the pipes could not be made or the
// tool did not exit normally, and out and err hold all of its standard output and standard error.
struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads until end of file or a read error, retrying reads interrupted by a signal, and closes fd
// itself, so the caller must not use or close it again.
std::string Drain(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  return out;
}

// Three pipes give the tool's standard input, output and error; the input is written by a separate
// feeder process while this process drains the output, so a large input cannot fill the output
// pipe with nobody reading it.
RunResult RunThroughPipes(const std::vector<std::string>& args, const std::string& input) {
  RunResult r;
  int in[2], out[2], err[2];
  // Close-on-exec keeps stray pipe ends out of the tool after execv; only the ends dup2 puts on 0,
  // 1 and 2 stay open there, so the tool sees end of input once the feeder exits.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe failed";
    return r;
  }
  // The feeder closes every end but the input's write end and writes in chunks of at most 4096
  // bytes; exit 1 on a failed write, 0 when the whole input is written.
  const pid_t feeder = fork();
  if (feeder == 0) {
    for (int fd : {in[0], out[0], out[1], err[0], err[1]}) close(fd);
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = write(in[1], input.data() + done, std::min<std::size_t>(input.size() - done, 4096));
      if (n <= 0) _exit(1);
      done += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  const pid_t tool = fork();
  if (tool == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(RECORD_COPY_TOOL));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(RECORD_COPY_TOOL, argv.data());
    // Reached only when execv fails; 127 then becomes the exit code the test sees.
    _exit(127);
  }
  // The parent must drop its own write ends: while it holds out[1] or err[1], Drain would never
  // see end of file, and holding in[1] would keep the tool waiting for more input.
  close(in[0]);
  close(in[1]);
  close(out[1]);
  close(err[1]);
  // Standard output is read to its end first, then standard error.
  r.out = Drain(out[0]);
  r.err = Drain(err[0]);
  int status = 0;
  waitpid(tool, &status, 0);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  // Reaps the feeder as well; its exit status is not looked at.
  waitpid(feeder, &status, 0);
  return r;
}

// Upper-case hexadecimal without a prefix, as the tool reads delimiters with base 16.
std::string Hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", v);
  return buf;
}

// Arguments go in the tool's order; the buffer default matches the tool's own default of 65536.
RunResult Copy(std::int32_t in_format, std::int32_t in_size, std::uint32_t in_delim, std::int32_t out_format,
               std::int32_t out_size, std::uint32_t out_delim, const std::string& input,
               const std::string& buffer = "65536") {
  return RunThroughPipes({std::to_string(in_format), std::to_string(in_size), Hex(in_delim), std::to_string(out_format),
                          std::to_string(out_size), Hex(out_delim), buffer},
                         input);
}

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Lines of 0 to 199 characters from '!' to 'z', so CR and LF appear only as delimiters; the fixed
// seed repeats the data, and total is a lower bound, since the last line may pass it.
std::string RandomLines(std::size_t total, const char* delimiter, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out;
  while (out.size() < total) {
    const std::size_t len = rng() % 200;
    for (std::size_t i = 0; i < len; ++i) out.push_back(static_cast<char>('!' + rng() % 90));
    out += delimiter;
  }
  return out;
}

TEST(PipeTest, TextThroughStandardInputAndOutput) {
  for (const char* delimiter : {"\r\n", "\n"}) {
    const std::uint32_t packed =
        delimiter[1] == '\0' ? RecordDelimiter::One(0x0A).Packed() : RecordDelimiter::Two(0x0D, 0x0A).Packed();
    const std::string input = RandomLines(300000, delimiter, 7);
    const RunResult r = Copy(format::kText, 0, packed, format::kText, 0, packed, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(r.out == input) << "output of " << r.out.size() << " bytes for " << input.size();
  }
}

TEST(PipeTest, FixToVar2b) {
  // 200000 bytes is exactly 2500 fix records of 80.
  const Bytes input = Counting(200000, 3);
  Bytes expected;
  for (std::size_t i = 0; i < input.size(); i += 80) {
    // Each var_2b record gets a big-endian length of 0x0052 = 82, the 80 data bytes plus the 2
    // length bytes themselves.
    expected.push_back(0x00);
    expected.push_back(0x52);
    expected.insert(expected.end(), input.begin() + static_cast<std::ptrdiff_t>(i),
                    input.begin() + static_cast<std::ptrdiff_t>(i + 80));
  }
  const RunResult r = Copy(format::kFix, 80, 0, format::kVar2b, 0, 0, Str(input));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out == Str(expected));
}

TEST(PipeTest, UndefinedPiecesAboveTheWindow) {
  const Bytes input = Counting(500001, 9);
  // Pieces of 100000 with a 200000-byte buffer: 500001 bytes give five whole pieces and one last
  // piece of a single byte.
  const RunResult r = Copy(format::kUndefined, 100000, 0, format::kUndefined, 0, 0, Str(input), "200000");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out == Str(input));
}

// Detection works on a pipe too: the 18 bytes are looked at, not consumed.
TEST(PipeTest, DetectedContainerFromStandardInput) {
  // Each of the 1000 blocks is a 4-byte head and 96 bytes, 100 in all; the tool counts one record
  // per block.
  Bytes input;
  for (int i = 0; i < 1000; ++i) {
    input.insert(input.end(), {0x00, 0x62, 0x80, 0x04});
    const Bytes body = Counting(96, static_cast<std::uint8_t>(i));
    input.insert(input.end(), body.begin(), body.end());
  }
  const RunResult r = Copy(format::kDetect, 0, 0, format::kUndefined, 0, 0, Str(input));
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("records 1000 "), std::string::npos) << r.err;
  EXPECT_TRUE(r.out == Str(input));
}

TEST(PipeTest, EmptyStandardInput) {
  // Empty text input ends at once with no records and exit 0.
  const RunResult text = Copy(format::kText, 0, 0, format::kText, 0, 0, "");
  EXPECT_EQ(text.exit_code, 0) << text.err;
  EXPECT_EQ(text.out, "");
  // Detection has no 18 bytes to look at, so the open fails and the tool reports status 30 and
  // exits 1.
  const RunResult detect = Copy(format::kDetect, 0, 0, format::kUndefined, 0, 0, "");
  EXPECT_EQ(detect.exit_code, 1);
  EXPECT_NE(detect.err.find("Status(30)"), std::string::npos) << detect.err;
}

}  // namespace
}  // namespace vesk::recordio
