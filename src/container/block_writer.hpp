// Writing the blocks of a container: one byte stream of control records cut into blocks.
//
// Binary block of length L (integers big-endian):
//   0  2  L - 2
//   2  2  bit 15: a block checksum is present (always set here); bits 0-14: offset of the
//         first control record that begins in this block, 0 when none begins
//   4     record stream; after the last record 0x00 up to L - 2
//   L-2 2 block checksum over bytes 0 .. L-3
// Byte 4 of the first block of a member carries the member start marker (2 adc/ndc, 1 dc8)
// instead of the lead byte 0x00 of the block's first record; the checksum is computed before
// the marker is put in.
// Character block (cx7): three digits giving the content length m (at most 0xFFF), m content
// characters, one character equal to the third digit; no checksum.
// With fixed blocks every block has the max block length (content padded with 0x00 or the
// pad character); otherwise a block ends after its content, except that the first binary
// block is at least 18 bytes long (readers recognise a compressed file by its first 18).
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/block_io.hpp"
#include "container/character_set.hpp"
#include "container/container_types.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::container {

struct BlockLayout {
  Representation representation = Representation::kBinary;
  Charset code = Charset::kAscii;          // the characters of the character representation
  std::uint32_t max_block_length = 32767;  // REQUIRES: 80..65535 binary, 80..4095 character
  bool fixed_blocks = false;
};

class BlockWriter {
 public:
  BlockWriter(BlockSink& sink, const BlockLayout& layout);

  // Appends to the record stream; full blocks are written out on the way.
  Status Append(ByteSpan bytes);
  Status Append(std::uint8_t byte);
  // A control record begins with the next byte appended: the first-record word of its block
  // is set when it is the block's first. A full block is written out first, so the record
  // always begins inside a block.
  Status BeginRecord();
  // Writes the current block out when it holds content, so that what follows begins at the
  // start of a block.
  Status StartNewBlock();

  // Content bytes still free in the current block.
  std::size_t room() const { return end_ - pos_; }
  std::size_t capacity() const { return end_ - begin_; }
  bool block_empty() const { return pos_ == begin_; }
  std::uint32_t max_block_length() const { return layout_.max_block_length; }
  const BlockLayout& layout() const { return layout_; }
  std::uint8_t pad() const { return pad_; }

  // The marker for byte 4 of the next block written (0 for none).
  void SetMemberMarker(std::uint8_t marker) { marker_ = marker; }

  // Blocks written and their bytes (zks, zkb).
  std::uint32_t blocks() const { return blocks_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  Status Emit();
  void Reset();

  BlockSink& sink_;
  BlockLayout layout_;
  const CharacterSet& chars_;
  std::uint8_t pad_;
  Bytes block_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t pos_ = 0;
  std::uint16_t word_ = 0x8000;
  std::uint8_t marker_ = 0;
  std::uint32_t blocks_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace vesk::container
