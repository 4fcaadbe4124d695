// What each way of writing leaves when it fails or is killed: the copy into a file that is
// updated in place, a compressed file that is among its own inputs, members added to a
// compressed file (add) and output appended to a file (append), one writer at a time, and
// the data on disk before a file takes its name or an input is deleted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.hpp"
#include "fault_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "old content\n";

// The two directions of a job that writes the file "target.dat": compressing big.txt into
// it, and decompressing big.vsk (big.txt compressed) into it.
enum class Direction { kCompress, kDecompress };

const char* NameOf(Direction d) { return d == Direction::kCompress ? "compress" : "decompress"; }

struct stat StatOf(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << "no file " << path;
  return st;
}

// The names in dir (not below it) that end in suffix and begin with prefix.
std::vector<std::string> NamesLike(const std::string& dir, const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() >= prefix.size() + suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

class WriteSafetyTest : public testing::CliTest {
 protected:
  // Runs vesk4 in the current directory with the environment given (the fault shim's
  // settings, see WithShim).
  testing::RunResult Run(const std::string& parameters, const std::map<std::string, std::string>& env = {},
                         const std::string& stdin_file = {}) {
    testing::ChildSetup setup;
    setup.args = {parameters};
    setup.cwd = cwd();
    setup.env = env;
    setup.stdin_file = stdin_file;
    return testing::RunVesk4(setup);
  }

  void SkipWithoutShim() {
    std::string why;
    if (!testing::ShimTakesEffect(why)) GTEST_SKIP() << why;
  }

  // The records a compressed file holds, restored into one file ("" when that fails).
  std::string Restored(const std::string& compressed) {
    const auto r = Vesk4("decompress,show=error,veskfile=" + compressed + ",veskout=restored.chk");
    std::string text = r.exit_code == 0 ? Get("restored.chk") : std::string();
    fs::remove(Path("restored.chk"));
    return text;
  }

  // The content a job of direction d wrote into the file: the file itself, or the records of
  // the compressed file it is.
  std::string Content(Direction d, const std::string& name) {
    return d == Direction::kDecompress ? Get(name) : Restored(name);
  }

  static std::string JobWriting(Direction d, const std::string& name) {
    return d == Direction::kCompress ? "compress,show=error,mode=cx8,veskin=big.txt,veskfile=" + name
                                     : "decompress,show=error,veskfile=big.vsk,veskout=" + name;
  }

  // big.txt and big.vsk; returns the size of what the job of direction d writes.
  std::size_t PutBigInputs(Direction d) {
    Put("big.txt", big_);
    EXPECT_EQ(Vesk4("compress,show=none,mode=cx8,veskin=big.txt,veskfile=big.vsk").exit_code, 0);
    if (d == Direction::kDecompress) return big_.size();
    EXPECT_EQ(Vesk4(JobWriting(d, "size.chk")).exit_code, 0);
    const std::size_t size = static_cast<std::size_t>(StatOf(Path("size.chk")).st_size);
    fs::remove(Path("size.chk"));
    return size;
  }

  // A file "name" of old content with a second name "other.dat", so that a job writing it
  // copies the new content into it in place.
  void PutLinkedTarget(const std::string& name) {
    Put(name, kOld);
    const std::string other = fs::path(Path(name)).parent_path().string() + "/other.dat";
    ASSERT_EQ(link(Path(name).c_str(), other.c_str()), 0);
  }

  const std::string big_ = testing::SampleText(300000, 7);
};

// ---------------------------------------------------------------------------------------
// The copy in place.

// Where the file system cannot reserve room (ext3, NFS), a copy in place that does not fit
// stops before the old content is touched.
TEST_F(WriteSafetyTest, ACopyInPlaceWithoutReservedRoomKeepsTheOldFile) {
  SkipWithoutShim();
  std::string why;
  if (!testing::PrivateMountNamespace(why)) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << why << ")";
  for (const Direction d : {Direction::kCompress, Direction::kDecompress}) {
    SCOPED_TRACE(NameOf(d));
    UseFreshDirectory(NameOf(d));
    const std::size_t size = PutBigInputs(d);
    Put("full/");
    // Room for the temporary file, not for a second copy of the data beside it.
    testing::Tmpfs tmpfs(Path("full"), size + size / 2, false);
    ASSERT_TRUE(tmpfs.mounted()) << tmpfs.error();
    PutLinkedTarget("full/target.dat");
    const auto r = Run(JobWriting(d, "full/target.dat"), testing::WithShim({{"VESK_FAULT_NO_FALLOCATE", "/full/"}}));
    EXPECT_EQ(r.exit_code, ENOSPC) << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
    EXPECT_TRUE(Get("full/target.dat") == kOld) << "the old content was changed";
    EXPECT_TRUE(Get("full/other.dat") == kOld) << "the old content was changed";
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// A copy that fails after the old content was touched (the room was reserved, but the file
// system fails all the same) keeps the complete new content and says where.
TEST_F(WriteSafetyTest, ACopyInPlaceThatFailsMidWayKeepsTheNewContent) {
  SkipWithoutShim();
  for (const Direction d : {Direction::kCompress, Direction::kDecompress}) {
    SCOPED_TRACE(NameOf(d));
    UseFreshDirectory(NameOf(d));
    const std::size_t size = PutBigInputs(d);
    PutLinkedTarget("target.dat");
    // Writes to target.dat (not to its temporary file, ".target.dat...") fail half-way.
    const auto r =
        Run(JobWriting(d, "target.dat"), testing::WithShim({{"VESK_FAULT_WRITE_PATH", "/target.dat"},
                                                            {"VESK_FAULT_WRITE_ROOM", std::to_string(size / 2)}}));
    EXPECT_EQ(r.exit_code, ENOSPC) << r.err;
    const auto kept = NamesLike(cwd(), ".target.dat.", ".new");
    ASSERT_EQ(kept.size(), 1u) << r.err;
    EXPECT_NE(r.err.find("could not be updated in place"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(kept[0]), std::string::npos) << "the note names the kept file\n" << r.err;
    EXPECT_TRUE(Content(d, kept[0]) == big_) << "the kept file is not complete";
    fs::remove(Path(kept[0]));
  }
}

// A copy killed half-way leaves the complete new content under a name that says so; copied
// into place, as the README says, it gives every name of the file the new content.
TEST_F(WriteSafetyTest, ACopyInPlaceKilledMidWayIsRecoveredFromTheNewFile) {
  SkipWithoutShim();
  for (const Direction d : {Direction::kCompress, Direction::kDecompress}) {
    SCOPED_TRACE(NameOf(d));
    UseFreshDirectory(NameOf(d));
    const std::size_t size = PutBigInputs(d);
    PutLinkedTarget("target.dat");
    const ino_t inode = StatOf(Path("target.dat")).st_ino;
    const auto r =
        Run(JobWriting(d, "target.dat"), testing::WithShim({{"VESK_FAULT_WRITE_PATH", "/target.dat"},
                                                            {"VESK_FAULT_WRITE_ROOM", std::to_string(size / 2)},
                                                            {"VESK_FAULT_WRITE_KILL", "1"}}));
    ASSERT_EQ(r.signal, SIGKILL) << r.err;
    const auto kept = NamesLike(cwd(), ".target.dat.", ".new");
    ASSERT_EQ(kept.size(), 1u);
    const auto copied = testing::RunProgram("/bin/cp", {kept[0], "target.dat"}, {}, {}, cwd());
    ASSERT_EQ(copied.exit_code, 0) << copied.err;
    fs::remove(Path(kept[0]));
    EXPECT_TRUE(Content(d, "target.dat") == big_);
    EXPECT_TRUE(Get("other.dat") == Get("target.dat"));
    EXPECT_EQ(StatOf(Path("target.dat")).st_ino, inode);
  }
}

// ---------------------------------------------------------------------------------------
// A compressed file among its own inputs.

TEST_F(WriteSafetyTest, ACompressedFileIsNeverAmongItsOwnInputs) {
  struct Case {
    const char* what;
    std::string parameters;
    std::string stdin_file = {};
  };
  // clang-format off
  const Case cases[] = {
      {"named in the list", "veskin=(a.txt,c.vsk),veskfile=c.vsk"},
      {"named in the list, first", "veskin=(c.vsk,a.txt),veskfile=c.vsk"},
      {"a wildcard in its directory", "veskin=*,veskfile=c.vsk"},
      {"through a hard link", "veskin=(a.txt,hard.lnk2),veskfile=c.vsk"},
      {"through a symbolic link", "veskin=(a.txt,soft.vsk),veskfile=c.vsk"},
      {"adding, named in the list", "veskin=(a.txt,c.vsk),veskfile=c.vsk,add"},
      {"adding, a wildcard in its directory", "veskin=*,veskfile=c.vsk,add"},
      {"adding, through a hard link", "veskin=hard.lnk2,veskfile=c.vsk,add"},
      {"adding, standard input", "veskfile=c.vsk,add", "c.vsk"},
      {"the second compressed file of the job",
       "veskin=(a.txt,b.txt),veskfile=(x.vsk,b.txt)"},
  };
  // clang-format on
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseFreshDirectory("own" + std::to_string(++number));
    Put("a.txt", "a1\na2\n");
    Put("b.txt", "b1\n");
    ASSERT_EQ(Vesk4("compress,show=none,veskin=b.txt,veskfile=c.vsk").exit_code, 0);
    ASSERT_EQ(link(Path("c.vsk").c_str(), Path("hard.lnk2").c_str()), 0);
    ASSERT_EQ(symlink("c.vsk", Path("soft.vsk").c_str()), 0);
    const std::string before = Get("c.vsk");
    const std::string b_before = Get("b.txt");
    const std::string stdin_path = c.stdin_file.empty() ? std::string() : Path(c.stdin_file);
    const auto r = Run("compress,show=error," + c.parameters, {}, stdin_path);
    EXPECT_EQ(r.exit_code, 85) << r.err;
    EXPECT_NE(r.err.find(" 85: "), std::string::npos) << r.err;
    EXPECT_TRUE(Get("c.vsk") == before) << "the compressed file was changed";
    EXPECT_TRUE(Get("b.txt") == b_before) << "b.txt was changed";
    EXPECT_FALSE(Exists("x.vsk")) << "something was written before the refusal";
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
  }
}

// The refusal looks at files, not names: a new compressed file, or one that the wildcard
// does not reach, is no input of itself.
TEST_F(WriteSafetyTest, ACompressedFileOutsideTheInputsIsWritten) {
  Put("a.txt", "a1\na2\n");
  Put("b.txt", "b1\n");
  auto r = Vesk4("compress,show=error,veskin=*,veskfile=new.vsk");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Restored("new.vsk"), "a1\na2\nb1\n");
  r = Vesk4("compress,show=error,veskin=*.txt,veskfile=new.vsk,add");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Restored("new.vsk"), "a1\na2\nb1\na1\na2\nb1\n");
}

// ---------------------------------------------------------------------------------------
// add and append: all or nothing.

class AddTest : public WriteSafetyTest {
 protected:
  // c.vsk of the members a.txt and b.txt; c.txt is the input to add, and added_ the number of
  // bytes its member adds.
  void SetUp() override {
    Put("a.txt", testing::SampleText(70000, 11));
    Put("b.txt", testing::SampleText(50000, 12));
    Put("c.txt", testing::SampleText(200000, 13));
    ASSERT_EQ(Vesk4("compress,show=none,veskin=(a.txt,b.txt),veskfile=c.vsk").exit_code, 0);
    old_ = Get("c.vsk");
    members_ = Get("a.txt") + Get("b.txt");
    ASSERT_EQ(Vesk4("compress,show=none,veskin=(a.txt,b.txt),veskfile=grown.vsk").exit_code, 0);
    ASSERT_EQ(Vesk4("compress,show=none,veskin=c.txt,veskfile=grown.vsk,add").exit_code, 0);
    grown_ = Get("grown.vsk");
    added_ = grown_.size() - old_.size();
    ASSERT_GT(added_, 65536u);
  }

  // Runs an add of c.txt to c.vsk (as it was made) with the fault shim's settings.
  testing::RunResult AddWith(std::map<std::string, std::string> settings) {
    testing::WriteFileText(Path("c.vsk"), old_);
    settings["VESK_FAULT_WRITE_PATH"] = "/c.vsk";
    return Run("compress,show=error,veskin=c.txt,veskfile=c.vsk,add", testing::WithShim(settings));
  }

  std::string old_;
  std::string members_;  // what c.vsk restores to
  std::string grown_;    // c.vsk with c.txt added
  std::size_t added_ = 0;
};

// A failed add cuts the compressed file back to its old length: it reads as before.
TEST_F(AddTest, AFailedAddLeavesTheCompressedFileAsItWas) {
  SkipWithoutShim();
  // The first piece written rewrites the file's last partial 64 KiB with the new data behind.
  const std::size_t tail = old_.size() % 65536;
  // Full at the first piece, at a later piece, when the file is closed.
  for (const std::size_t room : {std::size_t{0}, tail + 100, tail + added_ / 2, tail + added_ - 10}) {
    SCOPED_TRACE("room " + std::to_string(room));
    const auto r = AddWith({{"VESK_FAULT_WRITE_ROOM", std::to_string(room)}});
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(StatOf(Path("c.vsk")).st_size, static_cast<off_t>(old_.size()));
    EXPECT_TRUE(Get("c.vsk") == old_);
  }
}

// An add killed half-way leaves a torn tail; a plain decompress restores the members before
// it and ends with the error of the torn member, with one worker or several.
TEST_F(AddTest, AfterAKilledAddTheCompleteMembersAreRestored) {
  SkipWithoutShim();
  const std::size_t tail = old_.size() % 65536;
  // Killed inside the new member's first block (its file header), a little further, pieces
  // later, just before the end.
  for (const std::size_t room : {tail + 7, tail + 3000, tail + added_ / 2, tail + added_ - 10}) {
    SCOPED_TRACE("killed after " + std::to_string(room) + " bytes");
    const auto r = AddWith({{"VESK_FAULT_WRITE_ROOM", std::to_string(room)}, {"VESK_FAULT_WRITE_KILL", "1"}});
    ASSERT_EQ(r.signal, SIGKILL) << r.err;
    ASSERT_GT(StatOf(Path("c.vsk")).st_size, static_cast<off_t>(old_.size()));
    EXPECT_TRUE(Get("c.vsk").compare(0, old_.size(), old_) == 0) << "the old members were changed";
    for (const char* threads : {"threads=1", "threads=4"}) {
      SCOPED_TRACE(threads);
      fs::remove(Path("out.txt"));
      const auto d = Vesk4(std::string("decompress,show=error,veskfile=c.vsk,veskout=out.txt,") + threads);
      EXPECT_EQ(d.exit_code, 11) << d.err;
      EXPECT_NE(d.err.find("(the compressed file ends inside it)"), std::string::npos) << d.err;
      EXPECT_TRUE(Get("out.txt") == members_) << "the complete members are not restored";
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
}

// A decompress that appends and fails cuts the output file back to what it held.
TEST_F(AddTest, AFailedAppendLeavesTheOutputAsItWas) {
  SkipWithoutShim();
  // The compressed file with c.txt added and its last bytes cut off: the third member fails.
  testing::WriteFileText(Path("torn.vsk"), grown_.substr(0, grown_.size() - 100));
  struct Case {
    const char* what;
    std::string parameters;
    std::map<std::string, std::string> env;
  };
  const Case cases[] = {
      {"the output file is full", "decompress,show=error,veskfile=c.vsk,veskout=out.txt,append",
       testing::WithShim({{"VESK_FAULT_WRITE_PATH", "/out.txt"}, {"VESK_FAULT_WRITE_ROOM", "70000"}})},
      {"the compressed file is cut short", "decompress,show=error,veskfile=torn.vsk,veskout=out.txt,append", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Put("out.txt", kOld);
    const auto r = Run(c.parameters, c.env);
    EXPECT_NE(r.exit_code, 0) << r.err;
    EXPECT_TRUE(Get("out.txt") == kOld) << "the output was not cut back";
  }
}

// One writer at a time: adds that run together each wait for the one before, and none is
// lost. Each add pauses at its first write, so that without a lock all of them would read
// the same old end of the file.
TEST_F(AddTest, ConcurrentAddsLoseNoMember) {
  SkipWithoutShim();
  constexpr int kAdds = 12;
  for (int i = 0; i < kAdds; ++i) Put("in" + std::to_string(i) + ".txt", "line of input " + std::to_string(i) + "\n");
  std::vector<testing::RunResult> results(kAdds);
  std::vector<std::thread> threads;
  for (int i = 0; i < kAdds; ++i) {
    threads.emplace_back([this, i, &results] {
      testing::ChildSetup setup;
      setup.args = {"compress,show=error,veskin=in" + std::to_string(i) + ".txt,veskfile=c.vsk,add"};
      setup.cwd = cwd();
      setup.env = testing::WithShim({{"VESK_FAULT_PAUSE_PATH", "/c.vsk"}, {"VESK_FAULT_PAUSE_MS", "40"}});
      results[static_cast<std::size_t>(i)] = testing::RunVesk4(setup);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kAdds; ++i) {
    EXPECT_EQ(results[static_cast<std::size_t>(i)].exit_code, 0) << results[static_cast<std::size_t>(i)].err;
  }
  Put("each/");
  const auto r = Vesk4("decompress,show=error,veskfile=c.vsk,veskout=[#],opath=each");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::size_t members = 0;
  std::map<std::string, int> lines;
  for (const auto& e : fs::directory_iterator(Path("each"))) {
    ++members;
    ++lines[testing::ReadFileText(e.path().string())];
  }
  EXPECT_EQ(members, 2u + kAdds);
  for (int i = 0; i < kAdds; ++i) EXPECT_EQ(lines["line of input " + std::to_string(i) + "\n"], 1) << i;
}

// ---------------------------------------------------------------------------------------
// The data on disk: a file takes its name, or an input goes, only when what was written is
// synced; sync=no leaves the sync out, except before an input is deleted.

TEST_F(WriteSafetyTest, WhatIsWrittenIsSyncedBeforeItCounts) {
  SkipWithoutShim();
  Put("in.txt", "r1\nr2\n");
  ASSERT_EQ(Vesk4("compress,show=none,veskin=in.txt,veskfile=in.vsk").exit_code, 0);
  const std::string vsk = Get("in.vsk");
  struct Case {
    const char* what;
    std::string parameters;  // writes "out.*"
    std::string setup;       // "", "old" (out.* holds old content), "linked" (and a second name)
    const char* output;
  };
  // clang-format off
  const Case cases[] = {
      {"a new compressed file", "compress,veskin=in.txt,veskfile=out.vsk", "", "out.vsk"},
      {"a compressed file replaced", "compress,veskin=in.txt,veskfile=out.vsk", "old", "out.vsk"},
      {"a compressed file updated in place", "compress,veskin=in.txt,veskfile=out.vsk", "linked", "out.vsk"},
      {"members added", "compress,veskin=in.txt,veskfile=out.vsk,add", "vsk", "out.vsk"},
      {"a new output file", "decompress,veskfile=in.vsk,veskout=out.txt", "", "out.txt"},
      {"an output file updated in place", "decompress,veskfile=in.vsk,veskout=out.txt", "linked", "out.txt"},
      {"output appended", "decompress,veskfile=in.vsk,veskout=out.txt,append", "old", "out.txt"},
  };
  // clang-format on
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool sync : {true, false}) {
      SCOPED_TRACE(sync ? "sync" : "sync=no");
      UseFreshDirectory("sync" + std::to_string(++number));
      Put("in.txt", "r1\nr2\n");
      testing::WriteFileText(Path("in.vsk"), vsk);
      const std::string out = c.output;
      if (c.setup == "old" || c.setup == "linked") Put(out, kOld);
      if (c.setup == "linked") {
        ASSERT_EQ(link(Path(out).c_str(), Path("second").c_str()), 0);
      }
      if (c.setup == "vsk") testing::WriteFileText(Path(out), vsk);
      const std::string before = Exists(out) ? Get(out) : std::string("(none)");
      const auto r = Run("show=error," + c.parameters + (sync ? "" : ",sync=no"),
                         testing::WithShim({{"VESK_FAULT_FSYNC_FAIL", "out."}}));
      if (sync) {
        EXPECT_EQ(r.exit_code, EIO) << r.err;
        EXPECT_TRUE((Exists(out) ? Get(out) : std::string("(none)")) == before) << "the failed file counts";
      } else {
        EXPECT_EQ(r.exit_code, 0) << r.err;
      }
      EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
  }
}

TEST_F(WriteSafetyTest, InputsAreDeletedOnlyWhenTheOutputIsOnDisk) {
  SkipWithoutShim();
  Put("in.txt", "r1\nr2\n");
  ASSERT_EQ(Vesk4("compress,show=none,veskin=in.txt,veskfile=in.vsk").exit_code, 0);
  // Even with sync=no: the input goes only after the output's sync succeeded.
  for (const char* job : {"compress,veskin=in.txt,veskfile=out.vsk,indelete,sync=no",
                          "decompress,veskfile=in.vsk,veskout=out.txt,delete,sync=no"}) {
    SCOPED_TRACE(job);
    auto r = Run(std::string("show=error,") + job, testing::WithShim({{"VESK_FAULT_FSYNC_FAIL", "out."}}));
    EXPECT_EQ(r.exit_code, EIO) << r.err;
    EXPECT_TRUE(Exists("in.txt"));
    EXPECT_TRUE(Exists("in.vsk"));
  }
  auto r = Run("show=all,compress,veskin=in.txt,veskfile=out.vsk,indelete,sync=no");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(" sync=no\n"), std::string::npos) << "the listing shows the setting\n" << r.err;
  EXPECT_FALSE(Exists("in.txt"));
}

}  // namespace
}  // namespace vesk
