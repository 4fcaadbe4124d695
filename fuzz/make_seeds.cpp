// Writes the seed corpora of the fuzz targets: small inputs made by the project's own coders,
// record writers, support-file builders and test fixtures, each behind the option bytes its
// target reads. Usage: fuzz_make_seeds <corpus folder> (the build target fuzz_seeds passes
// fuzz/corpus). Files named seed-* are replaced; every other corpus file (the findings) stays.
// Containers carry times and chain values, so they differ from run to run.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "container/container_test_util.hpp"
#include "container/fixed_blocks.hpp"
#include "fuzz_util.hpp"
#include "messages/message_file.hpp"
#include "methods/dc8_codec.hpp"
#include "methods/dc8_method.hpp"
#include "methods/lz_coder.hpp"
#include "methods/method.hpp"
#include "methods/zstd_method.hpp"
#include "record_formats.hpp"
#include "recordio/dtaus_test_util.hpp"
#include "recordio/record_file.hpp"
#include "support/code_page.hpp"
#include "support/parameter_record.hpp"
#include "support/support_files.hpp"

namespace vesk::fuzz {
namespace {

namespace fs = std::filesystem;
using RecordSet = std::vector<Bytes>;

// main sets the corpus root before any seed is written; the counter exists only for the closing
// summary.
fs::path g_root;
int g_written = 0;

// Each seed goes to <root>/<target>/seed-<name>, and the folder is created on demand. trunc
// replaces an earlier seed of the same name. A failed write ends the program with status 1 instead
// of leaving an incomplete corpus that looks finished.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  std::ofstream out(dir / ("seed-" + name), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
    std::exit(1);
  }
  ++g_written;
}

Bytes T(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Big-endian, high byte first, matching Input::Be16 and Be24 in the targets: Be16(0x1234) gives 12
// 34 and Be24(0x012345) gives 01 23 45. Bits above 16 (or 24) are dropped.
Bytes Be16(std::uint32_t v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
Bytes Be24(std::uint32_t v) { return Cat({{static_cast<std::uint8_t>(v >> 16)}, Be16(v)}); }
Bytes ReadFile(const fs::path& path) { return vesk::testing::ReadFileBytes(path.string()); }
// The separator goes only between records, so three records give two separators. A set holding one
// empty record and an empty set both give no bytes.
Bytes Joined(const RecordSet& records, std::uint8_t separator) {
  Bytes out;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) out.push_back(separator);
    out.insert(out.end(), records[i].begin(), records[i].end());
  }
  return out;
}

// ---- Records ----

RecordSet Lines(std::size_t n) {
  RecordSet out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string line = "LINE " + std::to_string(i) + ": CUSTOMER " + std::to_string(1000 + 7 * i) + " ";
    line.append(i % 5 * 3, ' ');
    line += i % 3 == 0 ? "PAID" : "OPEN";
    out.push_back(T(line));
  }
  return out;
}

// EBCDIC records: digits, letters and runs of blanks (0x40).
RecordSet EbcdicRecords(std::size_t n) {
  // Each record has 4 leading bytes, 10 to 16 blanks and 1 closing byte, so it is 15 to 21 bytes
  // long; i = 0 gives 15 bytes.
  RecordSet out;
  for (std::size_t i = 0; i < n; ++i) {
    Bytes r = {0xC1, 0xC2, 0xC3, static_cast<std::uint8_t>(0xF0 + i % 10)};
    r.insert(r.end(), 10 + i % 7, 0x40);
    r.push_back(static_cast<std::uint8_t>(0xD1 + i % 9));
    out.push_back(r);
  }
  return out;
}

// The character set stays ASCII unless a set overrides it; among the sets below, only "ebcdic"
// does.
struct NamedSet {
  std::string name;
  RecordSet records;
  Charset charset = Charset::kAscii;
};

// The long record cycles through a 9-character pattern that holds two blanks, for 3000 bytes.
// "sorted" holds AAA-RECORD to LLL-RECORD, 12 records in ascending order. "many-short" holds 255
// records of "X", with indices 0, 3, ... 252 made empty, so 85 of them are empty.
std::vector<NamedSet> RecordSets() {
  Bytes long_record(3000);
  for (std::size_t i = 0; i < long_record.size(); ++i) long_record[i] = static_cast<std::uint8_t>("ABCDEFG  "[i % 9]);
  RecordSet sorted;
  for (char c = 'A'; c <= 'L'; ++c) sorted.push_back(T(std::string(3, c) + "-RECORD"));
  RecordSet many(255, T("X"));
  for (std::size_t i = 0; i < many.size(); i += 3) many[i] = {};
  return {
      {"empty-record", {{}}},
      {"one-record", {T("HELLO WORLD, THIS IS ONE RECORD")}},
      {"trailing-run", {Cat({T("ABC"), Bytes(40, ' ')})}},
      {"long-record", {long_record}},
      {"lines", Lines(20)},
      {"sorted", sorted},
      {"binary", container::testing::MakeRecords(3, 12, 60)},
      {"ebcdic", EbcdicRecords(16), Charset::kEbcdic},
      {"many-short", many},
  };
}

