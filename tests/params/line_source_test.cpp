// Text lines of parameter and password files.
#include "params/line_source.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

// Opens the file and collects lines until Next reports the end. Any error status is recorded as a
// test failure, and the lines gathered so far are returned, so the comparison still runs.
std::vector<std::string> ReadAll(const std::string& path) {
  auto source = OpenTextLines(path);
  EXPECT_TRUE(source.ok());
  std::vector<std::string> lines;
  if (!source.ok()) return lines;
  std::string line;
  for (;;) {
    // Next fills line and returns either an error, false at the end of the file, or true when line
    // holds a new line.
    auto more = (*source)->Next(line);
    EXPECT_TRUE(more.ok());
    if (!more.ok() || !*more) break;
    lines.push_back(line);
  }
  return lines;
}

TEST(LineSource, SplitsLinesAsTheRecordReaderDoes) {
  const std::string long_line(300, 'x');
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;
  };
  // Only LF ends a line, and a CR directly before it is dropped. A lone CR and NUL bytes are kept.
  // A longer line is cut into pieces of 266 bytes, so 300 bytes give 266 and 34. A CR LF right
  // after 266 bytes yields no empty piece.
  const Case cases[] = {
      {"empty file", "", {}},
      {"LF", "a\nbb\n", {"a", "bb"}},
      {"CR LF", "a\r\nbb\r\n", {"a", "bb"}},
      {"last line without LF", "a\nbb", {"a", "bb"}},
      {"empty lines stay", "\n\na\n", {"", "", "a"}},
      {"lone CR inside a line", "a\rb\n", {"a\rb"}},
      {"NUL bytes", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
      {"long line is cut at 266", long_line + "\n", {std::string(266, 'x'), std::string(34, 'x')}},
      {"266 bytes then CR LF", std::string(266, 'y') + "\r\nz\n", {std::string(266, 'y'), "z"}},
      {"267 bytes", std::string(267, 'y'), {std::string(266, 'y'), "y"}},
  };
  // Every case rewrites the same file in one temporary directory.
  testing::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("lines.txt");
    testing::WriteFileText(path, c.content);
    EXPECT_EQ(ReadAll(path), c.lines);
  }
}

TEST(LineSource, CrLfAcrossTheReadBuffer) {
  // Lines of 266 bytes and CR LF, enough of them to cross several reads of the file; the
  // first line is 143 bytes long so that the CR of line 245 is the last byte of the first
  // 64 KiB read (143 + 2 + 243 * 268 + 266 = 65535).
  testing::TempDir dir;
  std::string content = std::string(143, 'p') + "\r\n";
  std::vector<std::string> expected = {std::string(143, 'p')};
  // 600 lines of 268 bytes each, about 160 KB, span several 64 KiB reads. The letters cycle a to
  // z, so a line shifted by a misplaced split would not compare equal.
  for (int n = 0; n < 600; ++n) {
    std::string line(266, static_cast<char>('a' + n % 26));
    content += line + "\r\n";
    expected.push_back(line);
  }
  testing::WriteFileText(dir.File("big.txt"), content);
  EXPECT_EQ(ReadAll(dir.File("big.txt")), expected);
}

// Failures come back as OS statuses carrying errno: ENOENT for a missing path and EISDIR for a
// directory.
TEST(LineSource, OpenAndReadFailuresAreOsErrors) {
  testing::TempDir dir;
  auto missing = OpenTextLines(dir.File("missing"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.status(), Status::Os(ENOENT));

  auto directory = OpenTextLines(dir.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.status(), Status::Os(EISDIR));
}

}  // namespace
}  // namespace vesk
