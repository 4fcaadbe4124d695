// The record-matrix frame: trailing-run cut, two-key sort with order bytes, header planes,
// column stream and piece cutting; and the decoder that checks each of them.
#include "methods/matrix_method.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <initializer_list>

namespace vesk {
namespace {

// Cut lengths in the header carry 4 more than the bytes kept.
constexpr std::uint32_t kLengthBias = 4;
// The largest cut length + 4 a reader takes in a multi-record header.
constexpr std::uint32_t kMaxBiasedLength = 0x8001;
// Column pieces stay below this many raw bytes.
constexpr std::size_t kColumnPieceLimit = kMaxPieceBytes;
// The trailing-run scan looks at no more than this many bytes.
constexpr std::size_t kTrailWindow = 255;

// Transposes an 8 x 8 byte matrix held as eight little-endian words: afterwards byte i of
// word j is what byte j of word i was.
inline void Transpose8x8(std::uint64_t r[8]) {
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t t = ((r[i] >> 32) ^ r[i + 4]) & 0x00000000FFFFFFFFull;
    r[i + 4] ^= t;
    r[i] ^= t << 32;
  }
  for (std::size_t i : {0u, 1u, 4u, 5u}) {
    const std::uint64_t t = ((r[i] >> 16) ^ r[i + 2]) & 0x0000FFFF0000FFFFull;
    r[i + 2] ^= t;
    r[i] ^= t << 16;
  }
  for (std::size_t i : {0u, 2u, 4u, 6u}) {
    const std::uint64_t t = ((r[i] >> 8) ^ r[i + 1]) & 0x00FF00FF00FF00FFull;
    r[i + 1] ^= t;
    r[i] ^= t << 8;
  }
}

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

using RecordTable = std::array<std::uint8_t, kMaxMatrixRecords>;

// Whether the first count keys are not all the same.
bool Varies(const RecordTable& key, std::size_t count) {
  return std::any_of(key.begin() + 1, key.begin() + static_cast<std::ptrdiff_t>(count),
                     [&key](std::uint8_t k) { return k != key[0]; });
}

// One stable bucket pass: reorders the first count positions in order by their key,
// descending.
void SortDescending(const RecordTable& key, std::size_t count, RecordTable& order) {
  RecordTable next{};
  std::array<std::uint16_t, 257> start{};
  for (std::size_t s = 0; s < count; ++s) ++start[255 - key[order[s]] + 1];
  for (std::size_t b = 1; b < start.size(); ++b) start[b] = static_cast<std::uint16_t>(start[b] + start[b - 1]);
  for (std::size_t s = 0; s < count; ++s) next[start[255 - key[order[s]]]++] = order[s];
  order.swap(next);
}

// Walks the pieces of a coded segment.
class PieceWalker {
 public:
  explicit PieceWalker(ByteSpan in) : in_(in) {}
  bool done() const { return pos_ == in_.size(); }
  Status Next(ByteSpan& piece) {
    if (in_.size() - pos_ < 2) return kMalformedData;
    const std::size_t m = ReadBe16(in_.data() + pos_);
    pos_ += 2;
    if (in_.size() - pos_ < m) return kMalformedData;
    piece = in_.subspan(pos_, m);
    pos_ += m;
    return Status::Ok();
  }

 private:
  ByteSpan in_;
  std::size_t pos_ = 0;
};

}  // namespace

std::uint8_t TrailingRun(const std::uint8_t* rec, std::size_t length) {
  if (length < 2 || rec[length - 1] != rec[length - 2]) return 0;
  const std::uint8_t v = rec[length - 1];
  const std::size_t window = std::min(length, kTrailWindow);
  std::size_t run = 2;
  const std::uint64_t vv = 0x0101010101010101ull * v;
  while (run + 8 <= window && Load64(rec + length - run - 8) == vv) run += 8;
  while (run < window && rec[length - 1 - run] == v) ++run;
  return static_cast<std::uint8_t>(run - 1);
}

MatrixMethod::MatrixMethod(MethodCode code, Charset charset, Direction direction, std::unique_ptr<PieceCoder> coder)
    : code_(code),
      charset_(charset),
      can_compress_(direction != Direction::kDecompress),
      can_decompress_(direction != Direction::kCompress),
      coder_(std::move(coder)) {
  rows_.reserve(kMaxMatrixRecords);
}

void MatrixMethod::PutPiece(const std::uint8_t* raw, std::size_t n, Bytes& out) {
  const std::size_t m = coder_->Encode(raw, n, coded_.data());
  AppendBe16(out, static_cast<std::uint32_t>(m));
  out.insert(out.end(), coded_.data(), coded_.data() + m);
}

