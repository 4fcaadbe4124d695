// Readers of the formats whose record length is known before the record is read: fix and
// undefined records, records with a binary or decimal length prefix, and eaf groups.
//
// Prefix layouts (the length counts the prefix unless noted):
//   var_2b      BE16 length, 2 bytes         var2b_data  BE16 length of the data only
//   var_4b      BE16 length in bytes 0-1 of 4 (bytes 2-3 ignored)
//   var_intel   LE16 length, 2 bytes         var_ascii / var_ebcdic  4 decimal digits
//   var_2b_in, var_4b_in: as var_2b, var_4b, with the prefix kept in the record
//   eaf         7 bytes: 4 or 6 decimal digits giving the whole record's length, a record
//               letter behind them ("A" starts a group, "E" ends it); kept in the record
// A prefix whose length is below its own size is a format violation (50).
#include <algorithm>
#include <cstring>

#include "recordio/format_codec.hpp"
#include "recordio/record_file.hpp"
#include "recordio/record_format.hpp"

namespace vesk::recordio {

Status DeliverRecord(FileReader& in, ByteSpan head, std::size_t n, std::span<std::uint8_t> buffer,
                     std::size_t& length) {
  length = std::min(head.size(), buffer.size());
  if (length > 0) std::memcpy(buffer.data(), head.data(), length);
  const std::size_t room = buffer.size() - length;
  const std::size_t take = length < head.size() ? 0 : std::min(room, n);
  std::size_t stored = 0;
  RETURN_IF_ERROR(in.ReadInto(buffer.data() + length, take, stored));
  length += stored;
  if (stored < take) return kRecordCut;
  if (length < head.size() + n) {
    std::size_t skipped = 0;
    RETURN_IF_ERROR(in.Skip(n - take, skipped));
    return kRecordCut;
  }
  return Status::Ok();
}

namespace {

// Stores the bytes of a prefix the file ended inside, as far as the buffer holds them.
Status TruncatedPrefix(const std::uint8_t* prefix, std::size_t got, std::span<std::uint8_t> buffer,
                       std::size_t& length) {
  length = std::min(got, buffer.size());
  std::memcpy(buffer.data(), prefix, length);
  return kRecordCut;
}

class FixReader final : public FormatReader {
 public:
  FixReader(const FormatSetup& setup, FileReader& in) : in_(in), record_size_(setup.record_size) {}

  Status Get(std::span<std::uint8_t> buffer, std::size_t& length) override {
    length = 0;
    const std::size_t take = std::min<std::size_t>(record_size_, buffer.size());
    RETURN_IF_ERROR(in_.ReadInto(buffer.data(), take, length));
    if (length == 0) return kEndOfData;
    if (length < take) return kRecordCut;
    if (record_size_ > take) {
      std::size_t skipped = 0;
      RETURN_IF_ERROR(in_.Skip(record_size_ - take, skipped));
      return kRecordCut;
    }
    return Status::Ok();
  }

 private:
  FileReader& in_;
  std::size_t record_size_;
};

class UndefinedReader final : public FormatReader {
 public:
  UndefinedReader(const FormatSetup& setup, FileReader& in) : in_(in), piece_size_(setup.record_size) {}

  Status Get(std::span<std::uint8_t> buffer, std::size_t& length) override {
    length = 0;
    RETURN_IF_ERROR(in_.ReadInto(buffer.data(), std::min<std::size_t>(piece_size_, buffer.size()), length));
    return length == 0 ? kEndOfData : Status::Ok();
  }

 private:
  FileReader& in_;
  std::size_t piece_size_;
};

enum class LengthCode { kBe16, kLe16, kDigits };

struct PrefixLayout {
  std::size_t prefix;
  LengthCode code;
  bool counts_prefix;
  bool keeps_prefix;
};

std::size_t DecodeLength(const std::uint8_t* p, LengthCode code) {
  switch (code) {
    case LengthCode::kBe16: return ReadBe16(p);
    case LengthCode::kLe16: return ReadLe16(p);
    case LengthCode::kDigits:
      // The low four bits of each byte, so ASCII and EBCDIC digits read alike.
      return std::size_t{p[0] & 0x0Fu} * 1000 + std::size_t{p[1] & 0x0Fu} * 100 + std::size_t{p[2] & 0x0Fu} * 10 +
             std::size_t{p[3] & 0x0Fu};
  }
  return 0;
}

class PrefixedReader final : public FormatReader {
 public:
  PrefixedReader(PrefixLayout layout, FileReader& in) : in_(in), layout_(layout) {}

