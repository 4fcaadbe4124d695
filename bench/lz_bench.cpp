// Compression benchmark of the adc method: per file, the LZ coder on 64 KiB pieces and the
// byte-plane method on the file's records, beside gzip -6 and zstd -3 of the same bytes in
// the same run (external programs; shown as "-" when missing).
//
// Usage: lz_bench [--bits] [--records N] [--effort N] [file or directory ...]
//        (default: the shared corpus)
// Records for the plane method: files named *.fNNN.* are fixed records of NNN bytes, files
// named *.v2b.* records behind a 2-byte big-endian length prefix that counts itself (the
// var_2b format), text files are lines without their line feed, anything else is one
// record per 64 KiB. Segments hold at most 255 records (the default of vesk4; --records N
// as maxrecords=N) and 65536 bytes. Sizes are without the container's frame (34 bytes per
// segment).
//
// --bits: instead of speeds, where the bits go. Each file's segments are coded by the adc
// method and its streams decoded again by the decoder with an observer that counts the bits
// of each kind of token; gzip -6's output of the same file is parsed the same way (literals,
// matches, headers). Prints one row per file, then the full breakdown of each group.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "deflate_bits.hpp"
#include "methods/lz_coder.hpp"
#include "methods/lz_decoder.hpp"
#include "methods/plane_method.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// The LZ coder's pieces: the largest buffer of one call.
constexpr std::size_t kPiece = vesk::kLzMaxInput;
using vesk::Bytes;
using vesk::ByteSpan;

// Repeats f until it has run for a while, so that small files give a stable rate.
template <class F>
double SecondsPerRun(F&& f) {
  // Times whole calls of f from one start point and divides by the number of runs, so the result
  // is mean seconds per call. A 1 ms call runs 50 times before 0.05 s have passed; a 0.2 s call
  // runs once; a 0.1 ms call stops at 200 runs, after about 0.02 s.
  const auto start = Clock::now();
  int runs = 0;
  double elapsed = 0;
  do {
    f();
    ++runs;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  } while (elapsed < 0.05 && runs < 200);
  return elapsed / runs;
}

// Result of one external compressor on one file: its output size and mean seconds per run. In the
// totals of main, both fields are sums over the files where the program ran.
struct External {
  std::size_t size = 0;
  double seconds = 0;
};

// Runs `program args` with the file on standard input; counts its output bytes and keeps
// them in `keep` if given.
std::optional<std::size_t> RunCounting(const std::vector<std::string>& argv, const std::string& file,
                                       Bytes* keep = nullptr) {
  // Standard input is opened from the file, standard output goes to the pipe's write end and
  // standard error to /dev/null, so only the compressed bytes come back. The parent closes its
  // copy of the write end right after spawning, so read sees end of file once the child exits.
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, file.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  // The output is counted while it is read rather than after the child exits, so a child writing
  // more than the pipe holds is never left blocked.
  std::size_t total = 0;
  if (rc == 0) {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(out_pipe[0], buf, sizeof buf);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
      if (keep != nullptr) keep->insert(keep->end(), buf, buf + n);
    }
  }
  close(out_pipe[0]);
  // A failed spawn returns nothing without waiting, since there is no child. Otherwise a signal or
  // a nonzero exit status also gives nothing, so a missing or failing program appears as "-" in
  // the table.
  if (rc != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return total;
}

// Every run is repeated by SecondsPerRun; a single failed run marks the whole measurement as
// missing, and size holds the size from the last run.
std::optional<External> MeasureExternal(const std::vector<std::string>& argv, const std::string& file) {
  External e;
  bool ok = true;
  e.seconds = SecondsPerRun([&] {
    const auto n = RunCounting(argv, file);
    if (!n) ok = false;
    e.size = n.value_or(0);
  });
  if (!ok) return std::nullopt;
  return e;
}

// Text means no NUL byte at all, at least one line feed, and fewer than 1% control bytes other
// than tab through carriage return. For example, 1000 bytes with 10 such bytes gives 10 * 100 =
// 1000, which is not below 1000, so that buffer is not text.
bool LooksLikeText(const Bytes& b) {
  if (b.empty()) return false;
  std::size_t odd = 0;
  for (std::uint8_t c : b) {
    if (c == 0) return false;
    if (c < 0x09 || (c > 0x0D && c < 0x20)) ++odd;
  }
  return odd * 100 < b.size() && std::count(b.begin(), b.end(), '\n') > 0;
}