// Records are added in set order, so the decoded order can be compared directly.
Segment SegmentOf(const RecordSet& records) {
  Segment s;
  for (const Bytes& r : records) s.Add(r);
  return s;
}

// ---- Method decoders and round trips ----

void MatrixSeeds() {
  // Both arrays are indexed by the method code 0, 1, 2 passed to OpenMethod, so the name at each
  // index must match the method that code opens.
  const char* decode[] = {"decode_cx8", "decode_cx7", "decode_vr8"};
  const char* roundtrip[] = {"roundtrip_cx8", "roundtrip_cx7", "roundtrip_vr8"};
  for (std::uint32_t code = 0; code <= 2; ++code) {
    for (const NamedSet& set : RecordSets()) {
      auto method = OpenMethod(code, set.charset, Direction::kCompress);
      Bytes coded;
      SegmentHeader header;
      // A set that the method cannot open or compress is passed over without a seed, not treated
      // as an error.
      if (!method.ok() || !(*method)->Compress(SegmentOf(set.records), coded, header).ok()) continue;
      // Option bit 0 is ASCII and bit 1 is the header's order flag, matching decode_matrix. The
      // count keeps only its low 8 bits; no set here has more than 255 records.
      const std::uint8_t options =
          static_cast<std::uint8_t>((set.charset == Charset::kAscii ? 1 : 0) | (header.sorted ? 2 : 0));
      Seed(decode[code], set.name, Cat({{options, static_cast<std::uint8_t>(header.count)}, coded}));
    }
    for (const NamedSet& set : RecordSets()) {
      const std::uint8_t options = set.charset == Charset::kAscii ? 1 : 0;
      // The 0x0A after the option byte is the same byte that joins the records that follow.
      Seed(roundtrip[code], set.name, Cat({{options, 0x0A}, Joined(set.records, 0x0A)}));
    }
  }
}

void LzSeeds() {
  std::vector<std::pair<std::string, Bytes>> inputs = {
      {"text", Joined(Lines(40), 0x0A)},
      {"runs", Cat({Bytes(300, 'A'), Bytes(200, 0), T("B"), Bytes(500, ' ')})},
      {"phrases", T("the cat sat on the mat; the cat sat on the hat; the bat sat on the cat.")},
      {"counting",
       [] {
         Bytes b(700);
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7);
         return b;
       }()},
      {"short", T("ABABABABAB")},
  };
  for (const auto& [name, data] : inputs) {
    Bytes stream;
    LzOutcome outcome = LzOutcome::kStopped;
    // Only streams whose encoder reports kCoded become seeds; a failed or stopped encoding is
    // passed over.
    if (!LzEncode(data, stream, outcome).ok() || outcome != LzOutcome::kCoded) continue;
    // The room word is the input's own length, so the decoder's output buffer has exactly the
    // decoded size and any write past it shows. A length of 0xFFFF would be read as the maximum
    // room instead.
    Seed("decode_lz", name, Cat({Be16(static_cast<std::uint32_t>(data.size())), stream}));
  }
}

void ZstdSeeds() {
  for (const NamedSet& set : RecordSets()) {
    Bytes coded;
    SegmentHeader h;
    if (!ZstdCodeSegment(SegmentOf(set.records), kZstdDefaultLevel, coded, h).ok()) continue;
    // Coded layout 2; the seeds of layout 1 (layout1-*) were written by earlier builds.
    Seed("decode_zstd", set.name, Cat({{h.layout}, Be24(h.count), Be24(h.data_length), coded}));
    const std::uint8_t options = set.charset == Charset::kAscii ? 1 : 0;
    // The round-trip seed uses the same option byte and 0x0A separator form as the other methods'
    // round-trip seeds.
    Seed("roundtrip_zstd", set.name, Cat({{options, 0x0A}, Joined(set.records, 0x0A)}));
  }
  // Records that hold line feeds and differ in length: bounded by their lengths (K = 3).
  Bytes coded;
  SegmentHeader h;
  // The records themselves hold line feeds and one is empty, so record boundaries cannot be found
  // from the line feeds in the data.
  if (ZstdCodeSegment(SegmentOf({T("first\nline"), {}, T("\n"), T("a last record of another length\n")}),
                      kZstdDefaultLevel, coded, h)
          .ok()) {
    Seed("decode_zstd", "line-feeds", Cat({{h.layout}, Be24(h.count), Be24(h.data_length), coded}));
  }
}

