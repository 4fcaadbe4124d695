// The block writer of both representations.
#include "container/block_writer.hpp"

#include <algorithm>
#include <cstring>

#include "support/checksum.hpp"

namespace vesk::container {
namespace {

// The shortest first block of a binary container: a reader recognises a compressed file by
// its first 18 bytes, so a file of one short block (an empty member of a matrix method
// without a file header) is padded with zeros to that length.
constexpr std::size_t kMinFirstBlock = 18;

}  // namespace

// The content window leaves room for the head and the tail. Binary keeps 4 head bytes and a 2-byte
// checksum, so 80 gives content 4..77 (capacity 74). Character keeps 3 digits and 1 closing
// character, so 80 gives content 3..78 (capacity 76).
BlockWriter::BlockWriter(BlockSink& sink, const BlockLayout& layout)
    : sink_(sink),
      layout_(layout),
      chars_(CharacterSet::For(layout.code)),
      pad_(layout.representation == Representation::kBinary ? std::uint8_t{0} : chars_.pad),
      block_(layout.max_block_length, 0) {
  if (layout_.representation == Representation::kBinary) {
    begin_ = 4;
    end_ = layout_.max_block_length - 2;
  } else {
    begin_ = 3;
    end_ = layout_.max_block_length - 1;
  }
  Reset();
}

void BlockWriter::Reset() {
  pos_ = begin_;
  // The checksum bit is set and the first-record offset is 0 until a record begins in this block.
  word_ = 0x8000;
}

Status BlockWriter::Append(ByteSpan bytes) {
  while (!bytes.empty()) {
    if (pos_ == end_) RETURN_IF_ERROR(Emit());
    const std::size_t n = std::min(bytes.size(), end_ - pos_);
    std::memcpy(block_.data() + pos_, bytes.data(), n);
    pos_ += n;
    bytes = bytes.subspan(n);
  }
  return Status::Ok();
}

Status BlockWriter::Append(std::uint8_t byte) { return Append(ByteSpan(&byte, 1)); }

Status BlockWriter::BeginRecord() {
  if (pos_ == end_) RETURN_IF_ERROR(Emit());
  // Only the first record of a block sets the offset, because later calls find word_ already
  // changed. pos_ is at least 4, so the offset is never 0.
  if (layout_.representation == Representation::kBinary && word_ == 0x8000) {
    word_ = static_cast<std::uint16_t>(0x8000 | pos_);
  }
  return Status::Ok();
}

Status BlockWriter::StartNewBlock() { return block_empty() ? Status::Ok() : Emit(); }

Status BlockWriter::Emit() {
  const bool padded = layout_.fixed_blocks;
  std::size_t length = 0;
  if (layout_.representation == Representation::kBinary) {
    length = padded ? layout_.max_block_length : pos_ + 2;
    // An unpadded binary block is the content plus the checksum. For example, pos_ 6 gives length
    // 8, which the first block raises to 18; bytes 6..15 are then zeroed.
    if (blocks_ == 0) length = std::max(length, kMinFirstBlock);
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(pos_),
              block_.begin() + static_cast<std::ptrdiff_t>(length - 2), std::uint8_t{0});
    WriteBe16(block_.data(), static_cast<std::uint32_t>(length - 2));
    WriteBe16(block_.data() + 2, word_);
    WriteBe16(block_.data() + length - 2, BlockChecksum(ByteSpan(block_.data(), length)));
    // The marker goes in only when the block's first record starts at byte 4. It is cleared either
    // way, so it never carries on to a later block.
    if (marker_ != 0 && (word_ & 0x7FFF) == 4) block_[4] = marker_;
    marker_ = 0;
  } else {
    const std::size_t m = padded ? end_ - begin_ : pos_ - begin_;
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(pos_),
              block_.begin() + static_cast<std::ptrdiff_t>(begin_ + m), pad_);
    // The digits come most significant first. For example, m 0x1A3 writes digits[1], digits[0xA]
    // and digits[3], and the closing character repeats the third digit.
    for (int i = 0; i < 3; ++i) block_[static_cast<std::size_t>(i)] = chars_.digits[(m >> (8 - 4 * i)) & 0x0F];
    block_[begin_ + m] = block_[2];
    length = m + 4;
  }
  ++blocks_;
  bytes_ += length;
  // The counters and Reset take effect even when the sink fails, so the block's content is gone.
  const Status s = sink_.PutBlock(ByteSpan(block_.data(), length));
  Reset();
  return s;
}

}  // namespace vesk::container
