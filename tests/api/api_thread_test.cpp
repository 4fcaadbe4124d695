// The library under a host's threads and faults: a reader or writer closed by one thread
// while another is in a call on it, one member read by two threads, a writer whose file system
// takes no more. The host never crashes, every failure comes back as a status, and nothing is
// left behind under the final name or a temporary one.
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_util.hpp"
#include "vesk/vesk.hpp"

namespace vesk {
namespace {

using testing::TempDir;

std::string RecordText(std::size_t n) { return "record " + std::to_string(n) + " of the thread test"; }

class ApiThreadTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LANG", "C", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
  }

  std::string File(const std::string& name) const { return dir_.File(name); }

  // A compressed file of `count` records in one member, segments of at most 100 records.
  std::string MakeContainer(std::size_t count) {
    std::string text;
    for (std::size_t n = 0; n < count; ++n) text += RecordText(n) + "\n";
    testing::WriteFileText(File("in.txt"), text);
    const api::JobResult made = api::Compress({File("in.txt")}, File("in.vsk"), "show=none,maxrecords=100");
    EXPECT_TRUE(made.status.ok()) << made.status.text;
    return File("in.vsk");
  }

  // The names in the test's directory (a temporary file of a writer begins with '.').
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    return names;
  }

  TempDir dir_;
};

constexpr int kRounds = 20;

TEST_F(ApiThreadTest, CloseWhileAnotherThreadReadsEndsItsReadingCleanly) {
  const std::string path = MakeContainer(100000);
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    api::Reader reader;
    ASSERT_TRUE(reader.Open(path, "show=none").ok());
    std::atomic<std::size_t> read{0};
    std::atomic<bool> ended{false};
    std::thread reading([&] {
      api::Member member;
      std::span<const std::uint8_t> record;
      while (reader.NextMember(member)) {
        while (reader.NextRecord(record)) {
          ++read;
          std::this_thread::yield();  // lets the close in between (the lock is not fair)
        }
      }
      ended = true;
    });
    while (read < 50 && !ended) std::this_thread::yield();
    EXPECT_TRUE(reader.Close().ok());
    reading.join();
    // Closed: no more records, and the status says so.
    api::Member member;
    std::span<const std::uint8_t> record;
    EXPECT_FALSE(reader.NextMember(member));
    EXPECT_FALSE(reader.NextRecord(record));
    EXPECT_FALSE(reader.status().ok());
  }
}

TEST_F(ApiThreadTest, CloseWhileAnotherThreadPutsKeepsWhatWasPut) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    const std::string path = File("out.vsk");
    api::Writer writer;
    ASSERT_TRUE(writer.Open(path, "show=none").ok());
    ASSERT_TRUE(writer.BeginMember("member").ok());
    std::atomic<std::size_t> put{0};
    api::Status refused;
    std::thread putting([&] {
      for (std::size_t n = 0;; ++n) {
        const api::Status s = writer.Put(RecordText(n));
        if (!s.ok()) {
          refused = s;
          return;
        }
        ++put;
      }
    });
    while (put < 50) std::this_thread::yield();
    const api::Status closed = writer.Close();
    putting.join();
    ASSERT_TRUE(closed.ok()) << closed.text;
    EXPECT_FALSE(refused.ok());
    // The file holds the records put before the close, in order.
    api::Reader reader;
    ASSERT_TRUE(reader.Open(path, "show=none").ok());
    api::Member member;
    ASSERT_TRUE(reader.NextMember(member));
    std::span<const std::uint8_t> record;
    std::size_t n = 0;
    while (reader.NextRecord(record)) {
      ASSERT_EQ(std::string(record.begin(), record.end()), RecordText(n)) << n;
      ++n;
    }
    EXPECT_TRUE(reader.Close().ok());
    EXPECT_GE(n, 50u);
    EXPECT_LE(n, put.load());
    std::filesystem::remove(path);
  }
}

TEST_F(ApiThreadTest, TwoThreadsReadingOneMemberShareItsRecords) {
  constexpr std::size_t kCount = 60000;
  const std::string path = MakeContainer(kCount);
  // One thread takes single records, the other batches; each gets every record it takes
  // whole, and together they get each once.
  api::Reader reader;
  ASSERT_TRUE(reader.Open(path, "show=none").ok());
  api::Member member;
  ASSERT_TRUE(reader.NextMember(member));
  std::vector<std::string> single;
  std::vector<std::string> batched;
  std::thread one([&] {
    std::vector<std::uint8_t> record;
    while (reader.NextRecord(record)) single.emplace_back(record.begin(), record.end());
  });
  std::thread other([&] {
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> ends;
    while (reader.NextRecords(data, ends, 100) > 0) {
    }
    std::size_t start = 0;
    for (std::size_t end : ends) {
      batched.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(start),
                           data.begin() + static_cast<std::ptrdiff_t>(end));
      start = end;
    }
  });
  one.join();
  other.join();
  EXPECT_TRUE(reader.Close().ok());
  std::vector<bool> seen(kCount, false);
  for (const auto* part : {&single, &batched}) {
    for (const std::string& r : *part) {
      const std::size_t n = std::stoul(r.substr(r.find(' ') + 1));
      ASSERT_LT(n, kCount) << r;
      EXPECT_EQ(r, RecordText(n));
      EXPECT_FALSE(seen[n]) << "twice: " << r;
      seen[n] = true;
    }
  }
  EXPECT_EQ(single.size() + batched.size(), kCount);
}