void PlaneSeeds() {
  // Code 3 is adc and code 4 is ndc; option bit 1 marks ndc, as decode_plane expects.
  for (std::uint32_t code : {3u, 4u}) {
    const char* method_name = code == 3 ? "adc" : "ndc";
    for (const NamedSet& set : RecordSets()) {
      auto method = OpenMethod(code, set.charset, Direction::kCompress);
      Bytes coded;
      SegmentHeader h;
      if (!method.ok() || !(*method)->Compress(SegmentOf(set.records), coded, h).ok()) continue;
      const std::uint8_t options =
          static_cast<std::uint8_t>((set.charset == Charset::kAscii ? 1 : 0) | (code == 4 ? 2 : 0));
      // Only five of the sets become decode_plane seeds, while every set gets a round-trip seed.
      if (set.name == "lines" || set.name == "one-record" || set.name == "binary" || set.name == "many-short" ||
          set.name == "ebcdic") {
        // Count, D and P are written as 16, 24 and 16 bits, the widths and order decode_plane
        // reads.
        Seed("decode_plane", std::string(method_name) + "-" + set.name,
             Cat({{options}, Be16(h.count), Be24(h.data_length), Be16(h.plane_length), coded}));
      }
    }
    for (const NamedSet& set : RecordSets()) {
      const std::uint8_t options = set.charset == Charset::kAscii ? 1 : 0;
      Seed(std::string("roundtrip_") + method_name, set.name, Cat({{options, 0x0A}, Joined(set.records, 0x0A)}));
    }
  }
}

void Dc8Seeds() {
  for (const NamedSet& set : RecordSets()) {
    const std::uint8_t options = set.charset == Charset::kAscii ? 1 : 0;
    Segment records = SegmentOf(set.records);
    Segment stream;
    // The records are laid out as one stream, then SetLengths with a single length turns the
    // segment into one record covering the whole stream: the one-record form that decode_dc8
    // checks after decoding.
    LayOutStreamRecords(records, stream.mutable_data());
    const std::uint32_t whole[] = {static_cast<std::uint32_t>(stream.data().size())};
    stream.SetLengths(whole);
    auto method = OpenMethod(8, set.charset, Direction::kCompress);
    Bytes coded;
    SegmentHeader h;
    if (method.ok() && (*method)->Compress(stream, coded, h).ok())
      Seed("decode_dc8", set.name, Cat({{options}, coded}));
    dc8::Codec codec(set.charset);
    Bytes payload;
    // The payload seed sets option bit 1, and its length word is the stream's size, so
    // DecodePayload gets an output buffer of exactly that size.
    if (codec.EncodePayload(stream.data(), payload)) {
      Seed("decode_dc8", "payload-" + set.name,
           Cat({{static_cast<std::uint8_t>(options | 2)},
                Be16(static_cast<std::uint32_t>(stream.data().size())),
                payload}));
    }
    Seed("roundtrip_dc8", set.name, Cat({{options, 0x0A}, Joined(set.records, 0x0A)}));
  }
}

// ---- Containers ----

struct ContainerCase {
  std::string name;
  container::testing::Layout layout;
  std::vector<container::testing::Member> members;
};

