// The library through its public header: what the program writes, the reader reads record
// for record; what the writer writes, the program reads; a job through the library writes the
// program's bytes; failures come back as the program's statuses with their texts.
#include "vesk/vesk.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::TempDir;

// Each test gets its own TempDir, and the program runs with that directory as its working
// directory, so the bare names in its parameters and the paths from File name the same files.
class ApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // English texts, as the tests compare them.
    setenv("LANG", "C", 1);
    // The library calls in this process read LC_ALL first, then LC_MESSAGES, then LANG, so either
    // of the first two could override the LANG=C set above; both are removed.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  }
  // The whole parameter string is passed as one argument; the child gets LANG and LC_ALL through
  // its own overrides, not through the suite's setenv.
  testing::RunResult Vesk4(const std::string& parameters) {
    return testing::RunProgram(testing::BinDir() + "/vesk4", {parameters}, {}, {{"LANG", "C"}, {"LC_ALL", ""}},
                               dir_.path());
  }
  std::string File(const std::string& name) const { return dir_.File(name); }

  // Every member's name and records, read through the library.
  struct Read {
    api::Status status;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> records;
  };
  // A failing Open returns at once with no names. Otherwise the status is Close's, so a failure
  // met while reading shows there.
  static Read ReadAll(const std::string& path, std::string_view keywords = "show=error") {
    Read out;
    api::Reader reader;
    out.status = reader.Open(path, keywords);
    if (!out.status.ok()) return out;
    api::Member member;
    while (reader.NextMember(member)) {
      out.names.push_back(member.name);
      // The record list is added before any record is read, so records[i] lines up with names[i]
      // even for a member without records.
      out.records.emplace_back();
      std::span<const std::uint8_t> record;
      while (reader.NextRecord(record)) out.records.back().emplace_back(record.begin(), record.end());
    }
    out.status = reader.Close();
    return out;
  }

  TempDir dir_;
};

TEST_F(ApiTest, ReadsWhatTheProgramWroteRecordForRecord) {
  // The empty line between beta and gamma must come back as an empty record, not be dropped.
  testing::WriteFileText(File("a.txt"), "alpha\nbeta\n\ngamma\n");
  std::string fixed;
  // 300 records of 63 bytes, each one letter that cycles A..Z; record 299 is 'A' + 299 % 26 = 'A'
  // + 13, so 'N'.
  for (int n = 0; n < 300; ++n) fixed += std::string(63, static_cast<char>('A' + n % 26)) + "\n";
  testing::WriteFileText(File("b.dat"), fixed);
  for (const char* mode : {"adc", "cx8", "cx7", "vr8", "ndc", "dc8"}) {
    SCOPED_TRACE(mode);
    // With nopath the stored names have no directory part, which is why the names compare as bare
    // "a.txt" and "b.dat".
    ASSERT_EQ(Vesk4(std::string("compress,show=error,mode=") + mode + ",veskin=(a.txt,b.dat),veskfile=ab.vsk,nopath")
                  .exit_code,
              0);
    const Read read = ReadAll(File("ab.vsk"));
    ASSERT_TRUE(read.status.ok()) << read.status.number << " " << read.status.text;
    ASSERT_EQ(read.names, (std::vector<std::string>{"a.txt", "b.dat"}));
    EXPECT_EQ(read.records[0], (std::vector<std::string>{"alpha", "beta", "", "gamma"}));
    ASSERT_EQ(read.records[1].size(), 300u);
    EXPECT_EQ(read.records[1][299], std::string(63, static_cast<char>('A' + 299 % 26)));
  }
}

TEST_F(ApiTest, MembersCanBePassedOverAndAttributesAreThere) {
  testing::WriteFileText(File("a.txt"), "one\ntwo\n");
  testing::WriteFileText(File("b.txt"), "three\n");
  ASSERT_EQ(Vesk4("compress,show=error,veskin=(a.txt,b.txt),veskfile=ab.vsk,nopath").exit_code, 0);
  api::Reader reader;
  ASSERT_TRUE(reader.Open(File("ab.vsk"), "show=error").ok());
  api::Member member;
  ASSERT_TRUE(reader.NextMember(member));
  EXPECT_EQ(member.name, "a.txt");
  EXPECT_FALSE(member.attributes.empty());
  // The first member's records are not read: the next member is its neighbour.
  ASSERT_TRUE(reader.NextMember(member));
  EXPECT_EQ(member.name, "b.txt");
  std::span<const std::uint8_t> record;
  ASSERT_TRUE(reader.NextRecord(record));
  EXPECT_EQ(std::string(record.begin(), record.end()), "three");
  // After b.txt's only record there is no further record and no third member.
  EXPECT_FALSE(reader.NextRecord(record));
  EXPECT_FALSE(reader.NextMember(member));
  EXPECT_TRUE(reader.Close().ok());
}

