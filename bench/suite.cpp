// The benchmark suite: vesk4 with each method against gzip, zstd, xz and lz4 on the same
// bytes in the same run, with cat as the ceiling of reading and writing a file.
//
// Inputs: every file of the corpus (../shared/corpus beside the source tree, or --corpus),
// one row group per folder, and generated record files (fix, text and var records,
// deterministic, 100 MB each; --quick makes them 8 MB and runs each corpus file once) in a
// temporary directory that is removed at the end. Every tool reads its input as standard input and writes standard
// output into a file of that directory; every decompressed file is compared with the input.
//
// Columns: ratio = original bytes / compressed bytes; MB/s = original bytes (10^6) per second
// of wall-clock time of the whole process, start-up included (it dominates tiny files);
// peak = the largest resident set (wait4 ru_maxrss) of the process, in MiB. For a folder the
// bytes and times are summed over its files and the peak is the largest. Times of corpus
// files are the best of --repeat runs (default 3, 1 with --quick); generated inputs run once.
// After the table, the compressed size of every file by vesk4 adc (default effort and
// effort=3), gzip -6 and zstd -3.
//
// Usage:
//   vesk_suite [--quick] [--size MB] [--repeat N] [--corpus DIR | --no-corpus] [--vesk PATH]
//   vesk_suite --memory [--size MB] [--kind fix|text|var]
//       pipes a generated input (default 1000 MB of text records, and 16 MB beside it) into
//       `vesk4 compress` through standard input and the container back through `vesk4
//       decompress` into a pipe, with each method, and prints the peak memory of both.
//   vesk_suite --segments [--size MB] [--man DIR] [--corpus DIR] [--vesk PATH]
//       short records, where the segment size decides the ratio: the machine's manual pages
//       (every *.gz under DIR, default /usr/share/man, uncompressed in path order and cut at
//       the last line end within --size MB, default 50), a listing of the machine's files
//       (find / -xdev -printf ..., cut the same way), generated short lines and var_2b
//       records of --size MB, EBCDIC card images made from the corpus's bible.txt (words
//       wrapped into columns 1-72, a sequence number in 73-80, code page 500) and bible.txt
//       itself. adc and dc8 with the shipped default and with maxrecords=255 (the default of
//       earlier builds) beside gzip -6, zstd -3 and -19, xz -6 and vesk4 zstd 3 and 19, all
//       with one thread: the usual table, then the ratios alone, one row per input.
//   vesk_suite --generate fix|text|var|short BYTES
//       writes a generated input to standard output.
//   vesk_suite --list-corpus [--corpus DIR]
//       lists the corpus files with the vesk4 parameters the suite uses for them: the path
//       below the corpus, a tab, the parameters, a tab, 1 when the file is taken as text lines
//       (restored with a line feed added) else 0.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "generate.hpp"
#include "support/code_page.hpp"

namespace vesk::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

volatile sig_atomic_t g_interrupted = 0;
void OnSignal(int) { g_interrupted = 1; }

constexpr const char* kPassword = "bench-password";

struct RunResult {
  bool ok = false;
  std::string error;
  double seconds = 0;
  double peak_mib = 0;
};

// ---------------------------------------------------------------------------------------
// Starting programs
//
// ru_maxrss of a child counts the memory of the process it was forked from until the exec
// (Linux keeps the larger of the old and the new image), so children are started by a small
// spawner process forked at the very beginning, while this program is still small: its
// children start with a few hundred KiB, as under /usr/bin/time. Requests and replies
// travel through two pipes; standard streams are named by path (a FIFO for a pipe).

struct SpawnReply {
  int status = -1;  // wait status; -1 when the program could not be started
  double seconds = 0;
  long peak_kib = 0;
};

int g_request_fd = -1;
int g_reply_fd = -1;

