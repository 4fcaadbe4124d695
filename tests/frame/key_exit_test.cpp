// The key-management exit: binding with its defaults, the three calls with the sample exit
// library built beside the programs, the key and message buffers, and errors 40, 41, 43, 348.
#include "frame/key_exit.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "listing_lines.hpp"
#include "messages/message_file.hpp"
#include "params/params_fixture.hpp"
#include "support/bytes.hpp"
#include "support/support_files.hpp"
#include "support/system.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Binds the key-management exit from parsed jobs, calls its initialise, compress and decompress
// entries through KeyExitBinding, and checks the key record, password, buffer sizes and messages
// the sample exit library produces. Bind comes first: it loads the library, runs the initialise
// call and sizes the key and message buffers in jcb->km. CallCompress then fills the key record
// and password, and CallDecompress derives the password from a record it is given. The sample
// reads its initialise-call settings from VESKKME_SAMPLE and those of later calls from kmparam,
// and can write one trace line per call, which the tests compare. AsText turns a byte span into a
// string for comparison.
std::string AsText(std::span<const std::uint8_t> b) { return std::string(b.begin(), b.end()); }

// PBKDF2-HMAC-SHA256, first 32 bytes, from the test vectors published with the scrypt
// specification (RFC 7914, section 11).
constexpr const char* kPasswdSaltRounds1 = "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5";
// Each expected value is 64 characters and is compared with the whole password text the exit
// leaves in jcb->password.
constexpr const char* kPasswordNaClRounds80000 = "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2";

class KeyExitTest : public testing::ParamsTest {
 protected:
  // The program directory is set to the built vesk4, so a bare library name resolves to veskkme.so
  // beside it. VESKKME_SAMPLE is cleared so the initialise call sees no settings unless a test
  // sets them; TearDown clears it again so one test's setenv does not reach the next.
  void SetUp() override {
    ParamsTest::SetUp();
    SetProgramDirectory(testing::BinDir() + "/vesk4");
    unsetenv("VESKKME_SAMPLE");
  }
  void TearDown() override {
    unsetenv("VESKKME_SAMPLE");
    ParamsTest::TearDown();
  }

  // A parsed job; the test fails when the parameters are not ready.
  std::unique_ptr<JobControlBlock> Job(const std::string& parameters) {
    testing::Parsed p = testing::Parse(parameters);
    EXPECT_EQ(p.code(), 0) << parameters << "\n" << p.err;
    return std::move(p.jcb);
  }
  // Binds and captures what the binding wrote.
  Status BindCaptured(KeyExitBinding& exit, JobControlBlock& jcb, std::string& out) {
    CaptureStderr();
    const Status s = exit.Bind(jcb);
    out = GetCapturedStderr();
    return s;
  }
  // Splits the trace at newlines: a final newline adds no empty line, and text after the last
  // newline still becomes a line, so 'a\nb\n' gives two lines.
  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    const std::string text = testing::ReadFileText(trace_);
    std::size_t p = 0;
    while (p < text.size()) {
      const auto nl = text.find('\n', p);
      lines.push_back(text.substr(p, nl - p));
      p = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
  }

  testing::TempDir dir_;
  // Declared after dir_, so the directory is already constructed when the trace path is built from
  // it.
  const std::string trace_ = dir_.File("trace.txt");
};

TEST_F(KeyExitTest, NoExitNamedBindsNothing) {
  auto jcb = Job("compress,mode=adc,password=secret1");
  KeyExitBinding exit;
  std::string out;
  EXPECT_TRUE(BindCaptured(exit, *jcb, out).ok());
  EXPECT_FALSE(exit.bound());
  EXPECT_TRUE(jcb->km.key.empty());
  EXPECT_EQ(out, "");
}

