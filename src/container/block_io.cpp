// Block sinks and sources in memory and on a record file.
#include "container/block_io.hpp"

#include <algorithm>

#include "container/container_types.hpp"

namespace vesk::container {
namespace {

// A status is passed up as the record layer's when it is a plain failure without an origin: any
// operating-system error, or a raw code from `low` through 39. Success, internal failures and
// statuses that already carry an origin are never marked.
bool IsLayerCode(Status s, std::uint32_t low) {
  if (s.ok() || s.internal() || s.origin() != Status::Origin::kNone) return false;
  if (s.is_os_error()) return true;
  return s.raw() >= low && s.raw() <= 39;
}

}  // namespace

Status MemoryBlocks::PutBlock(ByteSpan block) {
  blocks_.emplace_back(block.begin(), block.end());
  return Status::Ok();
}

Status MemoryBlocks::GetBlock(std::span<std::uint8_t> buffer, std::size_t& length) {
  length = 0;
  // next_ only grows, so the blocks are read once; after the last one every call returns
  // kEndOfData with length 0.
  if (next_ >= blocks_.size()) return kEndOfData;
  const Bytes& b = blocks_[next_++];
  // next_ has already moved on, so the oversized block is skipped for good, and length stays 0.
  if (b.size() > buffer.size()) return kContainerFormatError;
  std::copy(b.begin(), b.end(), buffer.begin());
  length = b.size();
  return Status::Ok();
}

Bytes MemoryBlocks::Joined() const {
  Bytes all;
  for (const Bytes& b : blocks_) AppendBytes(all, b);
  return all;
}

Status RecordFileBlocks::PutBlock(ByteSpan block) { return FromRecordWriter(file_.Put(block)); }

Status RecordFileBlocks::GetBlock(std::span<std::uint8_t> buffer, std::size_t& length) {
  return FromRecordReader(file_.Get(buffer, length));
}

Status FromRecordWriter(Status s) {
  if (s == kRecordPadded) return Status::Ok();
  return IsLayerCode(s, 11) ? s.With(Status::Origin::kRecordLayer) : s;
}

Status FromRecordReader(Status s) {
  if (s == kRecordCut) return kContainerFormatError;
  return IsLayerCode(s, 12) ? s.With(Status::Origin::kRecordLayer) : s;
}

}  // namespace vesk::container
