// Parameter and password files are read through the record reader as text lines ending in
// a line feed; a carriage return in front of it is dropped, so CR LF files read alike.
#include "params/line_source.hpp"

#include <string.h>  // explicit_bzero

#include <array>

#include "recordio/record_file.hpp"

namespace vesk {
namespace {

class RecordLineSource final : public LineSource {
 public:
  explicit RecordLineSource(std::unique_ptr<recordio::RecordFile> file) : file_(std::move(file)) {}
  ~RecordLineSource() override {
    explicit_bzero(buffer_.data(), buffer_.size());  // they may have held a password
    explicit_bzero(pending_.data(), pending_.size());
    (void)file_->Close();
  }
  RecordLineSource(const RecordLineSource&) = delete;
  RecordLineSource& operator=(const RecordLineSource&) = delete;

  // The record reader hands out a long line in pieces (51); pieces are joined and cut at
  // kMaxParameterLine so that a CR LF straddling a piece boundary still ends its line.
  Result<bool> Next(std::string& line) override {
    line.clear();
    for (;;) {
      if (complete_) {
        if (pending_.size() > kMaxParameterLine) return Cut(line);
        line.swap(pending_);
        pending_.clear();
        complete_ = false;
        return true;
      }
      // An incomplete line longer than the limit is cut, unless its last byte is a CR that
      // a following LF may turn into the delimiter.
      if (pending_.size() > kMaxParameterLine + 1 ||
          (pending_.size() == kMaxParameterLine + 1 && pending_.back() != '\r')) {
        return Cut(line);
      }
      std::size_t length = 0;
      const Status s = file_->Get(buffer_, length);
      if (s == kEndOfData) {
        if (pending_.empty()) return false;
        complete_ = true;
        continue;
      }
      const bool whole = s.ok() || s == kNoFinalDelimiter;
      if (!whole && s != kLineTooLong) return s;
      pending_.append(reinterpret_cast<const char*>(buffer_.data()), length);  // NOLINT: bytes as text
      if (whole) {
        if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
        complete_ = true;
      }
    }
  }

 private:
  bool Cut(std::string& line) {
    line.assign(pending_, 0, kMaxParameterLine);
    pending_.erase(0, kMaxParameterLine);
    return true;
  }

  std::unique_ptr<recordio::RecordFile> file_;
  std::array<std::uint8_t, kMaxParameterLine> buffer_{};
  std::string pending_;
  bool complete_ = false;
};

}  // namespace

Result<std::unique_ptr<LineSource>> OpenTextLines(const std::string& path) {
  auto file = recordio::OpenTextForReading(path, RecordDelimiter::One(0x0A));
  if (!file.ok()) return file.status();
  return std::unique_ptr<LineSource>(std::make_unique<RecordLineSource>(std::move(file).value()));
}

}  // namespace vesk
