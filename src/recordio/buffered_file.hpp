// Buffered file access for the record layer: a reader that hands out pieces of a sliding
// 64 KiB window without copying them, and a writer that collects records in its buffer and
// writes the file in 64 KiB pieces. Both serve the standard streams as well as named files.
//
// Errors are errno values, returned as Status::Os(errno). The codes this layer sets itself
// are named below; everything else comes from the operating system.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/bytes.hpp"
#include "support/names.hpp"
#include "support/status.hpp"

namespace vesk::recordio {

// Kind of the open file, as the system reports it (numbers as stored in listings).
enum class FileType : std::int32_t { kUnknown = 0, kDisk = 1, kCharacter = 2, kPipe = 3 };

inline constexpr int kErrorClosed = EBADF;            // operation on a closed object
inline constexpr int kErrorBusy = EBUSY;              // Open or Create on an object that is open
inline constexpr int kErrorNotSeekable = ESPIPE;      // append positioning on a file that is no disk file
inline constexpr int kErrorRequestTooLarge = EINVAL;  // zero-copy request above the window size

// The reader's window, and the largest single zero-copy request.
inline constexpr std::size_t kWindowSize = 65536;

// What the record layer keeps of an open file's directory entry, in the form of the file
// attribute record: attribute bits (0x20 file, 0x10 directory, 0x01 read-only, 0x02
// hidden) and times as FILETIME (100 ns units since 1601-01-01).
struct FileInfo {
  std::uint32_t attributes = 0;
  std::uint64_t creation_time = 0;
  std::uint64_t access_time = 0;
  std::uint64_t write_time = 0;
  std::uint64_t size = 0;
};

// The file attribute record, 44 bytes, integers little-endian:
//   0  format code          1  first delimiter byte (length 1 or 2), else the fill byte
//   2  second delimiter byte (length 2), else 0     3  delimiter length 0, 1 or 2
//   4  2                    5..7  0                 8  attribute bits (4)
//   12 creation time (8)    20 last-access time (8) 28 last-write time (8)
//   36 size, high word (4)  40 size, low word (4)
inline constexpr std::size_t kAttributeRecordSize = 44;
using AttributeRecord = std::array<std::uint8_t, kAttributeRecordSize>;
AttributeRecord MakeAttributeRecord(const FileInfo& info, RecordDelimiter delimiter, std::uint8_t format,
                                    std::uint8_t fill);

// Seconds and nanoseconds since 1970 as FILETIME.
std::uint64_t UnixTimeToFileTime(std::int64_t seconds, std::int64_t nanoseconds);

// Sequential reader over a file or the standard input.
//
// The buffer holds 128 KiB: file data is read into its upper half (the window); when a
// request runs past the data in the window, the unread rest moves in front of the window
// before the next 64 KiB are read, so that a piece never breaks. A refill reads until the
// window is full or the source delivers nothing more, so a pipe or terminal is waited on.
class FileReader {
 public:
  FileReader();
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens an existing file. A directory is refused with EISDIR.
  Status Open(const std::string& name);
  // Binds the reader to the standard input (never closed by Close).
  Status OpenStandardInput();

  // The next piece of up to len bytes (len at most kWindowSize, else kErrorRequestTooLarge).
  // A piece shorter than len means the file ends there. The piece stays valid until the
  // next call on this reader.
  Status Read(std::size_t len, ByteSpan& piece);
  // The last piece again, from the same start, with a new length.
  Status Reread(std::size_t len, ByteSpan& piece);
  // Gives the last piece back: the next Read starts at its first byte again.
  void Unread();
  // Copies the next len bytes (any length) to dest; count below len means end of file.
  Status ReadInto(std::uint8_t* dest, std::size_t len, std::size_t& count);
  // Passes over the next len bytes; count below len means end of file.
  Status Skip(std::size_t len, std::size_t& count);

  Status Close();

  bool is_open() const { return fd_ >= 0; }
  bool is_standard_stream() const { return standard_stream_; }
  FileType type() const { return type_; }
  // Size of a disk file; -1 for other files.
  std::int64_t file_size() const { return file_size_; }
  // Offset in the file of the next byte to be handed out.
  std::int64_t position() const { return end_pos_ - static_cast<std::int64_t>(data_end_ - piece_end_); }
  // The directory entry of a disk file; empty for pipes, terminals and devices.
  const std::optional<FileInfo>& info() const { return info_; }
  const std::string& name() const { return name_; }
  // errno of the last failure, 0 after success.
  int last_error() const { return last_error_; }