bool WriteAll(int fd, const void* data, std::size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t n) {
  char* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t r = read(fd, p, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The spawner's loop: a request is a 4-byte length and NUL-terminated strings (standard
// input path, standard output path, standard error path, then the arguments). It uses fixed
// buffers only, so that it stays as small as it started.
[[noreturn]] void SpawnerLoop(int requests, int replies) {
  signal(SIGINT, SIG_IGN);  // an interrupt ends the suite, which then closes the pipe
  signal(SIGTERM, SIG_IGN);
  static char buffer[1 << 16];
  static char* args[256];
  for (;;) {
    std::uint32_t length = 0;
    if (!ReadAll(requests, &length, sizeof length) || length >= sizeof buffer || !ReadAll(requests, buffer, length)) {
      _exit(0);
    }
    buffer[length] = '\0';
    char* fields[3];
    std::size_t at = 0;
    for (char*& f : fields) {
      f = buffer + at;
      at += std::strlen(f) + 1;
    }
    std::size_t n = 0;
    while (at < length && n + 1 < sizeof args / sizeof args[0]) {
      args[n++] = buffer + at;
      at += std::strlen(buffer + at) + 1;
    }
    args[n] = nullptr;
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    SpawnReply reply;
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      close(requests);
      close(replies);
      const int err = open(fields[2], O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = open(fields[0], O_RDONLY);
      const int out = open(fields[1], O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      close(in);
      close(out);
      close(err);
      execvp(args[0], args);
      const char* text = "cannot start the program\n";
      (void)!write(2, text, std::strlen(text));
      _exit(127);
    }
    if (pid > 0) {
      rusage usage{};
      int status = 0;
      while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
      }
      timespec t1{};
      clock_gettime(CLOCK_MONOTONIC, &t1);
      reply.status = status;
      reply.seconds = static_cast<double>(t1.tv_sec - t0.tv_sec) + static_cast<double>(t1.tv_nsec - t0.tv_nsec) / 1e9;
      reply.peak_kib = usage.ru_maxrss;
    }
    if (!WriteAll(replies, &reply, sizeof reply)) _exit(0);
  }
}

bool StartSpawner() {
  int request[2];
  int reply[2];
  if (pipe2(request, O_CLOEXEC) != 0 || pipe2(reply, O_CLOEXEC) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(request[1]);
    close(reply[0]);
    SpawnerLoop(request[0], reply[1]);
  }
  close(request[0]);
  close(reply[1]);
  g_request_fd = request[1];
  g_reply_fd = reply[0];
  return true;
}

// Asks the spawner to start argv (looked up on PATH) with standard input from in_path and
// standard output to out_path (files, or FIFOs); standard error goes to err_path.
bool SendRun(const std::vector<std::string>& argv, const std::string& in_path, const std::string& out_path,
             const std::string& err_path) {
  std::string request;
  for (const std::string* f : {&in_path, &out_path, &err_path}) request.append(*f).push_back('\0');
  for (const std::string& a : argv) request.append(a).push_back('\0');
  const auto length = static_cast<std::uint32_t>(request.size());
  return WriteAll(g_request_fd, &length, sizeof length) && WriteAll(g_request_fd, request.data(), request.size());
}

RunResult ReceiveRun(const std::vector<std::string>& argv, const std::string& err_path) {
  RunResult r;
  SpawnReply reply;
  if (!ReadAll(g_reply_fd, &reply, sizeof reply)) {
    r.error = "the spawner has gone";
    return r;
  }
  const int status = reply.status;
  r.seconds = reply.seconds;
  r.peak_mib = static_cast<double>(reply.peak_kib) / 1024.0;
  if (status == -1) {
    r.error = "cannot start " + argv[0];
    return r;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    r.ok = true;
  } else {
    std::string text;
    if (FILE* f = std::fopen(err_path.c_str(), "r")) {
      char line[512];
      if (std::fgets(line, sizeof line, f) != nullptr) text = line;
      std::fclose(f);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    r.error = argv[0] + (WIFEXITED(status) ? " exit " + std::to_string(WEXITSTATUS(status))
                                           : " signal " + std::to_string(WTERMSIG(status)));
    if (!text.empty()) r.error += ": " + text;
  }
  return r;
}

RunResult Run(const std::vector<std::string>& argv, const std::string& in_path, const std::string& out_path,
              const std::string& err_path) {
  if (!SendRun(argv, in_path, out_path, err_path)) {
    RunResult r;
    r.error = "the spawner has gone";
    return r;
  }
  return ReceiveRun(argv, err_path);
}

std::uint64_t SizeOf(const std::string& path) {
  std::error_code ec;
  const auto n = fs::file_size(path, ec);
  return ec ? 0 : n;
}

// True when `b` holds exactly the bytes of `a`, followed by a line feed when add_newline.
bool SameBytes(const std::string& a, const std::string& b, bool add_newline) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  FILE* fb = std::fopen(b.c_str(), "rb");
  bool same = fa != nullptr && fb != nullptr;
  std::vector<char> ba(1 << 16);
  std::vector<char> bb(1 << 16);
  while (same) {
    const std::size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    const std::size_t nb = std::fread(bb.data(), 1, na == 0 ? bb.size() : na, fb);
    if (na == 0) {
      same = add_newline ? nb == 1 && bb[0] == '\n' && std::fgetc(fb) == EOF : nb == 0;
      break;
    }
    same = na == nb && std::memcmp(ba.data(), bb.data(), na) == 0;
  }
  if (fa != nullptr) std::fclose(fa);
  if (fb != nullptr) std::fclose(fb);
  return same;
}

bool EndsWithNewline(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  const bool newline = std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) == '\n';
  std::fclose(f);
  return newline;
}

// ---------------------------------------------------------------------------------------
// Tools

struct Tool {
  std::string name;
  std::vector<std::string> compress;
  std::vector<std::string> decompress;
  std::string vesk_mode;  // vesk4: the method (and crypt) parameters; empty for the others
  bool cat = false;
  std::string peer;           // vesk4 zstd: the zstd CLI row it is held against (same level)
  std::string threads = "1";  // vesk4: threads= of both directions ("0" one worker per core)
};

std::vector<Tool> Tools(const std::string& vesk) {
  std::vector<Tool> tools;
  tools.push_back({"cat", {"cat"}, {}, "", true, ""});
  // vesk4 with one thread (t=1), and with one worker per core (t=all).
  auto vesk_rows = [&](const std::string& name, const std::string& mode, const std::string& peer) {
    for (const char* threads : {"1", "0"}) {
      tools.push_back({name + (threads[0] == '1' ? " t=1" : " t=all"), {vesk}, {vesk}, mode, false, peer, threads});
    }
  };
  for (const char* m : {"cx8", "cx7", "vr8", "adc", "ndc", "dc8"}) {
    vesk_rows(std::string("vesk4 ") + m, std::string("mode=") + m, "");
  }
  vesk_rows("vesk4 adc aes", std::string("mode=adc,cryptmode=aes,password=") + kPassword, "");
  for (const char* level : {"1", "3", "19"}) {
    vesk_rows(std::string("vesk4 zstd ") + level, std::string("mode=zstd,level=") + level,
              std::string("zstd -") + level);
  }
  vesk_rows("vesk4 adc e3", "mode=adc,effort=3", "");
  // zstd and xz are held to one thread, as vesk4 and the others run.
  tools.push_back({"gzip -6", {"gzip", "-6", "-c"}, {"gzip", "-d", "-c"}, "", false, ""});
  tools.push_back({"zstd -1", {"zstd", "-1", "-T1", "-q", "-c"}, {"zstd", "-d", "-q", "-c"}, "", false, ""});
  tools.push_back({"zstd -3", {"zstd", "-3", "-T1", "-q", "-c"}, {"zstd", "-d", "-q", "-c"}, "", false, ""});
  tools.push_back({"zstd -19", {"zstd", "-19", "-T1", "-q", "-c"}, {"zstd", "-d", "-q", "-c"}, "", false, ""});
  tools.push_back({"xz -6", {"xz", "-6", "-T1", "-c"}, {"xz", "-d", "-T1", "-c"}, "", false, ""});
  tools.push_back({"lz4 -1", {"lz4", "-1", "-q", "-c"}, {"lz4", "-d", "-q", "-c"}, "", false, ""});
  return tools;
}

bool OnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    if (access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------------------
// Inputs

struct InputFile {
  std::string path;
  std::string vesk_format;  // record description for vesk4 compress
  bool text = false;        // lines come back with a final delimiter
  int repeats = 1;
};

struct InputGroup {
  std::string name;
  std::vector<InputFile> files;
  std::uint64_t bytes = 0;
};

std::optional<std::size_t> FixSizeFromName(const std::string& name, std::uint64_t size) {
  // "x.f45.ebc": records of 45 bytes.
  for (std::size_t f = name.find(".f"); f != std::string::npos; f = name.find(".f", f + 1)) {
    std::size_t i = f + 2;
    std::size_t n = 0;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9') n = n * 10 + static_cast<std::size_t>(name[i++] - '0');
    if (i > f + 2 && (i == name.size() || name[i] == '.') && n > 0 && size % n == 0) return n;
  }
  return std::nullopt;
}

// Text: no NUL byte, no line longer than a matrix record may be, and at most 1% control
// characters other than tab, line feed, carriage return and form feed.
bool LooksLikeText(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::size_t line = 0;
  std::uint64_t bytes = 0;
  std::uint64_t controls = 0;
  bool text = true;
  for (int c = std::fgetc(f); c != EOF && text; c = std::fgetc(f)) {
    ++bytes;
    if (c == 0) text = false;
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) ++controls;
    line = c == '\n' ? 0 : line + 1;
    if (line > 32764) text = false;
  }
  std::fclose(f);
  return text && controls * 100 <= bytes;
}

InputFile DescribeCorpusFile(const fs::path& path, int repeats) {
  InputFile in;
  in.path = path.string();
  in.repeats = repeats;
  const std::string name = path.filename().string();
  const std::uint64_t size = SizeOf(in.path);
  if (auto n = FixSizeFromName(name, size)) {
    in.vesk_format = "inrecformat=fix,inrecsize=" + std::to_string(*n);
  } else if (LooksLikeText(in.path)) {
    in.vesk_format = "inrecformat=text";
    in.text = true;
  } else {
    in.vesk_format = "inrecformat=undefined";
  }
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ebc") == 0) in.vesk_format += ",character_set=ebcdic";
  return in;
}

std::vector<InputGroup> CorpusGroups(const std::string& corpus, int repeats) {
  std::map<std::string, InputGroup> groups;
  if (corpus.empty() || !fs::is_directory(corpus)) return {};
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (e.is_regular_file() && e.path().filename() != "README.md") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& p : files) {
    const std::string folder = fs::relative(p, corpus).begin()->string();
    InputGroup& g = groups[folder];
    g.name = folder;
    g.files.push_back(DescribeCorpusFile(p, repeats));
    g.bytes += SizeOf(p.string());
  }
  std::vector<InputGroup> out;
  for (auto& [name, g] : groups) out.push_back(std::move(g));
  return out;
}

