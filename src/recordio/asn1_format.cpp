// Readers of BER element streams (ITU-T X.690): asn1 (a plain stream of elements),
// asn1_stream (records of one or more elements, each record ended by the last delimiter
// byte) and asn1_blk (elements in blocks of block_size bytes padded with the fill byte).
//
// One element is one record while it fits into the record limit (the record size, at
// most the caller's buffer). A larger constructed element, or one whose length reaches
// 0xFFFFFF, gives a record of its identifier and length bytes only, and its declared
// length is counted down by the records that follow; a larger primitive element is
// delivered in pieces of the record limit. An indefinite length ends the record after the
// header; end-of-contents elements close such elements again.
//
// Choices where the format rules are silent: identifiers longer than 32 bytes and headers
// that do not fit into the record limit are format violations (50); in asn1_stream an
// element that does not fit completely into the rest of a record that already holds
// elements ends that record with 51 and starts the next one; asn1_blk blocks made only of
// fill bytes carry no element and are passed over.
#include <algorithm>
#include <cstring>
#include <vector>

#include "recordio/format_codec.hpp"
#include "recordio/record_file.hpp"
#include "recordio/record_format.hpp"

namespace vesk::recordio {
namespace {

constexpr std::size_t kMaxIdentifier = 32;
constexpr std::size_t kMaxHeader = kMaxIdentifier + 1 + 127;
constexpr std::uint64_t kLongLength = 0xFFFFFF;
constexpr std::uint64_t kLengthLimit = 2147483647;

struct Header {
  std::size_t size = 0;        // identifier and length bytes
  std::uint64_t contents = 0;  // declared contents length
  bool indefinite = false;
  bool constructed = false;
  bool end_of_contents = false;
  bool long_length = false;  // reached 0xFFFFFF: delivered as a header record only
};

enum class HeaderResult { kOk, kShort, kBadIdentifier, kTooLarge };

HeaderResult ParseHeader(ByteSpan v, Header& h) {
  h = Header{};
  if (v.empty()) return HeaderResult::kShort;
  std::size_t i = 1;
  if ((v[0] & 0x1F) == 0x1F) {
    for (;;) {
      if (i >= v.size()) return HeaderResult::kShort;
      const std::uint8_t b = v[i++];
      if (b <= 0x80) break;
      if (i >= kMaxIdentifier) return HeaderResult::kBadIdentifier;
    }
  }
  if (i >= v.size()) return HeaderResult::kShort;
  const std::uint8_t first_length = v[i++];
  h.constructed = (v[0] & 0x20) != 0;
  if (first_length == 0x80) {
    h.indefinite = true;
    h.size = i;
    return HeaderResult::kOk;
  }
  std::uint64_t value = first_length;
  if (first_length > 0x80) {
    const std::size_t count = first_length & 0x7Fu;
    value = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (i >= v.size()) return HeaderResult::kShort;
      if (value >= kLengthLimit) return HeaderResult::kTooLarge;
      value = (value << 8) | v[i++];
    }
  }
  h.size = i;
  h.contents = value;
  h.long_length = value >= kLongLength;
  h.end_of_contents = v[0] == 0x00 && first_length == 0x00;
  return HeaderResult::kOk;
}

Status HeaderStatus(HeaderResult r) { return r == HeaderResult::kTooLarge ? kLineTooLong : kRecordFormatViolation; }

// Where the elements come from.
class Source {
 public:
  virtual ~Source() = default;
  // Up to n bytes from the current position without consuming them; fewer at the end.
  // The view is valid until the next call.
  virtual Status Peek(std::size_t n, ByteSpan& view) = 0;
  virtual Status Consume(std::size_t n) = 0;
  // Consumes up to n bytes into dest; count below n means the data ended.
  virtual Status Take(std::uint8_t* dest, std::size_t n, std::size_t& count) = 0;
};

class FileSource final : public Source {
 public:
  explicit FileSource(FileReader& in) : in_(in) {}
  Status Peek(std::size_t n, ByteSpan& view) override {
    RETURN_IF_ERROR(in_.Read(n, view));
    in_.Unread();
    return Status::Ok();
  }
  Status Consume(std::size_t n) override {
    ByteSpan piece;
    return in_.Read(n, piece);
  }
  Status Take(std::uint8_t* dest, std::size_t n, std::size_t& count) override { return in_.ReadInto(dest, n, count); }