  Status Get(std::span<std::uint8_t> buffer, std::size_t& length) override {
    length = 0;
    std::uint8_t prefix[4];
    const std::size_t p = layout_.prefix;
    std::size_t got = 0;
    RETURN_IF_ERROR(in_.ReadInto(prefix, p, got));
    if (got == 0) return kEndOfData;
    if (got < p) return TruncatedPrefix(prefix, got, buffer, length);
    const std::size_t value = DecodeLength(prefix, layout_.code);
    std::size_t data = value;
    if (layout_.counts_prefix) {
      if (value < p) return kRecordFormatViolation;
      data = value - p;
    }
    return DeliverRecord(in_, ByteSpan(prefix, layout_.keeps_prefix ? p : 0), data, buffer, length);
  }

 private:
  FileReader& in_;
  PrefixLayout layout_;
};

bool IsDecimalDigit(std::uint8_t c) { return (c >= 0x30 && c <= 0x39) || (c >= 0xF0 && c <= 0xF9); }
bool IsLetterA(std::uint8_t c) { return c == 0x41 || c == 0xC1; }
bool IsLetterE(std::uint8_t c) { return c == 0x45 || c == 0xC5; }

class EafReader final : public FormatReader {
 public:
  explicit EafReader(FileReader& in) : in_(in) {}

  Status Get(std::span<std::uint8_t> buffer, std::size_t& length) override {
    length = 0;
    constexpr std::size_t kPrefix = 7;
    std::uint8_t prefix[kPrefix];
    std::size_t got = 0;
    RETURN_IF_ERROR(in_.ReadInto(prefix, kPrefix, got));
    if (got == 0) return digits_ != 0 ? kRecordFormatViolation : kEndOfData;  // a group without E record
    if (got < kPrefix) return TruncatedPrefix(prefix, got, buffer, length);
    if (digits_ == 0) {
      if (IsLetterA(prefix[4])) {
        digits_ = 4;
      } else if (IsLetterA(prefix[6])) {
        digits_ = 6;
      } else {
        return kRecordFormatViolation;
      }
    }
    std::size_t value = 0;
    for (std::size_t i = 0; i < digits_; ++i) {
      if (!IsDecimalDigit(prefix[i])) return kRecordFormatViolation;
      value = value * 10 + (prefix[i] & 0x0Fu);
    }
    if (value < kPrefix) return kRecordFormatViolation;
    if (IsLetterE(prefix[digits_])) digits_ = 0;  // the group ends with this record
    return DeliverRecord(in_, ByteSpan(prefix, kPrefix), value - kPrefix, buffer, length);
  }

 private:
  FileReader& in_;
  std::size_t digits_ = 0;  // length digits of the current group; 0 between groups
};

}  // namespace

std::unique_ptr<FormatReader> MakeLengthFormatReader(const FormatSetup& setup, FileReader& in) {
  switch (setup.format) {
    case format::kFix:
      if (setup.record_size == 0) return nullptr;
      return std::make_unique<FixReader>(setup, in);
    case format::kUndefined:
      if (setup.record_size == 0) return nullptr;
      return std::make_unique<UndefinedReader>(setup, in);
    case format::kVar2b: return std::make_unique<PrefixedReader>(PrefixLayout{2, LengthCode::kBe16, true, false}, in);
    case format::kVar2bData:
      return std::make_unique<PrefixedReader>(PrefixLayout{2, LengthCode::kBe16, false, false}, in);
    case format::kVar4b: return std::make_unique<PrefixedReader>(PrefixLayout{4, LengthCode::kBe16, true, false}, in);
    case format::kVarIntel:
      return std::make_unique<PrefixedReader>(PrefixLayout{2, LengthCode::kLe16, true, false}, in);
    case format::kVar2bIn: return std::make_unique<PrefixedReader>(PrefixLayout{2, LengthCode::kBe16, true, true}, in);
    case format::kVar4bIn: return std::make_unique<PrefixedReader>(PrefixLayout{4, LengthCode::kBe16, true, true}, in);
    case format::kVarAscii:
    case format::kVarEbcdic:
      return std::make_unique<PrefixedReader>(PrefixLayout{4, LengthCode::kDigits, true, false}, in);
    case format::kEaf: return std::make_unique<EafReader>(in);
    default: return nullptr;
  }
}

}  // namespace vesk::recordio
