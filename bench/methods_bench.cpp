// Compress and decompress speed of the record-matrix methods over segments cut from the
// corpus files (../shared/corpus beside the repository, or VESK_CORPUS), beside memcpy of
// the same bytes. Segments are cut as the handle cuts them: up to 255 records and 64 KiB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "methods/method.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// One run of consecutive records from a single corpus file, kept with the character set its method
// must be opened for; each one is stored twice, under its group and under "all".
struct Sample {
  Charset charset;
  Segment segment;
};

// Corpus segments by group (the corpus's top-level folder), and "all".
std::map<std::string, std::vector<Sample>>& Groups() {
  // Built on the first call, so it exists when the registering initializer below fills it during
  // static initialization; benchmarks keep pointers into its vectors, which stay valid because map
  // nodes never move and nothing is erased.
  static std::map<std::string, std::vector<Sample>> groups;
  return groups;
}

std::string CorpusDir() {
  // VESK_CORPUS, when set, wins over the path built from the compile-time source directory.
  if (const char* dir = std::getenv("VESK_CORPUS")) return dir;
  return std::string(VESK_SOURCE_DIR) + "/../shared/corpus";
}

// Records of a file: fixed-length when its name says "fNNN", else lines.
std::vector<Bytes> CutRecords(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t fixed = 0;
  const std::string name = path.filename().string();
  // Only the first ".f" counts, and its digits must end the name or be followed by a dot:
  // "x.f80.ebc" gives 80-byte records, while "x.f80x" or "notes.fast" falls back to lines.
  if (const std::size_t f = name.find(".f"); f != std::string::npos) {
    std::size_t i = f + 2;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') {
      fixed = fixed * 10 + static_cast<std::size_t>(name[i++] - '0');
    }
    if (i < name.size() && name[i] != '.') fixed = 0;
  }
  std::vector<Bytes> records;
  std::size_t at = 0;
  while (at < data.size()) {
    std::size_t end;
    std::size_t next;
    if (fixed > 0) {
      end = std::min(data.size(), at + fixed);
      next = end;
    } else {
      // Without a final line feed nl is data.end(), so next passes data.size() and the loop ends;
      // a trailing line feed adds no empty record, but each blank line does.
      const auto nl = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), '\n');
      end = static_cast<std::size_t>(nl - data.begin());
      next = end + 1;
    }
    // An overlong record is split: its first kMaxMatrixRecordLength bytes become one record, and
    // the rest, up to its line feed, starts the next.
    if (end - at > kMaxMatrixRecordLength) {
      end = at + kMaxMatrixRecordLength;
      next = end;
    }
    records.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(end));
    at = next;
  }
  return records;
}

