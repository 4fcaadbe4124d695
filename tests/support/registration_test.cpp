// Registration against a temporary root: the link, the profile script, idempotence.
#include "support/registration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::TempDir;

// Counts every place where what starts in text, overlaps included, because each search resumes one
// character past the previous match; for example, "aaa" holds "aa" twice.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The program is registered twice. The checks then expect one link, one PATH line and two of each
// printed message, so the second run reports its work again but adds nothing to the profile
// script.
TEST(RegistrationTest, LinksTheProgramAndAddsItsDirectoryOnce) {
  TempDir root;
  TempDir prog;
  const std::string program = prog.File("vesk4");
  testing::WriteFileText(program, "x");
  RegistrationPlaces places;
  places.root = root.path();

  // An anonymous temporary stream collects what registration prints; it is rewound and read back
  // at the end.
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(RegisterProgram(program, places, out), 0);
  ASSERT_EQ(RegisterProgram(program, places, out), 0);  // a second run changes nothing

  // readlink does not add a terminating zero, so the buffer starts zeroed and at most its size
  // less one byte is filled.
  char target[4096] = {};
  const std::string link = root.File("usr/local/bin/vesk4");
  ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), program);
  const std::string script = testing::ReadFileText(root.File("etc/profile.d/vesk.sh"));
  // The line names the program's directory, not the program itself, and must appear exactly once
  // after the two runs.
  EXPECT_EQ(Count(script, "PATH=\"" + prog.path() + ":$PATH\""), 1u);

  std::rewind(out);
  char buf[4096] = {};
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, out);
  const std::string printed(buf, n);
  EXPECT_EQ(Count(printed, "Command link set: "), 2u);
  EXPECT_EQ(Count(printed, "Environment set: "), 2u);
  std::fclose(out);
}

// The second directory's path is the first's path with its last letter dropped, so each must still
// get its own PATH line.
TEST(RegistrationTest, ADirectoryWithTheSameBeginningIsStillAdded) {
  TempDir root;
  TempDir prog;
  RegistrationPlaces places;
  places.root = root.path();
  std::FILE* out = std::tmpfile();
  ASSERT_EQ(AddToSystemPath(prog.File("bin/vesk4"), places, out), 0);
  ASSERT_EQ(AddToSystemPath(prog.File("bi/vesk4"), places, out), 0);
  const std::string script = testing::ReadFileText(root.File("etc/profile.d/vesk.sh"));
  EXPECT_EQ(Count(script, "PATH=\"" + prog.File("bin") + ":$PATH\""), 1u);
  EXPECT_EQ(Count(script, "PATH=\"" + prog.File("bi") + ":$PATH\""), 1u);
  std::fclose(out);
}

TEST(RegistrationTest, FailuresReturnTheSystemErrorAndPrintNothing) {
  TempDir root;
  RegistrationPlaces places;
  places.root = root.File("plainfile");  // the root is a file: nothing can be created below it
  testing::WriteFileText(places.root, "x");
  std::FILE* out = std::tmpfile();
  EXPECT_NE(RegisterProgram("/opt/vesk/vesk4", places, out), 0);
  // A position of 0 means the failed registration wrote nothing to out.
  EXPECT_EQ(std::ftell(out), 0);

  // An existing real file in the command directory is never replaced.
  places.root = root.path();
  mkdir(root.File("usr").c_str(), 0755);
  mkdir(root.File("usr/local").c_str(), 0755);
  mkdir(root.File("usr/local/bin").c_str(), 0755);
  testing::WriteFileText(root.File("usr/local/bin/vesk4"), "mine");
  // The real file is left as it was, and the result is EEXIST rather than a generic failure.
  EXPECT_EQ(RegisterAppPath("/opt/vesk/vesk4", places, out), EEXIST);
  EXPECT_EQ(testing::ReadFileText(root.File("usr/local/bin/vesk4")), "mine");
  std::fclose(out);
}

}  // namespace
}  // namespace vesk