// The file's records as the record layer would hand them over.
std::vector<ByteSpan> SplitRecords(const std::string& name, const Bytes& b) {
  std::vector<ByteSpan> records;
  std::smatch m;
  static const std::regex kFixed(R"(\.f(\d+)\.)");
  // The format is chosen by the file name before the contents are inspected: .v2b. first, then
  // .fNNN., and only then the text test.
  if (name.find(".v2b.") != std::string::npos) {
    std::size_t off = 0;
    while (off + 2 <= b.size()) {
      // The length prefix counts its own two bytes. The bytes 00 05 'a' 'b' 'c' give the record
      // "abc" and move off by 5. A length below 2, or one running past the end, stops the split,
      // and the bytes after that point are left out.
      const std::size_t length = (std::size_t{b[off]} << 8) | b[off + 1];
      if (length < 2 || off + length > b.size()) break;
      records.emplace_back(b.data() + off + 2, length - 2);
      off += length;
    }
  } else if (std::regex_search(name, m, kFixed)) {
    // For a name such as x.f120.dat, the record length is 120. The last record is shorter when the
    // file size is not a multiple of the length.
    const std::size_t length = std::stoul(m[1]);
    for (std::size_t off = 0; off < b.size(); off += length) {
      records.emplace_back(b.data() + off, std::min(length, b.size() - off));
    }
  } else if (LooksLikeText(b)) {
    // Line feeds are dropped, and an empty line gives an empty record. Trailing bytes without a
    // final line feed become one more record.
    std::size_t start = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
      if (b[i] != '\n') continue;
      records.emplace_back(b.data() + start, i - start);
      start = i + 1;
    }
    if (start < b.size()) records.emplace_back(b.data() + start, b.size() - start);
  } else {
    for (std::size_t off = 0; off < b.size(); off += vesk::kPlaneMaxData) {
      records.emplace_back(b.data() + off, std::min(vesk::kPlaneMaxData, b.size() - off));
    }
  }
  return records;
}

// Records per segment: the handle's default (maxrecords not given), or --records N.
std::size_t g_segment_records = 255;
// The coder's effort (--effort N, as the keyword effort).
int g_effort = vesk::kLzDefaultEffort;

// Segments as the handle builds them: up to g_segment_records records and 65536 bytes; a
// longer record is cut (the handle would split it the same way).
std::vector<vesk::Segment> BuildSegments(const std::vector<ByteSpan>& records) {
  // Starts with one empty segment, so segments.back() is always valid. A new segment is opened
  // when the current one holds g_segment_records records, or when the record does not fit and the
  // segment already has data.
  std::vector<vesk::Segment> segments(1);
  for (ByteSpan r : records) {
    while (true) {
      vesk::Segment& s = segments.back();
      const std::size_t room = vesk::kPlaneMaxData - s.data().size();
      if (s.count() == g_segment_records || (r.size() > room && !s.empty())) {
        segments.emplace_back();
        continue;
      }
      // Only a record longer than an empty segment's room is cut. With the 65536-byte limit the
      // header gives, a 70000-byte record fills one segment with 65536 bytes, and its remaining
      // 4464 bytes open the next one.
      const std::size_t take = std::min(r.size(), room);
      s.Add(r.first(take));
      r = r.subspan(take);
      if (r.empty()) break;
    }
  }
  // The last segment is empty only when there were no records at all (or the final record opened a
  // new one and then added nothing), so an empty file gives no segments.
  if (segments.back().empty()) segments.pop_back();
  return segments;
}

// One table line. lz and adc are coded sizes in bytes; the fields named enc or dec are mean
// seconds per run over the whole file. In totals they are sums, so a total's rate is total bytes
// over total seconds.
struct Row {
  std::string name;
  std::size_t bytes = 0;
  std::size_t lz = 0;
  double lz_enc = 0, lz_dec = 0;
  std::size_t adc = 0;
  double adc_enc = 0;
  std::optional<External> gzip, zstd;
};