void MatrixMethod::PutHeader(const std::uint8_t* header, std::size_t n, Bytes& out) { PutPiece(header, n, out); }

Status MatrixMethod::GetHeader(ByteSpan coded, std::uint8_t* header, std::size_t n, Status wrong_size) {
  std::size_t decoded = 0;
  RETURN_IF_ERROR(DecodePiece(coded, piece_.data(), decoded));
  if (decoded != n) return wrong_size;
  std::memcpy(header, piece_.data(), n);
  return Status::Ok();
}

Status MatrixMethod::Compress(const Segment& in, Bytes& out, SegmentHeader& header) {
  if (!can_compress_ || in.count() > kMaxMatrixRecords) return Status::Internal();
  for (std::size_t i = 0; i < in.count(); ++i) {
    if (in.record_length(i) > kMaxMatrixRecordLength) return kRecordTooLongForMatrix;
  }
  header.count = static_cast<std::uint32_t>(in.count());
  header.sorted = false;
  if (in.count() == 1) {
    CompressSingle(in, out);
  } else if (in.count() > 1) {
    CompressMulti(in, out, header.sorted);
  }
  return Status::Ok();
}

void MatrixMethod::CompressSingle(const Segment& in, Bytes& out) {
  const ByteSpan rec = in.record(0);
  const std::uint8_t trail = TrailingRun(rec.data(), rec.size());
  const std::size_t cut = rec.size() - trail;
  const std::uint32_t biased = static_cast<std::uint32_t>(cut) + kLengthBias;
  const std::uint8_t head[4] = {static_cast<std::uint8_t>(biased >> 8), static_cast<std::uint8_t>(biased), 0, trail};
  PutHeader(head, sizeof head, out);
  for (std::size_t at = 0; at < cut; at += kMaxPieceBytes) {
    PutPiece(rec.data() + at, std::min(kMaxPieceBytes, cut - at), out);
  }
}

void MatrixMethod::CompressMulti(const Segment& in, Bytes& out, bool& sorted) {
  const CutRange range = CutRows(in);
  sorted = SortRows(range);
  PutHeaderPlanes(out);
  if (rows_[0].cut > 0) PutColumns(out);
}

MatrixMethod::CutRange MatrixMethod::CutRows(const Segment& in) {
  rows_.clear();
  CutRange range;
  for (std::size_t i = 0; i < in.count(); ++i) {
    const ByteSpan rec = in.record(i);
    const std::uint8_t trail = TrailingRun(rec.data(), rec.size());
    const auto cut = static_cast<std::uint32_t>(rec.size() - trail);
    rows_.push_back({rec.data(), cut, trail, 0});
    range.min = std::min(range.min, cut);
    range.max = std::max(range.max, cut);
  }
  return range;
}

// Two sort keys per record; the order is descending by key 2, then key 1, then position.
// Sorting by a key that is the same for all records changes nothing, so the same two passes
// serve the two-key, one-key and length sorts: lengths spread over 256 or more sort by
// length; lengths spread less by the length above the shortest, then the first byte; equal
// lengths by the last byte, then the first.
void MatrixMethod::MakeSortKeys(CutRange range, SortKey& key1, SortKey& key2) const {
  const std::uint32_t spread = range.max - range.min;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const Row& r = rows_[i];
    if (spread >= 256) {
      key1[i] = static_cast<std::uint8_t>(r.cut + kLengthBias);
      key2[i] = static_cast<std::uint8_t>((r.cut + kLengthBias) >> 8);
    } else if (spread > 0) {
      key1[i] = r.cut > 0 ? r.data[0] : 0;
      key2[i] = static_cast<std::uint8_t>(r.cut - range.min);
    } else if (range.max > 0) {
      key1[i] = r.data[0];
      key2[i] = r.data[r.cut - 1];
    }
  }
}

// Sorts rows_ by the keys and gives each row its order byte; false when the order is the
// segment's own (lengths and keys all equal), which the segment then marks as unsorted.
bool MatrixMethod::SortRows(CutRange range) {
  const std::size_t count = rows_.size();
  SortKey key1{};
  SortKey key2{};
  MakeSortKeys(range, key1, key2);
  const bool key1_varies = Varies(key1, count);
  const bool key2_varies = Varies(key2, count);
  if (range.max == range.min && !key1_varies && !key2_varies) return false;
  // Two stable passes (key 1, then key 2) over the positions taken from the last to the first.
  RecordTable order{};
  for (std::size_t s = 0; s < count; ++s) order[s] = static_cast<std::uint8_t>(count - 1 - s);
  if (key1_varies) SortDescending(key1, count, order);
  if (key2_varies) SortDescending(key2, count, order);
  std::array<Row, kMaxMatrixRecords> by_key;
  for (std::size_t s = 0; s < count; ++s) {
    by_key[s] = rows_[order[s]];
    by_key[s].order = static_cast<std::uint8_t>(order[s] + 1);
  }
  std::copy(by_key.begin(), by_key.begin() + static_cast<std::ptrdiff_t>(count), rows_.begin());
  return true;
}

