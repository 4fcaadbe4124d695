// Where the container's blocks go and come from. A block is one record of the compressed
// file: the framing hands finished blocks to a sink and takes them from a source. The
// compressed-file handle connects both to the record file of the compressed file; tests
// connect them to memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "recordio/record_file.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::container {

class BlockSink {
 public:
  virtual ~BlockSink() = default;
  // Hands one finished block on; a failure comes back as the container passes it up.
  virtual Status PutBlock(ByteSpan block) = 0;
};

class BlockSource {
 public:
  virtual ~BlockSource() = default;
  // Reads the next block into buffer and sets length: 0, kEndOfData at the end of the file,
  // or a failure as the container passes it up (a block longer than the buffer is 11).
  virtual Status GetBlock(std::span<std::uint8_t> buffer, std::size_t& length) = 0;
  // A count that grows whenever the source passes over bytes between or after blocks (the
  // filler a transfer may add).
  virtual std::uint64_t passed_over() const { return 0; }
};

// The largest block a reader takes: bytes 0-1 hold the length - 2 in 16 bits.
inline constexpr std::size_t kMaxBlockRead = 0xFFFF + 2;

// Blocks kept in memory, in order.
class MemoryBlocks final : public BlockSink, public BlockSource {
 public:
  MemoryBlocks() = default;
  explicit MemoryBlocks(std::vector<Bytes> blocks) : blocks_(std::move(blocks)) {}

  Status PutBlock(ByteSpan block) override;
  Status GetBlock(std::span<std::uint8_t> buffer, std::size_t& length) override;

  const std::vector<Bytes>& blocks() const { return blocks_; }
  std::vector<Bytes>& mutable_blocks() { return blocks_; }
  // The blocks end to end.
  Bytes Joined() const;

 private:
  std::vector<Bytes> blocks_;
  std::size_t next_ = 0;
};

// The blocks of a container as the records of its record file.
class RecordFileBlocks final : public BlockSink, public BlockSource {
 public:
  explicit RecordFileBlocks(recordio::RecordFile& file) : file_(file) {}
  Status PutBlock(ByteSpan block) override;
  Status GetBlock(std::span<std::uint8_t> buffer, std::size_t& length) override;
  std::uint64_t passed_over() const override { return file_.passed_over(); }

 private:
  recordio::RecordFile& file_;
};

// A record writer's status as the container passes it up: 4 (padded) is success; 11..39 and
// operating-system errors get the record-layer origin.
Status FromRecordWriter(Status s);
// A record reader's status as the container passes it up: 111 (cut) is 11; 12..39 and
// operating-system errors get the record-layer origin.
Status FromRecordReader(Status s);

}  // namespace vesk::container