// Only kmparam is given, so the default library veskkme.so in the program directory and the
// default procedure veskkme are bound. The key buffer is 514 bytes and the message buffer 130, two
// more than the key=512 and message=128 the exit receives in the trace.
TEST_F(KeyExitTest, ParameterAloneSelectsTheDefaultsAndCallsInOrder) {
  setenv("VESKKME_SAMPLE", ("trace=" + trace_).c_str(), 1);
  auto jcb = Job("compress,mode=adc,cryptmode=aes,kmparam=(secret=passwd;rounds=1;salt=0a0b;trace=" + trace_ + ")");
  KeyExitBinding exit;
  std::string out;
  ASSERT_TRUE(BindCaptured(exit, *jcb, out).ok()) << out;
  EXPECT_TRUE(exit.bound());
  EXPECT_EQ(exit.library(), testing::BinDir() + "/veskkme.so");
  EXPECT_EQ(jcb->km.procedure_name, "veskkme");
  EXPECT_EQ(jcb->km.dll_name.str(), "veskkme.so");
  EXPECT_EQ(jcb->km.message.size(), 130u);
  EXPECT_EQ(jcb->km.key.size(), 514u);

  CaptureStderr();
  ASSERT_TRUE(exit.CallCompress(*jcb).ok()) << GetCapturedStderr();
  EXPECT_EQ(GetCapturedStderr(), "");
  // The sample's record is 'VKME1 sample ' followed by the salt from kmparam, so salt=0a0b gives
  // 17 bytes, later traced as key=17.
  const std::string record = "VKME1 sample 0a0b";
  EXPECT_EQ(jcb->km.key_length, static_cast<std::int32_t>(record.size()));
  EXPECT_EQ(std::string(jcb->km.key.begin(), jcb->km.key.begin() + jcb->km.key_length), record);
  const std::string password = AsText(jcb->password.view());
  EXPECT_EQ(password.size(), 64u);

  // The same key record read back gives the same password.
  auto reader = Job("decompress,kmparam=(secret=passwd;rounds=1;trace=" + trace_ + ")");
  KeyExitBinding exit2;
  ASSERT_TRUE(BindCaptured(exit2, *reader, out).ok()) << out;
  CaptureStderr();
  ASSERT_TRUE(exit2.CallDecompress(*reader, AsBytes(record)).ok()) << GetCapturedStderr();
  // The captured text is read only to end the capture.
  GetCapturedStderr();
  EXPECT_EQ(AsText(reader->password.view()), password);

  // The initialise call receives null pointers, while the later calls receive lengths: the
  // parameter text, 512 or the record's 17, 66 and 128.
  const std::string param_length = std::to_string(jcb->km.parameter.size());
  const std::vector<std::string> expected = {
      "init param=null key=null password=null message=128",
      "compress param=" + param_length + " key=512 password=66 message=128",
      "init param=null key=null password=null message=128",
      "decompress param=" + std::to_string(reader->km.parameter.size()) + " key=17 password=66 message=128",
  };
  EXPECT_EQ(TraceLines(), expected);
}

// The record handed to CallDecompress serves as the salt, so 'salt' with passwd and one round, and
// 'NaCl' with Password and 80000 rounds, must give the two constants.
TEST_F(KeyExitTest, DecompressDerivesThePublishedValues) {
  struct Case {
    std::string parameter;
    std::string record;
    const char* expected;
  };
  const Case cases[] = {
      {"secret=passwd;rounds=1", "salt", kPasswdSaltRounds1},
      {"secret=Password;rounds=80000", "NaCl", kPasswordNaClRounds80000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameter);
    auto jcb = Job("decompress,kmparam=(" + c.parameter + ")");
    KeyExitBinding exit;
    std::string out;
    ASSERT_TRUE(BindCaptured(exit, *jcb, out).ok()) << out;
    CaptureStderr();
    EXPECT_TRUE(exit.CallDecompress(*jcb, AsBytes(c.record)).ok());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(AsText(jcb->password.view()), c.expected);
  }
}

// A kmparam entry naming a file takes the secret from that file. Its content 'passwd\n' yields the
// same password as secret=passwd, so the line end is not part of the secret.
TEST_F(KeyExitTest, KeyFileParameter) {
  testing::WriteFileText(dir_.File("site.key"), "passwd\n");
  auto jcb = Job("decompress,kmparam=(" + dir_.File("site.key") + ";rounds=1)");
  KeyExitBinding exit;
  std::string out;
  ASSERT_TRUE(BindCaptured(exit, *jcb, out).ok()) << out;
  CaptureStderr();
  EXPECT_TRUE(exit.CallDecompress(*jcb, AsBytes("salt")).ok());
  GetCapturedStderr();
  EXPECT_EQ(AsText(jcb->password.view()), kPasswdSaltRounds1);
}

// The key buffer stays at 514 bytes up to a 512-byte record and is otherwise the record length
// plus 2: 513 gives 515 and 32767 gives 32769. The exit still sees the full length.
TEST_F(KeyExitTest, LongKeyRecordGrowsTheKeyBuffer) {
  struct Case {
    std::size_t record;
    std::size_t buffer;
  };
  for (const Case c : {Case{100, 514}, Case{512, 514}, Case{513, 515}, Case{600, 602}, Case{32767, 32769}}) {
    SCOPED_TRACE(c.record);
    // With VESKKME_SAMPLE unset, the initialise call writes no trace, so after removing the file
    // the one line left is the decompress call's.
    std::remove(trace_.c_str());
    auto jcb = Job("decompress,kmparam=(secret=s;rounds=1;trace=" + trace_ + ")");
    KeyExitBinding exit;
    std::string out;
    ASSERT_TRUE(BindCaptured(exit, *jcb, out).ok()) << out;
    const std::vector<std::uint8_t> record(c.record, 'k');
    CaptureStderr();
    EXPECT_TRUE(exit.CallDecompress(*jcb, record).ok());
    GetCapturedStderr();
    EXPECT_EQ(jcb->km.key.size(), c.buffer);
    EXPECT_EQ(jcb->km.key_length, static_cast<std::int32_t>(c.record));
    ASSERT_EQ(TraceLines().size(), 1u);
    EXPECT_NE(TraceLines()[0].find(" key=" + std::to_string(c.record) + " "), std::string::npos) << TraceLines()[0];
  }
}