// Gives MB/s with 1e6 bytes to the MB, for example 2,000,000 bytes in 0.01 s gives 200.0. A time
// of zero gives 0 rather than a division by zero.
double Rate(std::size_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0; }

// Keeps the column width of the numeric cell when the program was missing or failed.
std::string Cell(const std::optional<External>& e, std::size_t bytes) {
  if (!e) return "        -        -";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%9zu %8.1f", e->size, Rate(bytes, e->seconds));
  return buf;
}

bool MeasureFile(const std::filesystem::path& path, Row& row) {
  std::ifstream in(path, std::ios::binary);
  const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.empty()) return false;
  row.name = path.parent_path().filename().string() + "/" + path.filename().string();
  row.bytes = data.size();

  vesk::LzCodec codec;
  std::vector<Bytes> coded;
  row.lz_enc = SecondsPerRun([&] {
    coded.clear();
    row.lz = 0;
    // The file is coded in independent pieces of kPiece bytes, the coder's largest single input.
    // Every run rebuilds coded and row.lz, so only the last run's results remain.
    for (std::size_t off = 0; off < data.size(); off += kPiece) {
      const ByteSpan piece(data.data() + off, std::min(kPiece, data.size() - off));
      Bytes out;
      vesk::LzOutcome outcome;
      vesk::LzEncodeOptions options;
      options.effort = g_effort;
      if (!codec.Encode(piece, out, outcome, options).ok()) std::abort();
      // When the coder stops, the piece is kept stored, byte for byte. Its size then counts as
      // coded output, just as a stored piece would.
      if (outcome == vesk::LzOutcome::kStopped) out.assign(piece.begin(), piece.end());
      row.lz += out.size();
      coded.push_back(std::move(out));
    }
  });
  // A single output buffer of the largest piece size is reused for every decode, so the timing
  // leaves out allocation.
  Bytes back(kPiece);
  row.lz_dec = SecondsPerRun([&] {
    std::size_t off = 0;
    for (const Bytes& c : coded) {
      const std::size_t n = std::min(kPiece, data.size() - off);
      // A piece whose coded form equals its input is taken to be stored and is skipped. Every
      // other piece is decoded and must reproduce its exact input bytes, so the benchmark doubles
      // as a round-trip check.
      if (c.size() != n || !std::equal(c.begin(), c.end(), data.begin() + static_cast<std::ptrdiff_t>(off))) {
        vesk::LzDecodeResult result;
        if (!codec.Decode(c, back, result).ok() || result.produced != n ||
            !std::equal(back.begin(), back.begin() + static_cast<std::ptrdiff_t>(n),
                        data.begin() + static_cast<std::ptrdiff_t>(off))) {
          std::fprintf(stderr, "round trip failed: %s at %zu\n", row.name.c_str(), off);
          std::abort();
        }
      }
      off += n;
    }
  });

  // The plane method sees the file the way the record layer would split it: records by file name
  // or content, then segments under the record and byte limits.
  const std::vector<vesk::Segment> segments = BuildSegments(SplitRecords(path.filename().string(), data));
  vesk::PlaneMethod adc(vesk::MethodCode::kAdc, vesk::Charset::kAscii);
  adc.SetEffort(g_effort);
  row.adc_enc = SecondsPerRun([&] {
    row.adc = 0;
    for (const vesk::Segment& s : segments) {
      Bytes out;
      vesk::SegmentHeader header;
      // Only the compressed output bytes are summed; the container's per-segment frame is not
      // counted, as the file header says.
      if (!adc.Compress(s, out, header).ok()) std::abort();
      row.adc += out.size();
    }
  });

  const std::string file = path.string();
  // The external tools read the same file from disk on every run, so their times include starting
  // a process.
  row.gzip = MeasureExternal({"gzip", "-6", "-c"}, file);
  row.zstd = MeasureExternal({"zstd", "-3", "-q", "-c"}, file);
  return true;
}

