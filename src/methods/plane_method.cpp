// The adc and ndc byte-plane method and the reader's undoing of record transformations.
#include "methods/plane_method.hpp"

#include <algorithm>
#include <array>

namespace vesk {

namespace {

// The marker byte of the leading and trailing marker transformations.
constexpr std::uint8_t kMarker = 0xEE;
// The fill byte that the previous-record copy replaces.
constexpr std::uint8_t kCopyFill = 0xAA;
// Line delimiters of the delimited-text transformation, by index.
constexpr std::array<std::uint8_t, 3> kDelimiters = {0x00, 0x0A, 0x25};
// Keeps 17 length bits, enough for a 65536-byte record; in the first word the bits above hold the
// transformation flags, which this mask clears.
constexpr std::uint32_t kWideMask = 0x1FFFF;
// Once any marker, copy or field transformation is present, each record length is the low byte of
// its word.
constexpr std::uint32_t kByteMask = 0xFF;

// A record or line as an offset into the data and a byte count.
struct Piece {
  std::size_t start = 0;
  std::size_t length = 0;
};

// Records laid out by the length bits of the words, as far as they fit the data.
std::vector<Piece> Layout(std::span<const std::uint32_t> words, std::uint32_t mask, std::size_t size) {
  std::vector<Piece> pieces;
  pieces.reserve(words.size());
  std::size_t start = 0;
  for (std::uint32_t w : words) {
    const std::size_t length = w & mask;
    // start never passes size, so size - start cannot wrap; the first length that does not fit
    // ends the layout and later words get no piece, e.g. size 10 with lengths 4, 8, 1 gives only
    // (0,4).
    if (length > size - start) break;
    pieces.push_back(Piece{start, length});
    start += length;
  }
  return pieces;
}

// In every piece after the first that is longer than column k, as is its predecessor,
// the run of fill bytes from column k takes the bytes of the predecessor at the same
// columns. The copy ends where the predecessor ends.
void PreviousRecordCopy(std::span<std::uint8_t> data, const std::vector<Piece>& pieces, std::size_t k) {
  // The first piece has no predecessor to copy from.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const Piece& prev = pieces[i - 1];
    const Piece& cur = pieces[i];
    if (cur.length <= k || prev.length <= k) continue;
    // Example: k = 2, predecessor "ABCDE", current "XY" 0xAA 0xAA "Z" gives "XYCDZ"; the copy
    // stops at the first byte that is not fill.
    for (std::size_t j = k; j < cur.length && j < prev.length && data[cur.start + j] == kCopyFill; ++j) {
      data[cur.start + j] = data[prev.start + j];
    }
  }
}

// A non-empty record's first byte is stored in its word's low byte and replaced by a marker in the
// data; a word whose low byte is the marker stands for an empty record.
Status LeadingMarkers(std::span<std::uint32_t> words, std::span<std::uint8_t> data) {
  std::size_t p = 0;
  std::size_t rest = data.size();
  for (std::uint32_t& w : words) {
    if ((w & kByteMask) == kMarker) {
      w &= ~kByteMask;  // a record of length 0
      continue;
    }
    // A non-empty record is announced but no data is left.
    if (rest == 0) return kMalformedData;
    data[p] = static_cast<std::uint8_t>(w);
    std::size_t q = p + 1;
    while (q < p + rest && data[q] != kMarker) ++q;
    const std::size_t length = q - p;
    // Example: data 0xEE "ab" 0xEE "c" with low bytes 'X', 0xEE, 'Y' yields "Xab" (3), an empty
    // record, then "Yc" (2).
    w = (w & ~kByteMask) | (length & kByteMask);
    rest -= length;
    p = q;
  }
  // Every data byte must belong to some record.
  return rest == 0 ? Status::Ok() : kMalformedData;
}

// Each non-empty record ends in a marker that stands for its last byte, kept in the word's low
// byte; only a word equal to the marker in full is an empty record.
Status TrailingMarkers(std::span<std::uint32_t> words, std::span<std::uint8_t> data) {
  std::size_t p = 0;
  std::size_t rest = data.size();
  for (std::uint32_t& w : words) {
    if (w == kMarker) {
      w = 0;  // a record of length 0
      continue;
    }
    std::size_t q = p;
    while (q < p + rest && data[q] != kMarker) ++q;
    // No marker before the data ends: the record has no end.
    if (q == p + rest) return kMalformedData;
    data[q] = static_cast<std::uint8_t>(w);
    // The length counts the restored last byte.
    const std::size_t length = q + 1 - p;
    w = (w & ~kByteMask) | (length & kByteMask);
    rest -= length;
    p = q + 1;
  }
  return rest == 0 ? Status::Ok() : kMalformedData;
}

// Fields that the writer moved into the upper bytes of each word go back into the records.
void FieldRestore(std::span<std::uint32_t> words, std::span<std::uint8_t> data) {
  // Only called when flag bits 2..3 are set, so words holds at least the first word.
  const std::uint32_t first = words[0];
  const std::uint32_t flags = first >> 24;
  std::array<std::size_t, 4> columns{};
  std::size_t fields = 0;
  std::uint32_t width = 1;
  // Flag bits 2..3 equal to 01 mean one field of 1 to 4 adjacent columns from column k; otherwise
  // up to three single columns, k1 then steps k2 and k3, where a zero step ends the list, e.g. 5,
  // 3, 0 gives columns 5 and 8.
  if ((flags & 0x0C) == 4) {
    width = (flags & 3) + 1;
    const std::size_t k = (first >> 17) & 0x7F;
    for (std::size_t i = 0; i < width; ++i) columns[i] = k + i;
    fields = width;
  } else {
    const std::size_t k1 = (first >> 20) & 0x7F;
    const std::size_t k2 = (first >> 14) & 0x3F;
    const std::size_t k3 = (first >> 8) & 0x3F;
    columns[fields++] = k1;
    if (k2 != 0) {
      columns[fields++] = k1 + k2;
      if (k3 != 0) columns[fields++] = k1 + k2 + k3;
    }
  }
  // Columns grow, so the last is the highest; a record shorter than end keeps its word unchanged.
  const std::size_t end = columns[fields - 1] + 1;
  const std::vector<Piece> pieces = Layout(words, kByteMask, data.size());
  // The first word carries the flags, not a field, so its record is skipped.
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const Piece& rec = pieces[i];
    if (rec.length < end) continue;
    const std::uint32_t w = words[i];
    std::array<std::uint8_t, 4> bytes{};
    if (width == 4) {
      const auto mid = static_cast<std::uint8_t>(w >> 16);
      // Example: w = 0x3A7B0000 gives mid 0x7B and bytes 0x73, 0x7A, 0x7B, 0x00.
      bytes[0] = static_cast<std::uint8_t>((mid & 0xF0) | ((w >> 28) & 0x0F));
      bytes[1] = static_cast<std::uint8_t>((mid & 0xF0) | ((w >> 24) & 0x0F));
      bytes[2] = mid;
      bytes[3] = static_cast<std::uint8_t>(w >> 8);
    } else {
      // The first field takes bits 24..31, the next ones the bytes below.
      for (std::size_t j = 0; j < fields; ++j) bytes[j] = static_cast<std::uint8_t>(w >> (24 - 8 * j));
    }
    for (std::size_t j = 0; j < fields; ++j) data[rec.start + columns[j]] = bytes[j];
    // The restored record's word keeps only its length byte.
    words[i] = w & kByteMask;
  }
}

}  // namespace

