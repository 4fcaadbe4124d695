// Writers of every writable record format, and the choice of reader and writer by format.
//
// Written per record:
//   var_2b      BE16 (length + 2), record        var2b_data  BE16 length, record
//   var_4b      BE16 (length + 4), two fill bytes, record
//   var_intel   LE16 (length + 2), record
//   var_ascii / var_ebcdic  four digits of (length + 4), digit zero 0x30 / 0xF0, record
//   undefined, eaf, var_2b_in, var_4b_in  the record alone (the last three carry their prefix)
//   text, asn1_stream  the record, then the delimiter      dtext  delimiter between records
//   fix         the record padded with fill (4) or cut (111) to the record size
//   asn1_blk    records packed into blocks of block_size bytes, completed with fill
// A record longer than its length prefix can express is cut to the longest length the
// prefix can express and reported with 111, like a cut fix record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "recordio/format_codec.hpp"
#include "recordio/record_file.hpp"
#include "recordio/record_format.hpp"

namespace vesk::recordio {
namespace {

enum class PrefixKind { kVar2b, kVar2bData, kVar4b, kVarIntel, kDigits };

class PrefixWriter final : public FormatWriter {
 public:
  PrefixWriter(PrefixKind kind, const FormatSetup& setup, FileWriter& out)
      : out_(out), kind_(kind), fill_(setup.fill), digit_base_(setup.digit_base) {}

  Status Put(ByteSpan record) override {
    const std::size_t max = MaxLength();
    Status result = Status::Ok();
    if (record.size() > max) {
      record = record.first(max);
      result = kRecordCut;
    }
    const auto len = static_cast<std::uint32_t>(record.size());
    std::uint8_t prefix[4];
    std::size_t prefix_size = 2;
    switch (kind_) {
      case PrefixKind::kVar2b: WriteBe16(prefix, len + 2); break;
      case PrefixKind::kVar2bData: WriteBe16(prefix, len); break;
      case PrefixKind::kVar4b:
        WriteBe16(prefix, len + 4);
        prefix[2] = prefix[3] = fill_;
        prefix_size = 4;
        break;
      case PrefixKind::kVarIntel: WriteLe16(prefix, len + 2); break;
      case PrefixKind::kDigits: {
        std::uint32_t v = len + 4;
        for (int i = 3; i >= 0; --i) {
          prefix[i] = static_cast<std::uint8_t>(digit_base_ + v % 10);
          v /= 10;
        }
        prefix_size = 4;
        break;
      }
    }
    RETURN_IF_ERROR(out_.Write(ByteSpan(prefix, prefix_size)));
    if (!record.empty()) RETURN_IF_ERROR(out_.WriteAll(record));
    return result;
  }

 private:
  std::size_t MaxLength() const {
    switch (kind_) {
      case PrefixKind::kVar2b:
      case PrefixKind::kVarIntel: return 0xFFFF - 2;
      case PrefixKind::kVar2bData: return 0xFFFF;
      case PrefixKind::kVar4b: return 0xFFFF - 4;
      case PrefixKind::kDigits: return 9999 - 4;
    }
    return 0;
  }

  FileWriter& out_;
  PrefixKind kind_;
  std::uint8_t fill_;
  std::uint8_t digit_base_;
};

class RawWriter final : public FormatWriter {
 public:
  explicit RawWriter(FileWriter& out) : out_(out) {}
  Status Put(ByteSpan record) override {
    if (record.empty()) return Status::Ok();
    return out_.WriteAll(record);
  }

 private:
  FileWriter& out_;
};

ByteSpan DelimiterBytes(const RecordDelimiter& d, std::uint8_t (&bytes)[2]) {
  bytes[0] = d.first;
  bytes[1] = d.second;
  return ByteSpan(bytes, d.count == 1 || d.count == 2 ? d.count : 0);
}

class TextWriter final : public FormatWriter {
 public:
  TextWriter(const FormatSetup& setup, FileWriter& out) : out_(out), delimiter_(setup.delimiter) {}
  Status Put(ByteSpan record) override {
    if (!record.empty()) RETURN_IF_ERROR(out_.WriteAll(record));
    std::uint8_t bytes[2];
    const ByteSpan d = DelimiterBytes(delimiter_, bytes);
    return d.empty() ? Status::Ok() : out_.Write(d);
  }

 private:
  FileWriter& out_;
  RecordDelimiter delimiter_;
};

// The delimiter stands between records; the file does not end with one.
class DtextWriter final : public FormatWriter {
 public:
  DtextWriter(const FormatSetup& setup, FileWriter& out) : out_(out), delimiter_(setup.delimiter) {}
  Status Put(ByteSpan record) override {
    if (separator_due_) {
      std::uint8_t bytes[2];
      const ByteSpan d = DelimiterBytes(delimiter_, bytes);
      if (!d.empty()) RETURN_IF_ERROR(out_.Write(d));
    }
    separator_due_ = true;
    if (record.empty()) return Status::Ok();
    return out_.WriteAll(record);
  }

