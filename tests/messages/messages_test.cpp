// Message output: prefix, severities, line counter, lookups and the helper forms.
#include "messages/messages.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "messages/message_file.hpp"
#include "messages/value_names.hpp"
#include "support/bytes.hpp"
#include "support/names.hpp"
#include "support/parameter_record.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Each test starts with no message file loaded and the line counter at 1, and unloads again
// afterwards, so a language loaded by one test never reaches the next.
class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UnloadMessageFile();
    SetMessageLineCounter(1);
  }
  void TearDown() override { UnloadMessageFile(); }
  // Language 1033 picks the English section and 1031 the German one. A failed load stops only this
  // helper, not the calling test.
  void LoadShipped(std::uint16_t language) {
    ASSERT_EQ(LoadMessageFile(testing::BinDir() + "/veskmsg.dat", language), Status::Ok());
  }
};

// The four digits after the four hex digits are the line counter, taken as group 1; the hex digits
// themselves are not checked.
const std::regex kPrefix(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [0-9a-f]{4}(\d{4}))");

TEST_F(MessagesTest, PrefixSeverityAndIncreasingLineNumbers) {
  LoadShipped(1033);
  CaptureStderr();
  IssueMessage(kError, 81, "xyz");
  IssueMessage(kError, 81, "xyz");
  IssueMessage(kWarning, 105);
  IssueNote(1129, "file.txt");
  const std::string out = GetCapturedStderr();
  std::vector<std::string> lines;
  // Each piece ending in '\n' becomes one line, and text after the last newline is dropped. Four
  // lines from four calls means each message ends with exactly one newline.
  for (std::size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1)
    lines.push_back(out.substr(p, q - p));
  ASSERT_EQ(lines.size(), 4u);
  std::smatch m;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_TRUE(std::regex_search(lines[i], m, kPrefix)) << lines[i];
    // The counter starts at 1 in SetUp, so line i shows i + 1: 0001 to 0004.
    EXPECT_EQ(std::stoi(m[1]), static_cast<int>(i + 1));
  }
  EXPECT_NE(lines[0].find(" *ERROR*  81: "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("xyz"), std::string::npos);
  // Offset 28 skips the prefix: 19 characters of date and time, a space, 4 hex and 4 counter
  // digits. The two identical messages match from there on.
  EXPECT_EQ(lines[0].substr(28), lines[1].substr(28));
  EXPECT_NE(lines[2].find(" *WARN*  105: "), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("file.txt"), std::string::npos);
}

TEST_F(MessagesTest, LineNumberWrapsAfter9999) {
  SetMessageLineCounter(9999);
  CaptureStderr();
  IssueText("a\n");
  IssueText("b\n");
  const std::string out = GetCapturedStderr();
  // 9999 is printed, then the counter goes to 0000 rather than 10000.
  EXPECT_NE(out.find("9999 a\n"), std::string::npos) << out;
  EXPECT_NE(out.find("0000 b\n"), std::string::npos) << out;
}

TEST_F(MessagesTest, TextsBeforeAndAfterLoading) {
  // Before any load, numbers below 2000 give the no-table text. 2037 comes from the built-in
  // table, but 1127, below 2000, does not.
  EXPECT_EQ(MessageText(81), "*ERROR* No MsgTab loaded***");
  EXPECT_EQ(MessageText(2037), "outpath=%s");  // built in: available at once
  EXPECT_EQ(MessageText(1127), "*ERROR* No MsgTab loaded***");
  LoadShipped(1033);
  EXPECT_EQ(MessageText(1999), "***unknown***");
  EXPECT_EQ(MessageText(2054), "kdflimit=%d");    // the last built-in text
  EXPECT_EQ(MessageText(2055), "***unknown***");  // past the built-in table
  // -5 becomes 4294967291, beyond the built-in table.
  EXPECT_EQ(MessageText(static_cast<std::uint32_t>(-5)), "***unknown***");
  const std::string en = MessageText(81);
  LoadShipped(1031);
  EXPECT_NE(MessageText(81), en);  // German
}