Status UndoRecordTransformations(std::span<std::uint32_t> words, std::span<std::uint8_t> data) {
  if (words.empty()) return Status::Ok();
  const std::uint32_t first = words[0];
  const std::uint32_t flags = first >> 24;
  // A zero top byte means the record words are plain lengths.
  if (flags == 0) return Status::Ok();
  const std::uint32_t type = flags & 0x70;
  if (type == 0x10 || type == 0x20) {
    // Type 0x10 picks index 1 (0x0A) and type 0x20 index 2 (0x25).
    const std::uint32_t index = (flags >> 4) & 3;
    if (index >= kDelimiters.size()) return kMalformedData;
    const std::uint8_t delimiter = kDelimiters[index];
    std::vector<Piece> lines;
    std::size_t start = 0;
    // Running to size closes the last line; a final delimiter or empty data adds no trailing empty
    // line, so "ab\ncd\n" gives (0,2) and (3,2).
    for (std::size_t i = 0; i <= data.size(); ++i) {
      if (i < data.size() && data[i] != delimiter) continue;
      if (i == data.size() && start == data.size()) break;
      // Line lengths are kept in one byte each, as in the work area.
      lines.push_back(Piece{start, (i - start) & kByteMask});
      // Bounds the line list by the work area.
      if (lines.size() > kPlaneWorkArea) return kMalformedData;
      start = i + 1;
    }
    // Column k comes from bits 17..23 of the first word.
    if (lines.size() >= 2) PreviousRecordCopy(data, lines, (first >> 17) & 0x7F);
    words[0] = first & kWideMask;
    return Status::Ok();
  }
  // Without a marker type the lengths stay wide unless a copy or field flag narrows them.
  std::uint32_t mask = kWideMask;
  if (type == 0x50) {
    mask = kByteMask;
    RETURN_IF_ERROR(LeadingMarkers(words, data));
  } else if (type == 0x60) {
    mask = kByteMask;
    RETURN_IF_ERROR(TrailingMarkers(words, data));
  } else if (type != 0) {
    return kMalformedData;
  }
  if ((flags & 0x80) != 0) {
    mask = kByteMask;
    // With field flags set, bits 17..23 hold the field position, so the copy starts at column 0.
    const std::size_t k = (flags & 0x0C) != 0 ? 0 : (first >> 17) & 0x7F;
    PreviousRecordCopy(data, Layout(words, kByteMask, data.size()), k);
  }
  // Fields go back after the copy, so copied fill never overwrites restored fields.
  if ((flags & 0x0C) != 0) {
    mask = kByteMask;
    FieldRestore(words, data);
  }
  // Strips the flag bits from the first word, leaving its length.
  words[0] &= mask;
  return Status::Ok();
}