// A job asks its interrupt check while it moves records; the check's true ends it as a failure
// (EINTR) that leaves no file behind. A call of the library from inside the check is refused,
// not waited for.
TEST_F(ApiThreadTest, AnInterruptCheckEndsAJobAndLeavesNothingBehind) {
  const std::string container = MakeContainer(20000);
  struct Case {
    const char* what;
    std::string parameters;
    const char* output;
  };
  const Case cases[] = {
      {"compressing", "compress,show=none,veskin=" + File("in.txt") + ",veskfile=" + File("out.vsk"), "out.vsk"},
      {"decompressing", "decompress,show=none,veskfile=" + container + ",veskout=" + File("out.txt"), "out.txt"},
  };
  const std::vector<std::string> before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int asked = 0;
    api::JobResult inside;
    const api::JobResult stopped = api::RunJob(c.parameters, [&] {
      if (++asked == 1) inside = api::RunJob("compress,show=none");
      return true;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(inside.status.ok());
    EXPECT_TRUE(stopped.status.system_error);
    EXPECT_EQ(stopped.status.number, static_cast<std::uint32_t>(EINTR)) << stopped.status.text;
    EXPECT_LT(stopped.records, 20000u);
    EXPECT_EQ(Entries(), before);

    // A check that never answers true is asked, and the job goes to its end.
    asked = 0;
    const api::JobResult done = api::RunJob(c.parameters, [&] {
      ++asked;
      return false;
    });
    EXPECT_TRUE(done.status.ok()) << done.status.text;
    EXPECT_GT(asked, 0);
    EXPECT_EQ(done.records, 20000u);
    std::filesystem::remove(File(c.output));
  }
}

// A file system that takes no more than `bytes` bytes per file: writes beyond fail with
// EFBIG (the file size limit of this process, with SIGXFSZ ignored), for the object's life.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previous_handler_ = signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, previous_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  sighandler_t previous_handler_ = SIG_DFL;
};

TEST_F(ApiThreadTest, AWriterWhoseFileSystemIsFullFailsWithTheSystemsError) {
  struct Case {
    const char* what;
    const char* name;     // in the test's directory, or a path
    std::size_t records;  // put before the end (3000 fit into the writer's buffer)
    bool close;           // Close, or the destructor (its status: LastDestructorStatus)
    int error;
  };
  const Case cases[] = {
      {"full while the records go out", "out.vsk", 100000, true, EFBIG},
      {"full only at the close", "out.vsk", 3000, true, EFBIG},
      {"full while the records go out, not closed", "out.vsk", 100000, false, EFBIG},
      {"full only at the end, not closed", "out.vsk", 3000, false, EFBIG},
      {"a full device", "/dev/full", 100000, true, ENOSPC},
      {"a full device, not closed", "/dev/full", 3000, false, ENOSPC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.name[0] == '/' ? std::string(c.name) : File(c.name);
    api::Status closed;
    {
      const FileSizeLimit limit(2000);
      api::Writer writer;
      ASSERT_TRUE(writer.Open(path, "show=none,mode=cx8").ok());
      ASSERT_TRUE(writer.BeginMember("member").ok());
      api::Status put;
      for (std::size_t n = 0; n < c.records && put.ok(); ++n) put = writer.Put(RecordText(n));
      if (c.close) closed = writer.Close();
    }
    if (!c.close) closed = api::LastDestructorStatus();
    EXPECT_FALSE(closed.ok());
    EXPECT_TRUE(closed.system_error);
    EXPECT_EQ(closed.number, static_cast<std::uint32_t>(c.error)) << closed.text;
    EXPECT_EQ(Entries(), std::vector<std::string>{}) << "nothing is left behind";
  }
  // A reader closed by its destructor without trouble leaves success behind.
  {
    api::Reader reader;
    ASSERT_TRUE(reader.Open(MakeContainer(10), "show=none").ok());
  }
  EXPECT_TRUE(api::LastDestructorStatus().ok());
}

}  // namespace
}  // namespace vesk
