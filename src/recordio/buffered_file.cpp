// Buffered file access on POSIX file descriptors.
#include "recordio/buffered_file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "support/fatal.hpp"
#include "support/system.hpp"

namespace vesk::recordio {
namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t kFileTimeEpoch = 116444736000000000u;

// Converts a stat timestamp with the same arithmetic as UnixTimeToFileTime, so stat and statx
// times agree.
std::uint64_t FileTimeOf(const timespec& t) { return UnixTimeToFileTime(t.tv_sec, t.tv_nsec); }

// Maps the stat mode to the FileType stored in listings; sockets count as pipes, and directories
// and block devices fall through to kUnknown.
FileType TypeOf(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return FileType::kDisk;
  if (S_ISCHR(st.st_mode)) return FileType::kCharacter;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FileType::kPipe;
  return FileType::kUnknown;
}

// The directory entry of a disk file. The creation time is the birth time where the file
// system keeps one, else the last-write time.
FileInfo InfoOf(int fd, const struct stat& st, const std::string& name) {
  FileInfo info;
  // Starts from exactly one of the directory (0x10) or file (0x20) bits, then adds read-only when
  // the owner lacks write permission and hidden when the base name begins with a dot.
  info.attributes = S_ISDIR(st.st_mode) ? 0x10u : 0x20u;
  if ((st.st_mode & S_IWUSR) == 0) info.attributes |= 0x01u;
  const std::string_view base = NameOf(name);
  if (!base.empty() && base.front() == '.') info.attributes |= 0x02u;
  info.write_time = FileTimeOf(st.st_mtim);
  info.access_time = FileTimeOf(st.st_atim);
  info.creation_time = info.write_time;
  struct statx stx {};
  // statx with an empty path and AT_EMPTY_PATH asks about fd itself; the birth time is used only
  // when stx_mask confirms the file system filled it in, so the creation time otherwise stays
  // equal to the write time.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &stx) == 0 && (stx.stx_mask & STATX_BTIME) != 0) {
    info.creation_time = UnixTimeToFileTime(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec);
  }
  info.size = static_cast<std::uint64_t>(st.st_size);
  return info;
}

// The source has delivered all it will: a disk file read to its size, or any file whose
// read returned nothing.
bool SourceDone(std::int64_t file_size, std::int64_t end_pos, bool at_end) {
  // file_size is -1 for anything but a disk file, so pipes and terminals are done only when a read
  // has returned 0.
  return at_end || (file_size >= 0 && end_pos >= file_size);
}

// F_GETFD fails with EBADF on a descriptor that is not open, which lets the standard-stream
// openers refuse a closed stdin or stdout.
bool IsValidDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Blocks without a timeout until fd is ready; a poll failure is ignored and the caller's loop
// simply tries the read or write again.
void WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  (void)poll(&p, 1, -1);
}

}  // namespace

std::uint64_t UnixTimeToFileTime(std::int64_t seconds, std::int64_t nanoseconds) {
  // Example: 1 s and 500 ns give 10000000 + 5 = 10000005 units, added to the epoch offset;
  // nanoseconds below 100 are dropped.
  const std::int64_t units = seconds * 10000000 + nanoseconds / 100;
  return kFileTimeEpoch + static_cast<std::uint64_t>(units);
}

AttributeRecord MakeAttributeRecord(const FileInfo& info, RecordDelimiter delimiter, std::uint8_t format,
                                    std::uint8_t fill) {
  AttributeRecord r{};
  // Only lengths 1 and 2 count as delimiters; with any other count byte 1 carries the fill byte
  // and bytes 2 and 3 are 0.
  const bool has_delimiter = delimiter.count == 1 || delimiter.count == 2;
  r[0] = format;
  r[1] = has_delimiter ? delimiter.first : fill;
  r[2] = delimiter.count == 2 ? delimiter.second : 0;
  r[3] = has_delimiter ? delimiter.count : 0;
  r[4] = 2;
  WriteLe32(&r[8], info.attributes);
  WriteLe64(&r[12], info.creation_time);
  WriteLe64(&r[20], info.access_time);
  WriteLe64(&r[28], info.write_time);
  // The 64-bit size is split high word first: 0x100000005 gives 1 at offset 36 and 5 at offset 40.
  WriteLe32(&r[36], static_cast<std::uint32_t>(info.size >> 32));
  WriteLe32(&r[40], static_cast<std::uint32_t>(info.size));
  return r;
}

// ---------------------------------------------------------------------------------------
// FileReader

FileReader::FileReader() : buffer_(new std::uint8_t[kBufferSize]) {}