PlaneMethod::PlaneMethod(MethodCode code, Charset charset) : code_(code), charset_(charset) {}

Status PlaneMethod::Compress(const Segment& in, Bytes& out, SegmentHeader& header) {
  const std::size_t count = in.count();
  const Bytes& data = in.data();
  if (count < 1 || count > kPlaneMaxRecords || data.size() > kPlaneMaxData) return Status::Internal();
  header.count = static_cast<std::uint32_t>(count);
  header.sorted = false;
  header.data_length = static_cast<std::uint32_t>(data.size());

  const std::size_t plane_start = out.size();
  if (count == 1) {
    AppendBe32(out, static_cast<std::uint32_t>(in.record_length(0)));
  } else {
    // Plane j holds byte j, from the top, of every length: lengths 10, 300, 5 give plane 2 = 0, 1,
    // 0 and plane 3 = 10, 44, 5, so the mostly-zero high planes code well.
    planes_.resize(4 * count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto length = static_cast<std::uint32_t>(in.record_length(i));
      planes_[i] = static_cast<std::uint8_t>(length >> 24);
      planes_[count + i] = static_cast<std::uint8_t>(length >> 16);
      planes_[2 * count + i] = static_cast<std::uint8_t>(length >> 8);
      planes_[3 * count + i] = static_cast<std::uint8_t>(length);
    }
    // The planes have no stored form: they are always coded.
    LzEncodeOptions options;
    options.effort = effort_;
    options.expansion_stop = false;
    LzOutcome outcome;
    RETURN_IF_ERROR(codec_.Encode(planes_, out, outcome, options));
    // With the expansion stop off the coder must return a coded stream.
    if (outcome != LzOutcome::kCoded) return Status::Internal();
  }
  const std::size_t planes_length = out.size() - plane_start;
  // P must fit the 16-bit header field.
  if (planes_length > 0xFFFF) return Status::Internal();
  header.plane_length = static_cast<std::uint16_t>(planes_length);

  const std::size_t data_start = out.size();
  if (code_ == MethodCode::kAdc && !data.empty()) {
    LzEncodeOptions options;
    options.effort = effort_;
    LzOutcome outcome;
    RETURN_IF_ERROR(codec_.Encode(data, out, outcome, options));
    // The coded form is kept only when shorter than D; the reader relies on this, since a part
    // shorter than D means LZ-coded.
    if (outcome == LzOutcome::kCoded && out.size() - data_start < data.size()) return Status::Ok();
    // Drops the coded attempt before storing the bytes.
    out.resize(data_start);
  }
  AppendBytes(out, data);
  return Status::Ok();
}

