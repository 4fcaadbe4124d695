// The job driver: the end-of-job status coding and report, deletion after success, the
// compress preparation, and whole runs of vesk4 with the key-management exit.
#include "frame/job_run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "frame/handle_settings.hpp"
#include "frame/job.hpp"
#include "listing_lines.hpp"
#include "params/params_fixture.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using Lines = std::vector<std::string>;

// Drives FinishJob, PrepareCompress and PrepareDecompress on parsed jobs and checks the status
// each returns, the lines written to standard error, and the files left on disk; the last fixture
// runs the built vesk4 program as a child process. FinishJobTest parses a parameter string into a
// JobControlBlock, fills a JobRun with what a job would have recorded, sets the job's status and
// captures what FinishJob writes. The final status is both returned and written back into the
// block. kEquals41 matches the rule line that opens the timing block, which Finish strips so that
// cases compare only the error lines.
const std::string kEquals41(41, '=');

class FinishJobTest : public testing::ParamsTest {
 protected:
  // EXPECT_EQ records a parse failure but does not stop the test, so the caller still gets the
  // block the parse produced.
  std::unique_ptr<JobControlBlock> Job(const std::string& parameters) {
    testing::Parsed p = testing::Parse(parameters);
    EXPECT_EQ(p.code(), 0) << parameters << "\n" << p.err;
    return std::move(p.jcb);
  }
  // Ends a job with the status and returns the final status and the lines without timing.
  std::int32_t Finish(JobControlBlock& jcb, JobRun& run, Status status, Lines& lines) {
    // Only the code is stored; FinishJob reads it from the block and replaces it with the final
    // status.
    jcb.status = status.code();
    CaptureStderr();
    const std::int32_t final_status = FinishJob(jcb, run);
    lines = testing::IssuedLines(GetCapturedStderr());
    // The timing lines (show levels 1 and 3) come first.
    if (lines.size() >= 3 && lines[0] == " " + kEquals41 && lines[1].find(" Elapsed time: ") == 0) {
      lines.erase(lines.begin(), lines.begin() + 3);
    }
    return final_status;
  }
};