 private:
  static constexpr std::size_t kBase = kWindowSize;
  static constexpr std::size_t kBufferSize = 2 * kWindowSize;

  Status Fail(int error);
  void Bind(int fd);
  // Makes len bytes from piece_start_ available if the file has them (moves the window).
  Status Reorganise();
  Status Refill();

  std::unique_ptr<std::uint8_t[]> buffer_;
  // Offsets into buffer_: piece_start_ <= piece_end_ <= data_end_ <= kBufferSize.
  std::size_t piece_start_ = kBase;  // start of the piece handed out last
  std::size_t piece_end_ = kBase;    // first byte not yet handed out
  std::size_t data_end_ = kBase;
  std::int64_t base_pos_ = 0;  // file offset of the byte at kBase
  std::int64_t end_pos_ = 0;   // file offset just past the last byte read
  std::int64_t file_size_ = -1;
  bool at_end_ = false;  // the source delivered nothing more
  int fd_ = -1;
  bool standard_stream_ = false;
  FileType type_ = FileType::kUnknown;
  std::optional<FileInfo> info_;
  std::string name_;
  int last_error_ = 0;
};

enum class CreateMode { kReplace, kAppend };

// Sequential writer to a file or the standard output.
//
// Records collect in a 128 KiB buffer; the file is written in pieces of exactly 64 KiB
// except at the final flush. A single Write must start below 64 KiB of fill and end below
// 96 KiB, so every write of at most kMaxSingleWrite bytes is accepted whatever the fill.
// Writes to a terminal are passed on at once.
class FileWriter {
 public:
  static constexpr std::size_t kMaxSingleWrite = 32768;

  FileWriter();
  // Closes an open file, flushing what it can; never throws.
  ~FileWriter();
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Creates the file, or truncates it; kAppend on an existing file positions behind its
  // end: its last partial 64 KiB block is loaded and rewritten, with what follows, from
  // its aligned start at the first flush.
  Status Create(const std::string& name, CreateMode mode);
  // Binds the writer to the standard output (never closed by Close).
  Status OpenStandardOutput();

  // Appends data. Throws FatalError("Illegal WriteLen") when the write would end at or
  // beyond the buffer's limit (only possible above kMaxSingleWrite bytes).
  Status Write(ByteSpan data);
  // Appends data of any length, in pieces that Write always accepts.
  Status WriteAll(ByteSpan data);

  // Flushes and closes. When the buffer cannot be emptied, the result is the system's error
  // of the failed write (ENOSPC, EPIPE ...), as for every other failure. After Close the
  // writer can only be destroyed.
  Status Close();

  bool is_open() const { return fd_ >= 0; }
  bool is_standard_stream() const { return standard_stream_; }
  FileType type() const { return type_; }
  const std::string& name() const { return name_; }
  // Bytes accepted so far (with append: including the file's previous size).
  std::int64_t bytes_accepted() const { return end_pos_; }
  int last_error() const { return last_error_; }

 private:
  static constexpr std::size_t kFlushSize = 65536;  // write threshold and piece size
  static constexpr std::size_t kLimit = 98304;      // no write may end at or beyond this
  static constexpr std::size_t kBufferSize = 131072;

  Status Fail(int error);
  void Bind(int fd);
  Status PositionForAppend();
  Status FlushBuffer();
  Status WriteOut(const std::uint8_t* data, std::size_t len);
  // Flushes until empty (at most twice); true when nothing is left.
  bool Drain();

  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t write_start_ = 0;   // start of the last write
  std::size_t buffered_end_ = 0;  // end of buffered data
  bool pending_ = false;          // the buffer holds bytes not yet written
  std::int64_t base_pos_ = 0;
  std::int64_t end_pos_ = 0;
  int fd_ = -1;
  bool standard_stream_ = false;
  bool closed_for_good_ = false;
  FileType type_ = FileType::kUnknown;
  bool is_terminal_ = false;
  std::string name_;
  int last_error_ = 0;
};

}  // namespace vesk::recordio
