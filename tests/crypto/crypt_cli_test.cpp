// Encryption end to end through the vesk4 program: every corpus file compressed and
// decompressed with crypt modes vesk and aes, keyed by a password, a password file and the
// sample key-management exit; several members in one container; a wrong password and a
// damaged container end the job without releasing any output; the password shows nowhere.
//
// The files are compressed as undefined records (pieces of 4096 bytes) and written back the
// same way, so that every file comes back byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/bytes.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

constexpr int kKeyFailed = 29;
const std::string kSecret = "Tr0ub4dor&3 sesame";

enum class KeyPath { kPassword, kPasswordFile, kExit };

const char* Name(KeyPath k) {
  return k == KeyPath::kPassword ? "password" : k == KeyPath::kPasswordFile ? "password file" : "exit";
}

class CryptCli : public ::testing::Test {
 protected:
  testing::RunResult Run(const std::string& parameters) {
    const std::map<std::string, std::string> env = {
        {"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"VESKKME_SAMPLE", ""}};
    testing::RunResult r = testing::RunProgram(testing::BinDir() + "/vesk4", {parameters}, {}, env);
    // The password never shows in what the program writes.
    EXPECT_EQ(r.out.find(kSecret), std::string::npos) << parameters;
    EXPECT_EQ(r.err.find(kSecret), std::string::npos) << parameters;
    return r;
  }

  // The key items of a job for a key path and crypt mode ("vesk" or "aes").
  std::string KeyItems(KeyPath key, const std::string& crypt, const std::string& password = kSecret) {
    switch (key) {
      case KeyPath::kPassword: return "cryptmode=" + crypt + ",password=\"" + password + "\"";
      case KeyPath::kPasswordFile: {
        const std::string file = dir_.File("password.txt");
        testing::WriteFileText(file, "cryptmode=" + crypt + "\npassword=" + password + "\n");
        return "pafile=" + file;
      }
      case KeyPath::kExit: return "cryptmode=" + crypt + ",kmparam=(secret=" + password + ";rounds=1000)";
    }
    return {};
  }

  int Compress(const std::vector<std::string>& inputs, const std::string& container, const std::string& keys) {
    std::string names;
    for (const std::string& in : inputs) names += (names.empty() ? "" : ",") + in;
    if (inputs.size() > 1) names = "(" + names + ")";
    const auto r = Run("compress,mode=adc,show=error,inrecformat=undefined,inrecsize=4096,veskin=" + names +
                       ",veskfile=" + container + "," + keys);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.exit_code;
  }

  testing::RunResult Decompress(const std::string& container, const std::string& output, const std::string& keys) {
    return Run("decompress,show=error,orecformat=undefined,orecsize=4096,veskfile=" + container + ",veskout=" + output +
               "," + keys);
  }

  // Compresses and decompresses, and compares what comes back with the inputs end to end.
  void RoundTrip(const std::vector<std::string>& inputs, KeyPath key, const std::string& crypt) {
    SCOPED_TRACE(std::string(Name(key)) + ", " + crypt);
    const std::string container = dir_.File("c.vsk");
    const std::string output = dir_.File("out");
    fs::remove(container);
    fs::remove(output);
    if (Compress(inputs, container, KeyItems(key, crypt)) != 0) return;
    const Bytes stored = testing::ReadFileBytes(container);
    EXPECT_EQ(std::search(stored.begin(), stored.end(), kSecret.begin(), kSecret.end()), stored.end());
    const auto r = Decompress(container, output, KeyItems(key, crypt));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Bytes expected;
    for (const std::string& in : inputs) AppendBytes(expected, testing::ReadFileBytes(in));
    EXPECT_TRUE(testing::ReadFileBytes(output) == expected) << "output differs from the input";
  }

  // No file of the output's name, nor any other file but the container, is left behind.
  void ExpectNoOutput(const std::string& output) {
    EXPECT_FALSE(fs::exists(output)) << "output released";
    for (const auto& entry : fs::directory_iterator(dir_.File(""))) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "c.vsk" || name == "password.txt" || name.rfind("in", 0) == 0) << "left behind: " << name;
    }
  }

  testing::TempDir dir_;
};

// Every corpus file, one folder per test, each file with both crypt modes; the key paths
// take turns.
class CryptCliCorpus : public CryptCli, public ::testing::WithParamInterface<const char*> {};

TEST_P(CryptCliCorpus, EveryFileRoundTrips) {
  VESK_REQUIRE_CORPUS(corpus);
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(corpus + "/" + GetParam())) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  std::size_t turn = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    for (const char* crypt : {"vesk", "aes"}) {
      RoundTrip({file}, static_cast<KeyPath>(turn++ % 3), crypt);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, CryptCliCorpus,
                         ::testing::Values("asn1", "canterbury", "canterbury_large", "dtaus", "ebcdic", "swift",
                                           "text"));

TEST_F(CryptCli, SeveralMembersRoundTrip) {
  std::vector<std::string> inputs;
  for (int i = 0; i < 3; ++i) {
    const std::string name = dir_.File("in" + std::to_string(i));
    std::string text;
    for (int line = 0; line < 2000 * (i + 1); ++line)
      text += "member " + std::to_string(i) + " line " + std::to_string(line) + "\n";
    testing::WriteFileText(name, text);
    inputs.push_back(name);
  }
  for (KeyPath key : {KeyPath::kPassword, KeyPath::kPasswordFile, KeyPath::kExit}) {
    for (const char* crypt : {"vesk", "aes"}) RoundTrip(inputs, key, crypt);
  }
}

