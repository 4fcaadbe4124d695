// dc8 against gzip -6 and zstd -3 on the corpus: per file the coded size and speed of each.
//
// dc8 codes each file in segments of the largest stream segment, as the container would;
// gzip and zstd get the whole file through a pipe in the same run, so their MB/s include
// the start of the process (noticeable on small files only).
//
// Usage: dc8_bench [corpus folder]   (default: ../shared/corpus beside the source tree)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "methods/dc8_codec.hpp"

// The process environment, passed unchanged to each spawned gzip and zstd through posix_spawnp.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Decimal megabytes per second, 0 when no time was measured so a very fast run prints 0.0 instead
// of dividing by zero; 3,000,000 bytes in 0.5 s gives 6.0.
double MBps(std::size_t bytes, double seconds) {
  return seconds > 0 ? static_cast<double>(bytes) / seconds / 1e6 : 0.0;
}

// ok is true only when the tool exited normally with status 0; size counts the bytes it wrote to
// standard output and seconds runs from the spawn to the reaped exit.
struct ToolResult {
  bool ok = false;
  std::size_t size = 0;
  double seconds = 0;
};

// Runs `program args...` with the file as standard input and counts the bytes it writes.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args, const std::string& file) {
  ToolResult r;
  int out_pipe[2];
  if (pipe(out_pipe) != 0) return r;
  // O_CLOEXEC keeps this descriptor itself out of the child; the child reads the file through the
  // dup2 onto descriptor 0, which does not carry the flag.
  const int in_fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in_fd < 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  // Standard error goes to /dev/null so that tool messages cannot break the printed table.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // storage owns the strings argv points into, so it must live until posix_spawnp returns; argv[0]
  // is the program name and the list ends with a null pointer.
  std::vector<std::string> storage = {program};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const auto start = Clock::now();
  const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_fd);
  // The parent's write end must be closed before reading, otherwise read never reports end of
  // file, which comes only when every write end is closed.
  close(out_pipe[1]);
  if (rc != 0) {
    close(out_pipe[0]);
    return r;
  }
  // The output is only counted, never kept; a read error ends the loop like end of file.
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    r.size += static_cast<std::size_t>(n);
  }
  close(out_pipe[0]);
  int status = 0;
  // Reaping comes after the pipe is drained: waiting first could hang once the child's output
  // fills the pipe and it blocks on write.
  waitpid(pid, &status, 0);
  r.seconds = Seconds(start, Clock::now());
  // A tool killed by a signal or exiting non-zero counts as failed.
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

struct Dc8Result {
  bool ok = true;
  std::size_t size = 0;
  std::size_t segments = 0;
  std::size_t stored = 0;
  double encode_seconds = 0;
  double decode_seconds = 0;
};

Dc8Result RunDc8(const std::vector<std::uint8_t>& data) {
  Dc8Result r;
  vesk::dc8::Codec codec(vesk::Charset::kAscii);
  vesk::Bytes coded, back;
  // The file is cut into pieces of at most kMaxInput bytes, each coded and decoded on its own; a
  // file of two and a half times kMaxInput gives three pieces, the last half full.
  for (std::size_t offset = 0; offset < data.size(); offset += vesk::dc8::kMaxInput) {
    const std::size_t n = std::min(vesk::dc8::kMaxInput, data.size() - offset);
    const vesk::ByteSpan piece(data.data() + offset, n);
    coded.clear();
    const auto t0 = Clock::now();
    const vesk::Status s = codec.Encode(piece, coded);
    const auto t1 = Clock::now();
    const vesk::Status d = codec.Decode(coded, back);
    const auto t2 = Clock::now();
    r.encode_seconds += Seconds(t0, t1);
    r.decode_seconds += Seconds(t1, t2);
    // A failed or unequal round trip marks the whole file but the loop goes on, so size and times
    // still cover every piece.
    if (!s.ok() || !d.ok() || !std::equal(back.begin(), back.end(), piece.begin(), piece.end())) r.ok = false;
    r.size += coded.size();
    ++r.segments;
    if (coded[3] == vesk::dc8::SignatureOf(vesk::Charset::kAscii).stored) ++r.stored;
  }
  return r;
}

