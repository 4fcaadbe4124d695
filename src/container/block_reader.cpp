// The block reader of both representations.
#include "container/block_reader.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "support/checksum.hpp"

namespace vesk::container {

BlockReader::BlockReader(BlockSource& source, Representation representation)
    : source_(source), representation_(representation) {}

Status BlockReader::Start(Bytes buffer, std::size_t length) {
  if (buffer.size() < kMaxBlockRead || length > buffer.size()) return Status::Internal();
  cur_.data = std::move(buffer);
  RETURN_IF_ERROR(Decode(cur_, length));
  Activate();
  return Status::Ok();
}

void BlockReader::Activate() {
  pos_ = cur_.begin;
  claimed_ = false;
  ++blocks_;
  bytes_ += cur_.length;
}

namespace {

constexpr std::uint8_t kHeaderKind = 0x30;

// Whether the first bytes of a binary block begin a member: the block's first record begins
// at byte 4, and byte 4 holds a member start marker (adc, ndc, dc8) or the first byte of the
// record's content, behind the lead byte 0x00 and a length of one or two bytes, is that of a
// file header.
bool BeginsMember(ByteSpan b) {
  if (b.size() < 5 || (ReadBe16(b.data() + 2) & 0x7FFF) != 4 || b[4] > 2) return false;
  if (b[4] != 0) return true;
  if (b.size() < 6) return false;
  const std::size_t content = (b[5] & 0x80) != 0 ? 7 : 6;
  return b.size() > content && b[content] == kHeaderKind;
}

}  // namespace

Status BlockReader::Load(Block& b) {
  std::size_t length = 0;
  const Status got = source_.GetBlock(b.data, length);
  if (got == kContainerFormatError && length > 0) {
    // The file ends inside this block.
    cut_short_ = true;
    cut_at_member_start_ = representation_ == Representation::kBinary && BeginsMember(ByteSpan(b.data.data(), length));
  }
  RETURN_IF_ERROR(got);
  return Decode(b, length);
}

Status BlockReader::Decode(Block& b, std::size_t length) {
  std::uint8_t* d = b.data.data();
  b.marker = 0;
  if (representation_ == Representation::kBinary) {
    if (length < 6) return kContainerFormatError;
    const std::size_t stated = std::size_t{ReadBe16(d)} + 2;
    const std::size_t l = std::min(stated, length);
    if (l < 6) return kContainerFormatError;
    const std::uint16_t word = ReadBe16(d + 2);
    const bool checked = (word & 0x8000) != 0;
    b.first_record = static_cast<std::uint16_t>(word & 0x7FFF);
    b.begin = 4;
    b.end = checked ? l - 2 : l;
    if (b.first_record == 4 && b.end > 4 && (d[4] == 1 || d[4] == 2)) {
      b.marker = d[4];
      d[4] = 0;
    }
    if (checked && BlockChecksum(ByteSpan(d, l)) != ReadBe16(d + l - 2)) return kBlockChecksumError;
    if (b.first_record != 0 && (b.first_record < b.begin || b.first_record >= b.end)) return kContainerFormatError;
    b.length = l;
    return Status::Ok();
  }
  if (length < 4) return kContainerFormatError;
  b.code = CharacterSet::CodeOfBlock(d[0]);
  const CharacterSet& cs = CharacterSet::For(b.code);
  std::size_t m = 0;
  if (!cs.NumberOf(ByteSpan(d, 3), m)) return kContainerFormatError;
  if (m + 4 > length) return kContainerFormatError;
  if (d[3 + m] != d[2]) return kCheckByteMismatch;
  b.begin = 3;
  b.end = 3 + m;
  b.length = m + 4;
  b.first_record = 0;
  return Status::Ok();
}

Status BlockReader::Advance() {
  if (representation_ == Representation::kBinary && cur_.first_record != 0 && !claimed_) return kContainerFormatError;
  pos_ = cur_.end;
  if (eof_) return kEndOfData;
  if (ahead_loaded_) {
    std::swap(cur_, ahead_);
    ahead_loaded_ = false;
  } else if (ahead_end_) {
    eof_ = true;
    return kEndOfData;
  } else {
    const Status s = Load(cur_);
    if (s == kEndOfData) {
      eof_ = true;
      cur_.begin = cur_.end = 0;
      pos_ = 0;
      return s;
    }
    if (!s.ok()) {
      // The block is unusable; nothing of it may be read.
      cur_.begin = cur_.end = 0;
      pos_ = 0;
      cur_.first_record = 0;
      return s;
    }
  }
  Activate();
  return Status::Ok();
}

Status BlockReader::NextBlockBeginsRecord(bool& begins) {
  if (!ahead_loaded_ && !ahead_end_) {
    ahead_.data.resize(kMaxBlockRead);  // the look ahead is rare: its buffer comes when needed
    const Status s = Load(ahead_);
    if (s == kEndOfData) {
      ahead_end_ = true;
    } else {
      RETURN_IF_ERROR(s);
      ahead_loaded_ = true;
    }
  }
  begins = ahead_end_ || ahead_.first_record == ahead_.begin;
  return Status::Ok();
}

Status BlockReader::CheckPassing(std::size_t n) const {
  if (representation_ == Representation::kBinary && cur_.first_record != 0 && !claimed_ &&
      pos_ + n > cur_.first_record) {
    return kContainerFormatError;  // a record announced by the block would be read as something else
  }
  return Status::Ok();
}

Status BlockReader::ReadByte(std::uint8_t& b) {
  while (remaining() == 0) RETURN_IF_ERROR(Advance());
  RETURN_IF_ERROR(CheckPassing(1));
  b = cur_.data[pos_++];
  return Status::Ok();
}

Status BlockReader::Read(std::uint8_t* out, std::size_t n) {
  while (n > 0) {
    while (remaining() == 0) RETURN_IF_ERROR(Advance());
    const std::size_t k = std::min(n, remaining());
    RETURN_IF_ERROR(CheckPassing(k));
    if (out != nullptr) {
      std::memcpy(out, cur_.data.data() + pos_, k);
      out += k;
    }
    pos_ += k;
    n -= k;
  }
  return Status::Ok();
}

Status BlockReader::Skip(std::size_t n) { return Read(nullptr, n); }

Status BlockReader::BeginRecord() {
  if (representation_ != Representation::kBinary || claimed_) return Status::Ok();
  if (cur_.first_record != pos_) return kContainerFormatError;
  claimed_ = true;
  return Status::Ok();
}

}  // namespace vesk::container