void PrintRow(const Row& r) {
  std::printf("%-52s %9zu %9zu %6.1f%% %7.1f %7.1f %9zu %7.1f %s %s\n", r.name.c_str(), r.bytes, r.lz,
              100.0 * static_cast<double>(r.lz) / static_cast<double>(r.bytes), Rate(r.bytes, r.lz_enc),
              Rate(r.bytes, r.lz_dec), r.adc, Rate(r.bytes, r.adc_enc), Cell(r.gzip, r.bytes).c_str(),
              Cell(r.zstd, r.bytes).c_str());
}

// ---- --bits ----------------------------------------------------------------------------

using vesk::lz::Part;
using vesk::lz::Produced;
// Both counts come from the enums' kCount members. The name arrays below must list names in enum
// order, and their bounds make an extra name a compile error.
constexpr std::size_t kParts = static_cast<std::size_t>(Part::kCount);
constexpr std::size_t kKinds = static_cast<std::size_t>(Produced::kCount);

constexpr const char* kPartNames[kParts] = {"first byte", "literals",   "run frame",  "distance",      "match length",
                                            "held byte",  "post-match", "prediction", "phrase prefix", "extension",
                                            "age",        "escape",     "end"};
constexpr const char* kKindNames[kKinds] = {"first byte", "literal",       "distance",      "run shortcut",
                                            "held byte",  "post-match",    "prediction",    "exact phrase",
                                            "plus-one",   "length phrase", "run completion"};

// Bit totals for one file or one group. bits is indexed by Part, bytes and tokens by Produced,
// plane_bits holds the length planes of each segment, and stored_bits holds segments kept as plain
// data.
struct BitTable {
  std::string name;
  std::uint64_t input = 0;
  std::array<std::uint64_t, kParts> bits{};
  std::array<std::uint64_t, kKinds> bytes{};
  std::array<std::uint64_t, kKinds> tokens{};
  std::uint64_t plane_bits = 0;
  std::uint64_t stored_bits = 0;
  std::uint64_t gzip_size = 0;
  vesk::bench::DeflateBits gzip;

  std::uint64_t Bits(std::initializer_list<Part> parts) const {
    std::uint64_t sum = 0;
    for (Part p : parts) sum += bits[static_cast<std::size_t>(p)];
    return sum;
  }
  std::uint64_t Count(std::initializer_list<Produced> kinds, bool byte_count) const {
    std::uint64_t sum = 0;
    for (Produced k : kinds) sum += (byte_count ? bytes : tokens)[static_cast<std::size_t>(k)];
    return sum;
  }
  // The total adc size in bits is the planes, the stored data and every token part. The table
  // prints it as (bits + 7) / 8 bytes, so 8193 bits show as 1025.
  std::uint64_t AdcBits() const {
    std::uint64_t sum = plane_bits + stored_bits;
    for (std::uint64_t b : bits) sum += b;
    return sum;
  }
  // Each field of DeflateBits is summed by name, so a new field there also needs a line here to
  // reach the group totals.
  void Add(const BitTable& o) {
    input += o.input;
    for (std::size_t i = 0; i < kParts; ++i) bits[i] += o.bits[i];
    for (std::size_t i = 0; i < kKinds; ++i) {
      bytes[i] += o.bytes[i];
      tokens[i] += o.tokens[i];
    }
    plane_bits += o.plane_bits;
    stored_bits += o.stored_bits;
    gzip_size += o.gzip_size;
    gzip.literals += o.gzip.literals;
    gzip.literal_bits += o.gzip.literal_bits;
    gzip.matches += o.gzip.matches;
    gzip.match_bytes += o.gzip.match_bytes;
    gzip.length_bits += o.gzip.length_bits;
    gzip.distance_bits += o.gzip.distance_bits;
    gzip.header_bits += o.gzip.header_bits;
    gzip.total_bits += o.gzip.total_bits;
  }
};

// The decoder reports to it while decoding. Bits adds to a Part's bit count; each call to Bytes
// counts one token of that kind and adds the bytes it produced.
struct CountingObserver {
  static constexpr bool kActive = true;
  BitTable* table;
  void Bits(Part part, std::uint64_t n) { table->bits[static_cast<std::size_t>(part)] += n; }
  void Bytes(Produced kind, std::int64_t n) {
    table->bytes[static_cast<std::size_t>(kind)] += static_cast<std::uint64_t>(n);
    ++table->tokens[static_cast<std::size_t>(kind)];
  }
};

