// The listings, with control blocks filled by the parser over the shipped site defaults
// (supportfiles/veskdef.txt), compared line by line without their timestamps.
#include "frame/listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "frame/origin_system.hpp"
#include "listing_lines.hpp"
#include "params/params_fixture.hpp"
#include "support/bytes.hpp"
#include "support/code_page.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using Lines = std::vector<std::string>;

// Rulers of 41 signs each. The listings print them after the single blank that IssuedLines leaves
// before a note's text. kPlus41 opens a compressed-file block, kMinus41 stands before a comment
// text, and kEquals41 frames the job timing and ends the decompress settings when a code table is
// shown.
const std::string kPlus41(41, '+');
const std::string kMinus41(41, '-');
const std::string kEquals41(41, '=');

// Each test gets a fresh temporary directory plus three helpers: Job for a parsed control block,
// Listed for the lines a listing writes, and CodeTableFile for a table file inside that directory.
class ListingTest : public testing::ParamsTest {
 protected:
  // Parses the parameter string over the site defaults. A nonzero parse code is reported together
  // with the parameters and the parser's error text. The block is returned either way, so the test
  // goes on and fails at its own expectations.
  std::unique_ptr<JobControlBlock> Job(const std::string& parameters) {
    testing::Parsed p = testing::Parse(parameters);
    EXPECT_EQ(p.code(), 0) << parameters << "\n" << p.err;
    return std::move(p.jcb);
  }
  // Runs the listing call with stderr captured and returns its lines without their timestamp
  // prefixes. Capture must begin before the call and is ended by GetCapturedStderr. A line without
  // a prefix adds a failure but is still returned whole.
  template <class F>
  Lines Listed(F&& list) {
    CaptureStderr();
    list();
    return testing::IssuedLines(GetCapturedStderr());
  }
  // A 512-byte code-table file: EBCDIC to ASCII, then ASCII to EBCDIC.
  std::string CodeTableFile() {
    // The file holds the Cp500ToLatin1 table followed by the Latin1ToCp500 table, in the order the
    // comment above gives. The returned path is what the tests pass as code_table=.
    Bytes table(Cp500ToLatin1().begin(), Cp500ToLatin1().end());
    table.insert(table.end(), Latin1ToCp500().begin(), Latin1ToCp500().end());
    testing::WriteFileBytes(dir_.File("cp500.tab"), table);
    return dir_.File("cp500.tab");
  }
  // Lives as long as the fixture, so files written to it stay in place through the whole test.
  testing::TempDir dir_;
};

// At show=all every compress setting is listed, then the ruler and the comment. The comment text
// appears without its parentheses. maxbuffer, veskcode, attributes and translate were not given,
// so their values come from the site defaults.
TEST_F(ListingTest, CompressSettings) {
  auto jcb = Job("compress,show=all,maxrecords=100,threads=3,comment=(hello listing world)");
  EXPECT_EQ(Listed([&] { ListCompressSettings(*jcb); }),
            (Lines{" compress", " mode=ADC", " maxbuffer=32768", " maxrecords=100", " threads=3", " veskcode=ascii",
                   " attributes=all", " show=all", " translate=none", " " + kMinus41, " hello listing world"}));

  // With a password the crypt mode is shown.
  auto secret = Job("compress,mode=adc,password=secret12,show=statistic,attributes=common");
  // With a password, a cryptmode line follows mode. The unset maxrecords=65535 and threads=0 are
  // site defaults. No comment was given, so there is no ruler.
  EXPECT_EQ(Listed([&] { ListCompressSettings(*secret); }),
            (Lines{" compress", " mode=ADC", " cryptmode=vesk", " maxbuffer=32768", " maxrecords=65535", " threads=0",
                   " veskcode=ascii", " attributes=common", " show=statistic", " translate=none"}));
}

// Compress settings are listed at show=all and show=statistic. Decompress settings are listed at
// those two levels and also at attributes. none and error list nothing for either.
TEST_F(ListingTest, SettingsFollowTheShowLevel) {
  struct Case {
    const char* show;
    bool compress;
    bool decompress;
  };
  for (const Case c : {Case{"none", false, false}, Case{"all", true, true}, Case{"attributes", false, true},
                       Case{"statistic", true, true}, Case{"error", false, false}}) {
    SCOPED_TRACE(c.show);
    auto out = Job(std::string("compress,show=") + c.show);
    // Only whether anything is listed is checked, not the content.
    EXPECT_EQ(Listed([&] { ListCompressSettings(*out); }).empty(), !c.compress);
    auto in = Job(std::string("decompress,show=") + c.show);
    EXPECT_EQ(Listed([&] { ListDecompressSettings(*in); }).empty(), !c.decompress);
  }
}

