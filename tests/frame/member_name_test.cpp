// Output naming: every bracket form, selection, the output path, directory creation, and
// stored names that try to leave the output directory.
#include "frame/member_name.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/system.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

// Runs each test in a fresh current directory.
class MemberNameTest : public ::testing::Test {
 protected:
  // Relative results are resolved against the current directory, so each test works in its own
  // temporary directory. base_ is that directory's full path. TearDown restores the saved
  // directory before dir_ is destroyed with the fixture.
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    base_ = FullPath(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(saved_); }

  // Sets the member number on the shared jcb_ and then names the output. By default the source is
  // a name stored in the compressed file.
  Result<std::string> Name(std::string_view spec, std::string_view source, std::int32_t member,
                           NameSource origin = NameSource::kStoredName) {
    jcb_.member_number = member;
    return MakeMemberName(jcb_, source, spec, origin);
  }
  // Builds the expected full path. For error cases it is computed as well, but Check ignores it.
  std::string Under(const std::string& rel) const { return FullPath(base_ + "/" + rel); }

  testing::TempDir dir_;
  std::filesystem::path saved_;
  std::string base_;
  JobControlBlock jcb_;
};

struct Case {
  std::string spec;
  std::string source;
  std::int32_t member;
  // When status is not ok, expected is empty and only the status is compared.
  std::string expected;  // relative to the current directory; "" with a status
  Status status;
};

// With an error expected, only the status is compared. Otherwise the result must be ok and equal
// the full expected path.
void Check(MemberNameTest* t, const Case& c, const Result<std::string>& got, const std::string& expected_path) {
  (void)t;
  SCOPED_TRACE("spec " + c.spec + " source " + c.source + " member " + std::to_string(c.member));
  if (!c.status.ok()) {
    EXPECT_EQ(got.status(), c.status);
    return;
  }
  ASSERT_TRUE(got.ok()) << got.status().ToString();
  EXPECT_EQ(*got, expected_path);
}

// Each line traces one form. [#] gives Member#NNNN. [] and [*] take the text after the last \, /
// or :. Empty names, names ending in a separator, and .. fall back to Member#NNNN. [#n],
// [*suffix], [?part], [\?part], [\start] and [exact] select, and a name they do not select returns
// kMalformedSelection. [old=new] replaces, and the rest of the path is kept below the current
// directory.
TEST_F(MemberNameTest, StoredNamesInEveryBracketForm) {
  const Status ok = Status::Ok();
  const Case cases[] = {
      {"[#]", "C:\\data\\in.txt", 1, "Member#0001", ok},
      {"[#]", "x", 12, "Member#0012", ok},
      {"[]", "C:\\data\\in\\x.txt", 1, "x.txt", ok},
      {"[]", "/var/data/y.dat", 1, "y.dat", ok},
      {"[]", "A:b.txt", 1, "b.txt", ok},  // after the drive's ':'
      {"[]", "", 3, "Member#0003", ok},
      {"[]", "dir\\", 4, "Member#0004", ok},
      {"[]", "a/..", 5, "Member#0005", ok},
      {"[*]", "/etc/passwd", 1, "passwd", ok},
      {"[#2]", "p\\q.log", 2, "q.log", ok},
      {"[#2]", "p\\q.log", 3, "", kMalformedSelection},
      {"[#2=two.txt]", "p\\q.log", 2, "two.txt", ok},
      {"[#2=two.txt]", "p\\q.log", 1, "", kMalformedSelection},
      {"[*.log]", "C:\\a\\b.log", 1, "b.log", ok},
      {"[*.log]", "b.txt", 1, "", kMalformedSelection},
      {"[?log]", "catalog.txt", 1, "catalog.txt", ok},
      {"[?log]", "dir.log\\x.txt", 1, "x.txt", ok},  // the whole name contains log
      {"[\\?log]", "dir.log\\x.txt", 1, "", kMalformedSelection},
      {"[\\?log]", "a\\mylog.txt", 1, "mylog.txt", ok},
      {"[/?log]", "a/mylog.txt", 1, "mylog.txt", ok},
      {"[\\*.txt]", "x.txt\\y.dat", 1, "", kMalformedSelection},
      {"[\\*.txt]", "y.dat\\x.txt", 1, "x.txt", ok},
      {"[\\my]", "C:\\dir\\mydata", 1, "mydata", ok},
      {"[\\my]", "my\\data", 1, "", kMalformedSelection},
      {"[data.txt]", "data.txt", 1, "data.txt", ok},  // an exact comparison
      {"[data.txt]", "C:\\data.txt", 1, "", kMalformedSelection},
      {"[data]", "data.txt", 1, "", kMalformedSelection},
      {"[C:\\prod=out]", "C:\\prod\\sub\\x.txt", 1, "out/sub/x.txt", ok},
      {"[.txt=.bak]", "C:\\dir\\x.txt", 1, "dir/x.bak", ok},  // the drive is not a directory
      {"[\\prod\\=sub\\]", "\\prod\\x.txt", 1, "sub/x.txt", ok},  // '=' before the base-name forms
      {"[x=y]", "\\\\server\\share\\x", 1, "server/share/y", ok},
      {"[zz=b]", "/etc/passwd", 1, "etc/passwd", ok},  // kept below the current directory
      {"[.txt=]", ".txt", 7, "Member#0007", ok},  // nothing left of the name
      {"[#1=a//b.txt]", "x", 1, "a_/b.txt", ok},   // doubled separators are cleaned
      // Malformed forms.
      {"[#0]", "x", 1, "", kMalformedSelection},
      {"[#x]", "x", 1, "", kMalformedSelection},
      {"[#2=]", "x", 2, "", kMalformedSelection},
      {"[#99999999999]", "x", 1, "", kMalformedSelection},
      {"[=new]", "x", 1, "", kMalformedSelection},
      {"[#]x", "x", 1, "", kMalformedSelection},
      {"[#", "x", 1, "", kMalformedSelection},
  };
  for (const Case& c : cases) Check(this, c, Name(c.spec, c.source, c.member), Under(c.expected));
}