// The hexadecimal line is the final status, and the numbered line is its message. Message 111
// becomes 71 with cut and 72 without. An output-file origin sets high bits above the message, so
// 72 = 0x48 is reported as 0xA0000048.
TEST_F(FinishJobTest, StatusCodingAndReport) {
  // Each case gives the parameters and the status to end with, then the compressed name and check
  // text the run recorded, then the expected final status and report lines.
  struct Case {
    const char* parameters;
    Status status;
    std::string compressed_name;
    std::string check_text;
    std::int32_t final_status;
    Lines lines;
  };
  // clang-format off
  const Case cases[] = {
      {"compress,show=statistic", Status::Ok(), "", "", 0, {}},
      {"compress,show=statistic", Status::Internal(), "", "", 999,
       {" *ERROR* 0x000003E7", " *ERROR* 999: Internal error or not enough memory"}},
      {"decompress,show=statistic,cut", Status::Msg(111), "", "", 71,
       {" File: STDIN$", " *ERROR* 0x00000047", " *ERROR*  71: Records longer than the output record size were cut (cut in effect)"}},
      {"decompress,show=statistic,nocut", Status::Msg(111).With(Status::Origin::kOutputFile), "/d/x.vsk", "",
       static_cast<std::int32_t>(0xA0000048u),
       {" File: /d/x.vsk", " *ERROR* 0xA0000048",
        " *ERROR*  72: Record too long for the record size or incomplete (cut not in effect), or vr8 data damaged"}},
      {"decompress,show=error", Status::Msg(14), "/d/x.vsk", "", 14,
       {" File: /d/x.vsk", " *ERROR* 0x0000000E", " *ERROR*  14: Block checksum error in the compressed file"}},
      // An operating-system error shows the system's text, never message 2.
      {"compress,show=statistic", Status::Os(2), "", "", 0x0F000002,
       {" *ERROR* 0x0F000002", " *ERROR*   2: No such file or directory"}},
      {"compress,show=statistic", Status::Os(13).With(Status::Origin::kPlainFile), "", "",
       static_cast<std::int32_t>(0xEF00000Du), {" *ERROR* 0xEF00000D", " *ERROR*  13: Permission denied"}},
      {"decompress,show=attributes", Status::Msg(351), "x.vsk", "member 3 after member 1", 351,
       {" *ERROR*1369: Compressed file check failed: member 3 after member 1", " *ERROR* 0x0000015F",
        " *ERROR* 351: Member number in the compressed file out of order (member missing, doubled or from another file)"}},
      {"compress,show=statistic", Status::Msg(31), "", "", 31,
       {" *ERROR* 0x0000001F", " *ERROR*  31: No file found for the given input or compressed-file name"}},
      // Show level 0: nothing at all.
      {"compress,show=none", Status::Msg(31), "", "", 31, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parameters) + " " + c.status.ToString());
    auto jcb = Job(c.parameters);
    JobRun run;
    // The recorded name and check text shape the report: /d/x.vsk gives a File line, while x.vsk
    // with a check text gives the 1369 line first and no File line.
    run.compressed_name = c.compressed_name;
    run.check_text = c.check_text;
    Lines lines;
    EXPECT_EQ(Finish(*jcb, run, c.status, lines), c.final_status);
    // FinishJob writes the final status back into the block as well as returning it.
    EXPECT_EQ(jcb->status, c.final_status);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(FinishJobTest, AMessageAlreadyIssuedIsNotRepeated) {
  auto jcb = Job("compress,show=statistic");
  JobRun run;
  run.reported_message = 348;
  Lines lines;
  EXPECT_EQ(Finish(*jcb, run, Status::Msg(348), lines), 348);
  EXPECT_EQ(lines, Lines{" *ERROR* 0x0000015C"});
}

// On a successful job, only show=all and show=statistic write the three timing lines; the other
// levels write nothing, since status 0 has no error lines.
TEST_F(FinishJobTest, TimingAtShowLevels1And3Only) {
  for (const auto& [show, timed] : std::vector<std::pair<std::string, bool>>{
           {"all", true}, {"statistic", true}, {"attributes", false}, {"error", false}, {"none", false}}) {
    SCOPED_TRACE(show);
    auto jcb = Job("compress,show=" + show);
    JobRun run;
    CaptureStderr();
    EXPECT_EQ(FinishJob(*jcb, run), 0);
    const Lines lines = testing::IssuedLines(GetCapturedStderr());
    EXPECT_EQ(lines.size(), timed ? 3u : 0u);
  }
}

// Processed files are deleted only when the final status is zero, and only those the JobRun lists,
// not every file the veskin pattern matches.
TEST_F(FinishJobTest, ProcessedFilesAreDeletedAfterSuccessOnly) {
  testing::TempDir dir;
  const std::string a = dir.File("a.txt");
  const std::string b = dir.File("b.txt");
  const std::string other = dir.File("other.txt");
  auto fill = [&] {
    for (const auto& f : {a, b, other}) testing::WriteFileText(f, "x");
  };
  Lines lines;
  {
    // Each block rewrites all three files, so an earlier block's deletions do not decide the next
    // one.
    fill();
    auto jcb = Job("compress,indelete,show=none,veskin=" + dir.File("*.txt"));
    JobRun run;
    run.processed_inputs = {a, b};
    EXPECT_EQ(Finish(*jcb, run, Status::Ok(), lines), 0);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_TRUE(std::filesystem::exists(other)) << "only the files the job processed";
  }
  {
    fill();
    auto jcb = Job("compress,indelete,show=none");
    JobRun run;
    run.processed_inputs = {a, b};
    EXPECT_EQ(Finish(*jcb, run, Status::Msg(31), lines), 31);
    EXPECT_TRUE(std::filesystem::exists(a)) << "a failed job deletes nothing";
  }
  {
    fill();
    auto jcb = Job("compress,noindelete,show=none");
    JobRun run;
    run.processed_inputs = {a};
    EXPECT_EQ(Finish(*jcb, run, Status::Ok(), lines), 0);
    EXPECT_TRUE(std::filesystem::exists(a));
  }
  {
    fill();
    // On a decompress job, delete removes the compressed files and keeps the plain inputs. The
    // missing.vsk entry cannot be deleted, which turns a successful job into 0xE0000067, message
    // 103 (0x67).
    auto jcb = Job("decompress,delete,show=statistic");
    JobRun run;
    run.processed_inputs = {a};
    run.processed_compressed = {b, dir.File("missing.vsk")};
    EXPECT_EQ(Finish(*jcb, run, Status::Ok(), lines), static_cast<std::int32_t>(0xE0000067u));
    EXPECT_TRUE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_EQ(lines, (Lines{" *ERROR* 0xE0000067", " *ERROR* 103: File could not be deleted"}));
  }
}

// PrepareCompress caps max_records at what each method's segment counts can hold: 255 for cx8 and
// cx7, 4095 for ndc and adc, 65535 for dc8. So ndc with 5000 becomes 4095, while values under the
// cap, such as vr8's 100, are kept.
TEST_F(FinishJobTest, CompressPreparation) {
  struct Case {
    const char* parameters;
    std::int32_t max_records;
  };
  const Case cases[] = {
      {"compress,mode=cx8,maxrecords=1000", 255},
      {"compress,mode=cx7,maxrecords=256", 255},
      {"compress,mode=vr8,maxrecords=100", 100},
      {"compress,mode=adc,maxrecords=1000", 1000},
      {"compress,mode=dc8,maxrecords=65535", 65535},
      {"compress,mode=ndc,maxrecords=5000", 4095},
      // The site default, 65535: as many as each method's segment counts.
      {"compress,mode=cx8", 255},
      {"compress,mode=adc", 4095},
      {"compress,mode=ndc", 4095},
      {"compress,mode=dc8", 65535},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    // A fixed input format of size 80 is given so that the current record format and size can be
    // checked to come from the input settings.
    auto jcb = Job(std::string(c.parameters) + ",show=none,inrecformat=fix,inrecsize=80");
    JobRun run;
    EXPECT_TRUE(PrepareCompress(*jcb, run).ok());
    EXPECT_EQ(jcb->max_records, c.max_records);
    EXPECT_EQ(jcb->cur.record_format, jcb->i.record_format);
    EXPECT_EQ(jcb->cur.record_size, 80);
  }
  // zstd measures its segments in bytes: the site default does not bound them, a job's value does.
  const std::vector<std::pair<std::string, std::int32_t>> zstd = {{"compress,mode=zstd", 0},
                                                                  {"compress,mode=zstd,maxrecords=500", 500}};
  // For zstd the cap is read through ContainerSettings: with no maxrecords it is 0, and a job's
  // 500 passes through unchanged.
  for (const auto& [parameters, max_records] : zstd) {
    SCOPED_TRACE(parameters);
    auto jcb = Job(parameters + ",show=none");
    JobRun run;
    EXPECT_TRUE(PrepareCompress(*jcb, run).ok());
    EXPECT_EQ(ContainerSettings(*jcb).max_records, max_records);
  }
  // PrepareDecompress takes the output record size as the current one and turns padchar=2a into
  // the byte 0x2A, marking it as given.
  auto out = Job("decompress,show=none,padchar=2a,orecformat=fix,orecsize=20");
  JobRun run;
  EXPECT_TRUE(PrepareDecompress(*out, run).ok());
  EXPECT_EQ(out->cur.record_size, 20);
  EXPECT_EQ(out->cur_pad_char, 0x2A);
  EXPECT_EQ(out->cur_pad_char_given, 1);
}

// Whole runs of the program with the key-management exit.
class Vesk4Job : public ::testing::Test {
 protected:
  // Fixes the locale variables and always sets VESKKME_SAMPLE, empty unless a sample setting is
  // passed, so the child's messages and the sample exit's behaviour do not depend on the calling
  // environment. All parameters go as one argument.
  testing::RunResult Run(const std::string& parameters, const std::string& sample = {}) {
    std::map<std::string, std::string> env = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
    env["VESKKME_SAMPLE"] = sample;
    return testing::RunProgram(testing::BinDir() + "/vesk4", {parameters}, {}, env);
  }
  // Each test gets its own temporary directory for inputs, outputs and trace files.
  testing::TempDir dir_;
};

TEST_F(Vesk4Job, KeyExitErrorsEndTheJob) {
  struct Case {
    std::string parameters;
    std::string sample;
    int status;
    std::vector<std::string> texts;
  };
  // The cases give 348 for an exit with a password, 40 for a library that will not load, and 41
  // for a missing procedure. They give 43 twice for a failing exit: once in the initialise call
  // through VESKKME_SAMPLE, once in the compress call through kmparam.
  const Case cases[] = {
      {"compress,mode=adc,password=secret1,kmparam=x",
       "",
       348,
       {" Password + KmExit\n", " *ERROR* 348: ", "password/paxword/paeword\n", " *ERROR* 0x0000015C\n"}},
      {"compress,mode=adc,cryptmode=aes,kmdll=/no/such/lib.so",
       "",
       40,
       {" VKME DLL: /no/such/lib.so Procedure: veskkme\n", " *ERROR* 0x00000028\n", " *ERROR*  40: "}},
      {"compress,mode=adc,cryptmode=aes,kmexit=missing",
       "",
       41,
       {"/veskkme.so Procedure: missing\n", " *ERROR*  41: "}},
      {"compress,mode=adc,cryptmode=aes,kmparam=x",
       "fail=init",
       43,
       {" *ERROR* VESKKMEXIT 7 (0x00000007)\n", " *ERROR*  43: "}},
      {"compress,mode=adc,cryptmode=aes,kmparam=(secret=x;fail=compress)",
       "",
       43,
       {" *ERROR* VESKKMEXIT 7 (0x00000007)\n", " *ERROR*  43: "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    const testing::RunResult r = Run(c.parameters, c.sample);
    // Only the low byte of the status reaches the process: 348 = 0x15C leaves 0x5C = 92, while 40,
    // 41 and 43 pass unchanged.
    EXPECT_EQ(r.exit_code, c.status & 0xFF) << r.err;  // the process keeps the low byte
    // Every listed fragment must appear in standard error and the password text never; standard
    // output stays empty because the job stops before compressing.
    for (const std::string& t : c.texts) EXPECT_NE(r.err.find(t), std::string::npos) << t << "\nin:\n" << r.err;
    EXPECT_EQ(r.err.find("secret1"), std::string::npos);
    EXPECT_EQ(r.out, "") << "the job ends before anything is compressed";
  }
}

// The trace path goes both in kmparam and in VESKKME_SAMPLE, since the initialise call reads its
// settings from the environment and the later calls from the parameter.
TEST_F(Vesk4Job, BoundExitIsCalledInOrder) {
  const std::string trace = dir_.File("trace.txt");
  const std::string in = dir_.File("in.txt");
  const std::string packed = dir_.File("in.vsk");
  testing::WriteFileText(in, "line 1\nline 2\n");

  // Compressing: the initialise call, then one compress call before the first file. The
  // exit's password encrypts the adc container.
  const testing::RunResult r = Run("compress,mode=adc,cryptmode=aes,show=all,kmparam=(secret=x;trace=" + trace +
                                       "),veskin=" + in + ",veskfile=" + packed,
                                   "trace=" + trace);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(" cryptmode=aes\n"), std::string::npos) << r.err;  // the settings listing
  const std::string calls = testing::ReadFileText(trace);
  // The first word of the trace names the first call, so this checks that init came before any
  // other call.
  EXPECT_EQ(calls.substr(0, calls.find(' ')), "init");
  EXPECT_NE(calls.find("\ncompress param="), std::string::npos) << calls;
  EXPECT_EQ(calls.find("decompress"), std::string::npos) << calls;

  // Decompressing: the initialise call, then one decompress call for each compressed file,
  // with the key record found in its user-data slot (here a comment of 15 bytes in a plain
  // cx8 file, which is then refused: a key was given, and the file is not encrypted).
  const std::string plain = dir_.File("plain.vsk");
  const std::string back = dir_.File("back.txt");
  // The comment 'VKME1 sample 00', 15 bytes, is stored in the file's user-data slot and handed to
  // the decompress call as its key record.
  ASSERT_EQ(Run("compress,show=none,mode=cx8,comment=VKME1 sample 00,veskin=" + in + ",veskfile=" + plain).exit_code,
            0);
  // Removing the trace means that only the decompress run's calls are read back.
  std::filesystem::remove(trace);
  const testing::RunResult d =
      Run("decompress,show=none,kmparam=(secret=x),veskfile=" + plain + ",veskout=" + back, "trace=" + trace);
  // Status 29 follows a successful exit call: a key was given but the file is not encrypted, so
  // back.txt is never written.
  EXPECT_EQ(d.exit_code, 29) << d.err;
  EXPECT_FALSE(std::filesystem::exists(back));
  const std::string decompress_calls = testing::ReadFileText(trace);
  EXPECT_EQ(decompress_calls.substr(0, 5), "init ");
  // param=8 is the length of 'secret=x', and key=15 is the length of the stored comment.
  EXPECT_NE(decompress_calls.find("\ndecompress param=8 key=15 password=66 message=128"), std::string::npos)
      << decompress_calls;

  // A compressed file without a key record: the exit refuses it (its code 3), status 43, and
  // nothing is written.
  const std::string none = dir_.File("none.vsk");
  // Compressed with the default mode and no comment, this file has no key record. The exit answers
  // with its code 3, and the job ends with 43 before the output file is created.
  ASSERT_EQ(Run("compress,show=none,veskin=" + in + ",veskfile=" + none).exit_code, 0);
  const testing::RunResult refused =
      Run("decompress,show=error,kmparam=(secret=x),veskfile=" + none + ",veskout=" + dir_.File("refused.txt"));
  EXPECT_EQ(refused.exit_code, 43) << refused.err;
  EXPECT_NE(refused.err.find("*ERROR* VESKKMEXIT 3 (0x00000003)"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(dir_.File("refused.txt")));
}

}  // namespace
}  // namespace vesk