// The header: four planes of one byte per row (cut length + 4 high and low byte, order byte,
// trailing run).
void MatrixMethod::PutHeaderPlanes(Bytes& out) {
  const std::size_t count = rows_.size();
  std::array<std::uint8_t, 4 * kMaxMatrixRecords> planes{};
  for (std::size_t s = 0; s < count; ++s) {
    const std::uint32_t biased = rows_[s].cut + kLengthBias;
    planes[s] = static_cast<std::uint8_t>(biased >> 8);
    planes[count + s] = static_cast<std::uint8_t>(biased);
    planes[2 * count + s] = rows_[s].order;
    planes[3 * count + s] = rows_[s].trail;
  }
  PutHeader(planes.data(), 4 * count, out);
}

// The column stream, cut into pieces of whole columns. Eight columns at a time: rows that
// reach all eight are transposed eight by eight, the others byte by byte, into one scratch
// line per column.
void MatrixMethod::PutColumns(Bytes& out) {
  const std::size_t count = rows_.size();
  const std::size_t columns = rows_[0].cut;
  std::size_t total = 0;
  std::array<const std::uint8_t*, kMaxMatrixRecords> row{};
  std::array<std::uint32_t, kMaxMatrixRecords> cut{};
  for (std::size_t s = 0; s < count; ++s) {
    row[s] = rows_[s].data;
    cut[s] = rows_[s].cut;
    total += cut[s];
  }
  if (columns_.size() < total) columns_.resize(total);
  std::uint8_t* o = columns_.data();
  const std::uint8_t* piece_start = o;
  std::size_t active = count;
  for (std::size_t kb = 0; kb < columns; kb += 8) {
    const std::size_t width = std::min<std::size_t>(8, columns - kb);
    std::array<std::size_t, 8> act{};
    for (std::size_t j = 0; j < width; ++j) {
      while (cut[active - 1] <= kb + j) --active;
      act[j] = active;
    }
    const std::size_t full = width == 8 ? act[7] : 0;
    std::size_t s = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; s + 8 <= full; s += 8) {
        std::uint64_t r[8];
        for (std::size_t i = 0; i < 8; ++i) r[i] = Load64(row[s + i] + kb);
        Transpose8x8(r);
        for (std::size_t j = 0; j < 8; ++j) Store64(&scratch_[j * kScratchLine + s], r[j]);
      }
    }
    for (; s < act[0]; ++s) {
      const std::size_t n = std::min<std::size_t>(width, cut[s] - kb);
      for (std::size_t j = 0; j < n; ++j) scratch_[j * kScratchLine + s] = row[s][kb + j];
    }
    for (std::size_t j = 0; j < width; ++j) {
      if (static_cast<std::size_t>(o - piece_start) + act[j] >= kColumnPieceLimit) {
        PutPiece(piece_start, static_cast<std::size_t>(o - piece_start), out);
        piece_start = o;
      }
      std::memcpy(o, &scratch_[j * kScratchLine], act[j]);
      o += act[j];
    }
  }
  PutPiece(piece_start, static_cast<std::size_t>(o - piece_start), out);
}

Status MatrixMethod::Decompress(ByteSpan in, const SegmentHeader& header, Segment& out) {
  out.Clear();
  if (!can_decompress_) return Status::Internal();
  if (header.count == 0) return in.empty() ? Status::Ok() : kMalformedData;
  if (header.count > kMaxMatrixRecords) return kMalformedData;
  PieceWalker walker(in);
  ByteSpan first;
  RETURN_IF_ERROR(walker.Next(first));
  const ByteSpan rest = in.subspan(2 + first.size());
  Status s =
      header.count == 1 ? DecodeSingle(first, rest, out) : DecodeMulti(first, rest, header.count, header.sorted, out);
  if (!s.ok()) out.Clear();
  return s;
}