FileReader::~FileReader() { (void)Close(); }

Status FileReader::Fail(int error) {
  last_error_ = error;
  return Status::Os(static_cast<std::uint32_t>(error));
}

// Resets the window to empty at kBase and takes the size and directory entry only from a disk
// file, so file_size_ stays -1 for other descriptors.
void FileReader::Bind(int fd) {
  fd_ = fd;
  type_ = FileType::kUnknown;
  info_.reset();
  file_size_ = -1;
  struct stat st {};
  if (fstat(fd, &st) == 0) {
    type_ = TypeOf(st);
    if (type_ == FileType::kDisk) {
      info_ = InfoOf(fd, st, name_);
      file_size_ = st.st_size;
    }
  }
  piece_start_ = piece_end_ = data_end_ = kBase;
  base_pos_ = end_pos_ = 0;
  at_end_ = false;
  last_error_ = 0;
}

Status FileReader::Open(const std::string& name) {
  if (is_open()) return Fail(kErrorBusy);
  name_ = name;
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  struct stat st {};
  // The descriptor is closed before EISDIR is reported, so a refused Open leaves the reader closed
  // and able to open again.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    close(fd);
    return Fail(EISDIR);
  }
  standard_stream_ = false;
  Bind(fd);
  return Status::Ok();
}

Status FileReader::OpenStandardInput() {
  if (is_open()) return Fail(kErrorBusy);
  if (!IsValidDescriptor(STDIN_FILENO)) return Fail(errno);
  name_ = "STDIN$";
  // Marks the descriptor as borrowed so that Close leaves stdin open.
  standard_stream_ = true;
  Bind(STDIN_FILENO);
  return Status::Ok();
}

Status FileReader::Refill() {
  while (data_end_ < kBufferSize) {
    // Appends to the window from data_end_; a non-blocking source that has nothing yet is waited
    // on with poll rather than taken as the end.
    const ssize_t n = read(fd_, buffer_.get() + data_end_, kBufferSize - data_end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitFor(fd_, POLLIN);
        continue;
      }
      return Fail(errno);
    }
    if (n == 0) {
      at_end_ = true;
      break;
    }
    data_end_ += static_cast<std::size_t>(n);
    end_pos_ += n;
    // A disk file stops once its known size is reached, so a full read never needs the extra read
    // that would return 0.
    if (file_size_ >= 0 && end_pos_ >= file_size_) break;
  }
  last_error_ = 0;
  return Status::Ok();
}

Status FileReader::Reorganise() {
  if (SourceDone(file_size_, end_pos_, at_end_)) return Status::Ok();
  const std::size_t rest = data_end_ - piece_start_;
  // A request never exceeds the window, so the rest always fits in front of it.
  if (rest > kBase) return Fail(kErrorRequestTooLarge);
  if (rest > 0) {
    // Example: piece_start_ 100000 and data_end_ 131072 leave 31072 bytes, moved to 34464..65536
    // so that the refill at kBase continues them without a gap.
    std::memmove(buffer_.get() + kBase - rest, buffer_.get() + piece_start_, rest);
    piece_start_ = piece_end_ = kBase - rest;
  } else {
    piece_start_ = piece_end_ = kBase;
  }
  data_end_ = kBase;
  // The byte that lands at kBase next is the first one not yet read, whose file offset is
  // end_pos_.
  base_pos_ = end_pos_;
  return Refill();
}

Status FileReader::Read(std::size_t len, ByteSpan& piece) {
  // The new piece begins where the previous piece ended; Unread moves that end back so the same
  // bytes are handed out again.
  piece_start_ = piece_end_;
  return Reread(len, piece);
}

Status FileReader::Reread(std::size_t len, ByteSpan& piece) {
  piece = {};
  if (!is_open()) return Fail(kErrorClosed);
  if (len > kWindowSize) return Fail(kErrorRequestTooLarge);
  // Only a request that runs past the buffered data moves the window; at the end of the source
  // Reorganise returns at once and the piece comes out short.
  if (piece_start_ + len > data_end_) RETURN_IF_ERROR(Reorganise());
  const std::size_t count = std::min(len, data_end_ - piece_start_);
  piece = ByteSpan(buffer_.get() + piece_start_, count);
  piece_end_ = piece_start_ + count;
  last_error_ = 0;
  return Status::Ok();
}

void FileReader::Unread() { piece_end_ = piece_start_; }