// A failed tool gets dashes in the same 21-character width as "%12zu %8.1f", keeping the columns
// aligned.
std::string Cell(bool ok, std::size_t size, double mbps) {
  if (!ok) return "           -        -";
  char text[64];
  std::snprintf(text, sizeof text, "%12zu %8.1f", size, mbps);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path corpus = argc > 1 ? argv[1] : std::string(VESK_SOURCE_DIR) + "/../shared/corpus";
  if (!std::filesystem::is_directory(corpus)) {
    std::fprintf(stderr, "corpus folder %s is absent: nothing to measure\n", corpus.c_str());
    return 0;
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    // README.md is left out at any depth of the corpus.
    if (entry.is_regular_file() && entry.path().filename() != "README.md") files.push_back(entry.path());
  }
  // Sorting fixes the row order, since directory iteration order is unspecified.
  std::sort(files.begin(), files.end());

  std::printf("%-52s %9s | %12s %6s %8s %8s | %12s %8s | %12s %8s\n", "file", "bytes", "dc8", "%", "enc MB/s",
              "dec MB/s", "gzip -6", "MB/s", "zstd -3", "MB/s");
  std::size_t total_in = 0, total_dc8 = 0, total_gzip = 0, total_zstd = 0;
  double enc = 0, dec = 0, gzip_s = 0, zstd_s = 0;
  bool all_ok = true, tools_ok = true;
  for (const auto& path : files) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(f)), {});
    // Empty files are skipped, which also keeps the percentage from dividing by zero.
    if (data.empty()) continue;
    const Dc8Result d = RunDc8(data);
    const ToolResult g = RunTool("gzip", {"-6", "-c"}, path.string());
    const ToolResult z = RunTool("zstd", {"-3", "-c", "-q"}, path.string());
    all_ok = all_ok && d.ok;
    // One failed tool run anywhere turns the tool totals into dashes, while each file's row keeps
    // its own figures.
    tools_ok = tools_ok && g.ok && z.ok;
    total_in += data.size();
    total_dc8 += d.size;
    total_gzip += g.size;
    total_zstd += z.size;
    enc += d.encode_seconds;
    dec += d.decode_seconds;
    gzip_s += g.seconds;
    zstd_s += z.seconds;
    const std::string name = std::filesystem::relative(path, corpus).string();
    std::printf("%-52s %9zu | %12zu %6.1f %8.1f %8.1f | %s | %s%s\n", name.c_str(), data.size(), d.size,
                100.0 * static_cast<double>(d.size) / static_cast<double>(data.size()),
                MBps(data.size(), d.encode_seconds), MBps(data.size(), d.decode_seconds),
                Cell(g.ok, g.size, MBps(data.size(), g.seconds)).c_str(),
                Cell(z.ok, z.size, MBps(data.size(), z.seconds)).c_str(), d.ok ? "" : "  ROUND TRIP FAILED");
  }
  std::printf("%-52s %9zu | %12zu %6.1f %8.1f %8.1f | %s | %s\n", "total", total_in, total_dc8,
              total_in ? 100.0 * static_cast<double>(total_dc8) / static_cast<double>(total_in) : 0.0,
              MBps(total_in, enc), MBps(total_in, dec), Cell(tools_ok, total_gzip, MBps(total_in, gzip_s)).c_str(),
              Cell(tools_ok, total_zstd, MBps(total_in, zstd_s)).c_str());
  if (!tools_ok) std::printf("(gzip or zstd missing or failed: their columns are incomplete)\n");
  // Only a dc8 round-trip failure makes the exit status 1; missing or failing tools do not.
  return all_ok ? 0 : 1;
}
