// Reading the blocks of a container back as one byte stream of control records.
//
// Every block is checked as it is taken from the source: binary blocks by their length and,
// when bit 15 of bytes 2-3 is set, by the block checksum (14); character blocks by their
// length digits and closing character (74). The member start marker is taken out of byte 4
// before the checksum is compared, since the writer puts it in afterwards.
//
// Binary blocks also say where their first control record begins. The reader holds the
// stream to it: a record must begin exactly there (BeginRecord), and no other byte may be
// taken from that offset on until it has; a block that announces a record which never
// begins is a format error (11). A block whose word is 0 holds only the continuation of a
// record that began earlier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/block_io.hpp"
#include "container/character_set.hpp"
#include "container/container_types.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::container {

class BlockReader {
 public:
  BlockReader(BlockSource& source, Representation representation);

  // Takes a block already read from the source as the first one: `buffer` holds it in its
  // first `length` bytes and becomes the reader's block buffer (at least kMaxBlockRead bytes).
  Status Start(Bytes buffer, std::size_t length);

  // Content bytes left in the current block.
  std::size_t remaining() const { return cur_.end - pos_; }
  // REQUIRES: remaining() > 0.
  std::uint8_t Peek() const { return cur_.data[pos_]; }
  // The rest of the current block's content (valid until the next read).
  ByteSpan rest() const { return ByteSpan(cur_.data.data() + pos_, remaining()); }
  // The next block becomes the current one; kEndOfData after the last.
  Status Advance();
  // Stream reads that continue in the following blocks; kEndOfData when the file ends first.
  Status ReadByte(std::uint8_t& b);
  Status Read(std::uint8_t* out, std::size_t n);
  Status Skip(std::size_t n);
  // A control record begins at the current byte (binary: checked against the block's
  // first-record word). REQUIRES: remaining() > 0.
  Status BeginRecord();
  // Passes over the rest of the current block (padding).
  void SkipRestOfBlock() { pos_ = cur_.end; }
  // Binary: whether the block after the current one begins with a control record at its
  // first byte, or the file ends there (looks one block ahead without leaving this one).
  Status NextBlockBeginsRecord(bool& begins);
  // Binary: the current byte is where the block's first control record begins.
  bool AtAnnouncedRecord() const { return cur_.first_record != 0 && !claimed_ && pos_ == cur_.first_record; }

  bool at_end() const { return eof_ && pos_ == cur_.end; }
  // The offset of the current byte in its block, and the block's facts.
  std::size_t offset() const { return pos_; }
  std::uint16_t first_record() const { return cur_.first_record; }
  std::uint8_t marker() const { return cur_.marker; }
  // The characters of the current block (character representation).
  const CharacterSet& characters() const { return CharacterSet::For(cur_.code); }

  // The source's count of bytes passed over between and after blocks (see BlockSource).
  std::uint64_t passed_over() const { return source_.passed_over(); }

  // Blocks taken so far and their bytes (zks, zkb).
  std::uint32_t blocks() const { return blocks_; }
  std::uint64_t bytes() const { return bytes_; }

  // The end of the file was reached: after the last block, or inside a block (cut short).
  bool reached_end() const { return eof_ || ahead_end_ || cut_short_; }
  // The file ended inside a block whose bytes begin a member: a member start marker, or a
  // first control record that is a file header (binary blocks; what a member added behind
  // the end of a container and cut short leaves). Fewer than 5 bytes of the block (6 or 8
  // without a marker) cannot tell.
  bool cut_at_member_start() const { return cut_at_member_start_; }

 private:
  struct Block {
    Bytes data;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t length = 0;          // counted length of the block
    std::uint16_t first_record = 0;  // binary: offset of the first record, 0 none
    std::uint8_t marker = 0;         // binary: member start marker found in byte 4
    Charset code = Charset::kAscii;  // character: the code of the block
  };

  Status Load(Block& b);
  Status Decode(Block& b, std::size_t length);
  Status CheckPassing(std::size_t n) const;
  void Activate();

  BlockSource& source_;
  Representation representation_;
  Block cur_;
  Block ahead_;
  bool ahead_loaded_ = false;
  bool ahead_end_ = false;
  bool eof_ = false;
  bool cut_short_ = false;
  bool cut_at_member_start_ = false;
  std::size_t pos_ = 0;
  bool claimed_ = false;
  std::uint32_t blocks_ = 0;
  std::uint64_t bytes_ = 0;
};

}  // namespace vesk::container
