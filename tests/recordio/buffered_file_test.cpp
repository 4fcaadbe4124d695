// Buffered reader and writer: the window, pieces, append positioning, the two fatal
// conditions and the attribute record.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "record_test_util.hpp"
#include "recordio/buffered_file.hpp"
#include "support/fatal.hpp"

namespace vesk::recordio {
namespace {

using testing::B;
using testing::Counting;
using vesk::testing::ReadFileBytes;
using vesk::testing::TempDir;
using vesk::testing::WriteFileBytes;

// ToBytes copies a piece into a vector so it can be compared with slices of the expected data.
Bytes ToBytes(ByteSpan s) { return Bytes(s.begin(), s.end()); }

class FileReaderTest : public ::testing::Test {
 protected:
  // Make writes the content to in.dat in the test's temporary directory and returns its path; each
  // test gets a fresh reader_.
  std::string Make(const Bytes& content) {
    const std::string path = dir_.File("in.dat");
    WriteFileBytes(path, content);
    return path;
  }
  TempDir dir_;
  FileReader reader_;
};

// End of data is not an error: Read returns Ok with an empty piece.
TEST_F(FileReaderTest, EmptyFileGivesAnEmptyPiece) {
  ASSERT_EQ(reader_.Open(Make({})), Status::Ok());
  EXPECT_EQ(reader_.type(), FileType::kDisk);
  EXPECT_EQ(reader_.file_size(), 0);
  ByteSpan piece;
  ASSERT_EQ(reader_.Read(100, piece), Status::Ok());
  EXPECT_TRUE(piece.empty());
}

// Reads from 200000 bytes: 60000 gives 0..60000; 10000 gives 60000..70000 across the 65536
// boundary; 65536 gives 70000..135536. The next 65536 would reach 201072, so only the 64464 bytes
// up to the end come back. After that, Read gives an empty piece.
TEST_F(FileReaderTest, PieceStraddlingTheWindowIsContiguous) {
  const Bytes data = Counting(200000, 7);
  ASSERT_EQ(reader_.Open(Make(data)), Status::Ok());
  ByteSpan piece;
  ASSERT_EQ(reader_.Read(60000, piece), Status::Ok());
  EXPECT_EQ(ToBytes(piece), Bytes(data.begin(), data.begin() + 60000));
  // 60000 .. 70000 crosses the first 64 KiB window.
  ASSERT_EQ(reader_.Read(10000, piece), Status::Ok());
  EXPECT_EQ(ToBytes(piece), Bytes(data.begin() + 60000, data.begin() + 70000));
  // A full-window request from an odd position, then the rest up to the end.
  ASSERT_EQ(reader_.Read(65536, piece), Status::Ok());
  EXPECT_EQ(ToBytes(piece), Bytes(data.begin() + 70000, data.begin() + 135536));
  ASSERT_EQ(reader_.Read(65536, piece), Status::Ok());
  EXPECT_EQ(ToBytes(piece), Bytes(data.begin() + 135536, data.end()));  // shorter: end of file
  ASSERT_EQ(reader_.Read(1, piece), Status::Ok());
  EXPECT_TRUE(piece.empty());
}

TEST_F(FileReaderTest, RereadAndUnreadStartAgainAtThePiece) {
  const Bytes data = Counting(100000);
  ASSERT_EQ(reader_.Open(Make(data)), Status::Ok());
  ByteSpan piece;
  ASSERT_EQ(reader_.Read(65530, piece), Status::Ok());
  ASSERT_EQ(reader_.Read(2, piece), Status::Ok());  // bytes 65530, 65531
  // A longer length from the same start reaches into the next window.
  ASSERT_EQ(reader_.Reread(20, piece), Status::Ok());
  EXPECT_EQ(ToBytes(piece), Bytes(data.begin() + 65530, data.begin() + 65550));
  // Unread moves the position back to the start of the last piece, so the next Read(4) again
  // begins at 65530 and the Read(1) after it sees byte 65534.
  reader_.Unread();
  ASSERT_EQ(reader_.Read(4, piece), Status::Ok());
  EXPECT_EQ(ToBytes(piece), Bytes(data.begin() + 65530, data.begin() + 65534));
  ASSERT_EQ(reader_.Read(1, piece), Status::Ok());
  EXPECT_EQ(piece[0], data[65534]);
}

// Read hands out at most one 65536-byte window, so 65537 is refused with kErrorRequestTooLarge.
// ReadInto copies any length into the caller's buffer and reports the count: 5 + 250000 ends at
// 250005, Skip(40000) moves to 290005, and the last ReadInto gets only the 9995 bytes left.
TEST_F(FileReaderTest, RequestAboveTheWindowIsRefusedButCopyingReadServesIt) {
  const Bytes data = Counting(300000, 3);
  ASSERT_EQ(reader_.Open(Make(data)), Status::Ok());
  ByteSpan piece;
  EXPECT_EQ(reader_.Read(65537, piece), Status::Os(kErrorRequestTooLarge));
  Bytes dest(250000);
  std::size_t count = 0;
  ASSERT_EQ(reader_.Read(5, piece), Status::Ok());
  ASSERT_EQ(reader_.ReadInto(dest.data(), dest.size(), count), Status::Ok());
  ASSERT_EQ(count, dest.size());
  EXPECT_EQ(dest, Bytes(data.begin() + 5, data.begin() + 250005));
  ASSERT_EQ(reader_.Skip(40000, count), Status::Ok());
  EXPECT_EQ(count, 40000u);
  ASSERT_EQ(reader_.ReadInto(dest.data(), dest.size(), count), Status::Ok());
  EXPECT_EQ(count, 300000u - 290005u);  // short: end of file
  EXPECT_EQ(Bytes(dest.begin(), dest.begin() + static_cast<std::ptrdiff_t>(count)),
            Bytes(data.begin() + 290005, data.end()));
}

// In order: a missing file, a directory, a second Open on an open reader, and a Read after Close
// each fail with their own status. The reader can then be opened again.
TEST_F(FileReaderTest, OpenFailuresCarryTheSystemError) {
  EXPECT_EQ(reader_.Open(dir_.File("missing")), Status::Os(ENOENT));
  EXPECT_EQ(reader_.Open(dir_.path()), Status::Os(EISDIR));
  ASSERT_EQ(reader_.Open(Make(B({1}))), Status::Ok());
  EXPECT_EQ(reader_.Open(Make(B({1}))), Status::Os(kErrorBusy));
  ASSERT_EQ(reader_.Close(), Status::Ok());
  ByteSpan piece;
  EXPECT_EQ(reader_.Read(1, piece), Status::Os(kErrorClosed));
  // A reader can be opened again after Close.
  ASSERT_EQ(reader_.Open(Make(B({9}))), Status::Ok());
  ASSERT_EQ(reader_.Read(1, piece), Status::Ok());
  EXPECT_EQ(piece[0], 9);
}

TEST_F(FileReaderTest, InfoOfADiskFile) {
  const std::string path = dir_.File(".hidden");
  WriteFileBytes(path, Counting(70000));
  // The file is made read-only and its name starts with a dot before it is opened; the expected
  // attributes combine three bits.
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  ASSERT_EQ(reader_.Open(path), Status::Ok());
  ASSERT_TRUE(reader_.info().has_value());
  EXPECT_EQ(reader_.info()->attributes, 0x20u | 0x02u | 0x01u);
  EXPECT_EQ(reader_.info()->size, 70000u);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The write time must equal stat's modification time converted with nanoseconds included.
  EXPECT_EQ(reader_.info()->write_time, UnixTimeToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec));
}

TEST(FileTimeTest, UnixEpochIsTheFileTimeOf1970) {
  // The published offset between 1601-01-01 and 1970-01-01 in 100 ns units.
  EXPECT_EQ(UnixTimeToFileTime(0, 0), 0x019DB1DED53E8000u);
  // One second is 10000000 units of 100 ns, and 250 ns is 2.5 units, truncated to 2, giving
  // 10000002.
  EXPECT_EQ(UnixTimeToFileTime(1, 250), 0x019DB1DED53E8000u + 10000002u);
}

TEST(AttributeRecordTest, LayoutOfTheFortyFourBytes) {
  FileInfo info;
  info.attributes = 0x21;
  info.creation_time = 0x0102030405060708u;
  info.access_time = 0x1112131415161718u;
  info.write_time = 0x2122232425262728u;
  info.size = 0x0000000300000004u;
  // Layout: byte 0 is the third argument (11 = 0x0B), bytes 1-2 are the delimiter bytes, byte 3 is
  // the delimiter length, then four bytes 02 00 00 00. After that come the attributes and the
  // three times, little-endian. The size follows, written high 32-bit word first, each word
  // little-endian, for 4 + 4 + 4 + 8 × 4 = 44 bytes.
  const AttributeRecord r = MakeAttributeRecord(info, RecordDelimiter::Two(0x0D, 0x0A), 11, 0x40);
  const Bytes expected = B({0x0B, 0x0D, 0x0A, 0x02, 0x02, 0x00, 0x00, 0x00,  //
                            0x21, 0x00, 0x00, 0x00,                          //
                            0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  //
                            0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,  //
                            0x28, 0x27, 0x26, 0x25, 0x24, 0x23, 0x22, 0x21,  //
                            0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00});
  EXPECT_EQ(Bytes(r.begin(), r.end()), expected);
  // Without a delimiter byte 1 is the fill byte; a 1-byte delimiter leaves byte 2 zero.
  const AttributeRecord none = MakeAttributeRecord(info, RecordDelimiter{}, 216, 0x40);
  EXPECT_EQ(Bytes(none.begin(), none.begin() + 4), B({0xD8, 0x40, 0x00, 0x00}));
  // The delimiter's second byte is given as 0x0A but not written, because its length is 1.
  const AttributeRecord one = MakeAttributeRecord(info, RecordDelimiter{0x0A, 0x0A, 1}, 3, 0x40);
  EXPECT_EQ(Bytes(one.begin(), one.begin() + 4), B({0x03, 0x0A, 0x00, 0x01}));
}

// A reader on a pipe waits for the writer, takes what it delivers in any portions, and
// sees the end of data when the writer is gone.
TEST(FileReaderPipeTest, ReadsAPipeUntilTheWriterHasGone) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const Bytes data = Counting(200003, 1);
  // The child writes 200003 bytes in 777-byte writes and exits 1 on any short write.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    std::size_t done = 0;
    while (done < data.size()) {
      const std::size_t chunk = std::min<std::size_t>(777, data.size() - done);
      if (write(fds[1], data.data() + done, chunk) != static_cast<ssize_t>(chunk)) _exit(1);
      done += chunk;
    }
    _exit(0);
  }
  // The parent closes its write end; otherwise the pipe would never report end of data and the
  // read loop would wait forever.
  close(fds[1]);
  FileReader reader;
  // Opening through /dev/fd gives the reader its own descriptor, so the original can be closed at
  // once.
  ASSERT_EQ(reader.Open("/dev/fd/" + std::to_string(fds[0])), Status::Ok());
  close(fds[0]);
  EXPECT_EQ(reader.type(), FileType::kPipe);
  EXPECT_FALSE(reader.info().has_value());
  Bytes got;
  // Read fills each 40000-byte piece even though the data arrives in 777-byte portions, so a short
  // piece appears only at the end: 200003 = 5 × 40000 + 3.
  for (;;) {
    ByteSpan piece;
    ASSERT_EQ(reader.Read(40000, piece), Status::Ok());
    got.insert(got.end(), piece.begin(), piece.end());
    if (piece.size() < 40000) break;
  }
  EXPECT_EQ(got, data);
  ByteSpan piece;
  EXPECT_EQ(reader.Read(10, piece), Status::Ok());
  EXPECT_TRUE(piece.empty());
  int status = 0;
  // A status of 0 means the child exited normally with code 0, so every write was complete.
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
}

class FileWriterTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// Nine writes alternating 32768 and 32767 bytes (294908 in all) are each accepted, and
// bytes_accepted counts every one.
TEST_F(FileWriterTest, WritesOfUpToHalfTheWindowAreAlwaysAccepted) {
  const std::string path = dir_.File("out.dat");
  Bytes expected;
  {
    FileWriter w;
    ASSERT_EQ(w.Create(path, CreateMode::kReplace), Status::Ok());
    for (int i = 0; i < 9; ++i) {
      const Bytes piece = Counting(i % 2 == 0 ? 32768 : 32767, static_cast<std::uint8_t>(i));
      ASSERT_EQ(w.Write(piece), Status::Ok());
      expected.insert(expected.end(), piece.begin(), piece.end());
    }
    EXPECT_EQ(w.bytes_accepted(), static_cast<std::int64_t>(expected.size()));
    ASSERT_EQ(w.Close(), Status::Ok());
  }
  EXPECT_EQ(ReadFileBytes(path), expected);
}

TEST_F(FileWriterTest, AWriteReachingTheLimitIsFatal) {
  FileWriter w;
  ASSERT_EQ(w.Create(dir_.File("out.dat"), CreateMode::kReplace), Status::Ok());
  ASSERT_EQ(w.Write(Bytes(60000, 1)), Status::Ok());
  // The limit is 98304 (1.5 windows). Reaching it exactly throws, and the thrown write adds
  // nothing, since the 38303-byte write after it still ends just below the limit.
  EXPECT_THROW((void)w.Write(Bytes(38304, 2)), FatalError);   // 60000 + 38304 = 98304
  ASSERT_EQ(w.Write(Bytes(38303, 2)), Status::Ok());          // ends just below the limit
  EXPECT_THROW((void)w.Write(Bytes(100000, 3)), FatalError);  // never fits
  // WriteAll serves any length.
  ASSERT_EQ(w.WriteAll(Bytes(300000, 4)), Status::Ok());
  ASSERT_EQ(w.Close(), Status::Ok());
  // 60000 + 38303 + 300000 = 398303 bytes reach the file; the rejected writes add nothing.
  EXPECT_EQ(ReadFileBytes(dir_.File("out.dat")).size(), 60000u + 38303u + 300000u);
  // After Close the writer only refuses.
  EXPECT_EQ(w.Write(B({1})), Status::Os(kErrorClosed));
}