bool WriteGenerated(InputKind kind, std::uint64_t bytes, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const auto written = Generate(kind, bytes, [f](std::string_view chunk) {
    return std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
  });
  return std::fclose(f) == 0 && written.has_value();
}

// ---------------------------------------------------------------------------------------
// Measuring

struct Row {
  std::string error;
  std::uint64_t original = 0;
  std::uint64_t compressed = 0;
  double compress_seconds = 0;
  double decompress_seconds = 0;
  double compress_peak = 0;
  double decompress_peak = 0;
  bool missing = false;
};

struct Work {
  std::string dir;
  std::string compressed() const { return dir + "/compressed"; }
  std::string restored() const { return dir + "/restored"; }
  std::string err() const { return dir + "/stderr"; }
};

std::vector<std::string> VeskArgs(const Tool& t, const InputFile& in, bool compress) {
  std::vector<std::string> argv = {t.compress[0]};
  if (compress) {
    argv.push_back("compress,show=none,threads=" + t.threads + "," + t.vesk_mode + "," + in.vesk_format);
  } else {
    std::string p = "decompress,show=none,threads=" + t.threads;
    if (t.vesk_mode.find("password=") != std::string::npos) p += std::string(",password=") + kPassword;
    argv.push_back(p);
  }
  return argv;
}

// The best of in.repeats runs of one direction.
RunResult Best(const std::vector<std::string>& argv, const std::string& in, const std::string& out, const Work& w,
               int repeats) {
  RunResult best;
  for (int i = 0; i < repeats && !g_interrupted; ++i) {
    RunResult r = Run(argv, in, out, w.err());
    if (!r.ok) return r;
    if (i == 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    best.peak_mib = std::max(best.peak_mib, r.peak_mib);
    best.ok = true;
  }
  return best;
}

void Measure(const Tool& t, const InputFile& in, const Work& w, Row& row) {
  const std::uint64_t size = SizeOf(in.path);
  row.original += size;
  if (t.cat) {
    const RunResult r = Best(t.compress, in.path, w.restored(), w, in.repeats);
    if (!r.ok) {
      row.error = r.error;
      return;
    }
    row.compressed += size;
    row.compress_seconds += r.seconds;
    row.decompress_seconds += r.seconds;
    row.compress_peak = std::max(row.compress_peak, r.peak_mib);
    row.decompress_peak = std::max(row.decompress_peak, r.peak_mib);
    return;
  }
  const bool vesk = !t.vesk_mode.empty();
  const RunResult c = Best(vesk ? VeskArgs(t, in, true) : t.compress, in.path, w.compressed(), w, in.repeats);
  if (!c.ok) {
    row.error = "compress: " + c.error;
    return;
  }
  const RunResult d = Best(vesk ? VeskArgs(t, in, false) : t.decompress, w.compressed(), w.restored(), w, in.repeats);
  if (!d.ok) {
    row.error = "decompress: " + d.error;
    return;
  }
  if (!SameBytes(in.path, w.restored(), vesk && in.text && !EndsWithNewline(in.path))) {
    row.error = "restored file differs from " + fs::path(in.path).filename().string();
  }
  row.compressed += SizeOf(w.compressed());
  row.compress_seconds += c.seconds;
  row.decompress_seconds += d.seconds;
  row.compress_peak = std::max(row.compress_peak, c.peak_mib);
  row.decompress_peak = std::max(row.decompress_peak, d.peak_mib);
}

// ---------------------------------------------------------------------------------------
// Output

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string Speed(std::uint64_t bytes, double seconds) {
  if (seconds <= 0) return "-";
  const double v = static_cast<double>(bytes) / seconds / 1e6;
  return Fixed(v, v < 10 ? 2 : v < 100 ? 1 : 0);
}

void PrintHeader() {
  std::printf("| %-31s | %-19s | %7s | %9s | %11s | %8s | %10s |\n", "input", "tool", "ratio", "comp MB/s",
              "decomp MB/s", "comp MiB", "decomp MiB");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|\n", std::string(33, '-').c_str(), std::string(21, '-').c_str(),
              std::string(9, '-').c_str(), std::string(11, '-').c_str(), std::string(13, '-').c_str(),
              std::string(10, '-').c_str(), std::string(12, '-').c_str());
}