TEST_F(CryptCli, WrongOrMissingPasswordReleasesNothing) {
  const std::string input = dir_.File("in");
  testing::WriteFileText(input, std::string(100000, 'x') + "the end\n");
  const std::string container = dir_.File("c.vsk");
  const std::string output = dir_.File("out");
  for (const char* crypt : {"vesk", "aes"}) {
    SCOPED_TRACE(crypt);
    ASSERT_EQ(Compress({input}, container, KeyItems(KeyPath::kPassword, crypt)), 0);
    struct Case {
      const char* name;
      std::string keys;
    };
    const Case cases[] = {
        {"wrong password", KeyItems(KeyPath::kPassword, crypt, kSecret + "!")},
        {"wrong password file", KeyItems(KeyPath::kPasswordFile, crypt, "sesame")},
        {"no password", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const auto r = Decompress(container, output, c.keys);
      EXPECT_EQ(r.exit_code, kKeyFailed) << r.err;
      ExpectNoOutput(output);
    }
  }
}

TEST_F(CryptCli, DamagedContainerReleasesNothing) {
  const std::string input = dir_.File("in");
  std::string text;
  for (int line = 0; line < 5000; ++line) text += "line " + std::to_string(line) + "\n";
  testing::WriteFileText(input, text);
  const std::string container = dir_.File("c.vsk");
  const std::string output = dir_.File("out");
  ASSERT_EQ(Compress({input}, container, KeyItems(KeyPath::kPassword, "aes")), 0);
  const Bytes good = testing::ReadFileBytes(container);
  for (const std::size_t at : {std::size_t{10}, good.size() / 3, good.size() / 2, good.size() - 40}) {
    SCOPED_TRACE("byte " + std::to_string(at));
    Bytes bad = good;
    bad[at] ^= 0x20;
    testing::WriteFileBytes(container, bad);
    const auto r = Decompress(container, output, KeyItems(KeyPath::kPassword, "aes"));
    EXPECT_NE(r.exit_code, 0) << r.err;
    ExpectNoOutput(output);
  }
}

// Containers written by an earlier build, kept as fixtures: two members each, with the
// password Fixture-pw1, under block length 100. The AES one uses the fixed-salt
// PBKDF2 key derivation of that build; both must still decrypt byte for byte.
TEST_F(CryptCli, ContainersOfAnEarlierBuildStillDecrypt) {
  const std::string expected = "first record of member one\nsecond record\nmember two, only record\n";
  for (const char* fixture : {"aes_pbkdf2_two_members.vsk", "own_cipher_two_members.vsk"}) {
    SCOPED_TRACE(fixture);
    const std::string container = testing::SourceDir() + "/tests/crypto/fixtures/" + fixture;
    const std::string output = dir_.File("out");
    fs::remove(output);
    const auto r = Run("decompress,show=error,password=Fixture-pw1,veskfile=" + container + ",veskout=" + output);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(testing::ReadFileText(output), expected);
    const auto wrong =
        Run("decompress,show=error,password=Fixture-pw2,veskfile=" + container + ",veskout=" + output + "2");
    EXPECT_EQ(wrong.exit_code, kKeyFailed) << wrong.err;
  }
}

// What protects a compressed file, said where it is weak: the own cipher is warned of when
// compressing and when decompressing, and the member listing shows it; a password file that
// others can read or write is warned of (another user could put a password of theirs in
// it), one that only its owner reads and writes is not.
TEST_F(CryptCli, WeakProtectionIsNamed) {
  const std::string input = dir_.File("in");
  testing::WriteFileText(input, "some line\n");
  const std::string container = dir_.File("c.vsk");
  auto r = Run("compress,mode=adc,show=error,password=\"" + kSecret + "\",veskin=" + input + ",veskfile=" + container);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("*WARN*  358: The own cipher (cryptmode=vesk) does not detect changed data; cryptmode=aes"),
            std::string::npos)
      << r.err;
  r = Run("decompress,show=attributes,password=\"" + kSecret + "\",veskfile=" + container);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find(" cryptmode=vesk\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("*WARN*  358: The own cipher"), std::string::npos) << r.err;
  r = Run("compress,mode=adc,show=error,cryptmode=aes,password=\"" + kSecret + "\",veskin=" + input +
          ",veskfile=" + container);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("*WARN*"), std::string::npos) << r.err;

  const std::string password_file = dir_.File("password.txt");
  testing::WriteFileText(password_file, "password=" + kSecret + "\n");
  const fs::perms owner = fs::perms::owner_read | fs::perms::owner_write;
  for (const fs::perms mode : {owner, owner | fs::perms::group_read, fs::perms::owner_read | fs::perms::others_read,
                               owner | fs::perms::group_write, owner | fs::perms::others_write}) {
    fs::permissions(password_file, mode);
    const bool open = (mode & ~owner) != fs::perms::none;
    SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)));
    r = Run("decompress,show=error,pafile=" + password_file + ",veskfile=" + container);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("*WARN*  359: Password file can be read or written by other users") != std::string::npos, open)
        << r.err;
  }
}

}  // namespace
}  // namespace vesk