 private:
  FileReader& in_;
};

// One block in memory; elements may reach into the trimmed fill up to the block's end.
class BlockSource final : public Source {
 public:
  Status Peek(std::size_t n, ByteSpan& view) override {
    view = ByteSpan(block.data() + pos, std::min(n, block.size() - pos));
    return Status::Ok();
  }
  Status Consume(std::size_t n) override {
    pos += std::min(n, block.size() - pos);
    return Status::Ok();
  }
  Status Take(std::uint8_t* dest, std::size_t n, std::size_t& count) override {
    count = std::min(n, block.size() - pos);
    std::memcpy(dest, block.data() + pos, count);
    pos += count;
    return Status::Ok();
  }

  std::vector<std::uint8_t> block;
  std::size_t pos = 0;
  std::size_t data_end = 0;  // end of the block without its trailing fill
};

enum class Layout { kPlain, kDelimited, kBlocks };

class Asn1Reader final : public FormatReader {
 public:
  Asn1Reader(const FormatSetup& setup, FileReader& in, Layout layout)
      : in_(in),
        layout_(layout),
        record_size_(setup.record_size),
        block_size_(setup.block_size),
        fill_(setup.fill),
        end_byte_(setup.delimiter.second),
        file_source_(in) {}

  // After a violation the stream cannot be followed any further: every later call answers
  // 50, so that a caller that goes on after an error still comes to an end.
  Status Get(std::span<std::uint8_t> buffer, std::size_t& length) override {
    length = 0;
    if (broken_) return kRecordFormatViolation;
    const Status s = GetRecord(buffer, length);
    // 51 without a record is a length beyond the limit; with a record it only ends the
    // record before an element that does not fit.
    if (s == kRecordFormatViolation || (s == kLineTooLong && length == 0)) broken_ = true;
    return s;
  }

  Status Finish() override {
    // A stream that ended inside an element whose length was being counted down.
    if (layout_ == Layout::kPlain && outer_ != 0) return kRecordFormatViolation;
    return Status::Ok();
  }

 private:
  Status GetRecord(std::span<std::uint8_t> buffer, std::size_t& length) {
    const std::size_t limit =
        record_size_ > 0 && record_size_ < buffer.size() ? std::size_t{record_size_} : buffer.size();
    std::span<std::uint8_t> out = buffer.first(limit);
    Source& src = layout_ == Layout::kBlocks ? static_cast<Source&>(blocks_) : file_source_;
    if (layout_ == Layout::kBlocks && pending_ == 0 && blocks_.pos >= blocks_.data_end) {
      RETURN_IF_ERROR(NextBlock());
    }
    std::size_t n = 0;
    bool complete = false;
    if (pending_ == 0) {
      ByteSpan view;
      RETURN_IF_ERROR(src.Peek(2, view));
      if (view.empty()) return kEndOfData;
      if (view.size() == 1) return kRecordFormatViolation;
    }
    RETURN_IF_ERROR(Element(src, out, n, complete));
    if (layout_ == Layout::kDelimited) {
      while (complete) {
        ByteSpan view;
        RETURN_IF_ERROR(src.Peek(kMaxHeader, view));
        if (view.empty()) return kRecordFormatViolation;  // the record's delimiter is missing
        if (view[0] == end_byte_) {
          RETURN_IF_ERROR(src.Consume(1));
          break;
        }
        Header h;
        const HeaderResult r = ParseHeader(view, h);
        if (r != HeaderResult::kOk) return HeaderStatus(r);
        const std::size_t room = limit - n;
        const bool fits = h.indefinite ? h.size <= room : !h.long_length && h.size + h.contents <= room;
        if (!fits) {
          length = n;
          return kLineTooLong;
        }
        RETURN_IF_ERROR(Element(src, out, n, complete));
      }
    }
    length = n;
    return Status::Ok();
  }

