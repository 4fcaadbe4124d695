// Bounds that hold whatever the input: the memory of a job with workers follows the decoded
// segments in flight, not the compression ratio (zero bombs under a small address space);
// a worker that runs out of memory ends the job with 999 and leaves no file behind; and
// endless inputs end with their message. Each job runs under a watchdog that kills it only
// when it hangs; no test depends on how fast the machine is.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli_fixture.hpp"

extern char** environ;

namespace vesk {
namespace {

// A job that runs longer than this hangs: the watchdog kills it.
constexpr auto kWatchdog = std::chrono::seconds(60);

struct Watched {
  int exit_code = -1;
  int signal = 0;
  bool hung = false;
  std::string err;
};

struct Job {
  explicit Job(std::vector<std::string> items, std::string input = "/dev/null")
      : args(std::move(items)), stdin_file(std::move(input)) {}
  std::vector<std::string> args;
  std::string stdin_file;
  std::optional<std::uint64_t> address_space;  // RLIMIT_AS of the job
  std::map<std::string, std::string> env;      // added to LANG=C
};

class Bounds : public testing::CliTest {
 protected:
  // Runs vesk4 in the test's directory; its standard error goes through a file outside it.
  Watched Run(const Job& setup) {
    const std::string err_file = out_.File("stderr.txt");
    std::vector<std::string> env_text = {"LANG=C"};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "LANG" && name != "LC_ALL" && name != "LC_MESSAGES" && setup.env.count(name) == 0)
        env_text.push_back(entry);
    }
    for (const auto& [name, value] : setup.env) env_text.push_back(name + "=" + value);
    const std::string program = testing::BinDir() + "/vesk4";
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : setup.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
      if (setup.address_space) {
        const rlimit limit{*setup.address_space, *setup.address_space};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
      }
      const int in = open(setup.stdin_file.c_str(), O_RDONLY);
      const int out = open("/dev/null", O_WRONLY);
      const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
      if (chdir(cwd().c_str()) != 0) _exit(126);
      execve(program.c_str(), argv.data(), envp.data());
      _exit(127);
    }
    Watched w;
    if (pid < 0) return w;
    const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        w.hung = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) w.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) w.signal = WTERMSIG(status);
    w.err = testing::ReadFileText(err_file);
    return w;
  }

  // A file of `bytes` zero bytes that takes no room on the disk.
  void Zeros(const std::string& name, std::uint64_t bytes) {
    std::filesystem::resize_file(Path(name), 0);
    std::filesystem::resize_file(Path(name), bytes);
  }
  void MakeZeros(const std::string& name, std::uint64_t bytes) {
    Put(name);
    Zeros(name, bytes);
  }

  testing::TempDir out_;
};

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Zeros as fixed records compress beyond a thousand to one. Before the reading side sized its
// batches by decoded bytes, two workers held hundreds of MB for these (a whole batch of coded
// bytes decoded at once); now a few MB. 192 MB of address space leaves room for the program,
// its libraries, the workers' stacks and the coders' contexts, and not for the data. One
// malloc arena for all threads: the arenas of the workers reserve address space of their own
// (64 MB each) that they never use, and whether the limit lets them do so would decide more
// than the data.
TEST_F(Bounds, ZeroBombsGoThroughBothWaysInASmallAddressSpace) {
#ifdef VESK_SANITIZED
  GTEST_SKIP() << "a sanitizer reserves far more address space than the limit";
#else
  struct Bomb {
    const char* mode;
    std::uint64_t bytes;
  };
  for (const Bomb& b : {Bomb{"zstd", 256 * kMiB}, Bomb{"adc", 256 * kMiB}, Bomb{"cx8", 256 * kMiB}}) {
    SCOPED_TRACE(b.mode);
    MakeZeros("zeros.dat", b.bytes);
    const std::string mode = std::string("mode=") + b.mode;
    Job compress{{"compress", "show=error", "inrecformat=fix", "inrecsize=1024", "threads=2", mode, "veskin=zeros.dat",
                  "veskfile=bomb.vsk"}};
    compress.address_space = 192 * kMiB;
    compress.env = {{"MALLOC_ARENA_MAX", "1"}};
    const Watched c = Run(compress);
    ASSERT_FALSE(c.hung);
    ASSERT_EQ(c.exit_code, 0) << c.err;
    Zeros("zeros.dat", 0);
    Job decompress{{"decompress", "show=error", "outrecformat=fix", "outrecsize=1024", "threads=2", "veskfile=bomb.vsk",
                    "veskout=/dev/null"}};
    decompress.address_space = 192 * kMiB;
    decompress.env = compress.env;
    const Watched d = Run(decompress);
    ASSERT_FALSE(d.hung);
    EXPECT_EQ(d.exit_code, 0) << d.err;
    EXPECT_EQ(d.signal, 0) << d.err;
    EXPECT_TRUE(TemporaryFiles().empty());
  }
#endif
}