// The output path is shown in its FullPath form, not as typed. A code table with translate=tab1
// adds the table's path, its warning, and a closing = ruler.
TEST_F(ListingTest, DecompressSettingsWithOutputPathAndCodeTable) {
  const std::string table = CodeTableFile();
  auto jcb = Job("decompress,show=statistic,opath=" + dir_.path() + ",code_table=" + table + ",translate=tab1");
  EXPECT_EQ(Listed([&] { ListDecompressSettings(*jcb); }),
            (Lines{" decompress", " outpath=" + FullPath(dir_.path()), " show=statistic", " translate=tab1",
                   " threads=0", " codetable=" + table, " *WARN* EBCDIC:ASCII", " " + kEquals41}));
}

// With a code table, translate=a and translate=e warn of nothing. tab1 and tab2 each name the
// direction of the table part they use.
TEST_F(ListingTest, TranslationWarning) {
  const std::string table = CodeTableFile();
  struct Case {
    const char* translate;
    const char* warning;  // nullptr: none
  };
  for (const Case c : {Case{"a", nullptr}, Case{"e", nullptr}, Case{"tab1", "*WARN* EBCDIC:ASCII"},
                       Case{"tab2", "*WARN* ASCII:EBCDIC"}}) {
    SCOPED_TRACE(c.translate);
    auto jcb = Job("decompress,code_table=" + table + ",translate=" + c.translate);
    const Lines lines = Listed([&] { ListTranslationWarning(*jcb); });
    // The expected result is either one line with the warning after the single blank or no line at
    // all.
    EXPECT_EQ(lines, c.warning ? Lines{std::string(" ") + c.warning} : Lines{});
  }
  // Without a code-table file the settings show no table and no warning.
  auto site = Job("compress,show=all,translate=e");
  // Only the last line is checked: without a code table, translate=e is shown as e/a and nothing
  // follows it.
  const Lines lines = Listed([&] { ListCompressSettings(*site); });
  EXPECT_EQ(lines.back(), " translate=e/a");
}

// Sizes not given are shown as ***unknown***. Each option gets its own options= line, in the order
// append then nopath. An unset exit is shown with an empty value.
TEST_F(ListingTest, CompressedFileOut) {
  auto jcb = Job("compress,veskfile=out.vsk,show=statistic,append,nopath");
  EXPECT_EQ(Listed([&] { ListCompressedFileOut(*jcb, "/data/out.vsk"); }),
            (Lines{" " + kPlus41, " veskfile=/data/out.vsk", " organization=sequential", " blocksize=***unknown***",
                   " recsize=***unknown***", " recformat=variable", " closedisposition=rewind", " options=append",
                   " options=nopath", " userio=no", " exitk20="}));
  // Values the user gave; a standard stream is named as such.
  auto fix = Job("compress,recformat=fix,recsize=800,blksize=8000,show=all,comment=(a comment line)");
  // An empty file name stands for the standard stream and is listed as STDOUT$. Because show=all
  // is set and a comment was given, the ruler and comment text end the block.
  EXPECT_EQ(Listed([&] { ListCompressedFileOut(*fix, ""); }),
            (Lines{" " + kPlus41, " veskfile=STDOUT$", " organization=sequential", " blocksize=8000", " recsize=800",
                   " recformat=fix", " closedisposition=rewind", " userio=no", " exitk20=", " " + kMinus41,
                   " a comment line"}));
}

// The member number is shown with four digits in a dashed heading: 1 gives #0001. A given
// inrecdelim is shown in the hex form it was given in.
TEST_F(ListingTest, InputFile) {
  auto jcb = Job("compress,veskin=in.txt,show=all,cut,irecdelim=0d0a");
  jcb->member_number = 1;
  // The input's attributes come from jcb->i, the input side of the block.
  EXPECT_EQ(Listed([&] { ListInputFile(*jcb, "/data/in.txt", jcb->i); }),
            (Lines{" ------------- Member #0001 --------------", " veskin=/data/in.txt", " inorganization=sequential",
                   " inblocksize=***unknown***", " inrecsize=***unknown***", " inrecformat=text", " inrecdelim=0d0a",
                   " options=cut", " inclosedisposition=rewind", " inuserio=no", " indelete=no", " exitk10="}));
  // Here show=statistic still lists the input file. With no delimiter given, inrecdelim=0a is
  // shown; indelete turns indelete=yes on. Member 12 becomes #0012.
  auto fix = Job("compress,show=statistic,inrecformat=fix,inrecsize=80,indelete");
  fix->member_number = 12;
  EXPECT_EQ(Listed([&] { ListInputFile(*fix, "", fix->i); }),
            (Lines{" ------------- Member #0012 --------------", " veskin=STDIN$", " inorganization=sequential",
                   " inblocksize=***unknown***", " inrecsize=80", " inrecformat=fix", " inrecdelim=0a",
                   " inclosedisposition=rewind", " inuserio=no", " indelete=yes", " exitk10="}));
}

