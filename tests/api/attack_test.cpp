// The attacker's containers of tests/crypto/attack_cases.hpp through the library: jobs
// (Decompress) into a file, appended to a file and into a member selection, with threads=1
// and 2, and the record-level Reader as the stream, reading every record or passing every
// member over (NextMember alone); with a password alone and with cryptmode=aes. The outcome
// of each is the program's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "crypto/attack_cases.hpp"
#include "testing/test_util.hpp"
#include "vesk/vesk.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;
using testing::attack::AttackCase;
using testing::attack::Outcome;

std::vector<std::string> Split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream ss(list);
  for (std::string item; std::getline(ss, item, ',');) out.push_back(item);
  return out;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ApiAttack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    cases_ = std::make_unique<testing::TempDir>();
    failure_ = testing::attack::MakeAttackCases(testing::BinDir() + "/vesk4", cases_->path());
  }
  static void TearDownTestSuite() { cases_.reset(); }

  static std::string Container(const AttackCase& c) { return cases_->File(std::string(c.name) + ".vsk"); }
  static std::string Released(const AttackCase& c, bool aes) {
    return testing::ReadFileText(cases_->File(std::string(c.name) + (aes ? ".aes.out" : ".password.out")));
  }
  static std::string Keywords(bool aes) {
    return std::string("show=error,password=") + testing::attack::kPassword + (aes ? ",cryptmode=aes" : "");
  }
  std::string NewDir() {
    const std::string d = work_.File(std::to_string(++runs_));
    fs::create_directories(d);
    return d;
  }

  static std::unique_ptr<testing::TempDir> cases_;
  static std::string failure_;
  testing::TempDir work_;
  int runs_ = 0;
};

std::unique_ptr<testing::TempDir> ApiAttack::cases_;
std::string ApiAttack::failure_;

TEST_F(ApiAttack, JobsWriteOnlyWhatTheCaseAllows) {
  ASSERT_EQ(failure_, "");
  for (const AttackCase& c : testing::attack::AttackCases()) {
    for (const bool aes : {false, true}) {
      const Outcome& want = aes ? c.aes : c.password;
      const std::string released = Released(c, aes);
      for (const int threads : {1, 2}) {
        SCOPED_TRACE(std::string(c.name) + ", " + (aes ? "cryptmode=aes" : "password alone") +
                     ", threads=" + std::to_string(threads));
        const std::string keywords = Keywords(aes) + ",threads=" + std::to_string(threads);
        // A file: only when the job succeeds.
        std::string dir = NewDir();
        api::JobResult r = api::Decompress(Container(c), dir + "/out", keywords);
        EXPECT_EQ(r.status.code, static_cast<std::int32_t>(want.status)) << r.status.text;
        if (want.status == 0) {
          EXPECT_EQ(testing::ReadFileText(dir + "/out"), released);
        } else {
          EXPECT_EQ(Entries(dir), std::vector<std::string>{}) << "a file appeared";
        }
        // Appended to: what it held, then what the case allows; cut back when the job fails.
        dir = NewDir();
        testing::WriteFileText(dir + "/out", "before\n");
        r = api::Decompress(Container(c), dir + "/out", keywords + ",append");
        EXPECT_EQ(r.status.code, static_cast<std::int32_t>(want.status)) << r.status.text;
        EXPECT_EQ(testing::ReadFileText(dir + "/out"), "before\n" + (want.status == 0 ? released : std::string()));
        // A member selection: its files appear together, or none, and a file there before
        // stays.
        dir = NewDir();
        testing::WriteFileText(dir + "/in1.dat", "old\n");
        r = api::Decompress(Container(c), c.selection, keywords + ",opath=" + dir);
        EXPECT_EQ(r.status.code, static_cast<std::int32_t>(want.status)) << r.status.text;
        if (want.status == 0) {
          std::string together;
          for (const std::string& name : Split(c.selected)) together += testing::ReadFileText(dir + "/" + name);
          EXPECT_EQ(together, released);
        } else {
          EXPECT_EQ(Entries(dir), std::vector<std::string>{"in1.dat"}) << "a file of the selection appeared";
          EXPECT_EQ(testing::ReadFileText(dir + "/in1.dat"), "old\n");
        }
      }
    }
  }
}

TEST_F(ApiAttack, TheReaderHandsOutOnlyWhatTheCaseAllows) {
  ASSERT_EQ(failure_, "");
  for (const AttackCase& c : testing::attack::AttackCases()) {
    for (const bool aes : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + ", " + (aes ? "cryptmode=aes" : "password alone"));
      const Outcome& want = aes ? c.aes : c.password;
      // Every record read: the records the case allows, in order, then its status.
      ::testing::internal::CaptureStderr();
      std::string got;
      api::Reader reader;
      api::Status status = reader.Open(Container(c), Keywords(aes));
      if (status.ok()) {
        api::Member member;
        while (reader.NextMember(member)) {
          std::span<const std::uint8_t> record;
          while (reader.NextRecord(record)) got.append(record.begin(), record.end()).push_back('\n');
        }
        status = reader.Close();
      }
      const std::string err = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(status.code, static_cast<std::int32_t>(want.status)) << status.text;
      EXPECT_EQ(got, Released(c, aes)) << "the reader handed out other records";
      EXPECT_EQ(err.find(" 358: ") != std::string::npos, c.warns && !aes) << err;

      // Every member passed over: what needs no record is checked all the same.
      api::Reader skipping;
      status = skipping.Open(Container(c), Keywords(aes));
      if (status.ok()) {
        api::Member member;
        while (skipping.NextMember(member)) {
        }
        status = skipping.Close();
      }
      EXPECT_EQ(status.code, static_cast<std::int32_t>(aes ? c.skipped_aes : c.skipped_password)) << status.text;
    }
  }
}

}  // namespace
}  // namespace vesk
