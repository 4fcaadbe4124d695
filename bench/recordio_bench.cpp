// Record I/O throughput beside cat: reads, writes and copies a large generated file of
// fixed records and a large text file, and prints MB/s for each next to `cat` of the same
// file (to /dev/null for reading, to a file for copying).
//
//   recordio_bench [SIZE_MB [DIRECTORY]]     default 128 MB in $TMPDIR or /tmp
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "recordio/record_file.hpp"
#include "support/fatal.hpp"

namespace {

using vesk::Bytes;
using vesk::ByteSpan;
using vesk::Status;
using namespace vesk::recordio;

constexpr std::int32_t kFixSize = 100;
// The line-feed delimiter in the packed form the record file spec takes; only the text subject
// uses it.
const std::uint32_t kLf = vesk::RecordDelimiter::One(0x0A).Packed();

// Wall-clock seconds on the monotonic clock, so a measure includes opening, closing and any child
// process.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Check(const Status& s, const char* what) {
  // End of data and a missing final delimiter count as success; any other status ends the program
  // with 1, so no figure is printed from a failed run.
  if (!s.ok() && s != vesk::kEndOfData && s != vesk::kNoFinalDelimiter) {
    std::fprintf(stderr, "%s: %s\n", what, s.ToString().c_str());
    std::exit(1);
  }
}

// Runs cat on the file with its output going to `out`.
void Cat(const std::string& file, const std::string& out) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The output is truncated each time, so cat's copy starts from an empty file; a failed open or
    // exec shows as exit 127, which the parent reports as "cat failed".
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(127);
    execlp("cat", "cat", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "cat failed\n");
    std::exit(1);
  }
}

// The records of the two test files, kept in memory for the write measurements.
std::vector<Bytes> FixRecords(std::size_t bytes, std::mt19937& rng) {
  // bytes / 100 records of 100 bytes each, so 128 MB gives 1,280,000 records; every byte is one of
  // the 48 values 0x40 to 0x6F.
  std::vector<Bytes> out(bytes / kFixSize, Bytes(kFixSize));
  for (Bytes& r : out) {
    for (auto& b : r) b = static_cast<std::uint8_t>(0x40 + rng() % 48);
  }
  return out;
}

std::vector<Bytes> TextLines(std::size_t bytes, std::mt19937& rng) {
  std::vector<Bytes> out;
  std::size_t total = 0;
  while (total < bytes) {
    // Lines of 20 to 199 bytes from ' ' to 'y', never a line feed, so records split exactly at the
    // delimiter; total counts one delimiter per line, and the last line can carry it past bytes.
    Bytes line(20 + rng() % 180);
    for (auto& b : line) b = static_cast<std::uint8_t>(' ' + rng() % 90);
    total += line.size() + 1;
    out.push_back(std::move(line));
  }
  return out;
}

RecordFileSpec Spec(const std::string& name, std::int32_t format, std::int32_t size, std::uint32_t delimiter) {
  RecordFileSpec spec;
  spec.file_name = name;
  spec.record_format = format;
  spec.record_size = size;
  spec.record_delimiter = delimiter;
  return spec;
}

void WriteAll(RecordFileSpec spec, const std::vector<Bytes>& records) {
  auto file = RecordFile::Open(kOpenWrite, spec);
  Check(file.status(), "open for writing");
  for (const Bytes& r : records) Check((*file)->Put(r), "put");
  Check((*file)->Close(), "close");
}

std::size_t ReadAll(RecordFileSpec spec) {
  auto file = RecordFile::Open(kOpenRead, spec);
  Check(file.status(), "open for reading");
  // 32768 bytes is larger than any generated record, at most 199 bytes.
  Bytes buffer(32768);
  std::size_t records = 0;
  for (;;) {
    std::size_t length = 0;
    const Status s = (*file)->Get(buffer, length);
    if (s == vesk::kEndOfData) break;
    Check(s, "get");
    // The count is held against the number of written records in main.
    ++records;
  }
  Check((*file)->Close(), "close");
  return records;
}

