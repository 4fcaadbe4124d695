// The installation as a user or a packager makes it: `cmake --install` (what `make install`
// runs) with a prefix and a staging directory puts the two programs and their support files
// into <DESTDIR><prefix>/bin, the manual pages and the bash completion below
// <DESTDIR><prefix>/share, the library with its header and pkg-config file (and the Python
// package where it is built) below lib and include, and nothing else; the installed program
// finds its support files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "testing/test_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

TEST(Install, TheProgramsAndTheirSupportFilesOnly) {
  testing::TempDir stage;
  const auto r = testing::RunProgram(VESK_CMAKE_COMMAND, {"--install", VESK_BUILD_DIR, "--prefix", "/opt/vesk"}, {},
                                     {{"DESTDIR", stage.path()}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::set<std::string> installed;
  for (const auto& e : fs::recursive_directory_iterator(stage.path())) {
    // Lexically: the library's symbolic links count under their own names.
    if (!e.is_directory()) installed.insert(e.path().lexically_relative(stage.path()).string());
  }
  std::set<std::string> expected = {"opt/vesk/bin/vesk4",
                                    "opt/vesk/bin/veskcmd",
                                    "opt/vesk/bin/veskmsg.dat",
                                    "opt/vesk/bin/veskdef.dat",
                                    "opt/vesk/share/man/man1/vesk4.1",
                                    "opt/vesk/share/man/man1/veskcmd.1",
                                    "opt/vesk/share/bash-completion/completions/vesk4",
                                    "opt/vesk/share/bash-completion/completions/veskcmd"};
  for (const char* list : {VESK_LIBRARY_INSTALLED, VESK_PYTHON_INSTALLED}) {
    std::string names = list;
    for (std::size_t at = 0; !names.empty() && at != std::string::npos;) {
      const std::size_t comma = names.find(',', at);
      expected.insert("opt/vesk/" + names.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      at = comma == std::string::npos ? comma : comma + 1;
    }
  }
  EXPECT_EQ(installed, expected);

  // The installed program runs with its support files: a round trip.
  const std::string vesk4 = stage.File("opt/vesk/bin/vesk4");
  testing::TempDir work;
  testing::WriteFileText(work.File("in.txt"), "one\ntwo\n");
  const std::map<std::string, std::string> env = {{"LANG", "C"}, {"LC_ALL", ""}};
  const auto c =
      testing::RunProgram(vesk4, {"compress,show=error,veskin=in.txt,veskfile=in.vsk"}, {}, env, work.path());
  EXPECT_EQ(c.exit_code, 0) << c.err;
  const auto d =
      testing::RunProgram(vesk4, {"decompress,show=error,veskfile=in.vsk,veskout=back.txt"}, {}, env, work.path());
  EXPECT_EQ(d.exit_code, 0) << d.err;
  EXPECT_EQ(testing::ReadFileText(work.File("back.txt")), "one\ntwo\n");
}

}  // namespace
}  // namespace vesk
