// Compression benchmark of the adc method: per file, the LZ coder on 64 KiB pieces and the
// byte-plane method on the file's records, beside gzip -6 and zstd -3 of the same bytes in
// the same run (external programs; shown as "-" when missing).
//
// Usage: lz_bench [file or directory ...]   (default: the shared corpus)
// Records for the plane method: files named *.fNNN.* are fixed records of NNN bytes, text
// files are lines without their line feed, anything else is one record per 64 KiB.
// Sizes are without the container's frame (34 bytes per segment).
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

#include "methods/lz_coder.hpp"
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

struct External {
  std::size_t size = 0;
  double seconds = 0;
};

// Runs `program args` with the file on standard input; counts its output bytes.
std::optional<std::size_t> RunCounting(const std::vector<std::string>& argv, const std::string& file) {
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
  std::size_t total = 0;
  if (rc == 0) {
    char buf[65536];
    for (;;) {
      const ssize_t n = read(out_pipe[0], buf, sizeof buf);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
  }
  close(out_pipe[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return total;
}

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
  if (std::regex_search(name, m, kFixed)) {
    const std::size_t length = std::stoul(m[1]);
    for (std::size_t off = 0; off < b.size(); off += length) {
      records.emplace_back(b.data() + off, std::min(length, b.size() - off));
    }
  } else if (LooksLikeText(b)) {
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

// Segments as the handle builds them: up to 4095 records and 65536 bytes; a longer record
// is cut (the handle would split it the same way).
std::vector<vesk::Segment> BuildSegments(const std::vector<ByteSpan>& records) {
  std::vector<vesk::Segment> segments(1);
  for (ByteSpan r : records) {
    while (true) {
      vesk::Segment& s = segments.back();
      const std::size_t room = vesk::kPlaneMaxData - s.data().size();
      if (s.count() == vesk::kPlaneMaxRecords || (r.size() > room && !s.empty())) {
        segments.emplace_back();
        continue;
      }
      const std::size_t take = std::min(r.size(), room);
      s.Add(r.first(take));
      r = r.subspan(take);
      if (r.empty()) break;
    }
  }
  if (segments.back().empty()) segments.pop_back();
  return segments;
}

struct Row {
  std::string name;
  std::size_t bytes = 0;
  std::size_t lz = 0;
  double lz_enc = 0, lz_dec = 0;
  std::size_t adc = 0;
  double adc_enc = 0;
  std::optional<External> gzip, zstd;
};

double Rate(std::size_t bytes, double seconds) { return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0; }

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
    for (std::size_t off = 0; off < data.size(); off += kPiece) {
      const ByteSpan piece(data.data() + off, std::min(kPiece, data.size() - off));
      Bytes out;
      vesk::LzOutcome outcome;
      if (!codec.Encode(piece, out, outcome).ok()) std::abort();
      if (outcome == vesk::LzOutcome::kStopped) out.assign(piece.begin(), piece.end());
      row.lz += out.size();
      coded.push_back(std::move(out));
    }
  });
  Bytes back(kPiece);
  row.lz_dec = SecondsPerRun([&] {
    std::size_t off = 0;
    for (const Bytes& c : coded) {
      const std::size_t n = std::min(kPiece, data.size() - off);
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

  const std::vector<vesk::Segment> segments = BuildSegments(SplitRecords(path.filename().string(), data));
  vesk::PlaneMethod adc(vesk::MethodCode::kAdc, vesk::Charset::kAscii);
  row.adc_enc = SecondsPerRun([&] {
    row.adc = 0;
    for (const vesk::Segment& s : segments) {
      Bytes out;
      vesk::SegmentHeader header;
      if (!adc.Compress(s, out, header).ok()) std::abort();
      row.adc += out.size();
    }
  });

  const std::string file = path.string();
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int i = 1; i < argc; ++i) inputs.emplace_back(argv[i]);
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
  std::sort(files.begin(), files.end());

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
