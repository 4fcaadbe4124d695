// Input selection: wildcard matches and their filters, the search-state protocol, the
// same-file check, deletion.
#include "frame/file_search.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/system.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::TempDir;
using testing::WriteFileText;

// All matches of a pattern, or the status that ended the search when it was not the end.
struct Matches {
  std::vector<std::string> names;  // base names of the matches
  Status end;                      // kEndOfData after the last match
  std::int32_t state = kSearchFirst;
};

Matches AllMatches(const std::string& pattern) {
  Matches m;
  FileSearch search;
  std::string slot;
  for (int guard = 0; guard < 100; ++guard) {
    m.end = FindNextMatch(search, m.state, pattern, slot);
    if (!m.end.ok()) break;
    EXPECT_EQ(slot, FullPath(slot)) << "a match is a full path";
    m.names.emplace_back(NameOf(slot));
  }
  EXPECT_FALSE(search.active());
  return m;
}

class FileSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"b.txt", "a.txt", "c.dat", "b.lnk", ".h.txt", "x.txt.lnk", "q[1].txt", "Upper.TXT"}) {
      WriteFileText(dir_.File(f), "x");
    }
    std::filesystem::create_directory(dir_.File("d.txt"));
    mkfifo(dir_.File("pipe.txt").c_str(), 0600);
    std::filesystem::create_symlink(dir_.File("a.txt"), dir_.File("link.txt"));
    std::filesystem::create_symlink(dir_.File("d.txt"), dir_.File("dirlink.txt"));
  }
  std::string P(const std::string& name) const { return dir_.File(name); }
  TempDir dir_;
};