void PrintRow(const std::string& input, const Tool& t, const Row& r) {
  if (r.missing) {
    std::printf("| %-31s | %-19s | %7s | %9s | %11s | %8s | %10s |\n", input.c_str(), t.name.c_str(), "-", "-", "-",
                "-", "- (not installed)");
  } else if (!r.error.empty()) {
    std::printf("| %-31s | %-19s | FAILED: %s |\n", input.c_str(), t.name.c_str(), r.error.c_str());
  } else {
    const std::string ratio =
        r.compressed > 0 ? Fixed(static_cast<double>(r.original) / static_cast<double>(r.compressed), 2) : "-";
    std::printf("| %-31s | %-19s | %7s | %9s | %11s | %8s | %10s |\n", input.c_str(), t.name.c_str(), ratio.c_str(),
                Speed(r.original, r.compress_seconds).c_str(), Speed(r.original, r.decompress_seconds).c_str(),
                Fixed(r.compress_peak, 1).c_str(), Fixed(r.decompress_peak, 1).c_str());
  }
  std::fflush(stdout);
}

// The tools of the per-file table, in its column order.
constexpr std::array<const char*, 4> kPerFileTools = {"vesk4 adc t=1", "vesk4 adc e3 t=1", "gzip -6", "zstd -3"};

// One input file's compressed size by each tool of the per-file table (0: no result).
struct FileSizes {
  std::string name;
  std::uint64_t bytes = 0;
  std::array<std::uint64_t, kPerFileTools.size()> sizes{};
};

void AddRow(Row& sum, const Row& r) {
  sum.original += r.original;
  sum.compressed += r.compressed;
  sum.compress_seconds += r.compress_seconds;
  sum.decompress_seconds += r.decompress_seconds;
  sum.compress_peak = std::max(sum.compress_peak, r.compress_peak);
  sum.decompress_peak = std::max(sum.decompress_peak, r.decompress_peak);
  if (sum.error.empty()) sum.error = r.error;
}

// Compressed bytes and ratio of each file by the adc coder at its default and strongest
// effort, beside gzip -6 and zstd -3 (sizes without the time columns: tiny files take
// longer to start than to code).
void PrintPerFile(const std::vector<FileSizes>& files) {
  std::printf("\nPer file: compressed bytes (ratio)\n\n| %-52s | %9s |", "file", "bytes");
  for (const char* t : kPerFileTools) std::printf(" %-18s |", t);
  std::printf("\n|%s|%s|", std::string(54, '-').c_str(), std::string(11, '-').c_str());
  for (std::size_t i = 0; i < kPerFileTools.size(); ++i) std::printf("%s|", std::string(20, '-').c_str());
  std::printf("\n");
  for (const FileSizes& f : files) {
    std::printf("| %-52s | %9llu |", f.name.c_str(), static_cast<unsigned long long>(f.bytes));
    for (std::uint64_t size : f.sizes) {
      if (size == 0) {
        std::printf(" %-18s |", "-");
      } else {
        std::printf(" %9llu (%6.2f) |", static_cast<unsigned long long>(size),
                    static_cast<double>(f.bytes) / static_cast<double>(size));
      }
    }
    std::printf("\n");
  }
}

std::string GroupLabel(const InputGroup& g) {
  const double kb = static_cast<double>(g.bytes) / 1e3;
  const std::string size = kb < 1000 ? Fixed(kb, 1) + " kB" : Fixed(kb / 1e3, 1) + " MB";
  return g.name + " (" + std::to_string(g.files.size()) + (g.files.size() == 1 ? " file, " : " files, ") + size + ")";
}

// ---------------------------------------------------------------------------------------
// Memory through pipes

std::uint64_t Fnv1a(std::uint64_t h, std::string_view bytes) {
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  return h;
}
constexpr std::uint64_t kFnvStart = 0xCBF29CE484222325ull;

struct PipeResult {
  RunResult compress;
  RunResult decompress;
  std::uint64_t original = 0;
  std::uint64_t compressed = 0;
  bool same = false;
};

