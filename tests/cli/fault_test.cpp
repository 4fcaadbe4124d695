// Faults on the writing side: a file system that fills up while a job writes, and an output
// directory that cannot take a new file. The job ends with the failure reported and a
// non-zero exit code; it leaves nothing under the final name (an existing file keeps its
// content), no temporary file, and its input as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "fault_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

const std::string kPrevious = "previous content\n";

// The files of a directory (names only), or of nothing when it is not a directory.
std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Inputs shared by the cases: a small and a large text file, each compressed, and a
// compressed file of both as two members (the small one first). The rooms of the full-disk
// cases are measured for cx8 containers of these files, so every compress names cx8.
class FaultTest : public testing::CliTest {
 protected:
  void SetUp() override {
    inputs_ = {{"small.txt", testing::SampleText(20000, 1)}, {"big.txt", testing::SampleText(300000, 2)}};
    for (const auto& [name, text] : inputs_) Put(name, text);
    for (const char* step : {"compress,show=none,mode=cx8,veskin=small.txt,veskfile=small.vsk",
                             "compress,show=none,mode=cx8,veskin=big.txt,veskfile=big.vsk",
                             "compress,show=none,mode=cx8,veskin=(small.txt,big.txt),veskfile=two.vsk"}) {
      const auto r = Vesk4(step);
      ASSERT_EQ(r.exit_code, 0) << step << "\n" << r.err;
    }
    for (const char* name : {"small.vsk", "big.vsk", "two.vsk"}) inputs_.emplace_back(name, Get(name));
  }

  // Every input file still holds what it held.
  void ExpectInputsUnchanged() const {
    for (const auto& [name, content] : inputs_) {
      EXPECT_TRUE(Get(name) == content) << name << " was changed";
    }
  }

  std::string Text(const std::string& name) const {
    for (const auto& [n, content] : inputs_) {
      if (n == name) return content;
    }
    return {};
  }

  std::vector<std::pair<std::string, std::string>> inputs_;
};

// ---------------------------------------------------------------------------------------
// A full file system.

enum class Filler { kTmpfs, kFileSizeLimit, kShim };

std::string FillerName(Filler f) {
  switch (f) {
    case Filler::kTmpfs: return "Tmpfs";
    case Filler::kFileSizeLimit: return "FileSizeLimit";
    case Filler::kShim: return "WriteShim";
  }
  return {};
}

void PrintTo(Filler f, std::ostream* os) { *os << FillerName(f); }

struct FullCase {
  const char* what;
  std::string parameters;  // writes into the directory "full"
  std::size_t room;        // bytes the output may take
  const char* final_name;  // below "full"
  bool previous;           // a file of the final name exists before
  // Files below "full" that the job completes before the disk is full: name, input.
  std::vector<std::pair<std::string, std::string>> complete = {};
};

class FullDiskTest : public FaultTest, public ::testing::WithParamInterface<Filler> {};

TEST_P(FullDiskTest, EndsWithTheErrorAndLeavesNothingBehind) {
  const Filler filler = GetParam();
  int expected_errno = ENOSPC;
  if (filler == Filler::kTmpfs) {
    std::string why;
    if (!testing::PrivateMountNamespace(why)) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << why << ")";
  } else if (filler == Filler::kFileSizeLimit) {
    expected_errno = EFBIG;
  } else if (std::string why; !testing::ShimTakesEffect(why)) {
    GTEST_SKIP() << why;
  }

  const FullCase cases[] = {
      {"decompressing, full at a later 64 KiB piece", "decompress,show=error,veskfile=big.vsk,veskout=full/out.txt",
       100000, "out.txt", true},
      {"decompressing, full at the first piece", "decompress,show=error,veskfile=big.vsk,veskout=full/out.txt", 8000,
       "out.txt", false},
      {"decompressing, full only when the output is closed",
       "decompress,show=error,veskfile=small.vsk,veskout=full/out.txt", 8000, "out.txt", true},
      {"compressing, full at a later piece", "compress,show=error,mode=cx8,veskin=big.txt,veskfile=full/out.vsk",
       100000, "out.vsk", true},
      {"compressing, full only when the compressed file is closed",
       "compress,show=error,mode=cx8,veskin=small.txt,veskfile=full/out.vsk", 8000, "out.vsk", false},
      {"compressing two inputs into one compressed file",
       "compress,show=error,mode=cx8,veskin=(small.txt,big.txt),veskfile=full/out.vsk", 100000, "out.vsk", true},
      // The files of a member selection take their names only when the whole job succeeded.
      {"decompressing members into files of their own: the second does not fit, and neither appears",
       "decompress,show=error,veskfile=two.vsk,veskout=[#],opath=full", 100000, "Member#0002", false},
  };
  Put("full/");
  const std::string full = Path("full");
  for (const FullCase& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " (" + FillerName(filler) + ")");
    std::optional<testing::Tmpfs> tmpfs;
    if (filler == Filler::kTmpfs) {
      tmpfs.emplace(full, c.room + (c.previous ? 4096 : 0), false);
      ASSERT_TRUE(tmpfs->mounted()) << tmpfs->error();
    }
    if (c.previous) Put(std::string("full/") + c.final_name, kPrevious);

    testing::ChildSetup setup;
    setup.args = {c.parameters};
    setup.cwd = cwd();
    if (filler == Filler::kFileSizeLimit) setup.file_size_limit = c.room;
    if (filler == Filler::kShim) {
      setup.env =
          testing::WithShim({{"VESK_FAULT_WRITE_PATH", "/full/"}, {"VESK_FAULT_WRITE_ROOM", std::to_string(c.room)}});
    }
    const auto r = testing::RunVesk4(setup);

    EXPECT_EQ(r.signal, 0) << "the program ended by a signal";
    EXPECT_NE(r.exit_code, 0);
    EXPECT_EQ(r.exit_code, expected_errno) << r.err;
    EXPECT_NE(r.err.find(std::strerror(expected_errno)), std::string::npos) << r.err;
    std::set<std::string> expected_files;
    if (c.previous) {
      expected_files.insert(c.final_name);
      EXPECT_EQ(Get(std::string("full/") + c.final_name), kPrevious) << "the existing file was changed";
    }
    for (const auto& [name, input] : c.complete) {
      expected_files.insert(name);
      EXPECT_TRUE(Get("full/" + name) == Text(input)) << name << " is not complete";
    }
    EXPECT_EQ(Entries(full), expected_files) << r.err;
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    ExpectInputsUnchanged();

    for (const std::string& name : Entries(full)) fs::remove(full + "/" + name);
  }
}