 private:
  FileWriter& out_;
  RecordDelimiter delimiter_;
  bool separator_due_ = false;
};

class FixWriter final : public FormatWriter {
 public:
  FixWriter(const FormatSetup& setup, FileWriter& out) : out_(out), size_(setup.record_size), fill_(setup.fill) {}
  Status Put(ByteSpan record) override {
    if (record.size() >= size_) {
      RETURN_IF_ERROR(out_.WriteAll(record.first(size_)));
      return record.size() > size_ ? kRecordCut : Status::Ok();
    }
    if (!record.empty()) RETURN_IF_ERROR(out_.WriteAll(record));
    if (pad_.empty()) {
      try {
        pad_.assign(size_, fill_);
      } catch (const std::bad_alloc&) {
        return Status::Internal();
      }
    }
    RETURN_IF_ERROR(out_.WriteAll(ByteSpan(pad_.data(), size_ - record.size())));
    return kRecordPadded;
  }

 private:
  FileWriter& out_;
  std::size_t size_;
  std::uint8_t fill_;
  Bytes pad_;  // one record of fill, made on first use
};

// Records are packed into blocks of block_size bytes. A record that does not fit into the
// room left ends the block (completed with fill); a record longer than a block fills as
// many whole blocks as it can and its rest starts the next one. An empty block is never
// written; the last partly filled block is completed and written by Finish.
class Asn1BlockWriter final : public FormatWriter {
 public:
  Asn1BlockWriter(const FormatSetup& setup, FileWriter& out)
      : out_(out), block_size_(setup.block_size), fill_(setup.fill) {}

  Status Put(ByteSpan record) override {
    if (block_.empty()) {
      try {
        block_.resize(block_size_);
      } catch (const std::bad_alloc&) {
        return Status::Internal();
      }
    }
    if (record.size() <= block_size_ - used_) {
      if (!record.empty()) std::memcpy(block_.data() + used_, record.data(), record.size());
      used_ += record.size();
      return Status::Ok();
    }
    RETURN_IF_ERROR(Finish());
    while (record.size() >= block_size_) {
      RETURN_IF_ERROR(out_.WriteAll(record.first(block_size_)));
      record = record.subspan(block_size_);
    }
    if (!record.empty()) std::memcpy(block_.data(), record.data(), record.size());
    used_ = record.size();
    return Status::Ok();
  }

  Status Finish() override {
    if (used_ == 0) return Status::Ok();
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(used_), block_.end(), fill_);
    used_ = 0;
    return out_.WriteAll(ByteSpan(block_.data(), block_.size()));
  }

 private:
  FileWriter& out_;
  std::size_t block_size_;
  std::uint8_t fill_;
  Bytes block_;
  std::size_t used_ = 0;
};

}  // namespace

std::unique_ptr<FormatWriter> MakeFormatWriter(const FormatSetup& setup, FileWriter& out) {
  if (IsDtausRange(setup.format)) return MakeDtausWriter(setup, out);
  switch (setup.format) {
    case format::kVar2b: return std::make_unique<PrefixWriter>(PrefixKind::kVar2b, setup, out);
    case format::kVar2bData: return std::make_unique<PrefixWriter>(PrefixKind::kVar2bData, setup, out);
    case format::kVar4b: return std::make_unique<PrefixWriter>(PrefixKind::kVar4b, setup, out);
    case format::kVarIntel: return std::make_unique<PrefixWriter>(PrefixKind::kVarIntel, setup, out);
    case format::kVarAscii:
    case format::kVarEbcdic: return std::make_unique<PrefixWriter>(PrefixKind::kDigits, setup, out);
    case format::kUndefined:
    case format::kEaf:
    case format::kVar2bIn:
    case format::kVar4bIn: return std::make_unique<RawWriter>(out);
    case format::kTextCarried:
    case format::kAsn1Stream: return std::make_unique<TextWriter>(setup, out);
    case format::kDtext: return std::make_unique<DtextWriter>(setup, out);
    case format::kFix:
      if (setup.record_size == 0) return nullptr;
      return std::make_unique<FixWriter>(setup, out);
    case format::kAsn1Blk:
      if (setup.block_size == 0) return nullptr;
      return std::make_unique<Asn1BlockWriter>(setup, out);
    default: return nullptr;
  }
}

std::unique_ptr<FormatReader> MakeFormatReader(const FormatSetup& setup, FileReader& in) {
  if (IsDtausRange(setup.format)) return MakeDtausReader(setup, in);
  switch (setup.format) {
    case format::kTextCarried: return MakeTextReader(setup, in);
    case format::kAsn1:
    case format::kAsn1Stream:
    case format::kAsn1Blk: return MakeAsn1Reader(setup, in);
    case format::kContainerFixed:
    case format::kContainerVar2b:
    case format::kContainerLetterHex:
    case format::kContainerLetterHexAlt: return MakeContainerReader(setup, in);
    default: return MakeLengthFormatReader(setup, in);
  }
}

}  // namespace vesk::recordio
