// A container written in fixed blocks (compressed-file record format fix), taken apart and
// put together again without the reader, for tests that change its control records: where
// each record lies in the stream of block contents and in which block it begins; records
// swapped or copied in place; and a stream of records cut into blocks as the writer does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "support/bytes.hpp"
#include "support/checksum.hpp"

namespace vesk::container::testing::fixed_blocks {

struct Place {
  std::size_t block;   // index of the block it begins in
  std::size_t start;   // offset in the stream of block contents
  std::size_t length;  // the whole record: lead byte, length, content (and a segment's frame)
  std::size_t prefix;  // lead byte and length: 2 or 3
};

struct Layouted {
  std::size_t block_length = 0;
  std::size_t blocks = 0;
  std::vector<Place> headers;
  std::vector<Place> segments;  // segment header record and its frame
  std::vector<Place> trailers;
};

inline constexpr std::size_t kBlockContent = 4;  // content begins after the block's first 4 bytes

inline std::size_t FileOffset(const Layouted& l, std::size_t stream) {
  const std::size_t capacity = l.block_length - 6;
  return stream / capacity * l.block_length + kBlockContent + stream % capacity;
}

inline Layouted Lay(const Bytes& file, std::size_t block_length) {
  Layouted l;
  l.block_length = block_length;
  l.blocks = file.size() / block_length;
  const std::size_t capacity = block_length - 6;
  Bytes stream;
  for (std::size_t b = 0; b < l.blocks; ++b) {
    const std::uint8_t* block = &file[b * block_length];
    const std::size_t at = stream.size();
    stream.insert(stream.end(), block + kBlockContent, block + block_length - 2);
    // A member start marker stands in for the lead byte of the block's first record.
    if ((ReadBe16(block + 2) & 0x7FFF) == 4 && stream[at] <= 2) stream[at] = 0;
  }
  std::size_t p = 0;
  while (p < stream.size()) {
    const bool padding = stream[p] == 0 && (p + 1 == stream.size() || stream[p + 1] == 0);
    if (padding) {
      p = (p / capacity + 1) * capacity;
      continue;
    }
    const std::size_t start = p;
    std::size_t n = stream[p + 1];
    p += 2;
    if ((n & 0x80) != 0) n = ((n & 0x7F) << 8) | stream[p++];
    const std::size_t prefix = p - start;
    const std::uint8_t kind = stream[p];
    p += n;
    if (kind == 0x30) {
      l.headers.push_back({start / capacity, start, p - start, prefix});
    } else if ((kind & 0x80) != 0) {
      p += ReadBe32(&stream[p]) + 4;  // the adc frame
      l.segments.push_back({start / capacity, start, p - start, prefix});
    } else {
      l.trailers.push_back({start / capacity, start, p - start, prefix});
    }
  }
  return l;
}

// Writes the block checksums of a file of fixed blocks anew. A member start marker is put
// into its block after the checksum, which covers the record's lead byte 0 in its place.
inline void FixChecksums(Bytes& file, std::size_t block_length) {
  Bytes block(block_length);
  for (std::size_t at = 0; at + block_length <= file.size(); at += block_length) {
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(at), block_length, block.begin());
    if ((file[at + 2] & 0x7F) == 0 && file[at + 3] == 4 && block[4] <= 2) block[4] = 0;
    WriteBe16(&file[at + block_length - 2], BlockChecksum(block));
  }
}

// Exchanges two control records of equal length in the stream, in place.
inline Bytes SwapRecords(const Bytes& file, const Layouted& l, const Place& a, const Place& b) {
  EXPECT_EQ(a.length, b.length);
  Bytes out = file;
  for (std::size_t i = 0; i < a.length; ++i) {
    std::swap(out[FileOffset(l, a.start + i)], out[FileOffset(l, b.start + i)]);
  }
  FixChecksums(out, l.block_length);
  return out;
}