// Each of the six methods gets two cases: one member with blocks up to 512 bytes, and an extension
// layout with two members in blocks up to 160 bytes. Together with the fixed-block, EBCDIC,
// header-less, two cx7 and three encrypted cases, this makes 20 containers.
std::vector<ContainerCase> ContainerCases() {
  using container::testing::Layout;
  using container::testing::MakeRecords;
  std::vector<ContainerCase> cases;
  const std::pair<std::uint32_t, const char*> methods[] = {
      {container::ModeWord(MethodCode::kCx8), "cx8"}, {container::ModeWord(MethodCode::kVr8), "vr8"},
      {container::ModeWord(MethodCode::kAdc), "adc"}, {container::ModeWord(MethodCode::kNdc), "ndc"},
      {container::ModeWord(MethodCode::kDc8), "dc8"}, {container::ModeWord(MethodCode::kZstd), "zstd"}};
  for (const auto& [mode, name] : methods) {
    Layout l;
    l.mode = mode;
    l.max_block = 512;
    cases.push_back({std::string(name) + "-var2b", l, {MakeRecords(mode + 1, 20, 60)}});
    Layout x = l;
    x.extension = true;
    x.max_block = 160;
    cases.push_back({std::string(name) + "-extension-two-members",
                     x,
                     {MakeRecords(mode + 2, 8, 50), MakeRecords(mode + 3, 3, 200)}});
  }
  Layout fix;
  fix.mode = container::ModeWord(MethodCode::kCx8);
  fix.record_format = 1;
  fix.max_block = 256;
  fix.fixed_blocks = true;
  cases.push_back({"cx8-fix", fix, {MakeRecords(11, 10, 40)}});
  Layout ebcdic;
  ebcdic.mode = container::ModeWord(MethodCode::kAdc);
  ebcdic.code = Charset::kEbcdic;
  ebcdic.max_block = 400;
  cases.push_back({"adc-ebcdic", ebcdic, {EbcdicRecords(12)}});
  Layout plain;
  plain.mode = container::ModeWord(MethodCode::kVr8);
  plain.header_option = 0;
  plain.max_block = 300;
  cases.push_back({"vr8-no-headers", plain, {MakeRecords(12, 15, 30)}});
  for (Charset code : {Charset::kAscii, Charset::kEbcdic}) {
    Layout cx7;
    cx7.mode = container::ModeWord(MethodCode::kCx7);
    cx7.code = code;
    cx7.record_format = 3;
    cx7.max_block = 300;
    // Only the EBCDIC cx7 case uses the extension.
    cx7.extension = code == Charset::kEbcdic;
    cases.push_back({code == Charset::kAscii ? "cx7-text" : "cx7-text-ebcdic-extension",
                     cx7,
                     {MakeRecords(13, 12, 40), MakeRecords(14, 2, 5)}});
  }
  // Encrypted: the own cipher and AES, read with the fuzz key (and once without a key).
  const std::pair<std::uint32_t, const char*> crypts[] = {
      {container::ModeWord(MethodCode::kAdc) | 0x10, "adc-own-cipher"},
      {container::ModeWord(MethodCode::kAdc) | 0x20, "adc-aes"},
      {container::ModeWord(MethodCode::kNdc) | 0x20, "ndc-aes"}};
  for (const auto& [mode, name] : crypts) {
    Layout l;
    l.mode = mode;
    l.max_block = 400;
    l.max_records = 7;
    // Each encrypted case is written with the fuzz key; ContainerSeeds then adds a keyed seed for
    // it.
    l.key = kFuzzKey;
    cases.push_back({name, l, {MakeRecords(mode + 5, 20, 60), MakeRecords(mode + 6, 3, 90)}});
  }
  return cases;
}

// Containers of more than one crypt mode, taken apart and put together again in fixed blocks
// of 256 bytes, as an attacker would: each is refused at the member or segment of the other
// crypt mode (29). Read with the fuzz key, without one, and passing members over.
void MixedCryptSeeds(const fs::path& scratch) {
  using namespace container::testing::fixed_blocks;
  using container::testing::Layout;
  using container::testing::MakeRecords;
  constexpr std::size_t kBlock = 256;
  // Every call writes to the same scratch path and reads the file back before returning, so each
  // result is complete before the next call overwrites it. The file is then cut into stream
  // records along 256-byte blocks. A failed write ends the program, because the mixed seeds below
  // take records from all four files.
  auto written = [&](std::uint32_t mode, bool extension, bool key, std::size_t members) {
    Layout l;
    l.mode = mode;
    l.record_format = 1;
    l.max_block = static_cast<std::int32_t>(kBlock);
    l.max_records = 4;
    l.extension = extension;
    if (key) l.key = kFuzzKey;
    std::vector<container::testing::Member> m;
    for (std::size_t i = 0; i < members; ++i) m.push_back(MakeRecords(static_cast<std::uint32_t>(mode + i), 9, 30));
    const std::string path = (scratch / "mixed").string();
    if (!container::testing::WriteContainer(path, l, m).ok()) {
      std::fprintf(stderr, "mixed container not written\n");
      std::exit(1);
    }
    const Bytes file = ReadFile(path);
    return Records(file, Lay(file, kBlock));
  };
  const std::uint32_t adc = container::ModeWord(MethodCode::kAdc);
  const auto aes = written(adc | 0x20, false, true, 2);         // H S S S T H S S S T TF
  const auto own = written(adc | 0x10, false, true, 1);         // H S S S
  const auto own_trailed = written(adc | 0x10, true, true, 1);  // H S S S T TF
  const auto plain = written(adc, false, false, 1);             // H S S S
  std::vector<std::pair<std::string, std::vector<StreamRecord>>> mixed;
  {
    // The AES file trailer dropped, an own-cipher member with trailers behind, numbered 3.
    std::vector<StreamRecord> r(aes.begin(), aes.end() - 1);
    auto appended = own_trailed;
    Bytes& header = appended.front().bytes;
    // The appended member's header and both of its trailers are renumbered to 3, so it continues
    // after the AES container's members 1 and 2. Dropping the AES file trailer first leaves 10
    // records ahead of it.
    WriteBe32(&header[header.size() - 15 + 3], 3);  // the 15-byte extension's member number
    for (const std::size_t t : {appended.size() - 2, appended.size() - 1}) WriteBe32(&appended[t].bytes[3 + 1], 3);
    r.insert(r.end(), appended.begin(), appended.end());
    mixed.push_back({"own-member-after-aes", r});
  }
  {
    auto r = aes;
    // own[1] is the own-cipher container's first segment; position 2 places it right after the AES
    // header and first segment.
    r.insert(r.begin() + 2, own[1]);
    mixed.push_back({"own-segment-in-aes-member", r});
  }
  {
    // The AES container's second member, numbered 2, behind an own-cipher member.
    auto r = own;
    // Records from index 5 onward are the AES file's second header, its segments and trailers, and
    // its file trailer.
    r.insert(r.end(), aes.begin() + 5, aes.end());
    mixed.push_back({"aes-member-after-own", r});
  }
  {
    // A plain member is followed by the whole own-cipher container, header included.
    auto r = plain;
    r.insert(r.end(), own.begin(), own.end());
    mixed.push_back({"own-member-after-plain", r});
  }
  {
    // A file header without the extension and no segment: no crypt mode at all.
    mixed.push_back({"header-only", {plain.front()}});
  }
  for (const auto& [name, records] : mixed) {
    const Bytes file = Reblock(records, kBlock, 2);
    Seed("read_container", "mixed-" + name, Cat({{0x00, 0x00, 0x00}, file}));
    Seed("read_container", "mixed-" + name + "-key", Cat({{0x00, 0x01, 0x00}, file}));
    Seed("read_container", "mixed-" + name + "-key-skip-members", Cat({{0x20, 0x01, 0x00}, file}));
  }
}