// Parts taken from the stored name may never climb out of the output directory. Such names fail
// with kOutputNameUnusable.
TEST_F(MemberNameTest, StoredNamesNeverLeaveTheOutputDirectory) {
  const Case cases[] = {
      {"[a=b]", "..\\..\\etc\\a", 1, "", kOutputNameUnusable},
      {"[a=b]", "x/../../a", 1, "", kOutputNameUnusable},
      {"[q=r]", "C:..\\q", 1, "", kOutputNameUnusable},
      {"[q=r]", "/..", 1, "", kOutputNameUnusable},
      // The user's replacement at the start may lead anywhere, the stored rest may not.
      {"[C:=sub]", "C:\\..\\x", 1, "", kOutputNameUnusable},
      {"[C:=sub/..]", "C:\\x", 1, "x", Status::Ok()},
      // Base names never climb: ".." as a base name is no name.
      {"[]", "a\\..", 2, "Member#0002", Status::Ok()},
      {"[*]", "..", 3, "Member#0003", Status::Ok()},
  };
  for (const Case& c : cases) Check(this, c, Name(c.spec, c.source, c.member), Under(c.expected));

  // An absolute replacement written by the user is honoured.
  const std::string target = base_ + "/abs";
  const auto absolute = Name("[/etc=" + target + "]", "/etc/passwd", 1);
  ASSERT_TRUE(absolute.ok());
  EXPECT_EQ(*absolute, target + "/passwd");
  // So is an explicit name, with or without brackets.
  const auto up = Name("[#1=../up.txt]", "x", 1);
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(*up, FullPath(base_ + "/../up.txt"));
  const auto plain = Name("../plain.txt", "..\\..\\evil", 1);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, FullPath(base_ + "/../plain.txt"));
}

// A local input keeps its own directory when renamed, and that directory exists afterwards. [#]
// still lands in the current directory, and the user's ../ is honoured.
TEST_F(MemberNameTest, LocalFilesKeepTheirPaths) {
  const std::string input = base_ + "/in/a.txt";
  const auto renamed = Name("[.txt=.vsk]", input, 1, NameSource::kLocalFile);
  ASSERT_TRUE(renamed.ok());
  EXPECT_EQ(*renamed, base_ + "/in/a.vsk");
  EXPECT_TRUE(IsDirectory(base_ + "/in"));
  const auto numbered = Name("[#]", input, 2, NameSource::kLocalFile);
  ASSERT_TRUE(numbered.ok());
  EXPECT_EQ(*numbered, Under("Member#0002"));
  const auto up = Name("[a.txt=../b.vsk]", "in/a.txt", 1, NameSource::kLocalFile);
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(*up, Under("b.vsk"));
}