// The same for a copy of record a over record b.
inline Bytes CopyRecord(const Bytes& file, const Layouted& l, const Place& a, const Place& b) {
  EXPECT_EQ(a.length, b.length);
  Bytes out = file;
  for (std::size_t i = 0; i < a.length; ++i) out[FileOffset(l, b.start + i)] = file[FileOffset(l, a.start + i)];
  FixChecksums(out, l.block_length);
  return out;
}

// The bytes of a record as they stand in the file.
inline Bytes RecordBytes(const Bytes& file, const Layouted& l, const Place& a) {
  Bytes out;
  for (std::size_t i = 0; i < a.length; ++i) out.push_back(file[FileOffset(l, a.start + i)]);
  return out;
}

// The blocks [first, last) of the file, each taken whole.
inline Bytes BlockRange(const Bytes& file, const Layouted& l, std::size_t first, std::size_t last) {
  return Bytes(file.begin() + static_cast<std::ptrdiff_t>(first * l.block_length),
               file.begin() + static_cast<std::ptrdiff_t>(last * l.block_length));
}

// The kind of a control record from its content's first byte.
enum class RecordKind { kHeader, kSegment, kTrailer };

// A control record as it stands in the stream (lead byte, length, content, a segment's frame).
struct StreamRecord {
  RecordKind kind;
  Bytes bytes;
};

// The control records of a laid-out file, in their order.
inline std::vector<StreamRecord> Records(const Bytes& file, const Layouted& l) {
  std::vector<std::pair<std::size_t, StreamRecord>> all;
  for (const Place& p : l.headers) {
    Bytes bytes = RecordBytes(file, l, p);
    bytes[0] = 0;  // the lead byte, where the file has the member start marker
    all.push_back({p.start, {RecordKind::kHeader, std::move(bytes)}});
  }
  for (const Place& p : l.segments) all.push_back({p.start, {RecordKind::kSegment, RecordBytes(file, l, p)}});
  for (const Place& p : l.trailers) all.push_back({p.start, {RecordKind::kTrailer, RecordBytes(file, l, p)}});
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StreamRecord> out;
  for (auto& [start, r] : all) out.push_back(std::move(r));
  return out;
}

// Cuts control records into fixed blocks as the writer does: a file header begins a fresh
// block, which carries the member start marker in byte 4; a trailer ends its block. Block
// checksums and first-record words come out right; counters inside trailers stay as they were.
inline Bytes Reblock(const std::vector<StreamRecord>& records, std::size_t block_length, std::uint8_t marker) {
  const std::size_t capacity = block_length - 6;
  Bytes file;
  Bytes block(block_length, 0);
  std::size_t pos = kBlockContent;
  std::uint16_t word = 0x8000;
  bool mark = false;
  auto emit = [&]() {
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(pos), block.end(), std::uint8_t{0});
    WriteBe16(block.data(), static_cast<std::uint32_t>(block_length - 2));
    WriteBe16(block.data() + 2, word);
    WriteBe16(block.data() + block_length - 2, BlockChecksum(ByteSpan(block.data(), block_length)));
    if (mark) block[kBlockContent] = marker;
    AppendBytes(file, block);
    pos = kBlockContent;
    word = 0x8000;
    mark = false;
  };
  for (const StreamRecord& r : records) {
    if (r.kind == RecordKind::kHeader && pos != kBlockContent) emit();
    if (pos == kBlockContent + capacity) emit();
    if (word == 0x8000) word = static_cast<std::uint16_t>(0x8000 | pos);
    if (r.kind == RecordKind::kHeader) mark = true;
    for (std::uint8_t b : r.bytes) {
      if (pos == kBlockContent + capacity) emit();
      block[pos++] = b;
    }
    if (r.kind == RecordKind::kTrailer) emit();
  }
  if (pos != kBlockContent) emit();
  return file;
}

}  // namespace vesk::container::testing::fixed_blocks