void ContainerSeeds(const fs::path& scratch) {
  // Every case is written to this one path and read back before the next case overwrites it. A
  // failed write ends the program.
  const std::string path = (scratch / "container").string();
  for (const ContainerCase& c : ContainerCases()) {
    if (!container::testing::WriteContainer(path, c.layout, c.members).ok()) {
      std::fprintf(stderr, "container %s not written\n", c.name.c_str());
      std::exit(1);
    }
    const Bytes file = ReadFile(path);
    Seed("read_container", c.name, Cat({{0x00, 0x00, 0x00}, file}));
    // Only layouts with a key get the keyed seed; the unkeyed seed of an encrypted container is
    // kept as well.
    if (!c.layout.key.empty()) Seed("read_container", c.name + "-key", Cat({{0x00, 0x01, 0x00}, file}));
    if (c.layout.record_format == 0 && c.layout.header_option == 1) {
      // The same file without detection, with the checksums repaired after a change.
      Seed("read_container", c.name + "-no-detection", Cat({{0x05, 0x00, 0x00}, file}));
    }
    if (c.layout.record_format == 1) {
      // For the fixed-block format the two bytes after the option byte carry the block size: 256
      // is written as 01 00.
      Seed("read_container", c.name + "-no-detection",
           Cat({{0x02}, Be16(static_cast<std::uint32_t>(c.layout.max_block)), file}));
    }
    if (c.layout.record_format == 3) Seed("read_container", c.name + "-no-detection", Cat({{0x03, 0x00, 0x00}, file}));
    // Only these two cases get the extra option seeds, which keeps the corpus small.
    if (c.name == "adc-var2b" || c.name == "cx7-text") {
      Seed("read_container", c.name + "-skip-members", Cat({{0x20 | 0x08, 0x00, 0x00}, file}));
      Seed("read_container", c.name + "-next-record-copies", Cat({{0x40 | 0x80 | 0x10, 0x00, 0x00}, file}));
      // This follows RecordOptions' 10-byte layout: the format index, record size 0, three zero
      // delimiter bytes, block size 0, fill 0 and 3 in the last byte.
      Seed("read_records", "detect-" + c.name,
           Cat({{RecordFormatIndex(recordio::format::kDetect), 0, 0, 0, 0, 0, 0, 0, 0, 3}, file}));
    }
  }
  MixedCryptSeeds(scratch);
  // Round trips through the handle: the method index, layout bits, segment settings, the
  // separators, then the records.
  const RecordSet lines = Lines(30);
  const Bytes text = Joined(lines, 0x0A);
  // 0x1D separates the two members and 0x0A the records, the two separator bytes given in each
  // seed's options.
  const Bytes two_members = Cat({Joined(Lines(5), 0x0A), {0x1D}, Joined(EbcdicRecords(6), 0x0A)});
  for (std::uint8_t method = 0; method < 7; ++method) {
    const std::string name = std::to_string(method);
    Seed("roundtrip_container", "method" + name, Cat({{method, 0, 0, 3, 0x0A, 0x1D}, text}));
    Seed("roundtrip_container", "method" + name + "-ebcdic-extension-members",
         Cat({{static_cast<std::uint8_t>(method | 8 | 64), 0, 0, 2, 0x0A, 0x1D}, two_members}));
  }
  Seed("roundtrip_container", "fix-fixed-blocks", Cat({{0 | 16 | 128, 10, 4, 4, 0x0A, 0x1D}, text}));
  Seed("roundtrip_container", "no-headers", Cat({{2 | 32, 0, 0, 1, 0x0A, 0x1D}, two_members}));
  Seed("roundtrip_container", "adc-small-segments", Cat({{3, 5, 1, 0, 0x0A, 0x1D}, text}));
}