// The 100 bytes are accepted into the buffer. The failure only shows when Close flushes, and
// afterwards the writer reports ENOSPC as its last error and is no longer open.
TEST_F(FileWriterTest, CloseThatCannotFlushGivesTheSystemsError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full is not available";
  FileWriter w;
  ASSERT_EQ(w.Create("/dev/full", CreateMode::kReplace), Status::Ok());
  ASSERT_EQ(w.Write(Bytes(100, 1)), Status::Ok());
  EXPECT_EQ(w.Close(), Status::Os(ENOSPC));
  EXPECT_EQ(w.last_error(), ENOSPC);
  EXPECT_FALSE(w.is_open());
}

TEST_F(FileWriterTest, CreateReplacesOrAppends) {
  struct Case {
    const char* name;
    std::size_t old_size;  // 0: no file
    CreateMode mode;
    std::size_t added;
  };
  // A size of 70000 ends inside a 65536-byte block, while 131072 is exactly two blocks.
  const Case cases[] = {
      {"missing file is created", 0, CreateMode::kReplace, 10},
      {"missing file, append", 0, CreateMode::kAppend, 10},
      {"existing file is truncated", 5000, CreateMode::kReplace, 10},
      {"append behind a partial block", 70000, CreateMode::kAppend, 100000},
      {"append behind whole blocks", 131072, CreateMode::kAppend, 3},
      {"append nothing", 70000, CreateMode::kAppend, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.File("f.dat");
    // Each case starts without the file; an unlink that finds nothing is ignored.
    unlink(path.c_str());
    const Bytes old = Counting(c.old_size, 11);
    if (c.old_size > 0) WriteFileBytes(path, old);
    const Bytes added = Counting(c.added, 99);
    FileWriter w;
    ASSERT_EQ(w.Create(path, c.mode), Status::Ok());
    ASSERT_EQ(w.WriteAll(added), Status::Ok());
    ASSERT_EQ(w.Close(), Status::Ok());
    Bytes expected = c.mode == CreateMode::kAppend ? old : Bytes{};
    expected.insert(expected.end(), added.begin(), added.end());
    EXPECT_EQ(ReadFileBytes(path), expected);
  }
}

TEST_F(FileWriterTest, CreateFailsOnAMissingDirectory) {
  FileWriter w;
  // A failed Create leaves the writer closed.
  EXPECT_EQ(w.Create(dir_.File("no/such/dir/f"), CreateMode::kReplace), Status::Os(ENOENT));
  EXPECT_FALSE(w.is_open());
}

TEST_F(FileWriterTest, WritesIntoAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const Bytes data = Counting(150000, 5);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child closes the original write descriptor after Create, so once the writer closes, the
  // parent's read loop sees end of data. Exit codes 2 and 3 tell a failed Create apart from a
  // failed write or close.
  if (pid == 0) {
    close(fds[0]);
    FileWriter w;
    if (!w.Create("/dev/fd/" + std::to_string(fds[1]), CreateMode::kReplace).ok()) _exit(2);
    close(fds[1]);
    if (!w.WriteAll(data).ok() || !w.Close().ok()) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  Bytes got;
  std::uint8_t buf[4096];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.insert(got.end(), buf, buf + n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, data);
}

}  // namespace
}  // namespace vesk::recordio