Status PlaneMethod::Decompress(ByteSpan in, const SegmentHeader& header, Segment& out) {
  out.Clear();
  const Status status = DecodeSegment(in, header, out);
  if (!status.ok()) out.Clear();  // an abandoned segment leaves nothing behind
  return status;
}

Status PlaneMethod::DecodeSegment(ByteSpan in, const SegmentHeader& header, Segment& out) {
  const std::uint32_t count = header.count;
  if (count < 1 || count > kPlaneMaxRecords) return kMalformedData;
  const std::size_t data_length = header.data_length;
  if (data_length > kPlaneMaxData) return kDecodedLengthMismatch;

  words_.resize(count);
  // A single record's plane part is its 4-byte length.
  std::size_t planes_length = 4;
  if (count == 1) {
    if (in.size() < 4) return kMalformedData;
    words_[0] = ReadBe32(in.data());
  } else {
    planes_length = header.plane_length;
    if (planes_length > in.size()) return kMalformedData;
    // 4 * 4095 plane bytes fit the work area.
    planes_.resize(kPlaneWorkArea);
    LzDecodeResult result;
    RETURN_IF_ERROR(codec_.Decode(in.first(planes_length), planes_, result));
    if (result.produced != 4 * std::size_t{count}) return kDecodedLengthMismatch;
    for (std::size_t i = 0; i < count; ++i) {
      words_[i] = (std::uint32_t{planes_[i]} << 24) | (std::uint32_t{planes_[count + i]} << 16) |
                  (std::uint32_t{planes_[2 * count + i]} << 8) | planes_[3 * count + i];
    }
  }

  const ByteSpan rest = in.subspan(planes_length);
  Bytes& data = out.mutable_data();
  // Stored data always takes at least D bytes, so a shorter rest must be an LZ stream.
  if (rest.size() < data_length) {
    data.resize(kPlaneMaxData);
    LzDecodeResult result;
    RETURN_IF_ERROR(codec_.Decode(rest, data, result));
    if (result.produced != data_length) return kDecodedLengthMismatch;
    data.resize(data_length);
  } else {
    // Bytes past D are ignored.
    data.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(data_length));
  }

  RETURN_IF_ERROR(UndoRecordTransformations(words_, data));
  // A 64-bit sum cannot wrap over 4095 words.
  std::uint64_t sum = 0;
  for (std::uint32_t w : words_) sum += w;
  // The lengths must cover exactly the D bytes.
  if (sum != data_length) return kDecodedLengthMismatch;
  out.SetLengths(words_);
  return Status::Ok();
}

std::unique_ptr<Method> MakePlaneMethod(MethodCode code, Charset charset) {
  // Any other method code gets no object.
  if (code != MethodCode::kAdc && code != MethodCode::kNdc) return nullptr;
  return std::make_unique<PlaneMethod>(code, charset);
}

}  // namespace vesk