Status FileReader::ReadInto(std::uint8_t* dest, std::size_t len, std::size_t& count) {
  count = 0;
  if (!is_open()) return Fail(kErrorClosed);
  while (count < len) {
    const std::size_t avail = data_end_ - piece_end_;
    if (avail == 0) {
      // Everything in the window has been handed out here, so the refill may start again at kBase
      // without keeping any of it.
      if (SourceDone(file_size_, end_pos_, at_end_)) break;
      piece_start_ = piece_end_ = data_end_ = kBase;
      base_pos_ = end_pos_;
      RETURN_IF_ERROR(Refill());
      continue;
    }
    const std::size_t take = std::min(avail, len - count);
    // A null dest is how Skip passes over bytes without copying them.
    if (dest != nullptr) std::memcpy(dest + count, buffer_.get() + piece_end_, take);
    piece_end_ += take;
    count += take;
  }
  // Leaves no piece to Reread or Unread: the next piece starts behind the copied bytes.
  piece_start_ = piece_end_;
  last_error_ = 0;
  return Status::Ok();
}

Status FileReader::Skip(std::size_t len, std::size_t& count) { return ReadInto(nullptr, len, count); }

Status FileReader::Close() {
  last_error_ = 0;
  if (!is_open()) return Status::Ok();
  const int fd = fd_;
  const bool standard = standard_stream_;
  // fd_ is cleared before close is tried, so the reader counts as closed even when close fails.
  fd_ = -1;
  standard_stream_ = false;
  info_.reset();
  if (!standard && close(fd) != 0) return Fail(errno);
  return Status::Ok();
}

// ---------------------------------------------------------------------------------------
// FileWriter

FileWriter::FileWriter() : buffer_(new std::uint8_t[kBufferSize]) {}

FileWriter::~FileWriter() {
  // Close may fail here, but its status cannot be reported from a destructor and is discarded.
  if (!is_open()) return;
  try {
    (void)Close();
  } catch (const std::exception&) {
    // A destructor cannot report; Close has released the file before raising.
  }
}

Status FileWriter::Fail(int error) {
  last_error_ = error;
  return Status::Os(static_cast<std::uint32_t>(error));
}

// Each writer holds one bound descriptor at a time; binding resets the buffer offsets and
// positions to an empty buffer at offset 0.
void FileWriter::Bind(int fd) {
  fd_ = fd;
  type_ = FileType::kUnknown;
  struct stat st {};
  if (fstat(fd, &st) == 0) type_ = TypeOf(st);
  // Output to a terminal is passed on record by record, as a user at it expects.
  is_terminal_ = type_ == FileType::kCharacter && isatty(fd) == 1;
  write_start_ = buffered_end_ = 0;
  pending_ = false;
  base_pos_ = end_pos_ = 0;
  last_error_ = 0;
}

Status FileWriter::Create(const std::string& name, CreateMode mode) {
  // Close frees the buffer, so a writer that has been closed refuses to open again.
  if (closed_for_good_) return Fail(kErrorClosed);
  if (is_open()) return Fail(kErrorBusy);
  name_ = name;
  struct stat st {};
  const bool exists = stat(name.c_str(), &st) == 0;
  const bool append = mode == CreateMode::kAppend && exists;
  // Append needs read access as well, because PositionForAppend reads the file's last partial
  // block back with pread.
  int flags = O_CREAT | O_CLOEXEC | (append ? O_RDWR : O_WRONLY);
  if (exists && !append) flags |= O_TRUNC;
  const int fd = open(name.c_str(), flags, 0666);
  if (fd < 0) return Fail(errno);
  standard_stream_ = false;
  Bind(fd);
  if (append) {
    const Status s = PositionForAppend();
    if (!s.ok()) {
      // The descriptor is closed and fd_ cleared so that a failed append positioning leaves the
      // writer closed.
      close(fd_);
      fd_ = -1;
      return s;
    }
  }
  return Status::Ok();
}

Status FileWriter::OpenStandardOutput() {
  if (closed_for_good_) return Fail(kErrorClosed);
  if (is_open()) return Fail(kErrorBusy);
  if (!IsValidDescriptor(STDOUT_FILENO)) return Fail(errno);
  name_ = "STDOUT$";
  standard_stream_ = true;
  Bind(STDOUT_FILENO);
  return Status::Ok();
}

