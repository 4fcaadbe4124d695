// Running vesk4 under a fault: a file-size limit, another user, the preloaded fault shim,
// standard input fed in small pieces; and a small file system of its own for a test.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/test_util.hpp"

namespace vesk::testing {

// Sample inputs of about `bytes` bytes, the same for the same seed: text lines of words,
// fixed records of record_size bytes (any byte values), var_2b records (a big-endian length
// that counts itself, then 0 to 300 bytes of data).
std::string SampleText(std::size_t bytes, unsigned seed);
std::string SampleFix(std::size_t bytes, std::size_t record_size, unsigned seed);
std::string SampleVar(std::size_t bytes, unsigned seed);

// Gives the file fixed access and modification times. The attribute record of a member
// carries them, so a file compressed twice gives the same compressed file only when its
// reading in between did not move its access time.
void FixFileTimes(const std::string& path);

// Whether the compressed files of the method carry their time of making (adc and ndc do):
// two of them made of the same input differ in more than that time.
inline bool CarriesTimeOfMaking(const std::string& mode) { return mode == "adc" || mode == "ndc"; }

// The shim preloaded for the faults it offers (tests/cli/fault_shim.cpp).
std::string FaultShimPath();
// The environment that preloads the shim with the given settings (VESK_FAULT_...).
std::map<std::string, std::string> WithShim(std::map<std::string, std::string> settings);
// Whether the shim takes effect in vesk4: always in a plain build; a sanitized build is
// tried once (its runtime may come before the shim). False with the reason otherwise.
bool ShimTakesEffect(std::string& why);

struct ChildSetup {
  std::vector<std::string> args;  // items of the parameter string
  std::string cwd;
  std::map<std::string, std::string> env;  // added to LANG=C (an empty value unsets)
  // RLIMIT_FSIZE with SIGXFSZ ignored: a write beyond the limit fails with EFBIG.
  std::optional<std::uint64_t> file_size_limit;
  // Runs as this user and group (needs root).
  std::optional<uid_t> user;
  // Standard input: a file, or the text fed through a pipe in pieces of 1 to max_piece bytes
  // with short pauses; otherwise /dev/null.
  std::string stdin_file;
  std::optional<std::string> stdin_pieces;
  std::size_t max_piece = 64;
  unsigned seed = 1;
};

// Runs vesk4 as set up; its standard output and error are collected through files.
RunResult RunVesk4(const ChildSetup& setup);

// Moves this test process into a mount namespace of its own (once), where it may mount
// file systems that nobody else sees. False with the reason when the system does not allow
// it (neither as root nor through a user namespace).
bool PrivateMountNamespace(std::string& why);

// A tmpfs of the given size mounted on an existing directory for the object's lifetime.
// Needs PrivateMountNamespace.
class Tmpfs {
 public:
  Tmpfs(const std::string& directory, std::size_t bytes, bool read_only);
  ~Tmpfs();
  Tmpfs(const Tmpfs&) = delete;
  Tmpfs& operator=(const Tmpfs&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }

 private:
  std::string directory_;
  bool mounted_ = false;
  std::string error_;
};

// Whether the user can run vesk4 and reach dir (a user other than root needs the build tree
// and dir to be open to it).
bool UserCanRun(uid_t user, const std::string& dir);

// The user that an unprivileged run takes when the tests run as root.
inline constexpr uid_t kNobody = 65534;

}  // namespace vesk::testing