TEST_F(FileSearchTest, WildcardsSkipHiddenFilesDirectoriesSpecialFilesAndLnk) {
  struct Case {
    std::string pattern;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // Sorted; the hidden .h.txt, the directory d.txt and its link, the pipe and b.lnk are
      // passed over; a link to a file counts as the file.
      {"*.txt", {"a.txt", "b.txt", "link.txt", "q[1].txt"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"*", {"Upper.TXT", "a.txt", "b.txt", "c.dat", "link.txt", "q[1].txt"}},
      {"*.lnk", {}},
      // '[' is not a wildcard: the bracket is taken literally.
      {"q[1]*", {"q[1].txt"}},
      {"q?1?.txt", {"q[1].txt"}},
      {"*.TXT", {"Upper.TXT"}},  // case matters
      {"nothing*", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    const Matches m = AllMatches(P(c.pattern));
    EXPECT_EQ(m.end, kEndOfData);
    EXPECT_EQ(m.names, c.expected);
    EXPECT_EQ(m.state, c.expected.empty() ? kSearchFirst : kSearchMatched) << "no match leaves the state at 1";
  }
}

TEST_F(FileSearchTest, NamesWithoutWildcardsStandForThemselves) {
  struct Case {
    std::string name;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {".h.txt", {".h.txt"}},  // hidden, but named
      {"d.txt", {"d.txt"}},    // a directory, but named: opening it fails later
      {"b.lnk", {}},           // .lnk never
      {"missing.txt", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Matches m = AllMatches(P(c.name));
    EXPECT_EQ(m.end, kEndOfData);
    EXPECT_EQ(m.names, c.expected);
  }
}

TEST_F(FileSearchTest, RelativePatternsGiveFullPaths) {
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const Matches plain = AllMatches("a.txt");
  FileSearch search;
  std::int32_t state = kSearchFirst;
  std::string slot;
  const Status s = FindNextMatch(search, state, "./b*", slot);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(plain.names, std::vector<std::string>{"a.txt"});
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(slot, FullPath(P("b.txt")));
}

TEST_F(FileSearchTest, MissingDirectoryIsNoMatch) {
  EXPECT_EQ(AllMatches(P("nodir/*.txt")).end, kEndOfData);
  EXPECT_EQ(AllMatches(P("nodir/a.txt")).end, kEndOfData);
  EXPECT_EQ(AllMatches(P("a.txt/*")).end, kEndOfData);  // not a directory
}

TEST(FindNextMatchTest, EmptyNameIsOneUnnamedFile) {
  FileSearch search;
  std::int32_t state = kSearchFirst;
  std::string slot = "unchanged";
  EXPECT_EQ(FindNextMatch(search, state, "", slot), Status::Ok());
  EXPECT_EQ(state, kSearchMatched);
  EXPECT_EQ(slot, "unchanged");
  EXPECT_EQ(FindNextMatch(search, state, "", slot), kEndOfData);
}

TEST(FindNextMatchTest, QueryStateOnlyAsksForWildcards) {
  FileSearch search;
  std::string slot;
  for (const auto& [pattern, wild] : std::vector<std::pair<std::string, bool>>{
           {"/no/such/dir/*.txt", true}, {"a?c", true}, {"plain.txt", false}, {"dir*/plain.txt", false}}) {
    SCOPED_TRACE(pattern);
    std::int32_t state = kSearchQuery;
    EXPECT_EQ(FindNextMatch(search, state, pattern, slot), wild ? kHasWildcards : Status::Ok());
    EXPECT_EQ(state, kSearchMatched);
    EXPECT_FALSE(search.active());
    EXPECT_EQ(HasWildcards(pattern), wild);
  }
}

TEST_F(FileSearchTest, CloseStateEndsASearchAndAnotherNameMustWait) {
  FileSearch search;
  std::int32_t state = kSearchFirst;
  std::string slot;
  ASSERT_TRUE(FindNextMatch(search, state, P("*.txt"), slot).ok());
  EXPECT_TRUE(search.active());
  // A second name while the first is still being searched is refused.
  EXPECT_EQ(FindNextMatch(search, state, P("*.dat"), slot), Status::Internal());
  std::int32_t close = kSearchClose;
  EXPECT_TRUE(FindNextMatch(search, close, P("*.txt"), slot).ok());
  EXPECT_FALSE(search.active());
  state = kSearchFirst;
  ASSERT_TRUE(FindNextMatch(search, state, P("*.dat"), slot).ok());
  EXPECT_EQ(NameOf(slot), "c.dat");
}

TEST_F(FileSearchTest, MatchesAreTakenWhenTheSearchStarts) {
  FileSearch search;
  std::int32_t state = kSearchFirst;
  std::string slot;
  ASSERT_TRUE(FindNextMatch(search, state, P("*.dat"), slot).ok());
  WriteFileText(P("later.dat"), "x");  // created during the search: not part of it
  EXPECT_EQ(FindNextMatch(search, state, P("*.dat"), slot), kEndOfData);
}

TEST_F(FileSearchTest, SameFile) {
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::create_hard_link(P("a.txt"), P("hard.txt"));
  std::filesystem::create_directory(P("sub"));
  struct Case {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {P("a.txt"), P("a.txt"), true},
      {P("a.txt"), P("sub/../a.txt"), true},
      {P("a.txt"), "a.txt", true},  // relative to the current directory below
      {P("a.txt"), P("hard.txt"), true},
      {P("a.txt"), P("link.txt"), true},
      {P("new.txt"), P("sub/../new.txt"), true},  // equal paths, neither exists
      {P("a.txt"), P("b.txt"), false},
      {P("a.txt"), P("new.txt"), false},
      {"", P("a.txt"), false},
      {P("a.txt"), "", false},
      {"", "", false},
  };
  std::filesystem::current_path(dir_.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(CheckSameFile(c.a, c.b), c.same ? kSameFile : Status::Ok());
    EXPECT_EQ(CheckSameFile(c.b, c.a), c.same ? kSameFile : Status::Ok());
  }
  std::filesystem::current_path(cwd);
}

TEST_F(FileSearchTest, DeleteMatchingFilesStopsAtAnEmptyName) {
  EXPECT_TRUE(DeleteMatchingFiles({P("?.txt"), P("c.dat"), "", P("q*")}).ok());
  for (const char* gone : {"a.txt", "b.txt", "c.dat"}) EXPECT_FALSE(std::filesystem::exists(P(gone))) << gone;
  for (const char* kept : {"q[1].txt", ".h.txt", "link.txt", "b.lnk", "Upper.TXT"}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(P(kept)))) << kept;
  }
  // Names without a match are passed over.
  EXPECT_TRUE(DeleteMatchingFiles({P("none*"), P("missing.txt")}).ok());
}

TEST_F(FileSearchTest, DeleteFailureIs103AndStops) {
  // The directory d.txt is named without wildcards, so it matches, and unlink refuses it.
  EXPECT_EQ(DeleteMatchingFiles({P("d.txt"), P("a.txt")}), kDeleteFailed);
  EXPECT_TRUE(std::filesystem::exists(P("a.txt")));
  EXPECT_EQ(DeleteFiles({P("b.txt"), P("missing.txt"), P("c.dat")}), kDeleteFailed);
  EXPECT_FALSE(std::filesystem::exists(P("b.txt")));
  EXPECT_TRUE(std::filesystem::exists(P("c.dat")));
}

}  // namespace
}  // namespace vesk
