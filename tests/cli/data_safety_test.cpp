// Whole jobs that must keep the user's data safe and faithful: an overwrite keeps what the user
// set up on the file it replaces, one bad input costs only its own member, every compressed
// file vesk4 writes reads back, translation takes the tables it is given, and the directories
// of a new file are made alike in both directions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli_fixture.hpp"
#include "fault_util.hpp"
#include "support/bytes.hpp"
#include "support/checksum.hpp"
#include "support/code_page.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

const std::string kA = "a1\na2\n";
const std::string kB = "b1\n";
const std::string kC = "c1\nc2\nc3\n";
const std::string kOld = "old content\n";

struct stat StatOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << "no file " << path;
  return st;
}

bool IsLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// An access control list granting user 65534 read and write: the entries of the owner, the
// named user, the owning group, the mask and others, in the kernel's binary form.
std::vector<std::uint8_t> AccessListForNobody() {
  std::vector<std::uint8_t> v;
  auto le16 = [&v](std::uint32_t x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
  };
  auto le32 = [&](std::uint32_t x) {
    le16(x & 0xFFFF);
    le16(x >> 16);
  };
  le32(2);  // version
  const std::uint32_t undefined = 0xFFFFFFFF;
  const std::uint32_t entries[][3] = {{0x01, 6, undefined}, {0x02, 6, 65534}, {0x04, 0, undefined},
                                      {0x10, 6, undefined}, {0x20, 0, undefined}};
  for (const auto& e : entries) {
    le16(e[0]);
    le16(e[1]);
    le32(e[2]);
  }
  return v;
}

bool HasAccessList(const std::string& path) {
  return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

// The two directions of a job that writes a file named "out": compressing in.txt into it, and
// decompressing in.vsk (in.txt compressed) into it.
enum class Direction { kCompress, kDecompress };

class DataSafetyTest : public testing::CliTest {
 public:
  // For the set-up steps of the case tables.
  using CliTest::Path;
  using CliTest::Put;

 protected:
  // Sets up in.txt and in.vsk in the current directory.
  void PutInputs() {
    Put("in.txt", text_);
    ASSERT_EQ(Vesk4("compress,show=none,veskin=in.txt,veskfile=in.vsk").exit_code, 0);
  }
  static std::string JobWriting(Direction d, const std::string& name) {
    return d == Direction::kCompress ? "compress,show=error,veskin=in.txt,veskfile=" + name
                                     : "decompress,show=error,veskfile=in.vsk,veskout=" + name;
  }
  // Whether the file holds what the job wrote: the records of in.txt, or a compressed file of
  // them.
  void ExpectJobOutput(Direction d, const std::string& name) {
    if (d == Direction::kDecompress) {
      EXPECT_EQ(Get(name), text_) << name;
      return;
    }
    const auto r = Vesk4("decompress,show=error,veskfile=" + name + ",veskout=check.out");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Get("check.out"), text_) << name;
    fs::remove(Path("check.out"));
  }

  const std::string text_ = kA + kB + kC;
};

// ---------------------------------------------------------------------------------------
// What an overwrite keeps.

