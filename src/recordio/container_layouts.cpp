// Readers of the compressed-file layouts found by detection: blocks as fixed records or
// behind a var_2b prefix (257, 288), and letter-hex records (768, 800).
//
// Binary blocks begin with their length - 2 (BE16) and a first-record word; a var_2b
// prefix in front of a block counts itself, so it is recognised by L1 = L2 + 4 where L1
// and L2 are the first two BE16 words. A record length below 7 is no block: the reader
// then scans for the next block header (two non-zero length bytes followed by 0x80).
// Short or uniform rests at the end of the file are filler of the transfer, not data.
// Before the first block the scan passes over at most kLeadingScanLimit bytes: a file
// that does not begin with a block within them is no compressed file (the end of data
// here, which the container reports as 10), and an endless input of zeros is not read
// for ever.
//
// Letter-hex records begin with three letters giving their length - 4 in hexadecimal with
// the digits A to P (EBCDIC: C1-C9, D1-D7; CA-D0 count as 0); bytes below the letter A
// between records (line ends, blanks) are passed over, and 0x1A marks the end.
#include <algorithm>
#include <cstring>

#include "recordio/format_codec.hpp"
#include "recordio/record_file.hpp"
#include "recordio/record_format.hpp"

namespace vesk::recordio {
namespace {

// The most bytes passed over before the first block, the size of the largest block a writer
// makes: more is not filler in front of a compressed file, but no compressed file at all.
constexpr std::uint64_t kLeadingScanLimit = 32760;

bool AllEqual(const std::uint8_t* p, std::size_t n) {
  return std::all_of(p, p + n, [&](std::uint8_t b) { return b == p[0]; });
}

bool IsEndFiller(const std::uint8_t* p, std::size_t n) {
  if (n == 1) return p[0] == 0x00 || p[0] == 0x1A || p[0] == 0x20 || p[0] == 0x40 || p[0] == 0xFF;
  return n > 1 && AllEqual(p, n);
}

class BlockContainerReader final : public FormatReader {
 public:
  explicit BlockContainerReader(FileReader& in) : in_(in) {}

  Status Get(std::span<std::uint8_t> buffer, std::size_t& length) override {
    length = 0;
    const bool first = first_;
    first_ = false;
    std::uint8_t head[4];
    std::size_t got = 0;
    RETURN_IF_ERROR(in_.ReadInto(head, 4, got));
    if (got == 0) return kEndOfData;
    if (got < 4) {
      if (IsEndFiller(head, got)) {
        passed_over_ += got;
        return kEndOfData;
      }
      length = std::min(got, buffer.size());
      std::memcpy(buffer.data(), head, length);
      return kRecordCut;
    }
    const std::size_t l1 = ReadBe16(head);
    const std::size_t l2 = ReadBe16(head + 2);
    std::uint8_t have[4];
    std::size_t have_count = 0;
    std::size_t record = 0;
    if (l1 == l2 + 4) {  // a var_2b prefix in front of the block: drop it
      have[0] = head[2];
      have[1] = head[3];
      have_count = 2;
      record = l1 - 2;
    } else {
      std::memcpy(have, head, 4);
      have_count = 4;
      record = l1 + 2;
    }
    if (record < 7) {
      const Status s = Resynchronise(head[0], have, record, first ? kLeadingScanLimit : 0);
      if (!s.ok()) return s;
      have_count = 3;
    }
    const Status s = DeliverRecord(in_, ByteSpan(have, have_count), record - have_count, buffer, length);
    if (s == kRecordCut && AllEqual(buffer.data(), length)) {
      passed_over_ += length;
      length = 0;
      return kEndOfData;
    }
    return s;
  }

  std::uint64_t passed_over() const override { return passed_over_; }