// Every way a byte run is copied rather than coded afresh. Together with the parts in kCopyParts,
// these give the copies, b/cp and B/cp columns.
constexpr std::initializer_list<Produced> kCopyKinds = {Produced::kDistance,     Produced::kRunShortcut,
                                                        Produced::kExactPhrase,  Produced::kPlusOnePhrase,
                                                        Produced::kLengthPhrase, Produced::kRunCompletion};
constexpr std::initializer_list<Part> kCopyParts = {Part::kDistance,     Part::kMatchLength, Part::kHeldByte,
                                                    Part::kPhrasePrefix, Part::kExtension,   Part::kAge};

bool MeasureBits(const std::filesystem::path& path, BitTable& t) {
  std::ifstream in(path, std::ios::binary);
  const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.empty()) return false;
  t.name = path.parent_path().filename().string() + "/" + path.filename().string();
  t.input = data.size();
  const std::vector<vesk::Segment> segments = BuildSegments(SplitRecords(path.filename().string(), data));
  vesk::PlaneMethod adc(vesk::MethodCode::kAdc, vesk::Charset::kAscii);
  adc.SetEffort(g_effort);
  // A single model is allocated once and reused for every segment. It goes on the heap and not on
  // the stack.
  auto model = std::make_unique<vesk::lz::Model>();
  Bytes back(kPiece);
  CountingObserver observer{&t};
  for (const vesk::Segment& s : segments) {
    Bytes out;
    vesk::SegmentHeader header;
    if (!adc.Compress(s, out, header).ok()) std::abort();
    // The plane part comes first in the output, and the LZ stream or stored data follows. When
    // what follows is no shorter than the segment's data, the segment is counted as stored and not
    // decoded.
    t.plane_bits += 8u * header.plane_length;
    const ByteSpan rest = ByteSpan(out).subspan(header.plane_length);
    if (rest.size() >= header.data_length) {
      t.stored_bits += 8u * header.data_length;
      continue;
    }
    // Decodes with the counting observer instead of re-encoding, so the counts are those of the
    // bits the decoder really reads. Output that does not match the segment aborts.
    vesk::lz::Decoder<CountingObserver> decoder(*model, rest, back, observer);
    vesk::LzDecodeResult result;
    if (!decoder.Run(result).ok() || result.produced != s.data().size() ||
        !std::equal(s.data().begin(), s.data().end(), back.begin())) {
      std::fprintf(stderr, "round trip failed: %s\n", t.name.c_str());
      std::abort();
    }
  }
  Bytes gz;
  // When gzip is missing or fails, or AnalyseGzip gives nothing, the gzip fields stay zero for
  // this file.
  if (RunCounting({"gzip", "-6", "-c"}, path.string(), &gz)) {
    t.gzip_size = gz.size();
    if (auto g = vesk::bench::AnalyseGzip(gz)) t.gzip = *g;
  }
  return true;
}

// A ratio that gives 0 for a zero denominator, so a file with no tokens of a kind prints 0.00.
double Per(std::uint64_t a, std::uint64_t b) { return b == 0 ? 0.0 : static_cast<double>(a) / static_cast<double>(b); }

void PrintBitsHeader() {
  std::printf("%-46s %9s %8s %8s | %7s %5s %7s %5s | %6s %5s %6s %5s %6s | %6s %6s %5s | %6s %6s\n", "file", "bytes",
              "adc", "gzip", "adc lit", "b/lit", "gz lit", "b/lit", "copies", "b/cp", "gz mat", "b/mat", "B/cp",
              "preds", "bytes", "b/pr", "escape", "other");
}