// ---- Record files ----

// A record file written by the record writer of a format.
bool Written(const fs::path& scratch, recordio::RecordFileSpec spec, const RecordSet& records, Bytes& file) {
  // The spec arrives by value, so setting the file name changes only this copy. Padded and cut
  // records are accepted so that fixed-size formats still produce a file; any other status, or a
  // failed Close, yields no seed.
  spec.file_name = (scratch / "records").string();
  auto opened = recordio::RecordFile::Open(recordio::kOpenWrite, spec);
  if (!opened.ok()) return false;
  for (const Bytes& r : records) {
    const Status s = (*opened)->Put(r);
    if (!s.ok() && s != kRecordPadded && s != kRecordCut) return false;
  }
  if (!(*opened)->Close().ok()) return false;
  file = ReadFile(spec.file_name);
  return true;
}

// The option bytes of read_records: format, record size, delimiter, block size, fill, buffer.
Bytes RecordOptions(std::int32_t format, std::uint32_t record_size, RecordDelimiter d = {}, std::uint32_t block = 0,
                    std::uint8_t fill = 0x40, std::uint8_t reading = 4) {
  // The options are 10 bytes: the format index, a 16-bit record size, the delimiter's count and
  // two bytes, a 16-bit block size, the fill byte and the last byte. RecordOptions(kFix, 80)
  // starts with the index, then 00 50.
  return Cat(
      {{RecordFormatIndex(format)}, Be16(record_size), {d.count, d.first, d.second}, Be16(block), {fill, reading}});
}

// BER elements: primitive, definite and indefinite constructed, a high tag number, a long
// length form.
Bytes BerElements() {
  // In BER, 0x82 means two length bytes follow; here 01 00 gives 256 octets. 0x30 0x80 opens a
  // constructed element of indefinite length, which the 00 00 further on closes.
  Bytes long_octets = Cat({{0x04, 0x82, 0x01, 0x00}, Bytes(256, 0x5A)});
  return Cat({{0x30, 0x0A, 0x02, 0x01, 0x05, 0x04, 0x05},
              T("hello"),
              {0x30, 0x80, 0x04, 0x03},
              T("abc"),
              {0x00, 0x00},
              {0x1F, 0x81, 0x02, 0x01, 0xFF},
              {0xA1, 0x06, 0x30, 0x04, 0x01, 0x01, 0xFF, 0x05, 0x00},
              long_octets});
}

