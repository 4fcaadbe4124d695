// The output description a member fills in, the names of a side, and the safe output files.
#include "frame/job_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "frame/staged_file.hpp"
#include "params/params_fixture.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// A 44-byte attribute record as this system writes it: format, delimiter bytes and count.
Bytes Attributes(std::uint8_t format, std::uint8_t d1 = 0, std::uint8_t d2 = 0, std::uint8_t count = 0) {
  Bytes a(44, 0);
  a[0] = format;
  a[1] = d1;
  a[2] = d2;
  a[3] = count;
  a[4] = 2;
  return a;
}

class OutputDescriptionTest : public testing::ParamsTest {};

TEST_F(OutputDescriptionTest, FieldsLeftAtTheirDefaultTakeTheMembersValues) {
  const std::array<std::uint8_t, 2> own = {0x14, 0x04};
  const std::array<std::uint8_t, 2> mainframe = {0x01, 0x01};
  // The delimiter packs as a count in the top byte and the delimiter bytes from the low byte up.
  // The attribute record with 0x0D, 0x0A and count 2 gives 0x02000A0D. The user's ordelim=0d gives
  // 0x0100000D: count 1, one byte 0x0D.
  constexpr std::uint32_t kLf = 0x0100000Au;
  constexpr std::uint32_t kCrLf = 0x02000A0Du;
  // Each case gives the member's header fields, the attribute record and whether a header was
  // read, and expects the three fields of the resulting description.
  struct Case {
    const char* what;
    const char* parameters;
    std::int32_t format;  // of the member's header
    std::int32_t size;
    std::array<std::uint8_t, 2> origin;
    Bytes attributes;
    bool has_header;
    // An expected format of -3 appears only where the member's values are not taken over, so it is
    // the value the parsed parameters already held.
    std::int32_t expect_format;
    std::int32_t expect_size;
    std::uint32_t expect_delimiter;
  };
  // clang-format off
  const Case cases[] = {
      {"fix from this system", "decompress", 1, 80, own, Attributes(1), true, 1, 80, kLf},
      {"text lines keep their delimiter", "decompress", 3, 0, own, Attributes(11, 0x0D, 0x0A, 2), true, 3,
       kNotGiven, kCrLf},
      {"a delimiter the user gave stays", "decompress,ordelim=0d", 3, 0, own, Attributes(11, 0x0A, 0, 1), true, 3,
       kNotGiven, 0x0100000Du},
      {"the attribute record keeps formats the header cannot", "decompress", 0, 0, own, Attributes(32), true, 32,
       kNotGiven, kLf},
      {"a short attribute record from a pipe", "decompress", 1, 45, own, Bytes{1}, true, 1, 45, kLf},
      {"what the user gave stays", "decompress,orecformat=fix,orecsize=10", 3, 0, own, Attributes(11, 0x0A, 0, 1),
       true, 1, 10, kLf},
      {"fix of another system from its header", "decompress", 1, 80, mainframe, {}, true, 1, 80, kLf},
      {"text of another system is left to the record layer", "decompress", 3, 0, mainframe, {}, true, -3, kNotGiven,
       kLf},
      {"a member without header changes nothing", "decompress", 1, 80, own, Attributes(1), false, -3, kNotGiven,
       kLf},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A parameter string that fails to parse stops the whole test here, since the later cases
    // would only report the same failure.
    testing::Parsed p = testing::Parse(c.parameters);
    ASSERT_EQ(p.code(), 0) << p.err;
    container::MemberDescription member;
    member.name = "/data/x";
    member.record_format = c.format;
    member.record_size = c.size;
    member.origin = c.origin;
    // The parsed parameters come first so that fields the user gave win over the member's header
    // and attribute record. The attribute record wins over the header where both give a format, as
    // in the case with header format 0 and attribute format 32.
    const FileDescription d = OutputDescriptionFor(*p, member, c.attributes, c.has_header);
    EXPECT_EQ(d.record_format, c.expect_format);
    EXPECT_EQ(d.record_size, c.expect_size);
    EXPECT_EQ(d.record_delimiter, c.expect_delimiter);
  }
}