PipeResult PipeRoundTrip(const Tool& t, InputKind kind, std::uint64_t bytes, const Work& w) {
  PipeResult p;
  InputFile in;
  in.vesk_format = InputKindParameters(kind);
  // The expected bytes' hash, computed here so that the generating child only writes.
  std::uint64_t expected = kFnvStart;
  p.original = Generate(kind, bytes, [&](std::string_view chunk) {
                 expected = Fnv1a(expected, chunk);
                 return true;
               }).value_or(0);

  // The generator is a child of this program writing into a FIFO that vesk4 reads.
  const std::string fifo = w.dir + "/pipe";
  unlink(fifo.c_str());
  if (mkfifo(fifo.c_str(), 0600) != 0) return p;
  if (!SendRun(VeskArgs(t, in, true), fifo, w.compressed(), w.err())) return p;
  std::fflush(nullptr);
  const pid_t generator = fork();
  if (generator == 0) {
    const int fd = open(fifo.c_str(), O_WRONLY);
    const auto ok = fd >= 0 && Generate(kind, bytes, [&](std::string_view chunk) {
                                 return WriteAll(fd, chunk.data(), chunk.size());
                               }).has_value();
    _exit(ok ? 0 : 1);
  }
  p.compress = ReceiveRun(VeskArgs(t, in, true), w.err());
  int status = 0;
  if (generator > 0) waitpid(generator, &status, 0);
  if (!p.compress.ok) return p;
  p.compressed = SizeOf(w.compressed());

  // vesk4 decompress writes into the FIFO, which this program reads and hashes.
  if (!SendRun(VeskArgs(t, in, false), w.compressed(), fifo, w.err())) return p;
  std::uint64_t got = kFnvStart;
  std::uint64_t length = 0;
  const int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> buf(1 << 16);
  while (fd >= 0) {
    const ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got = Fnv1a(got, std::string_view(buf.data(), static_cast<std::size_t>(n)));
    length += static_cast<std::uint64_t>(n);
  }
  if (fd >= 0) close(fd);
  p.decompress = ReceiveRun(VeskArgs(t, in, false), w.err());
  p.same = got == expected && length == p.original;
  return p;
}