Status MatrixMethod::DecodeSingle(ByteSpan first, ByteSpan rest, Segment& out) {
  std::uint8_t head[4];
  RETURN_IF_ERROR(GetHeader(first, head, sizeof head, kSingleRecordHeaderLength));
  const std::uint32_t biased = ReadBe16(head);
  const std::uint8_t trail = head[3];
  if (biased < kLengthBias) return kMalformedData;
  const std::size_t cut = biased - kLengthBias;
  if ((cut == 0 && trail != 0) || cut + trail > kMaxMatrixRecordLength) return kMalformedData;

  Bytes& data = out.mutable_data();
  data.resize(cut + trail);
  PieceWalker walker(rest);
  std::size_t filled = 0;
  while (filled < cut) {
    // Pieces past the record's length are ignored; a piece that overshoots it, or
    // input that ends before it, does not fit the header.
    if (walker.done()) return kColumnMismatch;
    ByteSpan piece;
    RETURN_IF_ERROR(walker.Next(piece));
    std::size_t decoded = 0;
    if (cut - filled >= kMaxPieceBytes) {
      RETURN_IF_ERROR(DecodePiece(piece, data.data() + filled, decoded));
    } else {
      RETURN_IF_ERROR(DecodePiece(piece, piece_.data(), decoded));
      if (decoded > cut - filled) return kColumnMismatch;
      std::memcpy(data.data() + filled, piece_.data(), decoded);
    }
    filled += decoded;
  }
  if (trail != 0) std::memset(data.data() + cut, data[cut - 1], trail);
  const std::uint32_t length = static_cast<std::uint32_t>(cut + trail);
  out.SetLengths(std::span<const std::uint32_t>(&length, 1));
  return Status::Ok();
}

Status MatrixMethod::DecodeMulti(ByteSpan first, ByteSpan rest, std::size_t count, bool sorted, Segment& out) {
  std::array<std::uint8_t, 4 * kMaxMatrixRecords> planes{};
  RETURN_IF_ERROR(GetHeader(first, planes.data(), 4 * count, kMalformedData));
  Slots slots;
  slots.count = count;
  RETURN_IF_ERROR(ReadSlotLengths(planes.data(), slots));
  // Bad order bytes are reported after the column data, which are laid out in sorted order
  // meanwhile.
  const bool order_bad = !ReadSlotPositions(planes.data(), sorted, slots);
  std::array<std::uint32_t, kMaxMatrixRecords> lengths{};
  LayOutRecords(slots, lengths, out);
  if (slots.cut[0] > 0) {
    RETURN_IF_ERROR(DecodeColumnPieces(rest, slots));
    ScatterColumns(slots);
  }
  for (std::size_t s = 0; s < count; ++s) {
    std::uint8_t* const row = slots.row[s];
    if (slots.trail[s] != 0) std::memset(row + slots.cut[s], row[slots.cut[s] - 1], slots.trail[s]);
  }
  if (order_bad) return kOrderBytesInconsistent;
  out.SetLengths(std::span<const std::uint32_t>(lengths.data(), count));
  return Status::Ok();
}

// The cut lengths and trailing runs of the slots; lengths must not grow in sorted order.
Status MatrixMethod::ReadSlotLengths(const std::uint8_t* planes, Slots& slots) {
  const std::size_t count = slots.count;
  std::uint32_t previous = kMaxBiasedLength;
  for (std::size_t s = 0; s < count; ++s) {
    const std::uint32_t biased = (std::uint32_t{planes[s]} << 8) | planes[count + s];
    if (biased > previous || biased < kLengthBias) return kMalformedData;
    previous = biased;
    const std::uint32_t cut = biased - kLengthBias;
    const std::uint8_t trail = planes[3 * count + s];
    if ((cut == 0 && trail != 0) || cut + trail > kMaxMatrixRecordLength) return kMalformedData;
    slots.cut[s] = cut;
    slots.trail[s] = trail;
    slots.total_cut += cut;
  }
  return Status::Ok();
}

// The segment position of every slot from the order bytes of a sorted segment; false when
// they do not name each position once, and the slots then keep their own order.
bool MatrixMethod::ReadSlotPositions(const std::uint8_t* planes, bool sorted, Slots& slots) {
  const std::size_t count = slots.count;
  if (sorted) {
    std::array<bool, kMaxMatrixRecords> taken{};
    std::size_t s = 0;
    for (; s < count; ++s) {
      const std::size_t j = planes[2 * count + s];
      if (j == 0 || j > count || taken[j - 1]) break;
      taken[j - 1] = true;
      slots.position[s] = static_cast<std::uint8_t>(j - 1);
    }
    if (s == count) return true;
  }
  for (std::size_t s = 0; s < count; ++s) slots.position[s] = static_cast<std::uint8_t>(s);
  return !sorted;
}