void LoadCorpus() {
  const fs::path root = CorpusDir();
  if (!fs::is_directory(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README.md") continue;
    // The group is the first path component below the root, so a file lying directly in the root
    // forms a group named after itself.
    const std::string group = fs::relative(entry.path(), root).begin()->string();
    const Charset charset = group == "ebcdic" || group == "dtaus" ? Charset::kEbcdic : Charset::kAscii;
    const std::vector<Bytes> records = CutRecords(entry.path());
    std::size_t i = 0;
    while (i < records.size()) {
      Sample s{charset, Segment()};
      std::size_t bytes = 0;
      while (i < records.size() && s.segment.count() < kMaxMatrixRecords &&
             (s.segment.empty() || bytes + records[i].size() + 7 <= 65536)) {
        bytes += records[i].size() + 7;
        s.segment.Add(records[i++]);
      }
      Groups()[group].push_back(s);
      Groups()["all"].push_back(std::move(s));
    }
  }
}

// The byte base of every rate and of coded_%: the segment bytes summed over one pass of the
// samples.
std::size_t RawBytes(const std::vector<Sample>& samples) {
  std::size_t n = 0;
  for (const Sample& s : samples) n += s.segment.data().size();
  return n;
}

// A method instance is opened per character set, and For picks the one matching a sample's
// charset.
struct Opened {
  std::unique_ptr<Method> ascii;
  std::unique_ptr<Method> ebcdic;
  Method& For(Charset c) { return c == Charset::kAscii ? *ascii : *ebcdic; }
};

Opened OpenBoth(MethodCode code) {
  Opened o;
  o.ascii = std::move(OpenMethod(static_cast<std::uint32_t>(code), Charset::kAscii, Direction::kBoth)).value();
  o.ebcdic = std::move(OpenMethod(static_cast<std::uint32_t>(code), Charset::kEbcdic, Direction::kBoth)).value();
  return o;
}

void BM_Memcpy(benchmark::State& state, const std::vector<Sample>* samples) {
  Bytes out;
  for (auto _ : state) {
    for (const Sample& s : *samples) {
      out.resize(s.segment.data().size());
      std::memcpy(out.data(), s.segment.data().data(), out.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(RawBytes(*samples)));
}

void BM_Compress(benchmark::State& state, MethodCode code, const std::vector<Sample>* samples) {
  Opened m = OpenBoth(code);
  Bytes out;
  SegmentHeader header;
  std::size_t coded = 0;
  for (auto _ : state) {
    // Reset every iteration, so after the loop coded holds one pass's coded bytes; coded_% is then
    // coded over raw, e.g. 250000 of 1000000 bytes gives 25.
    coded = 0;
    for (const Sample& s : *samples) {
      out.clear();
      if (!m.For(s.charset).Compress(s.segment, out, header).ok()) state.SkipWithError("compress failed");
      coded += out.size();
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(RawBytes(*samples)));
  state.counters["coded_%"] = 100.0 * static_cast<double>(coded) / static_cast<double>(RawBytes(*samples));
}

void BM_Decompress(benchmark::State& state, MethodCode code, const std::vector<Sample>* samples) {
  Opened m = OpenBoth(code);
  // Every sample is compressed once before timing and its coded bytes and header kept, so the
  // timed loop runs Decompress alone.
  std::vector<Bytes> coded(samples->size());
  std::vector<SegmentHeader> headers(samples->size());
  for (std::size_t i = 0; i < samples->size(); ++i) {
    const Sample& s = (*samples)[i];
    if (!m.For(s.charset).Compress(s.segment, coded[i], headers[i]).ok()) state.SkipWithError("compress failed");
  }
  Segment out;
  for (auto _ : state) {
    for (std::size_t i = 0; i < samples->size(); ++i) {
      if (!m.For((*samples)[i].charset).Decompress(coded[i], headers[i], out).ok()) {
        state.SkipWithError("decompress failed");
      }
      benchmark::DoNotOptimize(out.data().data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(RawBytes(*samples)));
}

// Registered before main runs; benchmark_main then runs them.
const bool kRegistered = [] {
  LoadCorpus();
  if (Groups().empty()) {
    // Without a corpus a single placeholder is registered so the run reports why instead of
    // running nothing; with SkipWithError before it, the empty state loop runs no iterations.
    benchmark::RegisterBenchmark("corpus_absent", [](benchmark::State& state) {
      state.SkipWithError("../shared/corpus is absent (set VESK_CORPUS)");
      for (auto _ : state) {
      }
    });
    return true;
  }
  const std::pair<MethodCode, const char*> methods[] = {
      {MethodCode::kCx8, "cx8"}, {MethodCode::kCx7, "cx7"}, {MethodCode::kVr8, "vr8"}};
  for (const auto& [group, samples] : Groups()) {
    // Names come out as "memcpy/all" or "cx7_decompress/ebcdic", in the map's sorted group order.
    const std::vector<Sample>* p = &samples;
    benchmark::RegisterBenchmark(("memcpy/" + group).c_str(), BM_Memcpy, p);
    for (const auto& [code, name] : methods) {
      benchmark::RegisterBenchmark((std::string(name) + "_compress/" + group).c_str(), BM_Compress, code, p);
      benchmark::RegisterBenchmark((std::string(name) + "_decompress/" + group).c_str(), BM_Decompress, code, p);
    }
  }
  return true;
}();

}  // namespace
}  // namespace vesk