void PrintBitsRow(const BitTable& t) {
  const std::uint64_t lits = t.Count({Produced::kLiteral}, false);
  const std::uint64_t copies = t.Count(kCopyKinds, false);
  const std::uint64_t copy_bytes = t.Count(kCopyKinds, true);
  const std::uint64_t preds = t.Count({Produced::kPrediction}, false);
  // Everything that is neither literal, copy, prediction nor escape: length planes, stored data,
  // and the first-byte and end parts.
  const std::uint64_t other = t.plane_bits + t.stored_bits + t.Bits({Part::kFirstByte, Part::kEnd});
  std::printf(
      "%-46.46s %9llu %8llu %8llu | %7llu %5.2f %7llu %5.2f | %6llu %5.1f %6llu %5.1f %6.1f | %6llu %6llu %5.2f | "
      "%6llu %6llu\n",
      t.name.c_str(), static_cast<unsigned long long>(t.input), static_cast<unsigned long long>((t.AdcBits() + 7) / 8),
      static_cast<unsigned long long>(t.gzip_size), static_cast<unsigned long long>(lits),
      Per(t.Bits({Part::kLiteral, Part::kRunFrame}), lits), static_cast<unsigned long long>(t.gzip.literals),
      Per(t.gzip.literal_bits, t.gzip.literals), static_cast<unsigned long long>(copies),
      Per(t.Bits(kCopyParts), copies), static_cast<unsigned long long>(t.gzip.matches),
      Per(t.gzip.length_bits + t.gzip.distance_bits, t.gzip.matches), Per(copy_bytes, copies),
      static_cast<unsigned long long>(preds), static_cast<unsigned long long>(t.Count({Produced::kPrediction}, true)),
      Per(t.Bits({Part::kPrediction, Part::kPostMatchByte}), preds),
      static_cast<unsigned long long>(t.Bits({Part::kEscape})), static_cast<unsigned long long>(other));
}

void PrintBreakdown(const BitTable& t) {
  // Shares are relative to the adc total from AdcBits. The gzip shares below are relative to the
  // total bits of the parsed gzip stream.
  const double total = static_cast<double>(t.AdcBits());
  std::printf("\n%s: %llu bytes; adc %llu bits (%.3f bits/byte), gzip -6 %llu bits (%.3f bits/byte)\n", t.name.c_str(),
              static_cast<unsigned long long>(t.input), static_cast<unsigned long long>(t.AdcBits()),
              Per(t.AdcBits(), t.input), static_cast<unsigned long long>(t.gzip_size * 8),
              Per(t.gzip_size * 8, t.input));
  std::printf("  %-16s %12s %6s\n", "adc bits", "bits", "share");
  for (std::size_t i = 0; i < kParts; ++i) {
    std::printf("  %-16s %12llu %5.1f%%\n", kPartNames[i], static_cast<unsigned long long>(t.bits[i]),
                100.0 * static_cast<double>(t.bits[i]) / total);
  }
  std::printf("  %-16s %12llu %5.1f%%\n", "length planes", static_cast<unsigned long long>(t.plane_bits),
              100.0 * static_cast<double>(t.plane_bits) / total);
  std::printf("  %-16s %12llu %5.1f%%\n", "stored data", static_cast<unsigned long long>(t.stored_bits),
              100.0 * static_cast<double>(t.stored_bits) / total);
  std::printf("  %-16s %12s %10s %8s\n", "adc tokens", "tokens", "bytes", "B/token");
  for (std::size_t i = 0; i < kKinds; ++i) {
    std::printf("  %-16s %12llu %10llu %8.1f\n", kKindNames[i], static_cast<unsigned long long>(t.tokens[i]),
                static_cast<unsigned long long>(t.bytes[i]), Per(t.bytes[i], t.tokens[i]));
  }
  const double gz = static_cast<double>(t.gzip.total_bits);
  std::printf(
      "  gzip -6: literals %llu (%llu bits, %.1f%%), matches %llu of %llu bytes (length %llu bits, distance "
      "%llu bits, %.1f%%), headers %llu bits (%.1f%%)\n",
      static_cast<unsigned long long>(t.gzip.literals), static_cast<unsigned long long>(t.gzip.literal_bits),
      100.0 * static_cast<double>(t.gzip.literal_bits) / gz, static_cast<unsigned long long>(t.gzip.matches),
      static_cast<unsigned long long>(t.gzip.match_bytes), static_cast<unsigned long long>(t.gzip.length_bits),
      static_cast<unsigned long long>(t.gzip.distance_bits),
      100.0 * static_cast<double>(t.gzip.length_bits + t.gzip.distance_bits) / gz,
      static_cast<unsigned long long>(t.gzip.header_bits), 100.0 * static_cast<double>(t.gzip.header_bits) / gz);
}