// A worker's allocation that fails (the preloaded shim fails the workers' allocations from a
// size on) ends the job with 999, as the job's own would, and leaves neither the output nor
// its temporary file; the job's thread keeps working until then. The job's thread codes the
// segments that no worker has begun, so in a short job a worker slow to wake may take none:
// such a run succeeds, and the job is run again until a worker took a segment.
TEST_F(Bounds, AWorkerOutOfMemoryEndsTheJobWith999AndLeavesNoFile) {
#if defined(VESK_SANITIZED) || !defined(VESK_ALLOC_SHIM)
  GTEST_SKIP() << "the allocation shim needs a build without sanitizers";
#else
  struct Case {
    const char* mode;
    std::uint64_t bytes;
    const char* fail_from;  // a segment of the method needs more, a record buffer less
  };
  const Case cases[] = {
      {"zstd", 16 * kMiB, "1048576"},
      {"adc", 4 * kMiB, "40000"},
      {"cx8", 4 * kMiB, "20000"},
      {"dc8", 4 * kMiB, "40000"},
  };
  const std::map<std::string, std::string> shim = {{"LD_PRELOAD", VESK_ALLOC_SHIM}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    MakeZeros("zeros.dat", c.bytes);
    const std::string mode = std::string("mode=") + c.mode;
    const std::vector<std::string> compress = {"compress", "show=error",       "inrecformat=fix", "inrecsize=1024",
                                               mode,       "veskin=zeros.dat", "veskfile=z.vsk"};
    const std::vector<std::string> decompress = {"decompress",      "show=error",     "outrecformat=fix",
                                                 "outrecsize=1024", "veskfile=z.vsk", "veskout=back.dat",
                                                 "threads=2"};
    // Made without a fault, with the coding on the job's thread.
    Job make{compress};
    make.args.push_back("threads=1");
    ASSERT_EQ(Run(make).exit_code, 0);

    const auto run_until_a_worker_fails = [this](const Job& job, const char* output) {
      Watched w;
      for (int attempt = 0; attempt < 20; ++attempt) {
        std::filesystem::remove(Path(output));
        w = Run(job);
        if (w.hung || w.exit_code != 0) break;
      }
      return w;
    };
    Job read{decompress};
    read.env = shim;
    read.env["VESK_FAULT_ALLOC_FROM"] = c.fail_from;
    const Watched r = run_until_a_worker_fails(read, "back.dat");
    ASSERT_FALSE(r.hung);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_EQ(r.exit_code, testing::ExitCodeOf(999)) << r.err;
    EXPECT_NE(r.err.find("999"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists("back.dat"));

    Job write{compress};
    write.args.push_back("threads=2");
    write.env = read.env;
    const Watched w = run_until_a_worker_fails(write, "z.vsk");
    ASSERT_FALSE(w.hung);
    EXPECT_EQ(w.signal, 0) << w.err;
    EXPECT_EQ(w.exit_code, testing::ExitCodeOf(999)) << w.err;
    EXPECT_FALSE(Exists("z.vsk"));
    EXPECT_TRUE(TemporaryFiles().empty());

    // The same jobs without the fault succeed: the shim fails nothing else.
    Job again{decompress};
    again.env = shim;
    ASSERT_EQ(Run(make).exit_code, 0);
    const Watched a = Run(again);
    EXPECT_EQ(a.exit_code, 0) << a.err;
  }
#endif
}

// Inputs without an end: a text line that never ends is reported as too long (51) once it
// passed the record buffer and a measured megabyte; a compressed file that does not begin like
// one (10) once its first 32760 bytes held no block. Named and on standard input alike.
TEST_F(Bounds, EndlessInputsEndWithTheirMessage) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string stdin_file;
    int exit_code;
    const char* text;
  };
  const Case cases[] = {
      {"compress a named endless file",
       {"compress", "veskin=/dev/zero", "veskfile=z.vsk"},
       "/dev/null",
       51,
       "Record 1 of /dev/zero: > 1048576 bytes, the limit is 32768 bytes"},
      {"compress endless standard input",
       {"compress", "veskfile=z.vsk"},
       "/dev/zero",
       51,
       "Record 1 of STDIN$: > 1048576 bytes"},
      {"decompress a named endless file",
       {"decompress", "veskfile=/dev/zero", "veskout=z.out"},
       "/dev/null",
       10,
       "10: Not a compressed file"},
      {"decompress endless standard input",
       {"decompress", "veskout=z.out"},
       "/dev/zero",
       10,
       "10: Not a compressed file"},
      {"decompress endless standard input to standard output",
       {"decompress"},
       "/dev/zero",
       10,
       "10: Not a compressed file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Job s{c.args, c.stdin_file};
    s.args.push_back("show=error");
    const Watched w = Run(s);
    ASSERT_FALSE(w.hung) << "killed after " << kWatchdog.count() << " s";
    EXPECT_EQ(w.exit_code, c.exit_code) << w.err;
    EXPECT_NE(w.err.find(c.text), std::string::npos) << w.err;
    EXPECT_FALSE(Exists("z.out"));
    EXPECT_TRUE(TemporaryFiles().empty());
  }
}

// Zeros in front of a compressed file are passed over as filler up to the bound, not beyond.
TEST_F(Bounds, ACompressedFileBeginsWithinItsFirstBlock) {
  Put("in.txt", "one line\nanother line\n");
  // Fixed blocks: a scan over zeros finds the length of a block, not the prefix of a record.
  ASSERT_EQ(Vesk4("compress,show=none,veskin=in.txt,veskfile=plain.vsk,mode=cx8,recformat=fix,recsize=512").exit_code,
            0);
  const std::string container = Get("plain.vsk");
  for (const auto& [lead, exit_code] : {std::pair{std::size_t{100}, 0}, std::pair{std::size_t{40000}, 10}}) {
    SCOPED_TRACE(lead);
    Put("led.vsk", std::string(lead, '\0') + container);
    const auto r = Vesk4("decompress,show=error,veskfile=led.vsk,veskout=back.txt");
    EXPECT_EQ(r.exit_code, exit_code) << r.err;
    if (exit_code == 0) {
      EXPECT_EQ(Get("back.txt"), "one line\nanother line\n");
    }
  }
}

}  // namespace
}  // namespace vesk