 private:
  // Scans single bytes for the next block header: zero bytes are passed over, and 0x80
  // behind two non-zero bytes whose value makes a record of at least 7 bytes ends the
  // scan; the first byte of the rejected header counts as the first byte scanned. Only
  // the last two bytes are kept, so the scan needs no room however long it runs. With a
  // limit, the scan ends as at the end of the file once it passed over more bytes.
  Status Resynchronise(std::uint8_t first, std::uint8_t* have, std::size_t& record, std::uint64_t limit) {
    std::uint8_t prev2 = 0;
    std::uint8_t prev1 = first;
    std::size_t known = 1;
    const std::uint64_t start = passed_over_;
    passed_over_ += 4;  // the rejected header
    for (;;) {
      if (limit != 0 && passed_over_ - start > limit) return kEndOfData;
      ByteSpan piece;
      RETURN_IF_ERROR(in_.Read(1, piece));
      if (piece.empty()) return kEndOfData;
      ++passed_over_;
      const std::uint8_t b = piece[0];
      if (b == 0x00) continue;
      if (b == 0x80 && known >= 2) {
        const std::size_t value = (std::size_t{prev2} << 8) | prev1;
        if (value + 2 >= 7) {
          have[0] = prev2;
          have[1] = prev1;
          have[2] = 0x80;
          record = value + 2;
          return Status::Ok();
        }
      }
      prev2 = prev1;
      prev1 = b;
      ++known;
    }
  }

  FileReader& in_;
  std::uint64_t passed_over_ = 0;
  bool first_ = true;  // no record asked for yet
};

// Value of a letter-hex digit, -1 for a byte that is none.
int LetterValue(std::uint8_t c, std::uint8_t letter_base) {
  if (letter_base == 0xC1) {
    if (c >= 0xC1 && c <= 0xC9) return c - 0xC1;
    if (c >= 0xCA && c <= 0xD0) return 0;
    if (c >= 0xD1 && c <= 0xD7) return c - 0xD1 + 9;
    return -1;
  }
  if (c >= 0x41 && c <= 0x50) return c - 0x41;
  return -1;
}

class LetterHexReader final : public FormatReader {
 public:
  LetterHexReader(const FormatSetup& setup, FileReader& in)
      : in_(in), letter_base_(setup.letter_base == 0xC1 ? std::uint8_t{0xC1} : std::uint8_t{0x41}) {}

  Status Get(std::span<std::uint8_t> buffer, std::size_t& length) override {
    length = 0;
    std::uint8_t letters[3];
    for (;;) {
      ByteSpan piece;
      RETURN_IF_ERROR(in_.Read(1, piece));
      if (piece.empty() || piece[0] == 0x1A) return kEndOfData;
      if (piece[0] >= letter_base_) {
        letters[0] = piece[0];
        break;
      }
    }
    std::size_t got = 0;
    RETURN_IF_ERROR(in_.ReadInto(letters + 1, 2, got));
    if (got < 2) {
      length = std::min(got + 1, buffer.size());
      std::memcpy(buffer.data(), letters, length);
      return kRecordCut;
    }
    std::size_t n = 1;
    for (int i = 0; i < 3; ++i) {
      const int v = LetterValue(letters[i], letter_base_);
      if (v < 0) return kRecordFormatViolation;
      n += static_cast<std::size_t>(v) << (4 * (2 - i));
    }
    return DeliverRecord(in_, ByteSpan(letters, 3), n, buffer, length);
  }

 private:
  FileReader& in_;
  std::uint8_t letter_base_;
};

}  // namespace

std::unique_ptr<FormatReader> MakeContainerReader(const FormatSetup& setup, FileReader& in) {
  switch (setup.format) {
    case format::kContainerFixed:
    case format::kContainerVar2b: return std::make_unique<BlockContainerReader>(in);
    case format::kContainerLetterHex:
    case format::kContainerLetterHexAlt: return std::make_unique<LetterHexReader>(setup, in);
    default: return nullptr;
  }
}

}  // namespace vesk::recordio