int MainBits(const std::vector<std::filesystem::path>& files) {
  PrintBitsHeader();
  std::map<std::string, BitTable> totals;
  for (const auto& f : files) {
    BitTable t;
    if (!MeasureBits(f, t)) continue;
    PrintBitsRow(t);
    // The group is the file's parent directory, the part of the name before '/'. Each file is
    // added both to "all files" and to its group.
    const std::string group = t.name.substr(0, t.name.find('/'));
    for (const std::string& key : {std::string("all files"), "group " + group}) {
      BitTable& sum = totals[key];
      sum.name = key;
      sum.Add(t);
    }
  }
  std::printf("\n");
  // The map is ordered by key, so "all files" comes before every "group …" row, in the summary as
  // well as in the breakdowns.
  for (const auto& [key, t] : totals) PrintBitsRow(t);
  for (const auto& [key, t] : totals) PrintBreakdown(t);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  bool bits = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--bits") == 0) {
      bits = true;
    } else if (std::strcmp(argv[i], "--records") == 0 && i + 1 < argc) {
      // A non-numeric value reads as 0 and is clamped up to 1. The upper bound is the plane
      // method's record limit.
      g_segment_records = std::clamp<std::size_t>(std::strtoul(argv[++i], nullptr, 10), 1, vesk::kPlaneMaxRecords);
    } else if (std::strcmp(argv[i], "--effort") == 0 && i + 1 < argc) {
      g_effort = std::clamp(std::atoi(argv[++i]), vesk::kLzMinEffort, vesk::kLzMaxEffort);
    } else {
      inputs.emplace_back(argv[i]);
    }
  }
  // With no paths given, the corpus is found relative to the source directory known at build time,
  // not the working directory.
  if (inputs.empty()) inputs.emplace_back(std::filesystem::path(VESK_SOURCE_DIR) / ".." / "shared" / "corpus");
  std::vector<std::filesystem::path> files;
  for (const auto& in : inputs) {
    if (std::filesystem::is_directory(in)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(in)) {
        if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path());
      }
    } else if (std::filesystem::is_regular_file(in)) {
      files.push_back(in);
    } else {
      std::fprintf(stderr, "lz_bench: %s not found\n", in.string().c_str());
      return 1;
    }
  }
  // Sorting the full paths keeps the order of rows, and of files within a group, the same from run
  // to run.
  std::sort(files.begin(), files.end());
  if (bits) return MainBits(files);

  std::printf("%-52s %9s %9s %7s %7s %7s %9s %7s %9s %8s %9s %8s\n", "file", "bytes", "lz64k", "ratio", "enc MB/s",
              "dec MB/s", "adc", "MB/s", "gzip -6", "MB/s", "zstd -3", "MB/s");
  std::map<std::string, Row> totals;
  for (const auto& f : files) {
    Row r;
    if (!MeasureFile(f, r)) continue;
    PrintRow(r);
    const std::string group = r.name.substr(0, r.name.find('/'));
    for (const std::string& key : {std::string("all files"), "group " + group}) {
      Row& t = totals[key];
      t.name = key;
      t.bytes += r.bytes;
      t.lz += r.lz;
      t.adc += r.adc;
      t.lz_enc += r.lz_enc;
      t.lz_dec += r.lz_dec;
      t.adc_enc += r.adc_enc;
      // gzip and zstd sizes and times are added only for files where the program ran. A total cell
      // shows "-" only when no file in it had a result.
      for (auto [mine, theirs] : {std::pair{&t.gzip, &r.gzip}, std::pair{&t.zstd, &r.zstd}}) {
        if (!*theirs) continue;
        if (!*mine) *mine = External{};
        (*mine)->size += (*theirs)->size;
        (*mine)->seconds += (*theirs)->seconds;
      }
    }
  }
  std::printf("\n");
  for (const auto& [key, t] : totals) PrintRow(t);
  return 0;
}
