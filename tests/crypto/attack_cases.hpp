// What an attacker can make of compressed files that a victim decompresses with a password:
// containers taken apart and put together again from real ones written by vesk4, each with
// what a decompression of it may release and the status it must end with, for a password
// alone and for cryptmode=aes.
//
// The victim's container (mode=ndc or zstd, AES, fixed blocks of 256 bytes, 8 records per
// segment) holds three members: in1.dat (24 text lines, three segments), empty.txt (no
// records, no segment) and in3.dat (24 lines). The forger knows no password of the victim's:
// the forger's own containers use the own cipher under another password, and own-cipher
// frames of at most 4 data bytes (one empty line each) are the same under every key.
//
// MakeAttackCases writes, into a directory, every case's container (<name>.vsk) and what a
// stream may receive from it (<name>.password.out, <name>.aes.out), and the table as
// cases.tsv for the Python tests. The CLI, library and Python tests run every case in every
// output mode from it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vesk::testing::attack {

inline constexpr const char* kPassword = "Victim-pw7";

// Where the records a stream may receive come from: none, the first `lines` lines of the
// victim's members as the untouched container gives them, or the forger's lines.
enum class Source { kNone, kVictim, kForged };

struct Outcome {
  std::uint32_t status;  // the job's status (an exit code keeps its low byte)
  Source source;
  int lines;
};

struct AttackCase {
  const char* name;
  const char* what;       // what the attacker did
  const char* selection;  // the member selection of the selection mode
  const char* selected;   // the files that selection writes when the job succeeds, in order
  Outcome password;       // password alone
  Outcome aes;            // password and cryptmode=aes
  // Every member passed over (the listing, the library's NextMember without reading): the
  // checks that need no record of a member still hold.
  std::uint32_t skipped_password;
  std::uint32_t skipped_aes;
  bool warns;        // a password alone reads the own cipher: warning 358 on every such job
  const char* text;  // what the message of a password-alone job names ("" nothing)
};

std::span<const AttackCase> AttackCases();

// Builds every case into dir with the vesk4 program at vesk4. Returns "" or what failed.
std::string MakeAttackCases(const std::string& vesk4, std::string dir);

}  // namespace vesk::testing::attack