// An empty specification returns an empty name, meaning the standard stream. A plain name gets its
// missing directories created.
TEST_F(MemberNameTest, EmptyAndPlainNames) {
  const auto empty = Name("", "stored", 1);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");  // the standard stream
  const auto plain = Name("new/dir/out.txt", "stored", 1);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(*plain, Under("new/dir/out.txt"));
  EXPECT_TRUE(IsDirectory(base_ + "/new/dir")) << "the directories are created";
}

// Once an output path is set, every name lands below it, including an absolute plain name:
// /abs/x.txt becomes out/abs/x.txt. Nothing is created at /abs.
TEST_F(MemberNameTest, OutputPathTakesTheName) {
  std::filesystem::create_directory(base_ + "/out");
  ASSERT_TRUE(jcb_.output_path.Set(base_ + "/out"));
  const Case cases[] = {
      {"[#]", "x", 1, "out/Member#0001", Status::Ok()},
      {"[#]", "x", 2, "out/Member#0002", Status::Ok()},
      {"[]", "C:\\a\\b.txt", 1, "out/b.txt", Status::Ok()},
      {"[C:\\prod=sub]", "C:\\prod\\x.txt", 1, "out/sub/x.txt", Status::Ok()},
      {"x.txt", "stored", 1, "out/x.txt", Status::Ok()},
      {"/abs/x.txt", "stored", 1, "out/abs/x.txt", Status::Ok()},  // the name's directory follows the path's
      {"[#1=/a/b.txt]", "stored", 1, "out/a/b.txt", Status::Ok()},
  };
  for (const Case& c : cases) Check(this, c, Name(c.spec, c.source, c.member), Under(c.expected));
  EXPECT_TRUE(IsDirectory(base_ + "/out/sub"));
  EXPECT_TRUE(IsDirectory(base_ + "/out/abs"));
  EXPECT_FALSE(std::filesystem::exists("/abs"));
}

// A regular file named file stands where a directory is needed, so creating file/ fails with an OS
// error status.
TEST_F(MemberNameTest, DirectoryThatCannotBeCreatedIsAnOsError) {
  testing::WriteFileText(base_ + "/file", "x");
  const auto r = Name("[#1=file/x.txt]", "stored", 1);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.status().is_os_error()) << r.status().ToString();
}

// The kind depends on the brackets' content alone. Text without brackets is kNone. An unclosed [#
// still counts as a pattern.
TEST(SelectionKindTest, KindsAndBalance) {
  // clang-format off
  const std::pair<const char*, SelectionKind> cases[] = {
      {"", SelectionKind::kNone},
      {"out.txt", SelectionKind::kNone},
      {"[#]", SelectionKind::kAllNumbered},
      {"[]", SelectionKind::kAllStored},
      {"[*]", SelectionKind::kAllStored},
      {"[a=b]", SelectionKind::kAllStored},
      {"[#3=x]", SelectionKind::kNamed},
      {"[#3]", SelectionKind::kPattern},
      {"[*.log]", SelectionKind::kPattern},
      {"[?log]", SelectionKind::kPattern},
      {"[\\log]", SelectionKind::kPattern},
      {"[name]", SelectionKind::kPattern},
      {"[#", SelectionKind::kPattern},
  };
  // clang-format on
  for (const auto& [spec, kind] : cases) {
    SCOPED_TRACE(spec);
    EXPECT_EQ(SelectionKindOf(spec), kind);
  }
  // ][ is accepted, so this check does not need the brackets to be in order.
  EXPECT_TRUE(BracketsBalanced("[a]"));
  EXPECT_TRUE(BracketsBalanced("]["));
  EXPECT_FALSE(BracketsBalanced("[[a]"));
  // The base name starts after the last \, / or :, whichever comes last.
  EXPECT_EQ(BaseName("C:\\a/b:c"), "c");
}

}  // namespace
}  // namespace vesk
