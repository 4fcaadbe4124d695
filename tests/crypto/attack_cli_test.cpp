// The attacker's containers of attack_cases.hpp through the vesk4 program, in each way output
// leaves it, with a password alone and with cryptmode=aes, one and two threads:
//   a file (written under a temporary name): it appears only when the job succeeds;
//   standard output: exactly the records the case allows, which are never more than the
//     authentic records before the change;
//   a file appended to: those records when the job succeeds, else cut back to what it held;
//   a member selection into an output path: its files appear only when the whole job
//     succeeds, and a file there before stays as it was;
//   the member listing, which passes every member over: the checks that need no record of a
//     member still hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/attack_cases.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::attack::AttackCase;
using testing::attack::Outcome;

enum class Output { kFile, kStream, kAppend, kSelection, kListing };

const char* Name(Output o) {
  switch (o) {
    case Output::kFile: return "File";
    case Output::kStream: return "Stream";
    case Output::kAppend: return "Append";
    case Output::kSelection: return "Selection";
    case Output::kListing: return "Listing";
  }
  return "";
}

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream ss(list);
  for (std::string item; std::getline(ss, item, ',');) out.push_back(item);
  return out;
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class AttackCli : public ::testing::TestWithParam<Output> {
 protected:
  static void SetUpTestSuite() {
    cases_ = std::make_unique<testing::TempDir>();
    failure_ = testing::attack::MakeAttackCases(testing::BinDir() + "/vesk4", cases_->path());
  }
  static void TearDownTestSuite() { cases_.reset(); }

  testing::RunResult Run(const std::string& parameters) {
    const std::map<std::string, std::string> env = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
    return testing::RunProgram(testing::BinDir() + "/vesk4", {parameters}, {}, env, work_.path());
  }

  // One case, one key, one thread count, in this test's output mode.
  void Check(const AttackCase& c, bool aes, int threads) {
    const Outcome& want = aes ? c.aes : c.password;
    const std::string released =
        testing::ReadFileText(cases_->File(std::string(c.name) + (aes ? ".aes.out" : ".password.out")));
    const std::string head = "decompress,show=error,threads=" + std::to_string(threads) +
                             ",password=" + testing::attack::kPassword + (aes ? ",cryptmode=aes" : "") +
                             ",veskfile=" + cases_->File(std::string(c.name) + ".vsk");
    const std::string run_dir = work_.File(std::to_string(++runs_));
    fs::create_directories(run_dir);
    const std::string out = run_dir + "/out";
    testing::RunResult r;
    std::uint32_t status = want.status;
    switch (GetParam()) {
      case Output::kFile:
        r = Run(head + ",veskout=" + out);
        if (want.status == 0) {
          EXPECT_EQ(testing::ReadFileText(out), released);
        } else {
          EXPECT_FALSE(fs::exists(out)) << "a file appeared";
        }
        EXPECT_EQ(Listing(run_dir).size(), want.status == 0 ? 1u : 0u) << "a temporary file stayed";
        break;
      case Output::kStream:
        r = Run(head);
        EXPECT_EQ(r.out, released) << "standard output received other records";
        break;
      case Output::kAppend:
        testing::WriteFileText(out, "before\n");
        r = Run(head + ",append,veskout=" + out);
        EXPECT_EQ(testing::ReadFileText(out), "before\n" + (want.status == 0 ? released : std::string()))
            << "the file appended to holds other records";
        break;
      case Output::kSelection: {
        testing::WriteFileText(run_dir + "/in1.dat", "old\n");
        r = Run(head + ",opath=" + run_dir + ",veskout=" + c.selection);
        if (want.status == 0) {
          std::string together;
          for (const std::string& name : Split(c.selected)) together += testing::ReadFileText(run_dir + "/" + name);
          EXPECT_EQ(together, released);
        } else {
          EXPECT_EQ(Listing(run_dir), std::vector<std::string>{"in1.dat"}) << "a file of the selection appeared";
          EXPECT_EQ(testing::ReadFileText(run_dir + "/in1.dat"), "old\n") << "a file there before was replaced";
        }
        break;
      }
      case Output::kListing:
        status = aes ? c.skipped_aes : c.skipped_password;
        r = Run(head + ",show=attributes");
        break;
    }
    EXPECT_EQ(r.exit_code, static_cast<int>(status & 0xFF)) << r.err;
    // The own cipher authenticates nothing: a job that reads it says so, every time.
    const bool warned = r.err.find(" 358: ") != std::string::npos;
    EXPECT_EQ(warned, c.warns && !aes) << r.err;
    if (!aes && status == want.status && *c.text != '\0') {
      EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
  }

  static std::unique_ptr<testing::TempDir> cases_;
  static std::string failure_;
  testing::TempDir work_;
  int runs_ = 0;
};

std::unique_ptr<testing::TempDir> AttackCli::cases_;
std::string AttackCli::failure_;

TEST_P(AttackCli, ReleasesOnlyWhatTheCaseAllows) {
  ASSERT_EQ(failure_, "");
  for (const AttackCase& c : testing::attack::AttackCases()) {
    for (const bool aes : {false, true}) {
      for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.what + "), " + (aes ? "cryptmode=aes" : "password alone") +
                     ", threads=" + std::to_string(threads));
        Check(c, aes, threads);
      }
    }
  }
}

std::string OutputName(const ::testing::TestParamInfo<Output>& o) { return Name(o.param); }
INSTANTIATE_TEST_SUITE_P(Outputs, AttackCli,
                         ::testing::Values(Output::kFile, Output::kStream, Output::kAppend, Output::kSelection,
                                           Output::kListing),
                         OutputName);

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// kdflimit: the cost a job spends on key derivation, in multiples of the default. A container
// asking for more is refused (355) with its cost named; the keyword lets a trusted file through.
TEST(KdfLimitCli, TheLimitIsNamedAndCanBeRaised) {
  testing::TempDir dir;
  ASSERT_EQ(testing::attack::MakeAttackCases(testing::BinDir() + "/vesk4", dir.path()), "");
  const std::map<std::string, std::string> env = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
  auto run = [&](const std::string& container, const std::string& more) {
    return testing::RunProgram(testing::BinDir() + "/vesk4",
                               {std::string("decompress,show=error,password=") + testing::attack::kPassword +
                                ",veskfile=" + dir.File(container) + more},
                               {}, env, dir.path());
  };
  auto r = run("kdf_cost_raised.vsk", "");
  EXPECT_EQ(r.exit_code, 355 & 0xFF);
  EXPECT_NE(r.err.find("355: Key derivation of the compressed file costs more than allowed (kdflimit= allows more "
                       "for a trusted file): scrypt N=2^15, r=8, p=9 asks 9 times the default cost (memory 32 MiB); "
                       "this job spends at most 8 times (kdflimit=8)"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out, "");
  // Allowed: the key is derived at that cost, and then does not fit the key check value, which
  // was made at the cost the header named before it was raised.
  r = run("kdf_cost_raised.vsk", ",kdflimit=9");
  EXPECT_EQ(r.exit_code, 29) << r.err;
  EXPECT_NE(r.err.find("password wrong"), std::string::npos) << r.err;
  // The default cost passes the smallest limit.
  r = run("untouched.vsk", ",kdflimit=1");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, testing::ReadFileText(dir.File("untouched.password.out")));
}

}  // namespace
}  // namespace vesk