TEST_F(ListingTest, OutputFile) {
  // The output side is the written side: its site defaults are stored negated, and shown
  // by their value (the record format text).
  auto jcb = Job("decompress,veskout=out.txt,show=all,suppress,padchar=40,orecsize=80");
  // A negative record_format marks a site default on the written side. The listing still shows it
  // by its value, outrecformat=text.
  ASSERT_LT(jcb->o.record_format, 0) << "a site default on the written side";
  // suppress brings a trimchar line, trimchar=20, which is not given in the parameters. The
  // padchar of 40 is shown as given.
  EXPECT_EQ(Listed([&] { ListOutputFile(*jcb, "/data/out.txt", jcb->o); }),
            (Lines{" veskout=/data/out.txt", " outorganization=sequential", " outrecformat=text", " outrecdelim=0a",
                   " options=suppress", " trimchar=20", " translate=none", " outblocksize=***unknown***",
                   " outrecsize=80", " padchar=40", " outclosedisposition=rewind", " outuserio=no", " exitd10="}));
  // Without suppress there is no trimchar line. append and cut each get their own options line.
  auto fix = Job("decompress,show=statistic,orecformat=fix,orecsize=80,append,cut");
  EXPECT_EQ(Listed([&] { ListOutputFile(*fix, "", fix->o); }),
            (Lines{" veskout=STDOUT$", " outorganization=sequential", " outrecformat=fix", " outrecdelim=0a",
                   " options=append", " options=cut", " translate=none", " outblocksize=***unknown***",
                   " outrecsize=80", " outclosedisposition=rewind", " outuserio=no", " exitd10="}));
}

TEST_F(ListingTest, MembersAreListedAtShowLevels1And2) {
  const std::string comment = "stored comment text";
  // With these stored values the listing shows veskcode=ascii, mode=CX8, cryptmode=none,
  // inrecformat=text and inrecsize=0. Note that a stored size of 0 is shown as 0, not as
  // ***unknown***.
  StoredMember member;
  member.name = "C:\\data\\in.txt";
  member.comment = AsBytes(comment);
  // Maker kOwnMaker and system kOwnSystem are named INTEL Pentium UNIX, as OriginSystemNameTest
  // below also checks.
  member.origin[0] = kOwnMaker;
  member.origin[1] = kOwnSystem;
  member.character_set = 1;
  member.mode = 0;
  member.crypt_mode = 0;
  member.organisation = 0;
  member.record_format = 3;
  member.record_size = 0;
  // The compressed file's attributes come first, then the member heading, then the comment ruler
  // and text, then the stored name, its origin and its stored attributes.
  const Lines expected = {" veskfile=/data/x.vsk",
                          " closedisposition=rewind",
                          " indelete=no",
                          " userio=no",
                          " exitd20=",
                          " organization=sequential",
                          " recformat=variable",
                          " recsize=***unknown***",
                          " ------------- Member #0002 --------------",
                          " " + kMinus41,
                          " stored comment text",
                          " Input file: C:\\data\\in.txt",
                          " System of origin: INTEL Pentium UNIX",
                          " veskcode=ascii",
                          " mode=CX8",
                          " cryptmode=none",
                          " inorganization=sequential",
                          " inrecformat=text",
                          " inrecsize=0"};
  for (const char* show : {"all", "attributes", "statistic", "error", "none"}) {
    SCOPED_TRACE(show);
    auto jcb = Job(std::string("decompress,show=") + show);
    jcb->member_number = 2;
    // Members are listed only at show=all and show=attributes.
    const bool listed = std::string(show) == "all" || std::string(show) == "attributes";
    EXPECT_EQ(Listed([&] { ListMember(*jcb, "/data/x.vsk", member); }), listed ? expected : Lines{});
  }
  // Without a comment there is no comment ruler.
  member.comment = {};
  auto jcb = Job("decompress,show=attributes");
  const Lines lines = Listed([&] { ListMember(*jcb, "", member); });
  EXPECT_EQ(lines.front(), " veskfile=STDIN$");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " " + kMinus41), 0);
}

// The compressed input file is listed at show=statistic but not at show=attributes. This is the
// opposite of members, which are listed at attributes but not at statistic.
TEST_F(ListingTest, CompressedFileIn) {
  auto jcb = Job("decompress,show=statistic");
  EXPECT_EQ(Listed([&] { ListCompressedFileIn(*jcb, "/data/x.vsk"); }),
            (Lines{" " + kPlus41, " veskfile=/data/x.vsk"}));
  auto quiet = Job("decompress,show=attributes");
  EXPECT_EQ(Listed([&] { ListCompressedFileIn(*quiet, "/data/x.vsk"); }), Lines{});
}