TEST(NamesOf, ListSingleNameOrOneEmptyName) {
  NameSide none;
  // A side with no name still yields one entry, the empty name, never an empty list.
  EXPECT_EQ(NamesOf(none), std::vector<std::string>{""});
  NameSide one;
  one.name.Set("a.txt");
  one.name_count = 1;
  EXPECT_EQ(NamesOf(one), std::vector<std::string>{"a.txt"});
  NameSide list;
  list.list = {"a", "b"};
  list.name_count = 2;
  EXPECT_EQ(NamesOf(list), (std::vector<std::string>{"a", "b"}));
}

TEST(RecordWork, TrimAndTranslate) {
  const Bytes r = {'a', ' ', 'b', ' ', ' '};
  // Only trailing pad bytes are cut. In {'a',' ','b',' ',' '} the inner space stays, so the length
  // is 3. An all-pad or empty record gives 0.
  EXPECT_EQ(TrimmedLength(r, ' '), 3u);
  EXPECT_EQ(TrimmedLength(Bytes(3, ' '), ' '), 0u);
  EXPECT_EQ(TrimmedLength(Bytes{}, ' '), 0u);
  std::array<std::uint8_t, 256> table{};
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(255 - i);
  Bytes t = {0x00, 0x41, 0xFF};
  // Each byte is replaced by table[byte]. With table[i] = 255 - i, 0x41 (65) becomes 190, which is
  // 0xBE.
  TranslateBytes(t, table);
  EXPECT_EQ(t, (Bytes{0xFF, 0xBE, 0x00}));
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted because directory_iterator gives no fixed order, and the tests compare against a fixed
  // vector.
  std::sort(names.begin(), names.end());
  return names;
}

// Covers three endings of a staged file: commit, explicit discard and destruction without commit.
// The final listing shows that only the committed one leaves a file, and no temporary name is left
// behind.
TEST(StagedFile, CommitReplacesDiscardKeeps) {
  testing::TempDir dir;
  const std::string target = dir.File("out.txt");
  testing::WriteFileText(target, "old");
  {
    auto staged = StagedFile::Create(target);
    ASSERT_TRUE(staged.ok()) << staged.status().ToString();
    // The temporary file sits beside the target, with a hidden name built from the target's name,
    // so the commit can rename it over the target. rename cannot cross file systems.
    EXPECT_EQ(fs::path(staged->temporary()).parent_path(), fs::path(dir.path()));
    EXPECT_EQ(fs::path(staged->temporary()).filename().string().rfind(".out.txt.", 0), 0u);
    testing::WriteFileText(staged->temporary(), "new");
    EXPECT_EQ(testing::ReadFileText(target), "old") << "nothing under the final name before the commit";
    EXPECT_TRUE(staged->Commit().ok());
    EXPECT_FALSE(staged->active());
  }
  EXPECT_EQ(testing::ReadFileText(target), "new");
  {
    auto staged = StagedFile::Create(target);
    ASSERT_TRUE(staged.ok());
    testing::WriteFileText(staged->temporary(), "broken");
    staged->Discard();
  }
  {
    auto staged = StagedFile::Create(dir.File("never.txt"));
    ASSERT_TRUE(staged.ok());
    testing::WriteFileText(staged->temporary(), "left");
    // Destroyed without a commit.
  }
  EXPECT_EQ(testing::ReadFileText(target), "new");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"out.txt"});
}

