// What encryption costs beside compression: the same records compressed into an adc
// container and read back through the compressed-file handle, without a key, with the own
// cipher and with AES. The AES container key is derived at a low scrypt cost here, so that
// the lines show the cost per byte; its one-time cost per container (scrypt at the
// production cost) is BM_AesContainerKey of crypto_bench.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "container/compressed_file.hpp"
#include "support/bytes.hpp"
#include "text_records.hpp"

namespace vesk::container {
namespace {

const std::string kKey = "a password of some length";

// About 4 MiB of text records.
const std::vector<Bytes>& Records() {
  static const std::vector<Bytes> records = bench::MakeTextRecords(4u << 20);
  return records;
}

std::size_t TotalBytes() { return static_cast<std::size_t>(bench::TotalBytes(Records())); }

std::string ScratchPath() { return "/tmp/vesk_container_crypt_bench." + std::to_string(getpid()); }

bool Compress(const std::string& path, std::uint32_t crypt) {
  auto h = CompressedFile::Create(HandleDirection::kWrite, path, 0);
  if (!h.ok()) return false;
  CompressedFileSpec fs;
  fs.file_name = path;
  fs.record_size = 32762;
  ContainerSpec cs;
  cs.mode = ModeWord(MethodCode::kAdc) | crypt;
  cs.max_records = 4095;
  if (!(*h)->OpenFile(fs).ok() || !(*h)->OpenContainer(cs).ok()) return false;
  if (crypt != 0) {
    (*h)->SetKdfSettingsForTesting(KdfSettings::Cheap());
    if (!(*h)->SetKey(AsBytes(kKey)).ok()) return false;
  }
  MemberDescription d;
  d.name = "records";
  if (!(*h)->PutHeader(d, Defer::kYes).ok() || !(*h)->PutUserData({}).ok()) return false;
  for (const Bytes& r : Records()) {
    if (!(*h)->Put(r).ok()) return false;
  }
  CloseStatistics s;
  return (*h)->Close(s).ok();
}

bool Decompress(const std::string& path, std::uint32_t crypt) {
  auto h = CompressedFile::Create(HandleDirection::kRead, path, 0, OpenNow::kYes);
  if (!h.ok()) return false;
  if (crypt != 0) {
    (*h)->SetKdfSettingsForTesting(KdfSettings::Cheap());
    if (!(*h)->SetKey(AsBytes(kKey)).ok()) return false;
  }
  MemberDescription d;
  if (!(*h)->GetHeader(d).ok()) return false;
  ByteSpan r;
  std::size_t count = 0;
  Status s;
  while ((s = (*h)->Get(r)).ok()) ++count;
  CloseStatistics stats;
  return s == kEndOfData && count == Records().size() && (*h)->Close(stats).ok();
}

void BM_AdcCompress(benchmark::State& state) {
  const auto crypt = static_cast<std::uint32_t>(state.range(0));
  const std::string path = ScratchPath();
  for (auto _ : state) {
    if (!Compress(path, crypt)) return state.SkipWithError("compression failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TotalBytes()));
  std::remove(path.c_str());
}

void BM_AdcDecompress(benchmark::State& state) {
  const auto crypt = static_cast<std::uint32_t>(state.range(0));
  const std::string path = ScratchPath();
  if (!Compress(path, crypt)) return state.SkipWithError("compression failed");
  for (auto _ : state) {
    if (!Decompress(path, crypt)) return state.SkipWithError("decompression failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(TotalBytes()));
  std::remove(path.c_str());
}

// Argument: the crypt mode, 0 none, 0x10 own cipher, 0x20 AES.
BENCHMARK(BM_AdcCompress)->ArgName("crypt")->Arg(0)->Arg(0x10)->Arg(0x20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AdcDecompress)->ArgName("crypt")->Arg(0)->Arg(0x10)->Arg(0x20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesk::container
