// The plain reader of parameter and password files: text lines straight from the file.
#include "params/line_source.hpp"

#include <fcntl.h>
#include <string.h>  // explicit_bzero
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vesk {
namespace {

class PosixLineSource final : public LineSource {
 public:
  explicit PosixLineSource(int fd) : fd_(fd), buffer_(kBufferSize) {}
  ~PosixLineSource() override {
    // The buffer may have held a password file.
    explicit_bzero(buffer_.data(), buffer_.size());
    close(fd_);
  }
  PosixLineSource(const PosixLineSource&) = delete;
  PosixLineSource& operator=(const PosixLineSource&) = delete;

  Result<bool> Next(std::string& line) override {
    line.clear();
    for (;;) {
      if (pos_ == filled_) {
        if (at_end_) {
          if (line.empty()) return false;
          if (line.back() == '\r') line.pop_back();
          return true;
        }
        RETURN_IF_ERROR(Refill());
        continue;
      }
      const char c = buffer_[pos_];
      if (c == '\n') {
        ++pos_;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      if (line.size() == kMaxParameterLine) {
        // A CR directly before the LF belongs to the delimiter, not to the next line.
        if (c == '\r') {
          if (pos_ + 1 == filled_ && !at_end_) RETURN_IF_ERROR(Refill());
          if (pos_ + 1 < filled_ && buffer_[pos_ + 1] == '\n') pos_ += 2;
        }
        return true;
      }
      line.push_back(c);
      ++pos_;
    }
  }

 private:
  static constexpr std::size_t kBufferSize = 65536;

  // Reads the next piece of the file. An unread byte (a CR waiting for its LF) is kept at the
  // front.
  Status Refill() {
    std::size_t keep = 0;
    if (pos_ < filled_) {
      buffer_[0] = buffer_[pos_];
      keep = 1;
    }
    pos_ = 0;
    filled_ = keep;
    for (;;) {
      const ssize_t n = read(fd_, buffer_.data() + keep, buffer_.size() - keep);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status::Os(static_cast<std::uint32_t>(errno));
      }
      if (n == 0) at_end_ = true;
      filled_ = keep + static_cast<std::size_t>(n);
      return Status::Ok();
    }
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
  bool at_end_ = false;
};

}  // namespace

Result<std::unique_ptr<LineSource>> OpenTextLines(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Os(static_cast<std::uint32_t>(errno));
  return std::unique_ptr<LineSource>(std::make_unique<PosixLineSource>(fd));
}

}  // namespace vesk