TEST(StagedFile, ANewFileGetsTheUsualPermissions) {
  testing::TempDir dir;
  // The umask is fixed to 022 just around Create and restored at once. With it, the expected 0644
  // (0666 without the 022 bits) does not depend on the umask the tests run under.
  const mode_t old_mask = umask(022);
  auto staged = StagedFile::Create(dir.File("p.txt"));
  umask(old_mask);
  ASSERT_TRUE(staged.ok());
  struct stat st {};
  ASSERT_EQ(stat(staged->temporary().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(StagedFile, RefusedTargets) {
  testing::TempDir dir;
  fs::create_directory(dir.File("sub"));
  // Failures come back as the errno of the failing system call, wrapped in Status::Os: a
  // directory, a missing parent, a read-only file and a symlink loop each give their own code.
  EXPECT_EQ(StagedFile::Create(dir.File("sub")).status(), Status::Os(EISDIR));
  EXPECT_EQ(StagedFile::Create(dir.File("no/such/x")).status(), Status::Os(ENOENT));
  if (geteuid() != 0) {  // root may write any file
    const std::string locked = dir.File("locked.txt");
    testing::WriteFileText(locked, "x");
    fs::permissions(locked, fs::perms::owner_read);
    EXPECT_EQ(StagedFile::Create(locked).status(), Status::Os(EACCES));
  }
  // Symbolic links that point at each other.
  fs::create_symlink("loop2", dir.File("loop1"));
  fs::create_symlink("loop1", dir.File("loop2"));
  EXPECT_EQ(StagedFile::Create(dir.File("loop1")).status(), Status::Os(ELOOP));
  // A long name still leaves room for the temporary name's prefix and suffix.
  const std::string long_name = dir.File(std::string(250, 'n'));
  // With 250 characters the target name is near the usual limit, yet Create must succeed and the
  // commit must land under the full name.
  auto staged = StagedFile::Create(long_name);
  ASSERT_TRUE(staged.ok()) << staged.status().ToString();
  testing::WriteFileText(staged->temporary(), "x");
  EXPECT_TRUE(staged->Commit().ok());
  EXPECT_TRUE(fs::exists(long_name));
}

// How an existing file takes the new data: by a rename that replaces it when the new file can
// be the same in owner, group and permissions; in place when the file has a second name.
TEST(StagedFile, ReplacedOrUpdatedInPlace) {
  testing::TempDir dir;
  const std::string target = dir.File("t.txt");
  testing::WriteFileText(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // The second pass reuses the target left by the first commit. Its mode is still 0640, so the
  // rename kept the permissions. The hard link added then raises the link count, which is what
  // makes in_place() true.
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "with a second name" : "alone");
    if (linked) fs::create_hard_link(target, dir.File("second.txt"));
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    auto staged = StagedFile::Create(target);
    ASSERT_TRUE(staged.ok()) << staged.status().ToString();
    EXPECT_EQ(staged->in_place(), linked);
    struct stat temporary {};
    ASSERT_EQ(stat(staged->temporary().c_str(), &temporary), 0);
    // While it is written, the temporary file is no more readable than the file it replaces.
    EXPECT_EQ(temporary.st_mode & 07777, linked ? 0600u : 0640u);
    {
      // Written as the job writes it: the file stays the one made.
      std::ofstream out(staged->temporary(), std::ios::binary | std::ios::trunc);
      out << (linked ? "new, in place" : "new");
    }
    ASSERT_TRUE(staged->Commit().ok());
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // A rename puts a new inode under the name; an in-place update keeps the old one. That is also
    // why the second name sees the new data only in the linked pass.
    EXPECT_EQ(after.st_ino == before.st_ino, linked);
    EXPECT_EQ(testing::ReadFileText(target), linked ? "new, in place" : "new");
    if (linked) {
      EXPECT_EQ(testing::ReadFileText(dir.File("second.txt")), "new, in place");
    }
  }
  // After both passes only the target and its second name remain.
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"second.txt", "t.txt"}));
}

TEST(StagedFile, WantedForNewAndRegularFilesOnly) {
  testing::TempDir dir;
  testing::WriteFileText(dir.File("f"), "x");
  EXPECT_FALSE(StagedFile::Wanted(""));
  // The empty name and a name starting with a space, as " stdout", are not staged.
  EXPECT_FALSE(StagedFile::Wanted(" stdout"));
  EXPECT_TRUE(StagedFile::Wanted(dir.File("new")));
  EXPECT_TRUE(StagedFile::Wanted(dir.File("f")));
  EXPECT_FALSE(StagedFile::Wanted("/dev/null")) << "a device is written in place, never replaced";
}

}  // namespace
}  // namespace vesk