void RecordSeeds(const fs::path& scratch) {
  using namespace vesk::recordio;
  // The empty record tests whether each format can write and read back a record of length 0.
  const RecordSet records = {
      T("FIRST RECORD"), {}, T("SECOND"), container::testing::MakeRecords(5, 1, 200)[0], T("LAST")};
  struct Writable {
    const char* name;
    std::int32_t format;
    std::uint32_t record_size;
    RecordDelimiter delimiter;
  };
  const Writable writable[] = {
      {"var2b", format::kVar2b, 0, {}},
      {"fix", format::kFix, 80, {}},
      {"undefined", format::kUndefined, 100, {}},
      {"text-crlf", format::kText, 0, RecordDelimiter::Two(0x0D, 0x0A)},
      {"text-lf", format::kText, 0, RecordDelimiter::One(0x0A)},
      {"dtext", format::kDtext, 0, RecordDelimiter::Two(0x0D, 0x0A)},
      {"var2b-data", format::kVar2bData, 0, {}},
      {"var4b", format::kVar4b, 0, {}},
      {"var-ascii", format::kVarAscii, 0, {}},
      {"var-ebcdic", format::kVarEbcdic, 0, {}},
      {"var-intel", format::kVarIntel, 0, {}},
  };
  for (const Writable& w : writable) {
    RecordFileSpec spec;
    spec.record_format = w.format;
    spec.record_size = static_cast<std::int32_t>(w.record_size);
    spec.record_delimiter = w.delimiter.Packed();
    spec.fill = FillSpec{0x40, FillSpec::kGiven};
    Bytes file;
    if (!Written(scratch, spec, records, file)) {
      // A format that its writer refuses is reported and skipped; unlike a failed container, it
      // does not end the program.
      std::fprintf(stderr, "record format %s not written\n", w.name);
      continue;
    }
    Seed("read_records", w.name, Cat({RecordOptions(w.format, w.record_size, w.delimiter), file}));
  }
  // The formats that keep their prefix in the record: the prefix comes with the records.
  const Bytes var2b_in = Cat({{0x00, 0x07}, T("ABCDE"), {0x00, 0x02}, {0x00, 0x05}, T("XYZ")});
  Seed("read_records", "var2b-in", Cat({RecordOptions(format::kVar2bIn, 0), var2b_in}));
  const Bytes var4b_in = Cat({{0x00, 0x09, 0x00, 0x00}, T("ABCDE"), {0x00, 0x04, 0x00, 0x00}});
  Seed("read_records", "var4b-in", Cat({RecordOptions(format::kVar4bIn, 0), var4b_in}));
  Seed("read_records", "eaf",
       Cat({RecordOptions(format::kEaf, 0), T("0010A  XYZ0012C  HELLO0008E  Z000000012A  XYZ0000000007E")}));
  Seed("read_records", "text-small-buffer",
       Cat({RecordOptions(format::kText, 0, RecordDelimiter::One(0x0A), 0, 0x40, 1), T("ab\nlonger line\n\nlast")}));

  const Bytes ber = BerElements();
  Seed("read_records", "asn1", Cat({RecordOptions(format::kAsn1, 0), ber}));
  Seed("read_records", "asn1-small-records", Cat({RecordOptions(format::kAsn1, 8), ber}));
  Bytes blocks = ber;
  // The BER bytes come to 295, so 295 / 64 + 2 = 6 blocks, or 384 bytes: 89 bytes of 0xFF fill,
  // the same fill byte passed in the options.
  blocks.resize((ber.size() / 64 + 2) * 64, 0xFF);
  Seed("read_records", "asn1-blk", Cat({RecordOptions(format::kAsn1Blk, 0, {}, 64, 0xFF), blocks}));
  const Bytes stream = Cat({{0x02, 0x01, 0x07, 0x0A}, {0x04, 0x02}, T("hi"), {0x02, 0x01, 0x01, 0x0A}});
  Seed("read_records", "asn1-stream",
       Cat({RecordOptions(format::kAsn1Stream, 100, RecordDelimiter::One(0x0A)), stream}));

  // DTAUS: the test fixtures' payment groups, disk and tape layout, ASCII and EBCDIC.
  using namespace vesk::recordio::testing;
  // Eight disk codes and eight tape codes, each seeded with ASCII and EBCDIC data, give 32 seeds.
  const std::int32_t disk_codes[] = {kDtausD,  kDtausDAe,  kDtausDEa0,  kDtausDEa1,
                                     kDtausDt, kDtausDtAe, kDtausDtEa0, kDtausDtEa1};
  const std::int32_t tape_codes[] = {kDtausT,  kDtausTAe,  kDtausTEa0,  kDtausTEa1,
                                     kDtausTd, kDtausTdAe, kDtausTdEa0, kDtausTdEa1};
  const Bytes disk_ascii = Cat({Group(3), DiskA(), DiskE(0)});
  const Bytes disk_ebcdic = AllToEbcdic(Group(1));
  const Bytes tape_ascii = TapeGroup(2);
  const Bytes tape_ebcdic = Cat({TapeToEbcdic(TapeARead()), TapeToEbcdic(TapeC(1)), TapeToEbcdic(TapeE())});
  for (std::int32_t code : disk_codes) {
    Seed("read_records", "dtaus" + std::to_string(code) + "-ascii", Cat({RecordOptions(code, 0), disk_ascii}));
    Seed("read_records", "dtaus" + std::to_string(code) + "-ebcdic", Cat({RecordOptions(code, 0), disk_ebcdic}));
  }
  for (std::int32_t code : tape_codes) {
    Seed("read_records", "dtaus" + std::to_string(code) + "-ascii", Cat({RecordOptions(code, 0), tape_ascii}));
    Seed("read_records", "dtaus" + std::to_string(code) + "-ebcdic", Cat({RecordOptions(code, 0), tape_ebcdic}));
  }
}

// ---- Parameters and support files ----

