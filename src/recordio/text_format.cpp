// Reader of text lines (text and dtext input): lines ended by a delimiter of one or two
// bytes, scanned in place in the buffered reader's window.
//
// With a two-byte delimiter d0 d1, a d0 is held until the next byte shows whether the
// delimiter is complete; otherwise it belongs to the line and scanning goes on from that
// byte. The pair may straddle two windows. A line longer than the caller's buffer comes
// in pieces (51, the rest follows as the next record); a line of exactly the buffer's
// size followed by its delimiter is a whole line. The last line without delimiter is
// delivered with the warning 105; a lone held d0 at the very end is dropped.
#include <algorithm>
#include <cstring>

#include "recordio/format_codec.hpp"
#include "recordio/record_file.hpp"

namespace vesk::recordio {
namespace {

class TextReader final : public FormatReader {
 public:
  TextReader(const FormatSetup& setup, FileReader& in) : in_(in), delimiter_(setup.delimiter) {}

  Status Get(std::span<std::uint8_t> buffer, std::size_t& length) override {
    length = 0;
    if (delimiter_.count != 1 && delimiter_.count != 2) return kRecordFormatNotSupported;
    const std::uint8_t d0 = delimiter_.first;
    const std::uint8_t d1 = delimiter_.second;
    const bool two = delimiter_.count == 2;
    const std::size_t room = buffer.size();
    std::size_t n = 0;
    for (;;) {
      if (pos_ == piece_.size()) {
        if (!at_end_) RETURN_IF_ERROR(Fetch());
        if (at_end_) break;
      }
      if (held_) {
        if (piece_[pos_] == d1) {
          ++pos_;
          held_ = false;
          length = n;
          return Status::Ok();
        }
        if (n == room) {
          length = n;
          return kLineTooLong;  // the held d0 starts the next piece
        }
        buffer[n++] = d0;
        held_ = false;
        continue;  // the byte at pos_ is examined afresh: it may be d0 again
      }
      if (n == room) {
        // The buffer is full: the line is whole only when its delimiter comes now.
        if (piece_[pos_] != d0) {
          length = n;
          return kLineTooLong;
        }
        ++pos_;
        if (!two) {
          length = n;
          return Status::Ok();
        }
        held_ = true;
        continue;
      }
      const std::uint8_t* start = piece_.data() + pos_;
      const std::size_t scan = std::min(piece_.size() - pos_, room - n);
      const void* hit = std::memchr(start, d0, scan);
      const std::size_t run =
          hit != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - start) : scan;
      std::memcpy(buffer.data() + n, start, run);
      n += run;
      pos_ += run;
      if (hit != nullptr) {
        ++pos_;
        if (!two) {
          length = n;
          return Status::Ok();
        }
        held_ = true;
      }
    }
    held_ = false;
    length = n;
    return n == 0 ? kEndOfData : kNoFinalDelimiter;
  }

 private:
  Status Fetch() {
    pos_ = 0;
    piece_ = {};
    RETURN_IF_ERROR(in_.Read(kWindowSize, piece_));
    if (piece_.empty()) at_end_ = true;
    return Status::Ok();
  }

  FileReader& in_;
  RecordDelimiter delimiter_;
  ByteSpan piece_;  // the window piece being scanned (this reader is its only user)
  std::size_t pos_ = 0;
  bool held_ = false;  // a d0 was consumed and waits for the next byte
  bool at_end_ = false;
};

}  // namespace

std::unique_ptr<FormatReader> MakeTextReader(const FormatSetup& setup, FileReader& in) {
  return std::make_unique<TextReader>(setup, in);
}

}  // namespace vesk::recordio