int MemoryMode(const std::string& vesk, std::uint64_t bytes, InputKind kind, const Work& w) {
  std::printf(
      "Peak memory (ru_maxrss) of vesk4 with %s records through pipes: generator | vesk4 compress > file; "
      "vesk4 decompress < file | reader\n\n",
      InputKindName(kind));
  std::printf("| %-19s | %10s | %13s | %8s | %11s | %8s | %10s | %10s |\n", "method", "input MB", "compressed MB",
              "ratio", "comp MB/s", "comp MiB", "decomp MiB", "round trip");
  std::printf(
      "|---------------------|------------|---------------|----------|-------------|----------|------------|----"
      "--------|\n");
  int failures = 0;
  for (const Tool& t : Tools(vesk)) {
    if (t.vesk_mode.empty()) continue;
    for (std::uint64_t size : {std::uint64_t{16} * 1000 * 1000, bytes}) {
      if (g_interrupted) return 130;
      const PipeResult p = PipeRoundTrip(t, kind, size, w);
      const bool ok = p.compress.ok && p.decompress.ok && p.same;
      if (!ok) ++failures;
      const std::string ratio =
          p.compressed > 0 ? Fixed(static_cast<double>(p.original) / static_cast<double>(p.compressed), 2) : "-";
      std::printf("| %-19s | %10s | %13s | %8s | %11s | %8s | %10s | %10s |\n", t.name.c_str(),
                  Fixed(static_cast<double>(p.original) / 1e6, 0).c_str(),
                  Fixed(static_cast<double>(p.compressed) / 1e6, 1).c_str(), ratio.c_str(),
                  Speed(p.original, p.compress.seconds).c_str(), Fixed(p.compress.peak_mib, 1).c_str(),
                  Fixed(p.decompress.peak_mib, 1).c_str(),
                  ok ? "identical"
                     : (!p.compress.ok     ? p.compress.error
                        : !p.decompress.ok ? "decompress failed"
                                           : "DIFFERS")
                           .c_str());
      std::fflush(stdout);
    }
  }
  return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------
// Short records and the segment size

// Cuts the file after its last line feed (a pipe cut at a byte count ends inside a line).
bool CutAtLastLine(const std::string& path) {
  const std::uint64_t size = SizeOf(path);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::uint64_t keep = 0;
  std::vector<char> buf(1 << 16);
  for (std::uint64_t end = size; end > 0 && keep == 0;) {
    const std::uint64_t start = end > buf.size() ? end - buf.size() : 0;
    if (std::fseek(f, static_cast<long>(start), SEEK_SET) != 0) break;
    const std::size_t n = std::fread(buf.data(), 1, static_cast<std::size_t>(end - start), f);
    for (std::size_t i = n; i-- > 0;) {
      if (buf[i] == '\n') {
        keep = start + i + 1;
        break;
      }
    }
    end = start;
  }
  std::fclose(f);
  std::error_code ec;
  fs::resize_file(path, keep, ec);
  return !ec && keep > 0;
}

std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell pipeline whose standard output becomes the file, at most `bytes` of it, cut at
// its last line end. False when nothing came.
bool PipelineInto(const std::string& pipeline, std::uint64_t bytes, const std::string& path) {
  const std::string command =
      "(" + pipeline + ") 2>/dev/null | head -c " + std::to_string(bytes) + " > " + ShellQuoted(path);
  if (std::system(command.c_str()) != 0) return false;
  return CutAtLastLine(path);
}

// Card images of 80 columns in code page 500: the words of the text wrapped into columns 1-72,
// blank-filled, a sequence number (by tens, 8 digits) in columns 73-80.
bool WriteCards(const std::string& text_path, const std::string& path) {
  FILE* in = std::fopen(text_path.c_str(), "rb");
  FILE* out = std::fopen(path.c_str(), "wb");
  bool ok = in != nullptr && out != nullptr;
  const auto& table = Latin1ToCp500();
  std::uint64_t sequence = 0;
  std::string card;
  auto emit = [&]() {
    card.resize(72, ' ');
    sequence += 10;
    char number[16];
    std::snprintf(number, sizeof number, "%08llu", static_cast<unsigned long long>(sequence % 100000000));
    card += number;
    for (char& c : card) c = static_cast<char>(table[static_cast<unsigned char>(c)]);
    ok = ok && std::fwrite(card.data(), 1, card.size(), out) == card.size();
    card.clear();
  };
  std::string word;
  for (int c = ok ? std::fgetc(in) : EOF;; c = std::fgetc(in)) {
    const bool blank = c == EOF || c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (!blank) {
      word.push_back(static_cast<char>(c));
      continue;
    }
    while (!word.empty()) {
      const std::size_t room = card.empty() ? 72 : 72 - card.size() - 1;
      if (word.size() <= room) {
        if (!card.empty()) card.push_back(' ');
        card += word;
        word.clear();
      } else if (card.empty()) {  // a word longer than a card
        card = word.substr(0, 72);
        word.erase(0, 72);
        emit();
      } else {
        emit();
      }
    }
    if (c == '\n' && !card.empty()) emit();  // a line of the text ends its card
    if (c == EOF) break;
  }
  if (!card.empty()) emit();
  if (in != nullptr) std::fclose(in);
  if (out != nullptr && std::fclose(out) != 0) ok = false;
  return ok;
}

// Records in the file and their average length (without delimiters and prefixes).
std::pair<std::uint64_t, double> RecordsOf(const InputFile& in) {
  const std::uint64_t size = SizeOf(in.path);
  std::uint64_t records = 0;
  std::uint64_t payload = size;
  if (in.vesk_format.find("inrecsize=80") != std::string::npos) {
    records = size / 80;
  } else if (in.vesk_format.find("var_2b") != std::string::npos) {
    FILE* f = std::fopen(in.path.c_str(), "rb");
    for (int hi = f ? std::fgetc(f) : EOF; hi != EOF; hi = std::fgetc(f)) {
      const int lo = std::fgetc(f);
      const long length = hi << 8 | (lo == EOF ? 0 : lo);
      if (lo == EOF || length < 2 || std::fseek(f, length - 2, SEEK_CUR) != 0) break;
      ++records;
      payload -= 2;
    }
    if (f != nullptr) std::fclose(f);
  } else {
    FILE* f = std::fopen(in.path.c_str(), "rb");
    for (int c = f ? std::fgetc(f) : EOF; c != EOF; c = std::fgetc(f)) records += c == '\n';
    if (f != nullptr) std::fclose(f);
    payload -= records;
  }
  return {records, records == 0 ? 0.0 : static_cast<double>(payload) / static_cast<double>(records)};
}

int SegmentsMode(const std::string& vesk, const std::string& corpus, const std::string& man, std::uint64_t bytes,
                 const Work& w) {
  struct Input {
    std::string name;
    InputFile file;
    std::string made;  // how it was made, for the notes under the table
  };
  std::vector<Input> inputs;
  auto add = [&](const std::string& name, const std::string& path, const std::string& format, bool text,
                 const std::string& made) {
    inputs.push_back({name, InputFile{path, format, text, 1}, made});
  };
  const std::string mb = Fixed(static_cast<double>(bytes) / 1e6, 0) + " MB";
  const std::string man_path = w.dir + "/man.txt";
  if (fs::is_directory(man) &&
      PipelineInto("find " + ShellQuoted(man) + " -type f -name '*.gz' -print0 | sort -z | xargs -0 gzip -dc", bytes,
                   man_path)) {
    add("man pages", man_path, "inrecformat=text", true,
        "the *.gz files under " + man + " uncompressed in path order, the first " + mb + " cut at a line end");
  } else {
    std::fprintf(stderr, "vesk_suite: no manual pages under %s; that row is left out\n", man.c_str());
  }
  const std::string listing_path = w.dir + "/listing.txt";
  const std::string find_format = "%M %n %u %g %s %TY-%Tm-%Td %TH:%TM %p\\n";
  if (PipelineInto("find / -xdev -printf '" + find_format + "'", bytes, listing_path)) {
    add("file listing", listing_path, "inrecformat=text", true,
        "find / -xdev -printf '" + find_format + "', the first " + mb + " cut at a line end");
  }
  const std::string short_path = w.dir + "/short.txt";
  if (WriteGenerated(InputKind::kShort, bytes, short_path)) {
    add("generated short lines", short_path, InputKindParameters(InputKind::kShort), true,
        "vesk_suite --generate short " + std::to_string(bytes));
  }
  const std::string bible = corpus + "/canterbury_large/bible.txt";
  const std::string cards_path = w.dir + "/cards.ebc";
  if (fs::is_regular_file(bible) && WriteCards(bible, cards_path)) {
    add("EBCDIC cards (fix 80)", cards_path, "inrecformat=fix,inrecsize=80,character_set=ebcdic", false,
        "the words of the corpus's bible.txt wrapped into columns 1-72, a sequence number in 73-80, code page 500");
  }
  const std::string var_path = w.dir + "/var.dat";
  if (WriteGenerated(InputKind::kVar, bytes, var_path)) {
    add("var_2b records", var_path, InputKindParameters(InputKind::kVar), false,
        "vesk_suite --generate var " + std::to_string(bytes));
  }
  if (fs::is_regular_file(bible)) {
    add("bible.txt", bible, "inrecformat=text", true, "the corpus's canterbury_large/bible.txt as it is");
  } else {
    std::fprintf(stderr, "vesk_suite: no %s; the rows made from it are left out\n", bible.c_str());
  }

  // The shipped default against the earlier one, each vesk4 row with one thread.
  std::vector<Tool> tools;
  auto vesk_row = [&](const std::string& name, const std::string& mode, const std::string& peer) {
    tools.push_back({name, {vesk}, {vesk}, mode, false, peer, "1"});
  };
  vesk_row("vesk4 adc 255", "mode=adc,maxrecords=255", "");
  vesk_row("vesk4 adc", "mode=adc", "");
  vesk_row("vesk4 dc8 255", "mode=dc8,maxrecords=255", "");
  vesk_row("vesk4 dc8", "mode=dc8", "");
  tools.push_back({"gzip -6", {"gzip", "-6", "-c"}, {"gzip", "-d", "-c"}, "", false, ""});
  vesk_row("vesk4 zstd 3", "mode=zstd,level=3", "zstd -3");
  tools.push_back({"zstd -3", {"zstd", "-3", "-T1", "-q", "-c"}, {"zstd", "-d", "-q", "-c"}, "", false, ""});
  vesk_row("vesk4 zstd 19", "mode=zstd,level=19", "zstd -19");
  tools.push_back({"zstd -19", {"zstd", "-19", "-T1", "-q", "-c"}, {"zstd", "-d", "-q", "-c"}, "", false, ""});
  tools.push_back({"xz -6", {"xz", "-6", "-T1", "-c"}, {"xz", "-d", "-T1", "-c"}, "", false, ""});

  std::printf(
      "Short records: vesk4 adc and dc8 with the shipped default (maxrecords: the most a segment of the method "
      "counts) and with maxrecords=255 (the default of earlier builds), beside other compressors, same bytes, same "
      "run, one thread each. ratio = original/compressed; MB/s = 10^6 original bytes per second of wall-clock "
      "time, process start included; MiB = peak resident memory (ru_maxrss).\n\n");
  PrintHeader();
  int failures = 0;
  std::vector<std::vector<std::string>> ratios;
  for (const Input& in : inputs) {
    InputGroup g;
    g.name = in.name;
    g.files.push_back(in.file);
    g.bytes = SizeOf(in.file.path);
    std::vector<std::string> line;
    for (const Tool& t : tools) {
      Row row;
      if (!OnPath(t.compress[0])) {
        row.missing = true;
      } else {
        Measure(t, in.file, w, row);
      }
      if (g_interrupted) return 130;
      if (!row.error.empty()) ++failures;
      PrintRow(GroupLabel(g), t, row);
      line.push_back(row.missing || !row.error.empty() || row.compressed == 0
                         ? "-"
                         : Fixed(static_cast<double>(row.original) / static_cast<double>(row.compressed), 2));
    }
    ratios.push_back(std::move(line));
  }
  std::printf("\nRatio (original/compressed); \"255\": maxrecords=255, the default of earlier builds.\n\n| input |");
  for (const Tool& t : tools) std::printf(" %s |", t.name.c_str());
  std::printf("\n|---|");
  for (std::size_t i = 0; i < tools.size(); ++i) std::printf("---:|");
  std::printf("\n");
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::printf("| %s |", inputs[i].name.c_str());
    for (const std::string& r : ratios[i]) std::printf(" %s |", r.c_str());
    std::printf("\n");
  }
  std::printf("\nInputs:\n\n");
  for (const Input& in : inputs) {
    const auto [records, average] = RecordsOf(in.file);
    std::printf("- %s: %s bytes, %llu records of %.1f bytes on average (%s); %s\n", in.name.c_str(),
                std::to_string(SizeOf(in.file.path)).c_str(), static_cast<unsigned long long>(records), average,
                in.file.vesk_format.c_str(), in.made.c_str());
  }
  return failures == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------

std::string DefaultVesk(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) self = fs::absolute(argv0);
  // bench/vesk_suite in the build tree; the programs are in bin/.
  return (self.parent_path().parent_path() / "bin" / "vesk4").string();
}