// The last partial 64 KiB block of the file is loaded into the buffer and the file offset
// left at its aligned start, so that every piece written stays 64 KiB aligned; when
// nothing is written, nothing is rewritten.
Status FileWriter::PositionForAppend() {
  if (type_ != FileType::kDisk) return Fail(kErrorNotSeekable);
  struct stat st {};
  if (fstat(fd_, &st) != 0) return Fail(errno);
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Example: a 200000-byte file gives tail 3392 and aligned 196608; those 3392 bytes are loaded
  // and the offset set to 196608.
  const std::uint64_t tail = size % kFlushSize;
  const std::uint64_t aligned = size - tail;
  std::size_t loaded = 0;
  while (loaded < tail) {
    const ssize_t n = pread(fd_, buffer_.get() + loaded, static_cast<std::size_t>(tail) - loaded,
                            static_cast<off_t>(aligned + loaded));
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (n == 0) break;
    loaded += static_cast<std::size_t>(n);
  }
  if (lseek(fd_, static_cast<off_t>(aligned), SEEK_SET) < 0) return Fail(errno);
  base_pos_ = static_cast<std::int64_t>(aligned);
  write_start_ = buffered_end_ = loaded;
  end_pos_ = static_cast<std::int64_t>(size);
  // The loaded tail counts as already written, so a writer that gets no data discards it at the
  // flush instead of writing it again.
  pending_ = false;
  return Status::Ok();
}

Status FileWriter::WriteOut(const std::uint8_t* data, std::size_t len) {
  std::size_t done = 0;
  while (done < len) {
    // write may take fewer bytes than asked; the loop continues from where it stopped until all
    // len bytes are out.
    const ssize_t n = write(fd_, data + done, len - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        WaitFor(fd_, POLLOUT);
        continue;
      }
      return Fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return Status::Ok();
}

Status FileWriter::FlushBuffer() {
  if (buffered_end_ == 0 || !pending_) {
    buffered_end_ = write_start_ = 0;
    return Status::Ok();
  }
  // At most one 64 KiB piece leaves per call; example: 70000 buffered bytes write 65536 and move
  // the other 4464 to the front.
  const std::size_t count = std::min(buffered_end_, kFlushSize);
  RETURN_IF_ERROR(WriteOut(buffer_.get(), count));
  const std::size_t rest = buffered_end_ - count;
  if (rest > 0) {
    std::memmove(buffer_.get(), buffer_.get() + kFlushSize, rest);
    pending_ = true;
  } else {
    pending_ = false;
  }
  buffered_end_ = write_start_ = rest;
  base_pos_ += static_cast<std::int64_t>(count);
  return Status::Ok();
}

Status FileWriter::Write(ByteSpan data) {
  if (!is_open()) return Fail(kErrorClosed);
  write_start_ = buffered_end_;
  // A buffer filled to 64 KiB or more is flushed first, so every write starts below kFlushSize;
  // example: 65000 buffered plus 32768 ends at 97768, under kLimit.
  if (write_start_ >= kFlushSize) RETURN_IF_ERROR(FlushBuffer());
  if (write_start_ + data.size() >= kLimit) throw FatalError("Illegal WriteLen");
  if (!data.empty()) std::memcpy(buffer_.get() + write_start_, data.data(), data.size());
  buffered_end_ = write_start_ + data.size();
  pending_ = true;
  end_pos_ += static_cast<std::int64_t>(data.size());
  if (is_terminal_) return FlushBuffer();
  return Status::Ok();
}

Status FileWriter::WriteAll(ByteSpan data) {
  do {
    // Pieces of kMaxSingleWrite always fit; the do loop still issues one Write when data is empty.
    const std::size_t take = std::min(data.size(), kMaxSingleWrite);
    RETURN_IF_ERROR(Write(data.first(take)));
    data = data.subspan(take);
  } while (!data.empty());
  return Status::Ok();
}

bool FileWriter::Drain() {
  int error = 0;
  // After any Write the buffer holds less than kLimit (96 KiB), which two 64 KiB flushes empty.
  for (int attempt = 0; attempt < 2 && buffered_end_ > 0; ++attempt) {
    if (!FlushBuffer().ok()) {
      error = last_error_;
      break;
    }
  }
  last_error_ = error;
  return buffered_end_ == 0;
}

Status FileWriter::Close() {
  if (!is_open()) return Status::Ok();
  const bool drained = Drain();
  int error = last_error_;
  // A flush error takes precedence; the close error is kept only when the flush succeeded.
  if (!standard_stream_ && close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  standard_stream_ = false;
  closed_for_good_ = true;
  buffer_.reset();
  // A buffer that cannot be emptied has met a system error (two flushes always empty it
  // otherwise): that error is the result, so that the caller can report it and remove what
  // it wrote.
  if (!drained && error == 0) error = EIO;
  if (error != 0) return Fail(error);
  return Status::Ok();
}

}  // namespace vesk::recordio
