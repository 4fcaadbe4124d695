// The attacker's containers (attack_cases.hpp), made from real containers of the vesk4 program.
#include "crypto/attack_cases.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <vector>

#include "container/fixed_blocks.hpp"
#include "support/bytes.hpp"
#include "support/checksum.hpp"
#include "testing/test_util.hpp"

namespace vesk::testing::attack {
namespace {

namespace fs = std::filesystem;
using namespace container::testing::fixed_blocks;

// Record size the containers are written with (recsize) and the unit Reblock, Blocks and the
// trailer counters work in.
constexpr std::size_t kBlock = 256;
constexpr std::uint8_t kMarker = 2;  // adc, ndc and zstd members
// With maxrecords=8 in the victim's keys, 24 lines make three segments per non-empty member, which
// gives the 13-record layout checked after compressing.
constexpr int kLinesPerMember = 24;
// Differs from kPassword, so nothing the forger writes is keyed to the victim's password.
constexpr const char* kForgerPassword = "Forger-pw1";

// Offsets in a trailer's content (after its lead byte and two length bytes).
constexpr std::size_t kTrailerPrefix = 3;
// The member number is a big-endian 32-bit field; the four counters after it are big-endian 64-bit
// fields, 8 bytes apart, read and written through TrailerValue and SetTrailerValue.
constexpr std::size_t kTrailerMember = 1;
constexpr std::size_t kTrailerOriginalBytes = 13;
constexpr std::size_t kTrailerOriginalRecords = 21;
constexpr std::size_t kTrailerCompressedBytes = 29;
constexpr std::size_t kTrailerCompressedBlocks = 37;
// The security extension closes a file header: 39 bytes with AES (salted), 15 otherwise.
constexpr std::size_t kAesExtension = 39;
// Offsets inside the extension count from its start, which is found from the header's end as size
// minus the extension's length.
constexpr std::size_t kOwnExtension = 15;
constexpr std::size_t kExtensionMember = 3;
// The single byte holding scrypt's p, which kdf_cost_raised sets to 9.
constexpr std::size_t kExtensionScryptP = 18;

// None releases nothing; Victim and Forged name how many leading lines of the victim's or the
// forger's decompressed text a stream may receive.
constexpr Outcome None(std::uint32_t status) { return {status, Source::kNone, 0}; }
constexpr Outcome Victim(std::uint32_t status, int lines) { return {status, Source::kVictim, lines}; }
constexpr Outcome Forged(std::uint32_t status, int lines) { return {status, Source::kForged, lines}; }

// For example, own_forgery with a password alone succeeds, releases the forger's 3 empty lines and
// warns 358, while cryptmode=aes ends with 29, releases nothing and skips with 29.
constexpr AttackCase kCases[] = {
    {"untouched", "the victim's container as it was written", "[]", "in1.dat,empty.txt,in3.dat", Victim(0, 48),
     Victim(0, 48), 0, 0, false, ""},
    {"own_forgery", "a container of the own cipher under another password, frames of at most 4 bytes", "[]",
     "forged.txt", Forged(0, 3), None(29), 0, 29, true, " 358: "},
    {"own_member_appended", "the file trailer dropped, an own-cipher member in1.dat appended with its trailers", "[]",
     "", Victim(29, 48), Victim(29, 48), 29, 29, false, "crypt modes mixed"},
    {"own_member_appended_zstd", "the same on a zstd container", "[]", "", Victim(29, 48), Victim(29, 48), 29, 29,
     false, "crypt modes mixed"},
    {"own_segment_in_aes_member", "an own-cipher segment put behind the first segment", "[]", "", Victim(29, 8),
     Victim(29, 8), 29, 29, false, "crypt modes mixed"},
    {"header_only_unencrypted", "one file header without the extension, no segment", "[]", "", None(29), None(29), 29,
     29, false, "not encrypted"},
    {"aes_member_after_own", "the victim's empty member 2 behind a forged own-cipher member 1", "[]", "", Forged(29, 3),
     None(29), 29, 29, true, "crypt modes mixed"},
    {"last_member_dropped", "the last member dropped, the file trailer's counters made to fit", "[*.txt]", "",
     Victim(354, 24), Victim(354, 24), 354, 354, false, ""},
    {"empty_member_renamed", "the empty member's name changed to owned.txt", "[*.txt]", "", Victim(354, 24),
     Victim(354, 24), 354, 354, false, ""},
    {"late_segments_swapped", "the last two segments of member 3 swapped", "[]", "", Victim(29, 32), Victim(29, 32), 0,
     0, false, "data changed"},
    {"kdf_cost_raised", "scrypt's p raised to 9 in every header: 9 times the default cost", "[]", "", None(355),
     None(355), 355, 355, false, "kdflimit"},
    {"segment_tag_changed", "a byte of the second segment's tag changed, its AES trailer's CRC made to fit", "[]", "",
     Victim(29, 8), Victim(29, 8), 0, 0, false, "data changed"},
};

// The byte at `at` is the most significant; nothing checks bounds, so at + 8 must not exceed
// b.size().
std::uint64_t GetBe64(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | b[at + i];
  return v;
}
// The inverse of GetBe64: i = 0 writes bits 63 to 56, and i = 7 writes the lowest byte.
void SetBe64(Bytes& b, std::size_t at, std::uint64_t v) {
  for (std::size_t i = 0; i < 8; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

// `field` is an offset into the trailer's content, so the prefix is added; the original byte
// count, for example, sits at record byte 16.
std::uint64_t TrailerValue(const StreamRecord& t, std::size_t field) {
  return GetBe64(t.bytes, kTrailerPrefix + field);
}
void SetTrailerValue(StreamRecord& t, std::size_t field, std::uint64_t v) {
  SetBe64(t.bytes, kTrailerPrefix + field, v);
}
void SetTrailerMember(StreamRecord& t, std::uint32_t member) {
  WriteBe32(&t.bytes[kTrailerPrefix + kTrailerMember], member);
}
// The caller must pass the extension length that matches the header's cipher: kOwnExtension for
// own-cipher headers, kAesExtension for AES ones.
void SetHeaderMember(StreamRecord& h, std::size_t extension, std::uint32_t member) {
  WriteBe32(&h.bytes[h.bytes.size() - extension + kExtensionMember], member);
}

// Reblocks the records the same way Write does, so the count is the number of blocks these records
// fill in the written file.
std::size_t Blocks(const std::vector<StreamRecord>& records) {
  return Reblock(records, kBlock, kMarker).size() / kBlock;
}

// A member trailer's compressed counts: the member's blocks, its trailer's block at full
// length (fixed blocks).
void CountMember(const std::vector<StreamRecord>& member, StreamRecord& trailer) {
  const std::size_t blocks = Blocks(member);
  SetTrailerValue(trailer, kTrailerCompressedBytes, blocks * kBlock);
  SetTrailerValue(trailer, kTrailerCompressedBlocks, blocks);
}
// The file trailer's: every block of the file, its own included.
void CountFile(std::vector<StreamRecord>& records) {
  // The file trailer must already be last: its own block is counted, and writing the counters does
  // not change the size, so the count stays true.
  const std::size_t blocks = Blocks(records);
  SetTrailerValue(records.back(), kTrailerCompressedBytes, blocks * kBlock);
  SetTrailerValue(records.back(), kTrailerCompressedBlocks, blocks);
}

// If the high bit of byte 1 is set, the length takes 15 bits over bytes 1 and 2; otherwise byte 1
// alone is the length. For example, 0x81 0x10 gives n = 272 and a frame starting at 275.
std::size_t FrameStart(const StreamRecord& segment) {
  const std::size_t prefix = (segment.bytes[1] & 0x80) != 0 ? 3 : 2;
  const std::size_t n =
      (segment.bytes[1] & 0x80) != 0 ? ((segment.bytes[1] & 0x7Fu) << 8 | segment.bytes[2]) : segment.bytes[1];
  return prefix + n;
}

// Changes a byte of an AES frame's tag (trailer field 2) and writes its AES trailer's CRC anew,
// as anyone can.
void ChangeTag(StreamRecord& segment) {
  std::uint8_t* frame = &segment.bytes[FrameStart(segment)];
  const std::size_t n = ReadBe32(frame) - 64;
  std::uint8_t* aes = frame + 26 + n + 4;
  // The 28 bytes that the AES trailer's CRC covers; the CRC itself follows them.
  const std::span<std::uint8_t> covered(aes, 28);
  (void)Crc16Unscramble(covered);
  aes[12 + 5] ^= 0x01;
  // The new CRC lets the trailer's own check pass, so only the tag check can catch the change; the
  // case expects 29 with "data changed" after the first 8 lines.
  WriteBe16(aes + 28, Crc16Scramble(covered));
}

// Builds lines such as "m1 record 00" through "m1 record 23"; indices below 10 get a leading zero.
std::string Lines(const std::string& member, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += member + " record " + (i < 10 ? "0" : "") + std::to_string(i) + "\n";
  }
  return out;
}

// Holds the program path, the working directory and the first failure. Once failure is set, Run
// does nothing, so the steps can run one after another and be checked once.
struct Maker {
  std::string vesk4;
  std::string dir;
  std::string failure;

  // Passes the whole parameter string as one argument, run in dir; a different exit code stores
  // the parameters with stderr, and out is filled only on success.
  bool Run(const std::string& parameters, int expected = 0, std::string* out = nullptr) {
    if (!failure.empty()) return false;
    // Fixes the message language, because the tests search stderr for English text.
    const std::map<std::string, std::string> env = {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}};
    const RunResult r = RunProgram(vesk4, {parameters}, {}, env, dir);
    if (r.exit_code != expected) {
      failure = parameters + ": exit code " + std::to_string(r.exit_code) + "\n" + r.err;
      return false;
    }
    if (out != nullptr) *out = r.out;
    return true;
  }

  // Besides writing the container, it checks that splitting and reblocking give the file back byte
  // for byte, so later edits on records change only what they target.
  std::vector<StreamRecord> Compress(const std::string& name, const std::string& inputs, const std::string& keys) {
    Run("compress,show=error,recformat=fix,recsize=" + std::to_string(kBlock) + ",veskin=" + inputs +
        ",veskfile=" + name + keys);
    // Returns an empty vector on failure; MakeAttackCases checks failure before the layout check,
    // so that check never sees it.
    if (!failure.empty()) return {};
    const Bytes file = ReadFileBytes(dir + "/" + name);
    std::vector<StreamRecord> records = Records(file, Lay(file, kBlock));
    if (Reblock(records, kBlock, kMarker) != file) failure = name + " does not come apart and together again";
    return records;
  }

  void Write(const std::string& name, const std::vector<StreamRecord>& records) {
    WriteFileBytes(dir + "/" + name + ".vsk", Reblock(records, kBlock, kMarker));
  }
};

}  // namespace

std::span<const AttackCase> AttackCases() { return kCases; }

std::string MakeAttackCases(const std::string& vesk4, std::string dir) {
  // Absolute paths, because vesk4 runs with dir as its working directory, where paths relative to
  // the caller would not resolve.
  Maker m{fs::absolute(vesk4).string(), fs::absolute(dir).string(), {}};
  dir = m.dir;
  fs::create_directories(dir + "/victim");
  fs::create_directories(dir + "/forger");
  WriteFileText(dir + "/victim/in1.dat", Lines("m1", kLinesPerMember));
  WriteFileText(dir + "/victim/empty.txt", "");
  WriteFileText(dir + "/victim/in3.dat", Lines("m3", kLinesPerMember));
  // Three empty lines; with maxrecords=1 each becomes its own segment, so the layout is H S S S.
  WriteFileText(dir + "/forger/forged.txt", "\n\n\n");
  WriteFileText(dir + "/forger/in1.dat", "\n\n\n");
  WriteFileText(dir + "/forger/empty.txt", "");
  const std::string victim_keys = std::string(",maxrecords=8,cryptmode=aes,password=") + kPassword;
  const std::string victim_inputs = "(victim/in1.dat,victim/empty.txt,victim/in3.dat)";
  const std::string forger_keys = std::string(",mode=adc,maxrecords=1,cryptmode=vesk,password=") + kForgerPassword;

  const auto v = m.Compress("victim.vsk", victim_inputs, ",mode=ndc" + victim_keys);
  const auto vz = m.Compress("victim_zstd.vsk", victim_inputs, ",mode=zstd" + victim_keys);
  const auto forged = m.Compress("forged.vsk", "forger/forged.txt", forger_keys);
  const auto own_member = m.Compress("own_member.vsk", "forger/in1.dat", forger_keys + ",secureinfo=yes");
  // Without a password or cryptmode, the container is a single record: a header with no extension
  // and no segment.
  const auto plain = m.Compress("plain.vsk", "forger/empty.txt", ",mode=ndc");
  if (!m.failure.empty()) return m.failure;
  // H1 S S S T1 H2 T2 H3 S S S T3 TF; the forger's: H S S S, and H S S S T TF.
  if (v.size() != 13 || vz.size() != 13 || forged.size() != 4 || own_member.size() != 6 || plain.size() != 1) {
    return "the containers written do not have the layout the cases take apart";
  }
  // What a stream of the untouched container gives, and the forger's frames read under the
  // victim's password: the own cipher leaves them as they are.
  std::string original;
  // If the run fails, the comparison is skipped and the failure is returned below.
  m.Run(std::string("decompress,show=error,password=") + kPassword + ",veskfile=victim.vsk", 0, &original);
  if (m.failure.empty() && original != Lines("m1", kLinesPerMember) + Lines("m3", kLinesPerMember)) {
    return "the victim's container does not give its lines back";
  }
  std::string forged_lines;
  m.Run(std::string("decompress,show=error,password=") + kPassword + ",veskfile=forged.vsk", 0, &forged_lines);
  if (m.failure.empty() && forged_lines != "\n\n\n") return "the forger's frames are not the same under every key";
  if (!m.failure.empty()) return m.failure;

  m.Write("untouched", v);
  m.Write("own_forgery", forged);
  // The same member append is built on the ndc container and on the zstd container.
  for (const auto* base : {&v, &vz}) {
    // The victim's members without their file trailer, then the forger's member as member 4.
    std::vector<StreamRecord> r(base->begin(), base->end() - 1);
    std::vector<StreamRecord> appended(own_member.begin(), own_member.end() - 1);
    // Renumbered as member 4 in both its header and its trailer, because the victim holds three
    // members.
    SetHeaderMember(appended.front(), kOwnExtension, 4);
    SetTrailerMember(appended.back(), 4);
    CountMember(appended, appended.back());
    r.insert(r.end(), appended.begin(), appended.end());
    // The forger's file trailer serves as the template; its original counters become the victim's
    // totals plus those of the forger's member trailer (own_member[size - 2]).
    StreamRecord file_trailer = own_member.back();
    SetTrailerMember(file_trailer, 4);
    for (const std::size_t field : {kTrailerOriginalBytes, kTrailerOriginalRecords}) {
      SetTrailerValue(file_trailer, field,
                      TrailerValue(base->back(), field) + TrailerValue(own_member[own_member.size() - 2], field));
    }
    r.push_back(file_trailer);
    // Called last, because the count includes the file trailer's own block.
    CountFile(r);
    m.Write(base == &v ? "own_member_appended" : "own_member_appended_zstd", r);
  }
  {
    auto r = v;
    // Index 2 follows H1 and its first segment, so the forged segment becomes member 1's second
    // segment; the expected result is 29 after 8 lines.
    r.insert(r.begin() + 2, forged[1]);
    m.Write("own_segment_in_aes_member", r);
  }
  m.Write("header_only_unencrypted", plain);
  {
    auto r = forged;
    // v[5] and v[6] are H2 and T2; no file trailer follows them.
    r.push_back(v[5]);
    r.push_back(v[6]);
    m.Write("aes_member_after_own", r);
  }
  {
    // Keeps H1 S S S T1 H2 T2 and drops member 3 (indices 7 to 11) along with the victim's file
    // trailer.
    std::vector<StreamRecord> r(v.begin(), v.begin() + 7);
    StreamRecord file_trailer = v.back();
    SetTrailerMember(file_trailer, 2);
    for (const std::size_t field : {kTrailerOriginalBytes, kTrailerOriginalRecords}) {
      // Subtracts member 3's trailer (v[11]) from the totals, so the counters describe the two
      // members that remain.
      SetTrailerValue(file_trailer, field, TrailerValue(v.back(), field) - TrailerValue(v[11], field));
    }
    r.push_back(file_trailer);
    CountFile(r);
    m.Write("last_member_dropped", r);
  }
  {
    auto r = v;
    Bytes& header = r[5].bytes;
    const std::string_view from = "empty.txt";
    const auto at = std::search(header.begin(), header.end(), from.begin(), from.end());
    if (at == header.end()) return "the empty member's name is not in its header";
    const std::string_view to = "owned.txt";
    // Both names are 9 bytes long, so the header keeps its length and its position in the file.
    std::copy(to.begin(), to.end(), at);
    m.Write("empty_member_renamed", r);
  }
  {
    auto r = v;
    // Member 3's second and third segments (H3 is at index 7); the expected 32 lines are m1's 24
    // plus m3's first segment of 8.
    std::swap(r[9], r[10]);
    m.Write("late_segments_swapped", r);
  }
  {
    auto r = v;
    // The headers H1, H2 and H3.
    for (const std::size_t h : {0u, 5u, 7u}) r[h].bytes[r[h].bytes.size() - kAesExtension + kExtensionScryptP] = 9;
    m.Write("kdf_cost_raised", r);
  }
  {
    auto r = v;
    // r[2] is member 1's second segment, so only the first segment's 8 lines may be released.
    ChangeTag(r[2]);
    m.Write("segment_tag_changed", r);
  }

  // What a stream may receive, and the table for the Python tests.
  std::ofstream table(dir + "/cases.tsv", std::ios::binary);
  auto released = [&](const Outcome& o) {
    if (o.source == Source::kNone) return std::string();
    const std::string& from = o.source == Source::kVictim ? original : forged_lines;
    std::size_t end = 0;
    // Advances to just past the o.lines-th newline; for example, Victim(29, 32) takes all 24 m1
    // lines and the first 8 m3 lines.
    for (int i = 0; i < o.lines; ++i) end = from.find('\n', end) + 1;
    return from.substr(0, end);
  };
  for (const AttackCase& c : kCases) {
    WriteFileText(dir + "/" + c.name + ".password.out", released(c.password));
    WriteFileText(dir + "/" + c.name + ".aes.out", released(c.aes));
    // Column order: name, selection, selected files, the two statuses, the two skipped statuses,
    // the warning flag as 0 or 1, and the message text.
    table << c.name << '\t' << c.selection << '\t' << c.selected << '\t' << c.password.status << '\t' << c.aes.status
          << '\t' << c.skipped_password << '\t' << c.skipped_aes << '\t' << (c.warns ? 1 : 0) << '\t' << c.text << '\n';
  }
  // The stream state shows whether every write reached the file.
  return table ? std::string() : std::string("cases.tsv not written");
}

}  // namespace vesk::testing::attack