TEST_F(ListingTest, StatisticsInTheSplitForm) {
  CounterTriple plain;
  // Records add up to 1,234,567. Bytes 2,999,999,999 + 1 = 3,000,000,000 are held as bytes_high 1
  // and bytes_low 1,000,000,000, and the listing prints the whole sum with dots grouping
  // thousands.
  plain.Add(1234567, 2999999999u);
  plain.Add(0, 1);
  ASSERT_EQ(plain.bytes_high, 1u);
  ASSERT_EQ(plain.bytes_low, 1000000000u);
  CounterTriple compressed;
  compressed.Add(12, 750000000u);

  auto out = Job("compress,show=statistic");
  EXPECT_EQ(Listed([&] { ListFileStatistics(*out, plain); }),
            (Lines{" File records: 1.234.567", " File bytes: 3.000.000.000"}));
  // The rate is 100 minus the compressed share: 750,000,000 of 3,000,000,000 is 25%, so 75.00 %.
  EXPECT_EQ(
      Listed([&] { ListCompressedStatistics(*out, compressed, plain); }),
      (Lines{" Compressed file records: 12", " Compressed file bytes: 750.000.000", " Compression rate: 75.00 %"}));
  // With an empty plain-side triple no rate is computed and the number is left blank before the %
  // sign.
  EXPECT_EQ(Listed([&] { ListCompressedStatistics(*out, compressed, CounterTriple{}); }),
            (Lines{" Compressed file records: 12", " Compressed file bytes: 750.000.000", " Compression rate:  %"}));
  // Decompressing shows no rate; show levels 2 and 4 no statistics.
  auto in = Job("decompress,show=all");
  // Decompressing lists the counts only, with no rate line.
  EXPECT_EQ(Listed([&] { ListCompressedStatistics(*in, compressed, plain); }),
            (Lines{" Compressed file records: 12", " Compressed file bytes: 750.000.000"}));
  for (const char* show : {"attributes", "error", "none"}) {
    auto quiet = Job(std::string("compress,show=") + show);
    EXPECT_EQ(Listed([&] { ListFileStatistics(*quiet, plain); }), Lines{}) << show;
    EXPECT_EQ(Listed([&] { ListCompressedStatistics(*quiet, compressed, plain); }), Lines{}) << show;
  }
}

TEST_F(ListingTest, JobTiming) {
  // The elapsed time and the processor time each take hours of any width, minutes, seconds and
  // three millisecond digits, separated by two blanks.
  const std::regex timing(R"( Elapsed time: \d*:\d\d:\d\d\.\d{3}  Processor time: \d*:\d\d:\d\d\.\d{3})");
  for (const char* show : {"all", "statistic"}) {
    auto jcb = Job(std::string("compress,show=") + show);
    const Lines lines = Listed([&] { ListJobTiming(*jcb); });
    ASSERT_EQ(lines.size(), 3u) << show;
    EXPECT_EQ(lines[0], " " + kEquals41);
    EXPECT_TRUE(std::regex_match(lines[1], timing)) << lines[1];
    EXPECT_EQ(lines[2], " " + kEquals41);
  }
  // The attributes, error and none levels list no timing.
  for (const char* show : {"attributes", "error", "none"}) {
    auto jcb = Job(std::string("compress,show=") + show);
    EXPECT_EQ(Listed([&] { ListJobTiming(*jcb); }), Lines{}) << show;
  }
}

// A known system gives the system's name. When the system is unknown, a known maker gives the
// maker's name, and maker 0 gives unknown. Otherwise the result is four uppercase hex digits,
// system byte first: maker 0xAB with system 0xCD gives CDAB.
TEST(OriginSystemNameTest, SystemsThenMakersThenDigits) {
  struct Case {
    std::uint8_t maker, system;
    const char* name;
  };
  const Case cases[] = {
      {0x00, 0xE0, "WINDOWS 9x/NT/200x/XP"},
      {0x01, 0x01, "IBM OS-MVS"},
      {0x04, 0x01, "SIEMENS BS2000"},
      {0x03, 0x01, "DEC VMS"},
      {kOwnMaker, kOwnSystem, "INTEL Pentium UNIX"},
      {0x00, 0x00, "unknown"},
      {0x01, 0x77, "IBM"},  // system unknown: the maker
      {18, 0x77, "INTEL 386"},
      {0x00, 0x42, "unknown"},  // maker 0
      {0x99, 0x12, "1299"},     // neither: system byte high, maker byte low
      {0xAB, 0xCD, "CDAB"},
  };
  // The bytes are streamed as ints so that a failure shows numbers rather than characters.
  for (const Case& c : cases)
    EXPECT_EQ(OriginSystemName(c.maker, c.system), c.name) << int{c.maker} << "/" << int{c.system};
}

}  // namespace
}  // namespace vesk