// A comment given on the job replaces the record read from the file. It is listed in hexadecimal
// because it is under 10 bytes, and a rule of 41 dashes follows it.
TEST_F(KeyExitTest, GivenCommentIsShownAndReplacesAStoredKeyRecord) {
  auto jcb = Job("decompress,comment=(salt),kmparam=(secret=passwd;rounds=1;trace=" + trace_ + ")");
  KeyExitBinding exit;
  std::string out;
  ASSERT_TRUE(BindCaptured(exit, *jcb, out).ok()) << out;
  CaptureStderr();
  EXPECT_TRUE(exit.CallDecompress(*jcb, AsBytes("a stored key record")).ok());
  out = GetCapturedStderr();
  EXPECT_EQ(AsText(jcb->password.view()), kPasswdSaltRounds1);   // derived from the comment
  EXPECT_NE(out.find(" 73616C74\n"), std::string::npos) << out;  // fewer than 10 bytes: hexadecimal
  EXPECT_NE(out.find(" " + std::string(41, '-') + "\n"), std::string::npos) << out;

  // An empty slot is handed over as it is: the sample refuses it.
  CaptureStderr();
  // The empty slot is not replaced by the comment: the sample answers 3, the call returns
  // kExitFailed and the password is left empty.
  EXPECT_EQ(exit.CallDecompress(*jcb, {}), kExitFailed);
  out = GetCapturedStderr();
  EXPECT_NE(out.find("*ERROR* VESKKMEXIT 3 (0x00000003)\n"), std::string::npos) << out;
  EXPECT_TRUE(jcb->password.empty());
}

// Failure is forced first in the initialise call through the environment, then in each later call
// through kmparam. Each failure reports VESKKMEXIT 7, returns kExitFailed and leaves no password.
TEST_F(KeyExitTest, FailingCallsEndWith43) {
  // The initialise call takes its settings from the environment.
  setenv("VESKKME_SAMPLE", "fail=init", 1);
  auto jcb = Job("compress,mode=adc,cryptmode=aes,kmparam=(secret=x)");
  KeyExitBinding exit;
  std::string out;
  EXPECT_EQ(BindCaptured(exit, *jcb, out), kExitFailed);
  EXPECT_NE(out.find(" *ERROR* VESKKMEXIT 7 (0x00000007)\n"), std::string::npos) << out;
  unsetenv("VESKKME_SAMPLE");

  for (const char* call : {"compress", "decompress"}) {
    SCOPED_TRACE(call);
    auto job = Job(std::string(call == std::string("compress") ? "compress,mode=adc,cryptmode=aes" : "decompress") +
                   ",kmparam=(secret=x;fail=" + call + ")");
    KeyExitBinding bound;
    ASSERT_TRUE(BindCaptured(bound, *job, out).ok()) << out;
    CaptureStderr();
    const Status s =
        call == std::string("compress") ? bound.CallCompress(*job) : bound.CallDecompress(*job, AsBytes("record"));
    out = GetCapturedStderr();
    EXPECT_EQ(s, kExitFailed);
    EXPECT_NE(out.find("*ERROR* VESKKMEXIT 7 (0x00000007)\n"), std::string::npos) << out;
    EXPECT_TRUE(job->password.empty());
  }
  // No secret at all: the sample's own code 2.
  auto bare = Job("compress,mode=adc,cryptmode=aes,kmparam=(rounds=1)");
  KeyExitBinding bound;
  ASSERT_TRUE(BindCaptured(bound, *bare, out).ok()) << out;
  CaptureStderr();
  EXPECT_EQ(bound.CallCompress(*bare), kExitFailed);
  EXPECT_NE(GetCapturedStderr().find("*ERROR* VESKKMEXIT 2 (0x00000002)\n"), std::string::npos);
}