INSTANTIATE_TEST_SUITE_P(Fillers, FullDiskTest,
                         ::testing::Values(Filler::kTmpfs, Filler::kFileSizeLimit, Filler::kShim),
                         [](const ::testing::TestParamInfo<Filler>& p) { return FillerName(p.param); });

// ---------------------------------------------------------------------------------------
// A directory that takes no new file.

enum class Blocker { kFileInTheWay, kNoPermission, kReadOnly };

std::string BlockerName(Blocker b) {
  switch (b) {
    case Blocker::kFileInTheWay: return "FileInTheWay";
    case Blocker::kNoPermission: return "NoPermission";
    case Blocker::kReadOnly: return "ReadOnlyFileSystem";
  }
  return {};
}

void PrintTo(Blocker b, std::ostream* os) { *os << BlockerName(b); }

class UnwritableDirectoryTest : public FaultTest, public ::testing::WithParamInterface<Blocker> {};

TEST_P(UnwritableDirectoryTest, GivesTheSystemErrorAndLeavesNothingBehind) {
  const Blocker blocker = GetParam();
  testing::ChildSetup setup;
  setup.cwd = cwd();
  int expected_errno = 0;
  std::optional<testing::Tmpfs> tmpfs;
  // "blocked" is a plain file (paths below it fail with ENOTDIR), a directory without write
  // permission, or a read-only file system.
  switch (blocker) {
    case Blocker::kFileInTheWay:
      expected_errno = ENOTDIR;
      Put("blocked", kPrevious);
      break;
    case Blocker::kNoPermission:
      expected_errno = EACCES;
      Put("blocked/");
      ASSERT_EQ(chmod(Path("blocked").c_str(), 0555), 0);
      if (geteuid() == 0) {
        // Root may write anywhere: the job runs as an ordinary user.
        ASSERT_EQ(chmod(cwd().c_str(), 0755), 0);
        if (!testing::UserCanRun(testing::kNobody, cwd())) {
          GTEST_SKIP() << "user " << testing::kNobody << " cannot reach the program or the test directory";
        }
        setup.user = testing::kNobody;
      }
      break;
    case Blocker::kReadOnly: {
      expected_errno = EROFS;
      std::string why;
      if (!testing::PrivateMountNamespace(why)) GTEST_SKIP() << "a file system cannot be mounted here (" << why << ")";
      Put("blocked/");
      tmpfs.emplace(Path("blocked"), 65536, true);
      ASSERT_TRUE(tmpfs->mounted()) << tmpfs->error();
      break;
    }
  }

  struct Job {
    const char* what;
    std::string parameters;
    const char* named;  // the name the error report shows, or nullptr
  };
  const Job jobs[] = {
      {"compressed file", "compress,show=error,mode=cx8,veskin=small.txt,veskfile=blocked/x.vsk", "blocked/x.vsk"},
      {"output file", "decompress,show=error,veskfile=small.vsk,veskout=blocked/x.txt", "blocked/x.txt"},
      {"output file in a directory to be made", "decompress,show=error,veskfile=small.vsk,veskout=blocked/sub/x.txt",
       "blocked/sub/x.txt"},
      {"output file of a selected member", "decompress,show=error,veskfile=two.vsk,veskout=[#1=blocked/one.txt]",
       nullptr},
  };
  for (const Job& job : jobs) {
    SCOPED_TRACE(std::string(job.what) + " (" + BlockerName(blocker) + ")");
    setup.args = {job.parameters};
    const auto r = testing::RunVesk4(setup);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, expected_errno) << r.err;
    EXPECT_NE(r.err.find(std::strerror(expected_errno)), std::string::npos) << r.err;
    if (job.named != nullptr) {
      EXPECT_NE(r.err.find(job.named), std::string::npos) << r.err;
    }
    if (blocker == Blocker::kFileInTheWay) {
      EXPECT_EQ(Get("blocked"), kPrevious);
    } else {
      EXPECT_EQ(Entries(Path("blocked")), std::set<std::string>{});
    }
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    ExpectInputsUnchanged();
  }
  if (blocker == Blocker::kNoPermission) chmod(Path("blocked").c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Blockers, UnwritableDirectoryTest,
                         ::testing::Values(Blocker::kFileInTheWay, Blocker::kNoPermission, Blocker::kReadOnly),
                         [](const ::testing::TestParamInfo<Blocker>& p) { return BlockerName(p.param); });

}  // namespace
}  // namespace vesk