TEST_F(MessagesTest, DumpDataChoosesTextEbcdicOrHex) {
  struct Case {
    Bytes data;
    std::string shown;
  };
  const Case cases[] = {
      {{'H', 'e', 'l', 'l', 'o'}, "48656C6C6F"},  // under 10 bytes: always hexadecimal
      {Bytes(AsBytes("A comment of text").begin(), AsBytes("A comment of text").end()), "A comment of text"},
      {{0xC8, 0x85, 0x93, 0x93, 0x96, 0x40, 0xE6, 0x96, 0x99, 0x93, 0x84}, "Hello World"},  // EBCDIC
      {Bytes(12, 0x01), "010101010101010101010101"},
  };
  for (const auto& c : cases) {
    CaptureStderr();
    DumpData(c.data);
    const std::string out = GetCapturedStderr();
    // Only the end of the output is compared: the dump followed by one newline.
    EXPECT_EQ(out.substr(out.size() - c.shown.size() - 1), c.shown + "\n") << out;
  }
}

TEST_F(MessagesTest, DelimitersAndCodeTables) {
  CaptureStderr();
  PrintDelimiter(2045, RecordDelimiter::One(0x0A).Packed());
  PrintDelimiter(2045, RecordDelimiter::Two(0x0D, 0x0A).Packed());
  PrintDelimiter(2045, 0);  // stands for 0D 0A
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i);
  PrintCodeTable("Title:", table);
  const std::string out = GetCapturedStderr();
  // 47 characters are 12 + 14 + 14 + 7: the three delimiter lines and the title. The packed value
  // 0 prints like 0D 0A.
  EXPECT_EQ(out.substr(0, 47), "recdelim=0a\nrecdelim=0d0a\nrecdelim=0d0a\nTitle:\n");
  // Eight pairs per line after six spaces, so 256 entries fill 32 lines; the first and last are
  // checked.
  EXPECT_NE(out.find("Title:\n      00:ff 01:fe 02:fd 03:fc 04:fb 05:fa 06:f9 07:f8\n"), std::string::npos) << out;
  EXPECT_NE(out.find("      f8:07 f9:06 fa:05 fb:04 fc:03 fd:02 fe:01 ff:00\n"), std::string::npos);
}

TEST_F(MessagesTest, SystemErrorsAndRedirection) {
  testing::TempDir dir;
  CaptureStderr();
  // Stderr is still captured, so nothing reaches the console while the log is written.
  ASSERT_TRUE(RedirectMessages(dir.File("log.txt")));  // from here on into the file
  errno = 0;
  IssueSystemError(2);
  EXPECT_EQ(errno, 0);  // the last error is left as it was
  EXPECT_FALSE(RedirectMessages(dir.File("no/such/dir/log.txt")));
  IssueText("still in the log\n");
  GetCapturedStderr();
  const std::string log = testing::ReadFileText(dir.File("log.txt"));
  EXPECT_NE(log.find("0001 *ERROR*   2: No such file or directory\n"), std::string::npos) << log;
  EXPECT_NE(log.find("0002 still in the log\n"), std::string::npos) << log;
}

TEST_F(MessagesTest, ValueNames) {
  // Value 0 has more than one name; the first in the list is returned. kNotGiven has none and
  // gives the unknown text.
  EXPECT_STREQ(ValueName(names::kRecordFormat, 0), "variable");  // the first match wins
  EXPECT_STREQ(ValueName(names::kRecordFormat, 11), "text");
  EXPECT_STREQ(ValueName(names::kRecordFormat, 80), "dtaus_td_ea0");
  EXPECT_STREQ(ValueName(names::kMode, 8), "DC8");
  EXPECT_STREQ(ValueName(names::kShow, kNotGiven), "***unknown***");
}

}  // namespace
}  // namespace vesk