TEST_F(ApiTest, WritesWhatTheProgramReads) {
  struct Case {
    const char* keywords;
    const char* decompress;
  };
  // Each case pairs the writer's keywords with what the program needs to read the result; the
  // encrypted cases give it the same password.
  const Case cases[] = {
      {"show=error", ""},
      {"show=error,mode=cx8", ""},
      {"show=error,mode=cx7", ""},
      {"show=error,password=secret", ",password=secret"},
      {"show=error,cryptmode=aes,password=secret", ",password=secret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keywords);
    {
      api::Writer writer;
      ASSERT_TRUE(writer.Open(File("w.vsk"), c.keywords).ok());
      ASSERT_TRUE(writer.BeginMember("first.txt").ok());
      for (const char* r : {"one", "two", "", "four"}) ASSERT_TRUE(writer.Put(std::string_view(r)).ok());
      ASSERT_TRUE(writer.BeginMember("second.txt").ok());
      ASSERT_TRUE(writer.Put(std::string_view("five")).ok());
      const api::Status closed = writer.Close();
      ASSERT_TRUE(closed.ok()) << closed.number << " " << closed.text;
    }
    const auto r = Vesk4(std::string("decompress,show=error,veskfile=w.vsk,veskout=back.txt") + c.decompress);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Both members come out in one file, each record followed by a line end, the empty record as
    // an empty line.
    EXPECT_EQ(testing::ReadFileText(File("back.txt")), "one\ntwo\n\nfour\nfive\n");
    // Removed so that each case's comparison sees only the output of its own run.
    std::filesystem::remove(File("back.txt"));
  }
}

// adc and ndc containers carry their time of compression and a per-container sequence, and
// the file information (nofinfo leaves it out) the input's times, so only containers of the
// other methods without it are the same bytes run after run; those must be the same bytes
// from the library as from the program.
TEST_F(ApiTest, AJobThroughTheLibraryWritesTheProgramsBytes) {
  std::string text;
  // n * 7919 % 1000 scatters the numbers, so the records are not simply repeated.
  for (int n = 0; n < 2000; ++n) text += "record " + std::to_string(n * 7919 % 1000) + " of the day\n";
  testing::WriteFileText(File("in.txt"), text);
  for (const char* keywords : {"mode=cx8,nofinfo", "mode=cx8,maxrecords=50,nofinfo", "mode=vr8,nofinfo",
                               "mode=cx7,nofinfo", "mode=dc8,nofinfo"}) {
    SCOPED_TRACE(keywords);
    // The same input goes through the program into cli.vsk and through the library into lib.vsk;
    // with nofinfo and these modes the two must match byte for byte.
    ASSERT_EQ(Vesk4(std::string("compress,show=error,veskin=in.txt,veskfile=cli.vsk,nopath,") + keywords).exit_code, 0);
    const api::JobResult job =
        api::Compress({File("in.txt")}, File("lib.vsk"), std::string("show=error,nopath,") + keywords);
    ASSERT_TRUE(job.status.ok()) << job.status.number << " " << job.status.text;
    EXPECT_EQ(testing::ReadFileBytes(File("lib.vsk")), testing::ReadFileBytes(File("cli.vsk")));
    EXPECT_EQ(job.records, 2000u);
    // Each of the 2000 records loses its '\n', hence 2000 bytes fewer than the text.
    EXPECT_EQ(job.plain_bytes, text.size() - 2000);  // without the line ends
    // The blocks' bytes, as the listing counts them: the file less its records' framing.
    EXPECT_GT(job.compressed_bytes, 0u);
    EXPECT_LE(job.compressed_bytes, std::filesystem::file_size(File("lib.vsk")));

    const api::JobResult back = api::Decompress(File("lib.vsk"), File("back.txt"), "show=error");
    ASSERT_TRUE(back.status.ok()) << back.status.number;
    // Decompressing restores the line ends, so the text comes back whole.
    EXPECT_EQ(testing::ReadFileText(File("back.txt")), text);
    EXPECT_EQ(back.records, 2000u);
  }
}

TEST_F(ApiTest, FailuresAreTheProgramsStatusesWithTheirTexts) {
  testing::WriteFileText(File("in.txt"), "secret data\n");
  ASSERT_EQ(Vesk4("compress,show=none,veskin=in.txt,veskfile=in.vsk,cryptmode=aes,password=right").exit_code, 0);

  // The same number as the program's exit code, and the message text.
  const api::JobResult wrong = api::Decompress(File("in.vsk"), File("out.txt"), "show=none,password=wrong");
  // status.code must equal the program's exit code for the same wrong password; the number is
  // checked on its own.
  EXPECT_EQ(wrong.status.number, 29u);
  EXPECT_EQ(wrong.status.code, Vesk4("decompress,show=none,veskfile=in.vsk,veskout=out.txt,password=wrong").exit_code);
  EXPECT_FALSE(wrong.status.text.empty());
  // A failed decompression leaves no output file behind.
  EXPECT_FALSE(std::filesystem::exists(File("out.txt")));

  api::Reader reader;
  // The wrong password may already fail at Open, or Open succeeds and the failure shows later;
  // either way no record may come out, and Close reports the status.
  EXPECT_TRUE(reader.Open(File("in.vsk"), "show=none,password=wrong").ok() || reader.status().number == 29);
  api::Member member;
  std::span<const std::uint8_t> record;
  while (reader.NextMember(member)) {
    while (reader.NextRecord(record)) ADD_FAILURE() << "a record came out with a wrong password";
  }
  EXPECT_EQ(reader.Close().number, 29u);

  // A keyword the program does not know: its number (81) before anything is opened.
  EXPECT_EQ(api::Compress({File("in.txt")}, File("x.vsk"), "show=none,nosuchkeyword=1").status.number, 81u);
  api::Writer writer;
  EXPECT_EQ(writer.Open(File("x.vsk"), "show=none,nosuchkeyword=1").number, 81u);
  // A file that is not there: 31 as on the command line.
  EXPECT_EQ(api::Decompress(File("missing.vsk"), File("out.txt"), "show=none").status.number, 31u);
  // ReadAll stops at the failing Open for a missing file.
  const Read missing = ReadAll(File("missing.vsk"), "show=none");
  EXPECT_FALSE(missing.status.ok());
}

TEST_F(ApiTest, DamagedContainersGiveStatusesNotCrashes) {
  std::string text;
  for (int n = 0; n < 500; ++n) text += "line " + std::to_string(n) + "\n";
  testing::WriteFileText(File("in.txt"), text);
  ASSERT_EQ(Vesk4("compress,show=none,veskin=in.txt,veskfile=in.vsk").exit_code, 0);
  const std::vector<std::uint8_t> good = testing::ReadFileBytes(File("in.vsk"));
  // Cuts at 10 bytes, at half, and one byte short of the end; every shortened container must give
  // a failing status.
  for (std::size_t cut : {std::size_t{10}, good.size() / 2, good.size() - 1}) {
    SCOPED_TRACE(cut);
    testing::WriteFileBytes(File("cut.vsk"),
                            std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    EXPECT_FALSE(ReadAll(File("cut.vsk"), "show=none").status.ok());
  }
  for (std::size_t at : {std::size_t{3}, good.size() / 3, good.size() - 3}) {
    SCOPED_TRACE(at);
    std::vector<std::uint8_t> bad = good;
    // Flipping bit 0x40 at byte 3, at a third and three bytes from the end must each give a
    // failing status, not a crash.
    bad[at] ^= 0x40;
    testing::WriteFileBytes(File("bad.vsk"), bad);
    EXPECT_FALSE(ReadAll(File("bad.vsk"), "show=none").status.ok());
  }
}

TEST_F(ApiTest, AWriterNotClosedLeavesNoFile) {
  {
    api::Writer writer;
    // The writer is destroyed without Close.
    ASSERT_TRUE(writer.Open(File("gone.vsk"), "show=none").ok());
    ASSERT_TRUE(writer.Put(std::string_view("record")).ok());
  }
  EXPECT_FALSE(std::filesystem::exists(File("gone.vsk")));
  // Any entry left in the directory fails the test, so no temporary file may remain either.
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) ADD_FAILURE() << e.path();
}

TEST_F(ApiTest, ThreadsTakeTurns) {
  testing::WriteFileText(File("in.txt"), "a\nb\nc\n");
  std::vector<std::thread> threads;
  // -1 marks a thread whose call never stored its code.
  std::vector<int> codes(4, -1);
  for (int n = 0; n < 4; ++n) {
    threads.emplace_back([&, n] {
      const std::string out = File("t" + std::to_string(n) + ".vsk");
      // Each thread writes only its own element of codes; join happens before they are read.
      codes[static_cast<std::size_t>(n)] = api::Compress({File("in.txt")}, out, "show=none").status.code;
    });
  }
  for (auto& t : threads) t.join();
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(codes[static_cast<std::size_t>(n)], 0);
    // Each container must hold one member with the three records a, b and c.
    EXPECT_EQ(ReadAll(File("t" + std::to_string(n) + ".vsk")).records,
              (std::vector<std::vector<std::string>>{{"a", "b", "c"}}));
  }
}

}  // namespace
}  // namespace vesk