  // Counts a record piece against the enclosing element being tracked.
  Status Track(std::size_t bytes) {
    if (outer_ == 0) return Status::Ok();
    outer_ -= static_cast<std::int64_t>(bytes);
    return outer_ < 0 ? kRecordFormatViolation : Status::Ok();
  }

  // Appends one element, or the next piece of the element in progress, to out at n.
  // complete: a whole element ended the piece, so a further element may follow.
  Status Element(Source& src, std::span<std::uint8_t> out, std::size_t& n, bool& complete) {
    complete = false;
    const std::size_t room = out.size() - n;
    if (pending_ > 0) {
      const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(pending_, room));
      std::size_t got = 0;
      RETURN_IF_ERROR(src.Take(out.data() + n, k, got));
      if (got < k) return kRecordFormatViolation;
      n += k;
      pending_ -= k;
      complete = pending_ == 0;
      return Track(k);
    }
    ByteSpan view;
    RETURN_IF_ERROR(src.Peek(kMaxHeader, view));
    Header h;
    const HeaderResult r = ParseHeader(view, h);
    if (r != HeaderResult::kOk) return HeaderStatus(r);
    if (h.size > room) return kRecordFormatViolation;
    std::memcpy(out.data() + n, view.data(), h.size);
    RETURN_IF_ERROR(src.Consume(h.size));
    n += h.size;
    if (h.indefinite) {
      ++depth_;
      return Track(h.size);
    }
    if (h.end_of_contents && depth_ > 0) --depth_;
    const std::uint64_t total = h.size + h.contents;
    if (h.long_length || total > room) {
      if (h.constructed || h.long_length) {
        if (outer_ == 0) outer_ = static_cast<std::int64_t>(total);
        return Track(h.size);
      }
      const std::size_t k = room - h.size;
      std::size_t got = 0;
      RETURN_IF_ERROR(src.Take(out.data() + n, k, got));
      if (got < k) return kRecordFormatViolation;
      n += k;
      pending_ = h.contents - k;
      return Track(h.size + k);
    }
    const auto contents = static_cast<std::size_t>(h.contents);
    std::size_t got = 0;
    RETURN_IF_ERROR(src.Take(out.data() + n, contents, got));
    if (got < contents) return kRecordFormatViolation;
    n += contents;
    complete = true;
    return Track(static_cast<std::size_t>(total));
  }

  // Reads the next block whole and trims its trailing fill; blocks of fill alone are
  // passed over.
  Status NextBlock() {
    if (blocks_.block.size() != block_size_) {
      try {
        blocks_.block.resize(block_size_);
      } catch (const std::bad_alloc&) {
        return Status::Internal();
      }
    }
    for (;;) {
      std::size_t got = 0;
      RETURN_IF_ERROR(in_.ReadInto(blocks_.block.data(), block_size_, got));
      if (got == 0) return kEndOfData;
      if (got < block_size_) return kRecordFormatViolation;
      std::size_t end = block_size_;
      while (end > 0 && blocks_.block[end - 1] == fill_) --end;
      if (end == 0) continue;
      blocks_.pos = 0;
      blocks_.data_end = end;
      return Status::Ok();
    }
  }

  FileReader& in_;
  Layout layout_;
  std::uint32_t record_size_;
  std::uint32_t block_size_;
  std::uint8_t fill_;
  std::uint8_t end_byte_;  // asn1_stream: the last delimiter byte ends a record
  FileSource file_source_;
  BlockSource blocks_;
  std::uint64_t pending_ = 0;  // bytes of a primitive element still to deliver
  std::int64_t outer_ = 0;     // bytes still to come of the element being tracked; 0 none
  std::uint32_t depth_ = 0;    // indefinite-length elements not yet closed
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<FormatReader> MakeAsn1Reader(const FormatSetup& setup, FileReader& in) {
  switch (setup.format) {
    case format::kAsn1: return std::make_unique<Asn1Reader>(setup, in, Layout::kPlain);
    case format::kAsn1Stream: return std::make_unique<Asn1Reader>(setup, in, Layout::kDelimited);
    case format::kAsn1Blk:
      if (setup.block_size == 0) return nullptr;
      return std::make_unique<Asn1Reader>(setup, in, Layout::kBlocks);
    default: return nullptr;
  }
}

}  // namespace vesk::recordio