TEST_F(DataSafetyTest, AnOverwriteKeepsWhatTheUserSetUp) {
  const bool root = geteuid() == 0;
  struct Case {
    const char* what;
    std::function<bool(DataSafetyTest&)> setup;  // makes "out" and what it stands for; false: skip
    std::string data_file;                       // the file that must hold the new data
    std::optional<mode_t> mode;                  // its permission bits afterwards
    std::optional<uid_t> owner = std::nullopt;   // and its owner and group
    bool out_stays_link = false;
    bool same_file = false;  // the data file keeps its identity (inode)
    std::vector<std::string> also_sees = {};    // further names that must show the new data
    bool access_list_kept = false;
  };
  // clang-format off
  const Case cases[] = {
      {"a file readable only by its owner stays so",
       [](DataSafetyTest& t) {
         t.Put("out", kOld);
         return chmod(t.Path("out").c_str(), 0600) == 0;
       },
       "out", 0600},
      {"owner, group and permissions of another user are kept",
       [root](DataSafetyTest& t) {
         if (!root) return false;
         t.Put("out", kOld);
         return chown(t.Path("out").c_str(), 65534, 65534) == 0 && chmod(t.Path("out").c_str(), 0640) == 0;
       },
       "out", 0640, 65534},
      {"a symbolic link writes the file it points to and stays a link",
       [](DataSafetyTest& t) {
         t.Put("data/real", kOld);
         return chmod(t.Path("data/real").c_str(), 0640) == 0 && symlink("data/real", t.Path("out").c_str()) == 0;
       },
       "data/real", 0640, std::nullopt, true},
      {"a link to a missing file makes that file",
       [](DataSafetyTest& t) {
         t.Put("data/");
         return symlink("data/made", t.Path("out").c_str()) == 0;
       },
       "data/made", std::nullopt, std::nullopt, true},
      {"a chain of links, relative to the directory of each link",
       [](DataSafetyTest& t) {
         t.Put("sub/real", kOld);
         return symlink("real", t.Path("sub/link").c_str()) == 0 && symlink("sub/link", t.Path("out").c_str()) == 0;
       },
       "sub/real", std::nullopt, std::nullopt, true},
      {"a file with a second name is updated in place: both names see the new data",
       [](DataSafetyTest& t) {
         t.Put("out", kOld);
         return chmod(t.Path("out").c_str(), 0640) == 0 && link(t.Path("out").c_str(), t.Path("other").c_str()) == 0;
       },
       "out", 0640, std::nullopt, false, true, {"other"}},
      {"a file with an access control list is updated in place and keeps the list",
       [](DataSafetyTest& t) {
         t.Put("out", kOld);
         const auto acl = AccessListForNobody();
         return setxattr(t.Path("out").c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
       },
       "out", 0660, std::nullopt, false, true, {}, true},
  };
  // clang-format on
  int number = 0;
  for (const Case& c : cases) {
    for (const Direction d : {Direction::kCompress, Direction::kDecompress}) {
      SCOPED_TRACE(std::string(c.what) + (d == Direction::kCompress ? " (compress)" : " (decompress)"));
      UseFreshDirectory("case" + std::to_string(++number));
      PutInputs();
      if (!c.setup(*this)) {
        std::cout << "[ SKIPPED  ] " << c.what << ": cannot be set up here (" << std::strerror(errno) << ")\n";
        continue;
      }
      const ino_t before = fs::exists(Path(c.data_file)) ? StatOf(Path(c.data_file)).st_ino : 0;
      const auto r = Vesk4(JobWriting(d, "out"));
      ASSERT_EQ(r.exit_code, 0) << r.err;
      ExpectJobOutput(d, c.data_file);
      const struct stat st = StatOf(Path(c.data_file));
      if (c.mode) { EXPECT_EQ(st.st_mode & 07777, *c.mode); }
      if (c.owner) {
        EXPECT_EQ(st.st_uid, *c.owner);
        EXPECT_EQ(st.st_gid, *c.owner);
      }
      EXPECT_EQ(IsLink(Path("out")), c.out_stays_link);
      if (c.same_file) { EXPECT_EQ(st.st_ino, before) << "the file was replaced, not updated"; }
      for (const std::string& other : c.also_sees) EXPECT_TRUE(Get(other) == Get(c.data_file)) << other;
      if (c.access_list_kept) { EXPECT_TRUE(HasAccessList(Path(c.data_file))); }
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
}

// A job run by a user who may write a file but not give a new file its owner updates the file
// in place; where the directory takes no new file at all, the file is left alone and the
// directory named.
TEST_F(DataSafetyTest, AnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to set up files of another user";
  ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
  PutInputs();
  Put("open/out", kOld);
  Put("closed/out", kOld);
  ASSERT_EQ(chmod(Path("open").c_str(), 0777), 0);
  for (const char* f : {"open/out", "closed/out"}) ASSERT_EQ(chmod(Path(f).c_str(), 0666), 0);
  if (!testing::UserCanRun(testing::kNobody, cwd())) {
    GTEST_SKIP() << "user " << testing::kNobody << " cannot reach the program or the test directory";
  }
  for (const Direction d : {Direction::kCompress, Direction::kDecompress}) {
    SCOPED_TRACE(d == Direction::kCompress ? "compress" : "decompress");
    testing::ChildSetup setup;
    setup.cwd = cwd();
    setup.user = testing::kNobody;

    const ino_t before = StatOf(Path("open/out")).st_ino;
    setup.args = {JobWriting(d, "open/out")};
    auto r = testing::RunVesk4(setup);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ExpectJobOutput(d, "open/out");
    const struct stat st = StatOf(Path("open/out"));
    EXPECT_EQ(st.st_uid, 0u) << "the owner stays";
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(st.st_ino, before);

    setup.args = {JobWriting(d, "closed/out")};
    r = testing::RunVesk4(setup);
    EXPECT_EQ(r.exit_code, EACCES) << r.err;
    EXPECT_NE(r.err.find("1131: No new file can be made in this directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(Path("closed/")), std::string::npos) << "the directory is named\n" << r.err;
    EXPECT_EQ(Get("closed/out"), kOld);
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// The copy in place reserves the room first: on a file system without room for it the old
// file keeps its content.
TEST_F(DataSafetyTest, ACopyInPlaceWithoutRoomKeepsTheOldFile) {
  std::string why;
  if (!testing::PrivateMountNamespace(why)) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << why << ")";
  const std::string text = testing::SampleText(100000, 3);
  Put("big.txt", text);
  ASSERT_EQ(Vesk4("compress,show=none,veskin=big.txt,veskfile=big.vsk").exit_code, 0);
  Put("full/");
  // Room for the temporary file, but not for a second copy of the data beside it.
  testing::Tmpfs tmpfs(Path("full"), 160 * 1024, false);
  ASSERT_TRUE(tmpfs.mounted()) << tmpfs.error();
  Put("full/out", kOld);
  ASSERT_EQ(link(Path("full/out").c_str(), Path("full/other").c_str()), 0);
  const auto r = Vesk4("decompress,show=error,veskfile=big.vsk,veskout=full/out");
  EXPECT_EQ(r.exit_code, ENOSPC) << r.err;
  EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
  EXPECT_EQ(Get("full/out"), kOld);
  EXPECT_EQ(Get("full/other"), kOld);
  EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------
// One bad input costs only its own member.

TEST_F(DataSafetyTest, OneBadInputDoesNotCostTheOthers) {
  const std::string long_line = std::string(40000, 'x');
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // good, bad, good
    std::string options;
    int exit_code;
    std::string joined;                  // all members restored into one file
    std::vector<std::string> members;    // each member restored on its own
    std::string decompress_options = {};
  };
  const std::string bad_text = "b1\nb2\n" + long_line + "\nb4\n";
  // clang-format off
  const Case cases[] = {
      {"a line longer than the record buffer: 51",
       {{"g1.txt", kA}, {"bad.txt", bad_text}, {"g2.txt", kC}},
       "",
       51,
       kA + "b1\nb2\n" + kC,
       {kA, "b1\nb2\n", kC}},
      {"the same with adc", {{"g1.txt", kA}, {"bad.txt", bad_text}, {"g2.txt", kC}}, ",mode=adc", 51,
       kA + "b1\nb2\n" + kC, {kA, "b1\nb2\n", kC}},
      {"the same with dc8", {{"g1.txt", kA}, {"bad.txt", bad_text}, {"g2.txt", kC}}, ",mode=dc8", 51,
       kA + "b1\nb2\n" + kC, {kA, "b1\nb2\n", kC}},
      {"the same with AES: the member trailers count what was written",
       {{"g1.txt", kA}, {"bad.txt", bad_text}, {"g2.txt", kC}},
       ",mode=adc,cryptmode=aes,password=Secret99",
       51,
       kA + "b1\nb2\n" + kC,
       {kA, "b1\nb2\n", kC},
       ",password=Secret99"},
      {"a fixed file whose size is no multiple of the record size: 72",
       {{"g1.dat", "AAAABBBB"}, {"bad.dat", "CCCCDD"}, {"g2.dat", "EEEE"}},
       ",inrecformat=fix,inrecsize=4",
       72,
       "AAAABBBBCCCCEEEE",
       {"AAAABBBB", "CCCC", "EEEE"}},
  };
  // clang-format on
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseFreshDirectory("bad" + std::to_string(++number));
    std::string list;
    for (const auto& [name, content] : c.files) {
      Put(name, content);
      list += (list.empty() ? "" : ",") + name;
    }
    const auto r = Vesk4("compress,show=error,veskin=(" + list + "),veskfile=x.vsk,indelete" + c.options);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // The listing names the file that failed.
    EXPECT_NE(r.err.find("*ERROR* " + Path(c.files[1].first) + "\n"), std::string::npos) << r.err;
    for (const auto& [name, content] : c.files) EXPECT_TRUE(Get(name) == content) << name << ": indelete deleted it";

    const auto joined = Vesk4("decompress,show=error,veskfile=x.vsk,veskout=x.out" + c.decompress_options);
    EXPECT_EQ(joined.exit_code, 0) << joined.err;
    EXPECT_EQ(Get("x.out"), c.joined);
    Put("each/");
    const auto each = Vesk4("decompress,show=error,veskfile=x.vsk,veskout=[#],opath=each" + c.decompress_options);
    EXPECT_EQ(each.exit_code, 0) << each.err;
    for (std::size_t i = 0; i < c.members.size(); ++i) {
      const std::string name = "each/Member#000" + std::to_string(i + 1);
      EXPECT_EQ(Get(name), c.members[i]) << name;
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------------------
// Compressed files written without file headers read back.

TEST_F(DataSafetyTest, CompressedFilesWithoutHeadersReadBack) {
  struct Case {
    std::string what;
    std::vector<std::string> steps;  // compress calls into m.vsk (a.txt, b.txt, c.txt, e.txt empty)
    std::string joined;              // all members restored into one file
    std::vector<std::string> members = {};  // restored with [#]
  };
  std::vector<Case> cases;
  for (const char* m : {"cx8", "cx7", "vr8", "adc", "ndc", "dc8"}) {
    const std::string mode = std::string(",mode=") + m;
    cases.push_back({std::string("noheader, ") + m, {"veskin=(a.txt,b.txt)" + mode + ",noheader"}, kA + kB});
    cases.push_back({std::string("noheader with an empty input, ") + m, {"veskin=e.txt" + mode + ",noheader"}, ""});
  }
  // A member added without a header behind members with headers continues the member before
  // it: it has no name or number of its own.
  const std::pair<const char*, const char*> pairs[] = {{"adc", "adc"}, {"adc", "cx8"}, {"cx8", "dc8"},
                                                       {"dc8", "ndc"}, {"vr8", "adc"}, {"dc8", "vr8"}};
  for (const auto& [first, added] : pairs) {
    cases.push_back({std::string("add,noheader ") + added + " behind " + first,
                     {std::string("veskin=a.txt,mode=") + first, std::string("veskin=b.txt,add,noheader,mode=") + added,
                      std::string("veskin=c.txt,add,mode=") + first},
                     kA + kB + kC,
                     {kA + kB, kC}});
  }
  cases.push_back({"a member with a header behind one without",
                   {"veskin=a.txt,mode=adc,noheader", "veskin=b.txt,add,mode=cx8", "veskin=c.txt,add,mode=dc8"},
                   kA + kB + kC,
                   {kA, kB, kC}});
  cases.push_back({"an empty member without a header between members with headers",
                   {"veskin=a.txt,mode=cx8", "veskin=e.txt,add,noheader,mode=vr8", "veskin=c.txt,add,mode=cx8"},
                   kA + kC,
                   {kA, kC}});
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseFreshDirectory("rb" + std::to_string(++number));
    Put("a.txt", kA);
    Put("b.txt", kB);
    Put("c.txt", kC);
    Put("e.txt", "");
    for (const std::string& step : c.steps) {
      const auto r = Vesk4("compress,show=error,veskfile=m.vsk," + step);
      ASSERT_EQ(r.exit_code, 0) << step << "\n" << r.err;
    }
    const auto r = Vesk4("decompress,show=error,veskfile=m.vsk,veskout=m.out");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(Get("m.out"), c.joined);
    if (c.members.empty()) continue;
    Put("each/");
    const auto each = Vesk4("decompress,show=error,veskfile=m.vsk,veskout=[#],opath=each");
    EXPECT_EQ(each.exit_code, 0) << each.err;
    std::vector<std::string> got;
    for (int i = 1; fs::exists(Path("each/Member#000" + std::to_string(i))); ++i) {
      got.push_back(Get("each/Member#000" + std::to_string(i)));
    }
    EXPECT_EQ(got, c.members);
  }
}

// A dc8 segment of code 8 without its piece (a count of 0 ended by 0x00) holds no records: a
// compressed file of such a segment and a segment of code 9 with two records, built by hand,
// gives the two records.
TEST_F(DataSafetyTest, AnEmptyDc8SegmentOfCode8) {
  Bytes block = {0, 0, 0x80, 0x04};
  // The empty segment: lead byte (the member start marker of dc8 goes here), length 2, A with
  // bit 2 (code 8) and the ASCII bit, B of the dc8 family with buffer class 8. No count field.
  AppendBytes(block, Bytes{0x00, 0x02, 0x8E, 0x48});
  // Its 0x00 ending is the lead byte of the next record: a code-9 segment of 2 records, and its
  // piece, a stored dc8 segment of the records "hi" and "you".
  AppendBytes(block, Bytes{0x00, 0x04, 0x8A, 0x48, 0x00, 0x02});
  Bytes payload = {'h', 'i', 'y', 'o', 'u', 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 2};
  const auto n = static_cast<std::uint8_t>(payload.size());
  AppendBytes(block, Bytes{0x00, static_cast<std::uint8_t>(14 + n), 'B', '0', 'V', 'E', 'S', 'K', 0x00, 0x01, 0x00,
                           0x00, 0x00, n, 0x00, n});
  AppendBytes(block, payload);
  block.resize(block.size() + 2);
  WriteBe16(block.data(), static_cast<std::uint32_t>(block.size() - 2));
  WriteBe16(block.data() + block.size() - 2, BlockChecksum(block));
  block[4] = 0x01;  // the marker, put in after the checksum
  Bytes file;
  AppendBe16(file, static_cast<std::uint32_t>(block.size() + 2));  // the var_2b record prefix
  AppendBytes(file, block);
  testing::WriteFileBytes(Path("code8.vsk"), file);
  const auto r = Vesk4("decompress,show=error,veskfile=code8.vsk,veskout=code8.out");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Get("code8.out"), "hi\nyou\n");
}

// ---------------------------------------------------------------------------------------
// Translation takes the site tables unless a code-table file is given, and a code-table file
// matters only to a translation.

TEST_F(DataSafetyTest, TranslationTables) {
  const std::string ascii = "ABC a\nx\n";
  std::string ebcdic;
  for (char ch : ascii) {
    ebcdic.push_back(ch == '\n' ? '\n' : static_cast<char>(Latin1ToCp500()[static_cast<std::uint8_t>(ch)]));
  }
  Put("t.txt", ascii);
  // A 512-byte table: EBCDIC-to-ASCII maps every byte to 'e', ASCII-to-EBCDIC to 'f'.
  testing::WriteFileText(Path("ef.tab"), std::string(256, 'e') + std::string(256, 'f'));
  testing::WriteFileText(Path("short.tab"), std::string(100, 'x'));
  struct Step {
    std::string parameters;
    int exit_code = 0;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string output;  // t.out afterwards
    std::string err = {};
  };
  // clang-format off
  const Case cases[] = {
      {"tab2 without a code table: the site ASCII-to-EBCDIC table, as ascii_ebcdic",
       {{"compress,veskin=t.txt,veskfile=t.vsk,translate=tab2"}, {"decompress,veskfile=t.vsk,veskout=t.out"}},
       ebcdic},
      {"tab1 without a code table: the site EBCDIC-to-ASCII table, as ebcdic_ascii",
       {{"compress,veskin=t.txt,veskfile=t.vsk,translate=ascii_ebcdic"},
        {"decompress,veskfile=t.vsk,veskout=t.out,translate=tab1"}},
       ascii},
      {"tab1 with a code table: its first half",
       {{"compress,veskin=t.txt,veskfile=t.vsk"}, {"decompress,veskfile=t.vsk,veskout=t.out,translate=tab1,code_table=ef.tab"}},
       "eeeee\ne\n"},
      {"tab2 with a code table: its second half",
       {{"compress,veskin=t.txt,veskfile=t.vsk,translate=tab2,code_table=ef.tab"}, {"decompress,veskfile=t.vsk,veskout=t.out"}},
       "fffff\nf\n"},
      {"a code table that could not serve is not looked at without a translation",
       {{"compress,veskin=t.txt,veskfile=t.vsk,code_table=short.tab"}, {"decompress,veskfile=t.vsk,veskout=t.out,codetable=short.tab"}},
       ascii},
      {"with a translation it is loaded and checked: 112",
       {{"compress,veskin=t.txt,veskfile=t.vsk,code_table=short.tab,translate=a", 112}},
       "",
       " 112: "},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Path("t.vsk"));
    fs::remove(Path("t.out"));
    std::string err;
    for (const Step& s : c.steps) {
      const auto r = Vesk4("show=error," + s.parameters);
      EXPECT_EQ(r.exit_code, s.exit_code) << s.parameters << "\n" << r.err;
      err += r.err;
    }
    if (!c.output.empty()) { EXPECT_EQ(Get("t.out"), c.output); }
    if (!c.err.empty()) { EXPECT_NE(err.find(c.err), std::string::npos) << err; }
  }
}

// ---------------------------------------------------------------------------------------
// The directories of a new file are made in both directions, and a failure to make them is
// reported alike.

TEST_F(DataSafetyTest, DirectoriesOfANewFileAreMadeInBothDirections) {
  PutInputs();
  Put("blocker", kOld);
  for (const Direction d : {Direction::kCompress, Direction::kDecompress}) {
    SCOPED_TRACE(d == Direction::kCompress ? "compress" : "decompress");
    const std::string name = d == Direction::kCompress ? "made/deep/x.vsk" : "made/deeper/x.txt";
    const auto r = Vesk4(JobWriting(d, name));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ExpectJobOutput(d, name);
    // A file where a directory should be: the system's error, with the name.
    const auto blocked = Vesk4(JobWriting(d, "blocker/sub/x"));
    EXPECT_EQ(blocked.exit_code, ENOTDIR) << blocked.err;
    EXPECT_NE(blocked.err.find(std::strerror(ENOTDIR)), std::string::npos) << blocked.err;
    EXPECT_NE(blocked.err.find("blocker/sub/x"), std::string::npos) << blocked.err;
    EXPECT_EQ(Get("blocker"), kOld);
  }
}

}  // namespace
}  // namespace vesk
