// The record-matrix frame: trailing-run cut, two-key sort with order bytes, header planes,
// column stream and piece cutting; and the decoder that checks each of them.
#include "methods/matrix_method.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace vesk {
namespace {

inline constexpr Status kRecordTooLong = Status::Msg(15);

// Cut lengths in the header carry 4 more than the bytes kept.
constexpr std::uint32_t kLengthBias = 4;
// The largest cut length + 4 a reader takes in a multi-record header.
constexpr std::uint32_t kMaxBiasedLength = 0x8001;
// Column pieces stay below this many raw bytes.
constexpr std::size_t kColumnPieceLimit = kMaxPieceBytes;
// The trailing-run scan looks at no more than this many bytes.
constexpr std::size_t kTrailWindow = 255;

// Walks the pieces of a coded segment.
class PieceWalker {
 public:
  explicit PieceWalker(ByteSpan in) : in_(in) {}
  bool done() const { return pos_ == in_.size(); }
  Status Next(ByteSpan& piece) {
    if (in_.size() - pos_ < 2) return kBadCode;
    const std::size_t m = ReadBe16(in_.data() + pos_);
    pos_ += 2;
    if (in_.size() - pos_ < m) return kBadCode;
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
  while (run < window && rec[length - 1 - run] == v) ++run;
  return static_cast<std::uint8_t>(run - 1);
}

MatrixMethod::MatrixMethod(MethodCode code, Charset charset, Direction direction,
                           std::unique_ptr<PieceCoder> coder)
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

void MatrixMethod::PutHeader(const std::uint8_t* header, std::size_t n, Bytes& out) {
  PutPiece(header, n, out);
}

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
    if (in.record_length(i) > kMaxMatrixRecordLength) return kRecordTooLong;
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
  const std::uint8_t head[4] = {static_cast<std::uint8_t>(biased >> 8), static_cast<std::uint8_t>(biased), 0,
                                trail};
  PutHeader(head, sizeof head, out);
  for (std::size_t at = 0; at < cut; at += kMaxPieceBytes) {
    PutPiece(rec.data() + at, std::min(kMaxPieceBytes, cut - at), out);
  }
}

void MatrixMethod::CompressMulti(const Segment& in, Bytes& out, bool& sorted) {
  const std::size_t count = in.count();
  rows_.clear();
  std::uint32_t min_cut = 0xFFFFFFFFu;
  std::uint32_t max_cut = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ByteSpan rec = in.record(i);
    const std::uint8_t trail = TrailingRun(rec.data(), rec.size());
    const auto cut = static_cast<std::uint32_t>(rec.size() - trail);
    rows_.push_back({rec.data(), cut, trail, 0});
    min_cut = std::min(min_cut, cut);
    max_cut = std::max(max_cut, cut);
  }

  // Two sort keys per record; the order is descending by key 2, then key 1, then position.
  // Sorting by a key that is the same for all records changes nothing, so one composite
  // key serves every case of the two-key, one-key and length sort.
  std::array<std::uint32_t, kMaxMatrixRecords> keys{};
  const std::uint32_t spread = max_cut - min_cut;
  bool key1_varies = false;
  bool key2_varies = false;
  for (std::size_t i = 0; i < count; ++i) {
    const Row& r = rows_[i];
    std::uint32_t key1;
    std::uint32_t key2;
    if (spread >= 256) {
      key1 = (r.cut + kLengthBias) & 0xFF;
      key2 = (r.cut + kLengthBias) >> 8;
    } else if (spread > 0) {
      key1 = r.cut > 0 ? r.data[0] : 0;
      key2 = r.cut - min_cut;
    } else if (max_cut == 0) {
      key1 = key2 = 0;
    } else {
      key1 = r.data[0];
      key2 = r.data[r.cut - 1];
    }
    keys[i] = (key2 << 16) | (key1 << 8) | static_cast<std::uint32_t>(i);
    if (i > 0) {
      key1_varies |= ((keys[i] ^ keys[0]) & 0xFF00) != 0;
      key2_varies |= ((keys[i] ^ keys[0]) & 0xFFFF0000) != 0;
    }
  }
  sorted = spread > 0 || key1_varies || key2_varies;
  if (sorted) {
    std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count), std::greater<>());
    std::array<Row, kMaxMatrixRecords> by_key;
    for (std::size_t s = 0; s < count; ++s) {
      const std::size_t i = keys[s] & 0xFF;
      by_key[s] = rows_[i];
      by_key[s].order = static_cast<std::uint8_t>(i + 1);
    }
    std::copy(by_key.begin(), by_key.begin() + static_cast<std::ptrdiff_t>(count), rows_.begin());
  }

  // Header planes.
  std::array<std::uint8_t, 4 * kMaxMatrixRecords> planes{};
  for (std::size_t s = 0; s < count; ++s) {
    const std::uint32_t biased = rows_[s].cut + kLengthBias;
    planes[s] = static_cast<std::uint8_t>(biased >> 8);
    planes[count + s] = static_cast<std::uint8_t>(biased);
    planes[2 * count + s] = rows_[s].order;
    planes[3 * count + s] = rows_[s].trail;
  }
  PutHeader(planes.data(), 4 * count, out);
  const std::size_t columns = rows_[0].cut;
  if (columns == 0) return;

  // Column stream, cut into pieces of whole columns.
  std::size_t total = 0;
  for (std::size_t s = 0; s < count; ++s) total += rows_[s].cut;
  if (columns_.size() < total) columns_.resize(total);
  std::uint8_t* o = columns_.data();
  std::size_t active = count;
  const std::uint8_t* piece_start = o;
  for (std::size_t k = 0; k < columns; ++k) {
    while (rows_[active - 1].cut <= k) --active;
    if (static_cast<std::size_t>(o - piece_start) + active >= kColumnPieceLimit) {
      PutPiece(piece_start, static_cast<std::size_t>(o - piece_start), out);
      piece_start = o;
    }
    for (std::size_t s = 0; s < active; ++s) *o++ = rows_[s].data[k];
  }
  PutPiece(piece_start, static_cast<std::size_t>(o - piece_start), out);
}