// Sizes the output, records in segment order, and points each slot at its record.
void MatrixMethod::LayOutRecords(Slots& slots, std::array<std::uint32_t, kMaxMatrixRecords>& lengths, Segment& out) {
  const std::size_t count = slots.count;
  for (std::size_t s = 0; s < count; ++s) lengths[slots.position[s]] = slots.cut[s] + slots.trail[s];
  std::array<std::size_t, kMaxMatrixRecords> offset_of_position{};
  std::size_t bytes = 0;
  for (std::size_t p = 0; p < count; ++p) {
    offset_of_position[p] = bytes;
    bytes += lengths[p];
  }
  Bytes& data = out.mutable_data();
  data.resize(bytes);
  for (std::size_t s = 0; s < count; ++s) slots.row[s] = data.data() + offset_of_position[slots.position[s]];
}

// Decodes the column pieces into columns_: each must hold whole columns of the slots that
// reach them, and together all columns.
Status MatrixMethod::DecodeColumnPieces(ByteSpan rest, const Slots& slots) {
  const std::size_t columns = slots.cut[0];
  if (columns_.size() < slots.total_cut + kMaxPieceBytes) columns_.resize(slots.total_cut + kMaxPieceBytes);
  PieceWalker walker(rest);
  std::size_t filled = 0;
  std::size_t k = 0;
  std::size_t active = slots.count;
  while (!walker.done()) {
    ByteSpan piece;
    RETURN_IF_ERROR(walker.Next(piece));
    std::size_t decoded = 0;
    RETURN_IF_ERROR(DecodePiece(piece, columns_.data() + filled, decoded));
    std::size_t left = decoded;
    while (left > 0) {
      while (active > 0 && slots.cut[active - 1] <= k) --active;
      if (active == 0 || active > left) return kColumnMismatch;
      left -= active;
      ++k;
    }
    filled += decoded;
  }
  return k < columns ? kColumnMismatch : Status::Ok();
}

// Copies the columns into the records, eight columns at a time as the compressor gathers them.
void MatrixMethod::ScatterColumns(const Slots& slots) {
  const std::size_t columns = slots.cut[0];
  const auto& cut = slots.cut;
  const auto& row = slots.row;
  const std::uint8_t* src = columns_.data();
  std::size_t active = slots.count;
  for (std::size_t kb = 0; kb < columns; kb += 8) {
    const std::size_t width = std::min<std::size_t>(8, columns - kb);
    std::array<std::size_t, 8> act{};
    std::array<const std::uint8_t*, 8> column{};
    for (std::size_t j = 0; j < width; ++j) {
      while (cut[active - 1] <= kb + j) --active;
      act[j] = active;
      column[j] = src;
      src += active;
    }
    const std::size_t full = width == 8 ? act[7] : 0;
    std::size_t s = 0;
    if constexpr (std::endian::native == std::endian::little) {
      for (; s + 8 <= full; s += 8) {
        std::uint64_t r[8];
        for (std::size_t j = 0; j < 8; ++j) r[j] = Load64(column[j] + s);
        Transpose8x8(r);
        for (std::size_t i = 0; i < 8; ++i) Store64(row[s + i] + kb, r[i]);
      }
    }
    for (; s < act[0]; ++s) {
      const std::size_t n = std::min<std::size_t>(width, cut[s] - kb);
      for (std::size_t j = 0; j < n; ++j) row[s][kb + j] = column[j][s];
    }
  }
}

Cx7Method::Cx7Method(Charset charset, Direction direction)
    : MatrixMethod(MethodCode::kCx7, charset, direction, MakeCx7Coder(charset)), letters_(charset) {}

void Cx7Method::PutHeader(const std::uint8_t* header, std::size_t n, Bytes& out) {
  for (std::size_t i = 0; i < n; ++i) {
    text_[i] = letters_.High(header[i]);
    text_[n + i] = letters_.Low(header[i]);
  }
  PutPiece(text_.data(), 2 * n, out);
}

Status Cx7Method::GetHeader(ByteSpan coded, std::uint8_t* header, std::size_t n, Status wrong_size) {
  std::array<std::uint8_t, kMaxPieceBytes> text;
  std::size_t decoded = 0;
  RETURN_IF_ERROR(DecodePiece(coded, text.data(), decoded));
  if (decoded != 2 * n) return wrong_size;
  for (std::size_t i = 0; i < n; ++i) header[i] = letters_.Join(text[i], text[n + i]);
  return Status::Ok();
}

}  // namespace vesk