void ParameterSeeds() {
  const char* strings[] = {
      "compress,mode=adc,veskin=in.txt,veskout=out.vsk",
      "decompress,veskin=in.vsk,output_file=out.txt",
      "com,mode=adc,password=secret",
      "com,mode=adc,paxword=0aFF41",
      "com,mode=adc,paebcdic=A",
      "com,translate=a,ascii_ebcdic=(41:c2,42:C3),ebcdic_ascii=c1:00,comment=AB",
      "com,comment=(hello, world),mode=adc",
      "com,kmexit=proc(lib.so)parm,mode=ndc,cryptmode=aes",
      "com,recdelim=0d0a,irecformat=text,orecformat=fix,orecsize=80",
      "com,veskin=(a,b),maxrecords=4095,maxbuffer=64",
      "com,secureinfo=yes,mode=adc,option=add",
      "com,show=none,info=hold,header=no",
      "com,mode=cx7,charset=ebcdic,padchar=\"40\",trimchar=40",
      "Def(mode=adc,recformat=text)",
      "defaults=(mode=ndc,maxbuffer=128)",
      "list",
      "com,dc8,noheader,h",
      "dec,orecformat=text,opath=.",
      "com,input_file=[a|b],irsize=0",
  };
  int n = 0;
  // The seeds are named string0 to string18, in list order.
  for (const char* s : strings) Seed("parse_parameters", "string" + std::to_string(n++), T(s));
  // The texts below are joined with 0x1E: the parameters, then a parameter-file text, then a
  // password-file text, as the seed names show. In password-file and password-quoted the middle
  // part is empty.
  const std::string rs = "\x1e";
  const std::pair<const char*, std::string> with_files[] = {
      {"parameter-file", "compress" + rs + "mode=adc\n! a comment\n  veskin=in.txt  ! trailing\r\ncomment=(hi)\n"},
      {"password-file", "com,mode=adc" + rs + "" + rs + "password=secret\n"},
      {"both-files", "com" + rs + "mode=ndc\nmaxrecords=100\n" + rs + "; comment\npaxword=414243\ncryptmode=aes\n"},
      {"password-quoted", "com,mode=adc" + rs + rs + "password='a b,c'\ncomment=(x)\n"},
      {"long-lines", "com" + rs + std::string(300, 'k') + "\nmode=adc\n"},
  };
  for (const auto& [name, text] : with_files) Seed("parse_parameters", name, T(text));
}

void SupportFileSeeds() {
  const fs::path bin = fs::path(ProgramDirectory());
  Seed("load_message_file", "shipped", ReadFile(bin / kMessageFileName));
  MessageSection en;
  en.head = "VESK TEST";
  // Message 60 holds several conversions with width, precision and flags, so seeds made from it
  // exercise the formatter with each kind of argument.
  en.messages = {{1, "one %s"}, {45, "damaged file %s"}, {60, "%d %u %x %5.2f %-8s|%c"}};
  MessageSection de = en;
  de.language = 0x07;
  de.messages = {{1, "eins %s"}, {45, "Datei %s beschaedigt"}};
  Seed("load_message_file", "one-section", BuildMessageFile({en}));
  Seed("load_message_file", "two-sections", BuildMessageFile({en, de}));

  Seed("load_definition_file", "shipped", ReadFile(bin / kDefinitionFileName));
  // Only the magic and the code table name are set; every other field keeps its default before
  // serialising.
  ParameterRecord record;
  record.magic = {'V', 'D', 'E', 'F'};
  record.code_table_name.Set("table.dat");
  const auto image = record.Serialise();
  Seed("load_definition_file", "empty-record", Bytes(image.begin(), image.end()));

  Bytes identity(256);
  for (std::size_t i = 0; i < 256; ++i) identity[i] = static_cast<std::uint8_t>(i);
  Seed("load_code_table", "identity", identity);
  // The two tables are joined back to back, the form that load_code_table compares as the first
  // and second halves.
  Seed("load_code_table", "cp500",
       Cat({Bytes(Latin1ToCp500().begin(), Latin1ToCp500().end()),
            Bytes(Cp500ToLatin1().begin(), Cp500ToLatin1().end())}));
  // At 255 bytes this seed is one byte short of a whole table.
  Seed("load_code_table", "short", Bytes(identity.begin(), identity.begin() + 255));
}

}  // namespace
}  // namespace vesk::fuzz

int main(int argc, char** argv) {
  using namespace vesk::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_make_seeds <corpus folder>\n");
    return 2;
  }
  g_root = argv[1];
  // The program path and directory must be set before SupportFileSeeds reads the shipped files
  // beside the program.
  if (!vesk::SetProgramPath("").ok()) return 1;
  vesk::SetProgramDirectory();
  // The process id in the folder name keeps concurrent runs from sharing a scratch folder; the
  // folder is removed after all seeds are written.
  const fs::path scratch = fs::temp_directory_path() / ("vesk-seeds-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  MatrixSeeds();
  LzSeeds();
  PlaneSeeds();
  ZstdSeeds();
  Dc8Seeds();
  ContainerSeeds(scratch);
  RecordSeeds(scratch);
  ParameterSeeds();
  SupportFileSeeds();
  fs::remove_all(scratch);
  std::printf("%d seed files written under %s\n", g_written, g_root.c_str());
  return 0;
}