Status MatrixMethod::Decompress(ByteSpan in, const SegmentHeader& header, Segment& out) {
  out.Clear();
  if (!can_decompress_) return Status::Internal();
  if (header.count == 0) return in.empty() ? Status::Ok() : kBadCode;
  if (header.count > kMaxMatrixRecords) return kBadCode;
  PieceWalker walker(in);
  ByteSpan first;
  RETURN_IF_ERROR(walker.Next(first));
  const ByteSpan rest = in.subspan(2 + first.size());
  Status s = header.count == 1 ? DecodeSingle(first, rest, out)
                               : DecodeMulti(first, rest, header.count, header.sorted, out);
  if (!s.ok()) out.Clear();
  return s;
}

Status MatrixMethod::DecodeSingle(ByteSpan first, ByteSpan rest, Segment& out) {
  std::uint8_t head[4];
  RETURN_IF_ERROR(GetHeader(first, head, sizeof head, kBadSingleHeader));
  const std::uint32_t biased = ReadBe16(head);
  const std::uint8_t trail = head[3];
  if (biased < kLengthBias) return kBadCode;
  const std::size_t cut = biased - kLengthBias;
  if ((cut == 0 && trail != 0) || cut + trail > kMaxMatrixRecordLength) return kBadCode;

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
  RETURN_IF_ERROR(GetHeader(first, planes.data(), 4 * count, kBadCode));

  // Slots in sorted order: lengths must not grow.
  std::array<std::uint32_t, kMaxMatrixRecords> cut{};
  std::array<std::uint8_t, kMaxMatrixRecords> trail{};
  std::uint32_t previous = kMaxBiasedLength;
  std::size_t total = 0;
  for (std::size_t s = 0; s < count; ++s) {
    const std::uint32_t biased = (std::uint32_t{planes[s]} << 8) | planes[count + s];
    if (biased > previous || biased < kLengthBias) return kBadCode;
    previous = biased;
    cut[s] = biased - kLengthBias;
    trail[s] = planes[3 * count + s];
    if ((cut[s] == 0 && trail[s] != 0) || cut[s] + trail[s] > kMaxMatrixRecordLength) return kBadCode;
    total += cut[s];
  }

  // Segment position of every slot. Bad order bytes are reported after the column data,
  // which are laid out in sorted order meanwhile.
  std::array<std::uint8_t, kMaxMatrixRecords> position{};
  bool order_bad = false;
  if (sorted) {
    std::array<bool, kMaxMatrixRecords> taken{};
    for (std::size_t s = 0; s < count; ++s) {
      const std::size_t j = planes[2 * count + s];
      if (j == 0 || j > count || taken[j - 1]) {
        order_bad = true;
        break;
      }
      taken[j - 1] = true;
      position[s] = static_cast<std::uint8_t>(j - 1);
    }
  }
  if (!sorted || order_bad) {
    for (std::size_t s = 0; s < count; ++s) position[s] = static_cast<std::uint8_t>(s);
  }
  std::array<std::uint32_t, kMaxMatrixRecords> lengths{};
  for (std::size_t s = 0; s < count; ++s) lengths[position[s]] = cut[s] + trail[s];
  std::array<std::size_t, kMaxMatrixRecords> offset_of_position{};
  std::size_t bytes = 0;
  for (std::size_t p = 0; p < count; ++p) {
    offset_of_position[p] = bytes;
    bytes += lengths[p];
  }
  Bytes& data = out.mutable_data();
  data.resize(bytes);
  std::array<std::uint8_t*, kMaxMatrixRecords> row{};
  for (std::size_t s = 0; s < count; ++s) row[s] = data.data() + offset_of_position[position[s]];

  // Column pieces: each must hold whole columns of the slots that reach them.
  const std::size_t columns = cut[0];
  if (columns > 0) {
    if (columns_.size() < total + kMaxPieceBytes) columns_.resize(total + kMaxPieceBytes);
    PieceWalker walker(rest);
    std::size_t filled = 0;
    std::size_t k = 0;
    std::size_t active = count;
    while (!walker.done()) {
      ByteSpan piece;
      RETURN_IF_ERROR(walker.Next(piece));
      std::size_t decoded = 0;
      RETURN_IF_ERROR(DecodePiece(piece, columns_.data() + filled, decoded));
      std::size_t left = decoded;
      while (left > 0) {
        while (active > 0 && cut[active - 1] <= k) --active;
        if (active == 0 || active > left) return kColumnMismatch;
        left -= active;
        ++k;
      }
      filled += decoded;
    }
    if (k < columns) return kColumnMismatch;

    const std::uint8_t* src = columns_.data();
    active = count;
    for (std::size_t c = 0; c < columns; ++c) {
      while (cut[active - 1] <= c) --active;
      for (std::size_t s = 0; s < active; ++s) row[s][c] = *src++;
    }
  }
  for (std::size_t s = 0; s < count; ++s) {
    if (trail[s] != 0) std::memset(row[s] + cut[s], row[s][cut[s] - 1], trail[s]);
  }
  if (order_bad) return kBadOrderBytes;
  out.SetLengths(std::span<const std::uint32_t>(lengths.data(), count));
  return Status::Ok();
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