std::string DefaultCorpus() {
  if (const char* dir = std::getenv("VESK_CORPUS")) return dir;
  return std::string(VESK_SOURCE_DIR) + "/../shared/corpus";
}

int Usage() {
  std::fprintf(stderr,
               "usage: vesk_suite [--quick] [--size MB] [--repeat N] [--corpus DIR | --no-corpus] [--vesk PATH]\n"
               "       vesk_suite --list-corpus [--corpus DIR]\n"
               "       vesk_suite --memory [--size MB] [--kind fix|text|var|short] [--vesk PATH]\n"
               "       vesk_suite --segments [--size MB] [--man DIR] [--corpus DIR] [--vesk PATH]\n"
               "       vesk_suite --generate fix|text|var|short BYTES\n");
  return 2;
}

int Main(int argc, char** argv) {
  bool quick = false;
  bool memory = false;
  bool no_corpus = false;
  bool list_corpus = false;
  bool segments = false;
  std::string man = "/usr/share/man";
  std::optional<double> size_mb;
  std::optional<int> repeats;
  InputKind memory_kind = InputKind::kText;
  std::string corpus = DefaultCorpus();
  std::string vesk = DefaultVesk(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool has_value = i + 1 < argc;
    if (a == "--quick") {
      quick = true;
    } else if (a == "--memory") {
      memory = true;
    } else if (a == "--no-corpus") {
      no_corpus = true;
    } else if (a == "--size" && has_value) {
      size_mb = std::atof(argv[++i]);
    } else if (a == "--repeat" && has_value) {
      repeats = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--corpus" && has_value) {
      corpus = argv[++i];
    } else if (a == "--vesk" && has_value) {
      vesk = argv[++i];
    } else if (a == "--kind" && has_value) {
      const auto k = ParseInputKind(argv[++i]);
      if (!k) return Usage();
      memory_kind = *k;
    } else if (a == "--segments") {
      segments = true;
    } else if (a == "--man" && has_value) {
      man = argv[++i];
    } else if (a == "--list-corpus") {
      list_corpus = true;
    } else if (a == "--generate" && i + 2 < argc) {
      const auto k = ParseInputKind(argv[i + 1]);
      if (!k) return Usage();
      const auto bytes = std::strtoull(argv[i + 2], nullptr, 10);
      const auto done = Generate(*k, bytes, [](std::string_view chunk) {
        return std::fwrite(chunk.data(), 1, chunk.size(), stdout) == chunk.size();
      });
      return done && std::fflush(stdout) == 0 ? 0 : 1;
    } else {
      return Usage();
    }
  }
  if (list_corpus) {
    for (const InputGroup& g : CorpusGroups(corpus, 1)) {
      for (const InputFile& f : g.files) {
        std::printf("%s\t%s\t%d\n", fs::relative(f.path, corpus).string().c_str(), f.vesk_format.c_str(),
                    f.text && !EndsWithNewline(f.path) ? 1 : 0);
      }
    }
    return 0;
  }
  if (access(vesk.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "vesk_suite: %s not found (build it, or give --vesk)\n", vesk.c_str());
    return 1;
  }

  if (!StartSpawner()) {
    std::perror("vesk_suite: cannot start the spawner");
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vesk-bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("vesk_suite: mkdtemp");
    return 1;
  }
  Work w{pattern};
  int rc = 0;
  if (memory) {
    const double mb = size_mb.value_or(1000);
    rc = MemoryMode(vesk, static_cast<std::uint64_t>(mb * 1e6), memory_kind, w);
  } else if (segments) {
    const double mb = size_mb.value_or(quick ? 8 : 50);
    rc = SegmentsMode(vesk, corpus, man, static_cast<std::uint64_t>(mb * 1e6), w);
  } else {
    const double mb = size_mb.value_or(quick ? 8 : 100);
    std::vector<InputGroup> groups;
    if (!no_corpus) {
      groups = CorpusGroups(corpus, repeats.value_or(quick ? 1 : 3));
      if (groups.empty()) std::fprintf(stderr, "vesk_suite: no corpus at %s; generated inputs only\n", corpus.c_str());
    }
    for (InputKind kind : {InputKind::kFix, InputKind::kText, InputKind::kVar}) {
      InputGroup g;
      g.name = std::string("generated ") + InputKindName(kind);
      InputFile f;
      f.path = w.dir + "/input." + InputKindName(kind);
      f.vesk_format = InputKindParameters(kind);
      f.text = kind == InputKind::kText;
      if (!WriteGenerated(kind, static_cast<std::uint64_t>(mb * 1e6), f.path)) {
        std::fprintf(stderr, "vesk_suite: cannot write %s\n", f.path.c_str());
        fs::remove_all(w.dir);
        return 1;
      }
      g.bytes = SizeOf(f.path);
      g.files.push_back(f);
      groups.push_back(std::move(g));
    }
    const std::vector<Tool> tools = Tools(vesk);
    std::printf(
        "vesk4 and others, same bytes, same run. ratio = original/compressed; MB/s = 10^6 original bytes per "
        "second of wall-clock time, process start included; MiB = peak resident memory (ru_maxrss).\n\n");
    PrintHeader();
    int failures = 0;
    // vesk4 zstd against the zstd CLI at the same level, per group: printed after the table.
    std::vector<std::string> peer_lines;
    std::vector<FileSizes> per_file;
    for (const InputGroup& g : groups) {
      std::map<std::string, Row> rows;
      const std::size_t first_file = per_file.size();
      for (const InputFile& f : g.files) {
        const std::string name = g.name.rfind("generated", 0) == 0 ? g.name : fs::relative(f.path, corpus).string();
        per_file.push_back(FileSizes{name, SizeOf(f.path), {}});
      }
      for (const Tool& t : tools) {
        Row row;
        const std::string& program = t.compress[0];
        const auto column = std::find(kPerFileTools.begin(), kPerFileTools.end(), t.name);
        if (!OnPath(program)) {
          row.missing = true;
        } else {
          for (std::size_t i = 0; i < g.files.size(); ++i) {
            if (g_interrupted) break;
            Row file_row;
            Measure(t, g.files[i], w, file_row);
            AddRow(row, file_row);
            if (!row.error.empty()) break;
            if (column != kPerFileTools.end()) {
              per_file[first_file + i].sizes[static_cast<std::size_t>(column - kPerFileTools.begin())] =
                  file_row.compressed;
            }
          }
        }
        if (g_interrupted) break;
        if (!row.error.empty()) ++failures;
        PrintRow(GroupLabel(g), t, row);
        rows[t.name] = row;
      }
      for (const Tool& t : tools) {
        if (t.peer.empty() || !rows.count(t.name) || !rows.count(t.peer)) continue;
        const Row& a = rows[t.name];
        const Row& b = rows[t.peer];
        if (a.missing || b.missing || !a.error.empty() || !b.error.empty() || a.compressed == 0 || b.compressed == 0 ||
            a.compress_seconds <= 0 || a.decompress_seconds <= 0) {
          continue;
        }
        // Each a ratio vesk4 / CLI: above 1 vesk4 is better (smaller output, faster).
        const double ratio = static_cast<double>(b.compressed) / static_cast<double>(a.compressed);
        const double comp = b.compress_seconds / a.compress_seconds;
        const double decomp = b.decompress_seconds / a.decompress_seconds;
        char line[256];
        std::snprintf(line, sizeof line, "| %-31s | %-13s | %-8s | %10s | %10s | %12s |", GroupLabel(g).c_str(),
                      t.name.c_str(), t.peer.c_str(), Fixed(ratio, 3).c_str(), Fixed(comp, 2).c_str(),
                      Fixed(decomp, 2).c_str());
        peer_lines.push_back(line);
      }
      if (g_interrupted) break;
      // The inputs of this group are no longer needed (the generated ones are large).
      if (g.name.rfind("generated", 0) == 0) fs::remove(g.files[0].path);
    }
    if (!g_interrupted) PrintPerFile(per_file);
    if (!peer_lines.empty()) {
      std::printf(
          "\nvesk4 zstd against the zstd CLI at the same level, one thread each, same run: ratio, compression "
          "and decompression speed of vesk4 divided by the CLI's (above 1: vesk4 better; the container's "
          "own overhead included).\n\n");
      std::printf("| %-31s | %-13s | %-8s | %10s | %10s | %12s |\n", "input", "vesk4", "CLI", "ratio", "comp speed",
                  "decomp speed");
      std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(33, '-').c_str(), std::string(15, '-').c_str(),
                  std::string(10, '-').c_str(), std::string(12, '-').c_str(), std::string(12, '-').c_str(),
                  std::string(14, '-').c_str());
      for (const std::string& l : peer_lines) std::printf("%s\n", l.c_str());
    }
    rc = failures == 0 ? 0 : 1;
  }
  std::error_code ec;
  fs::remove_all(w.dir, ec);
  if (g_interrupted) {
    std::fprintf(stderr, "vesk_suite: interrupted\n");
    return 130;
  }
  return rc;
}

}  // namespace
}  // namespace vesk::bench

int main(int argc, char** argv) { return vesk::bench::Main(argc, argv); }