TEST_F(KeyExitTest, MessagesAreShownInFull) {
  const std::string pattern = "sample exit ";
  // message=n makes the sample return n bytes, n-1 taken cyclically from 'sample exit ' and a
  // final '|'; n=5 gives 'samp|'. The whole text, up to 128 bytes, must appear both after Bind and
  // after CallDecompress.
  for (int n : {1, 5, 127, 128}) {
    SCOPED_TRACE(n);
    setenv("VESKKME_SAMPLE", ("message=" + std::to_string(n)).c_str(), 1);
    auto jcb = Job("decompress,kmparam=(secret=passwd;rounds=1)");
    KeyExitBinding exit;
    std::string expected;
    for (int i = 0; i < n - 1; ++i) expected.push_back(pattern[static_cast<std::size_t>(i) % pattern.size()]);
    expected += "|";
    std::string out;
    ASSERT_TRUE(BindCaptured(exit, *jcb, out).ok()) << out;
    EXPECT_EQ(testing::IssuedLines(out), std::vector<std::string>{" " + expected});
    CaptureStderr();
    EXPECT_TRUE(exit.CallDecompress(*jcb, AsBytes("salt")).ok());
    EXPECT_EQ(testing::IssuedLines(GetCapturedStderr()), std::vector<std::string>{" " + expected});
  }
}

// A library that will not load gives kExitLibraryNotLoaded, and one without the procedure gives
// kExitProcedureNotFound; either way nothing is bound, and the library and procedure tried are
// listed. A bare library name gains '.so', and kmexit=other(veskkme)x names procedure other in
// library veskkme.
TEST_F(KeyExitTest, LibraryAndProcedureErrors) {
  struct Case {
    std::string parameters;
    Status status;
    std::string line;
  };
  const std::string bin = testing::BinDir();
  const Case cases[] = {
      {"kmdll=/no/such/dir/lib.so", kExitLibraryNotLoaded, "VKME DLL: /no/such/dir/lib.so Procedure: veskkme\n"},
      {"kmdll=nosuchlib", kExitLibraryNotLoaded, "VKME DLL: nosuchlib.so Procedure: veskkme\n"},
      {"kmexit=nosuch", kExitProcedureNotFound, "VKME DLL: " + bin + "/veskkme.so Procedure: nosuch\n"},
      {"kmexit=other(veskkme)x", kExitProcedureNotFound, "VKME DLL: " + bin + "/veskkme.so Procedure: other\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    auto jcb = Job("compress,mode=adc,cryptmode=aes," + c.parameters);
    KeyExitBinding exit;
    std::string out;
    EXPECT_EQ(BindCaptured(exit, *jcb, out), c.status);
    EXPECT_FALSE(exit.bound());
    EXPECT_NE(out.find(" " + c.line), std::string::npos) << out;
  }
  // The procedure named with its library, the library without its extension.
  auto jcb = Job("compress,mode=adc,cryptmode=aes,kmexit=veskkme(veskkme)secret=x");
  KeyExitBinding exit;
  std::string out;
  EXPECT_TRUE(BindCaptured(exit, *jcb, out).ok()) << out;
  EXPECT_EQ(exit.library(), bin + "/veskkme.so");
  EXPECT_EQ(AsText(jcb->km.parameter), "secret=x");
}

// Any one of kmparam, kmdll or kmexit together with a password gives kExitAndPassword and lists
// 'Password + KmExit' with message 348. The password itself is never printed.
TEST_F(KeyExitTest, ExitWithPasswordIs348) {
  for (const char* item : {"kmparam=x", "kmdll=veskkme.so", "kmexit=veskkme"}) {
    SCOPED_TRACE(item);
    auto jcb = Job(std::string("compress,mode=adc,password=secret1,") + item);
    KeyExitBinding exit;
    std::string out;
    EXPECT_EQ(BindCaptured(exit, *jcb, out), kExitAndPassword);
    EXPECT_FALSE(exit.bound());
    EXPECT_NE(out.find(" Password + KmExit\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" *ERROR* 348: "), std::string::npos) << out;
    EXPECT_NE(out.find("password/paxword/paeword\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("secret1"), std::string::npos) << out;
  }
}

// A name without a directory resolves to the program directory, with '.so' added when missing,
// while other.so is kept as given. Names with a directory stay where they are: './veskkme' only
// gains '.so', and '/lib/x.so.1' is unchanged.
TEST(ResolveKeyExitLibraryTest, ProgramDirectoryFirst) {
  SetProgramDirectory(testing::BinDir() + "/vesk4");
  const std::string bin = testing::BinDir();
  const std::pair<std::string, std::string> cases[] = {
      {"veskkme.so", bin + "/veskkme.so"}, {"veskkme", bin + "/veskkme.so"}, {"other.so", "other.so"},
      {"./veskkme", "./veskkme.so"},       {"/lib/x.so.1", "/lib/x.so.1"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(ResolveKeyExitLibrary(name), file) << name;
}

}  // namespace
}  // namespace vesk