void Copy(RecordFileSpec in, RecordFileSpec out) {
  auto reader = RecordFile::Open(kOpenRead, in);
  auto writer = RecordFile::Open(kOpenWrite, out);
  Check(reader.status(), "open for reading");
  Check(writer.status(), "open for writing");
  Bytes buffer(32768);
  for (;;) {
    std::size_t length = 0;
    const Status s = (*reader)->Get(buffer, length);
    if (s == vesk::kEndOfData) break;
    Check(s, "get");
    // Only the length bytes the reader filled are written.
    Check((*writer)->Put(ByteSpan(buffer.data(), length)), "put");
  }
  Check((*reader)->Close(), "close");
  Check((*writer)->Close(), "close");
}

void Report(const char* what, double mb, double seconds, double cat_seconds) {
  // The last column is the record path's speed as a share of cat's: cat 0.5 s and read 1.0 s give
  // 50.0 %.
  std::printf("  %-22s %9.1f MB/s     cat %9.1f MB/s     %5.1f %%\n", what, mb / seconds, mb / cat_seconds,
              100.0 * cat_seconds / seconds);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 128;
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = argc > 2 ? argv[2] : (tmp != nullptr ? tmp : "/tmp");
    // Sizes are decimal megabytes: 128 gives 128,000,000 bytes per file.
    const std::size_t bytes = megabytes * 1000000;
    // A fixed seed makes the generated files the same on every run.
    std::mt19937 rng(42);
    const std::string fix = dir + "/recordio_bench.fix";
    const std::string text = dir + "/recordio_bench.txt";
    const std::string copy = dir + "/recordio_bench.out";
    std::printf("record I/O, %zu MB per file, in %s\n", megabytes, dir.c_str());

    struct Subject {
      const char* name;
      std::string path;
      std::int32_t format;
      std::int32_t size;
      std::uint32_t delimiter;
      std::vector<Bytes> records;
    };
    std::vector<Subject> subjects;
    // Both record sets are generated before any timing and held in memory at once, so the write
    // timing covers writing alone.
    subjects.push_back({"fix 100", fix, format::kFix, kFixSize, 0, FixRecords(bytes, rng)});
    subjects.push_back({"text", text, format::kText, 0, kLf, TextLines(bytes, rng)});
    for (const Subject& s : subjects) {
      std::printf("%s (%zu records)\n", s.name, s.records.size());
      const double write_s = Seconds([&] { WriteAll(Spec(s.path, s.format, s.size, s.delimiter), s.records); });
      struct stat st {};
      if (stat(s.path.c_str(), &st) != 0) return 1;
      // Every rate divides the file size on disk, delimiters included, not the sum of record
      // bytes.
      const double mb = static_cast<double>(st.st_size) / 1e6;
      Cat(s.path, "/dev/null");  // warm the page cache for both readers
      const double cat_read_s = Seconds([&] { Cat(s.path, "/dev/null"); });
      std::size_t records = 0;
      const double read_s = Seconds([&] { records = ReadAll(Spec(s.path, s.format, s.size, s.delimiter)); });
      if (records != s.records.size()) {
        std::fprintf(stderr, "read %zu records, wrote %zu\n", records, s.records.size());
        return 1;
      }
      // cat's copy is timed first into the same output path that Copy then truncates and rewrites.
      const double cat_copy_s = Seconds([&] { Cat(s.path, copy); });
      const double copy_s = Seconds(
          [&] { Copy(Spec(s.path, s.format, s.size, s.delimiter), Spec(copy, s.format, s.size, s.delimiter)); });
      Report("read", mb, read_s, cat_read_s);
      // Writing from memory is held against cat's copy, the cat figure that also writes a file.
      Report("write (from memory)", mb, write_s, cat_copy_s);
      Report("copy", mb, copy_s, cat_copy_s);
    }
    // The three files are removed only after both subjects are measured.
    std::remove(fix.c_str());
    std::remove(text.c_str());
    std::remove(copy.c_str());
    return 0;
  } catch (const vesk::FatalError& e) {
    // A FatalError ends the run with status 3, apart from the status 1 that Check uses.
    std::fprintf(stderr, "fatal: %s\n", e.what());
    return 3;
  }
}
