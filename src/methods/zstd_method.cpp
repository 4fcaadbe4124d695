// The zstd method: one zstd frame per segment, through libzstd.
#include "methods/zstd_method.hpp"

#include <zstd.h>

#include <algorithm>
#include <cstring>

namespace vesk {
namespace {

// A frame's window need never pass its content, at most kZstdMaxSegmentBytes; the frames of
// this writer ask for 8 MiB at most (level 19). libzstd refuses frames that ask for more.
// The decoder writes into a buffer of the content's size and allocates no window of its own.
constexpr int kWindowLogMax = 26;
static_assert((std::size_t{1} << kWindowLogMax) >= kZstdMaxSegmentBytes);

// The bytes before the zstd frame in layout 2: K, and L (K = 1) or X (K = 2).
constexpr std::size_t kFixedHead = 5;
constexpr std::size_t kDelimitedHead = 2;
constexpr std::size_t kLengthsHead = 1;
// The delimiter the writer takes when no record holds it.
constexpr std::uint8_t kDelimiter = 0x0A;

// libzstd's window log of each level 1..19 for large inputs (ZSTD_getCParams): the
// segments follow it, so that they stay the same whatever libzstd is linked.
constexpr int kWindowLogs[kZstdMaxLevel + 1] = {0,  19, 20, 21, 21, 21, 21, 21, 21, 22,
                                                22, 22, 22, 22, 22, 22, 22, 23, 23, 23};
// A segment holds eight windows.
constexpr int kWindowsPerSegmentLog = 3;

struct CctxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DctxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Room that is never initialised: the pages the coder does not write stay unused.
struct Room {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  std::uint8_t* Reserve(std::size_t n) {
    if (n > size) {
      bytes.reset();
      bytes = std::make_unique_for_overwrite<std::uint8_t[]>(n);
      size = n;
    }
    return bytes.get();
  }
};

// Per-thread contexts and buffers: reused memory only, reset before every segment. libzstd
// codes a frame in one pass from the whole content into room for its worst case (as
// streaming it in pieces would, the frames come out up to 1 % smaller).
struct ThreadScratch {
  std::unique_ptr<ZSTD_CCtx, CctxFree> cctx;
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx;
  Bytes plain;  // the content of a frame with delimiters or lengths
  Room coded;
};
ThreadScratch& Scratch() {
  thread_local ThreadScratch scratch;
  return scratch;
}

int LevelOrDefault(int level) { return level < kZstdMinLevel || level > kZstdMaxLevel ? kZstdDefaultLevel : level; }

void AppendLength(Bytes& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Whether every record but the last is as long as the first and the last no longer.
bool FixedLength(const Segment& in) {
  const std::size_t count = in.count();
  const std::size_t length = in.record_length(0);
  for (std::size_t i = 1; i + 1 < count; ++i) {
    if (in.record_length(i) != length) return false;
  }
  return count == 1 || in.record_length(count - 1) <= length;
}

// The frame of `in` checked against the content size `low`..`high` its segment allows, and
// decoded into `content` (resized to it). Nothing is decoded unless `in` is exactly one
// frame that states a content size in that range, without a dictionary.
Status DecodeFrame(ByteSpan in, std::size_t low, std::size_t high, Bytes& content) {
  if (in.size() < 4 || ReadLe32(in.data()) != ZSTD_MAGICNUMBER) return kMalformedData;
  if (ZSTD_findFrameCompressedSize(in.data(), in.size()) != in.size()) return kMalformedData;
  if (ZSTD_getDictID_fromFrame(in.data(), in.size()) != 0) return kMalformedData;
  const unsigned long long size = ZSTD_getFrameContentSize(in.data(), in.size());
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return kMalformedData;
  if (size < low || size > high) return kMalformedData;

  ThreadScratch& s = Scratch();
  if (!s.dctx) {
    s.dctx.reset(ZSTD_createDCtx());
    if (!s.dctx) return Status::Internal();
  }
  ZSTD_DCtx* d = s.dctx.get();
  ZSTD_DCtx_reset(d, ZSTD_reset_session_and_parameters);
  if (ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, kWindowLogMax))) return Status::Internal();
  content.resize(static_cast<std::size_t>(size));
  const std::size_t got = ZSTD_decompressDCtx(d, content.data(), content.size(), in.data(), in.size());
  if (ZSTD_isError(got) || got != size) return kMalformedData;
  return Status::Ok();
}

// The records of content that begins with `count` LEB128 lengths followed by `data` record
// bytes: the ends go to out, the record bytes are moved to the front of its data.
Status TakeLengths(std::size_t count, std::size_t data, Segment& out) {
  Bytes& content = out.mutable_data();
  std::vector<std::uint32_t>& ends = out.mutable_ends();
  ends.resize(count);
  std::size_t at = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (at >= content.size() || shift > 7 * (static_cast<int>(kZstdMaxLengthBytes) - 1)) return kMalformedData;
      const std::uint8_t b = content[at++];
      v |= std::uint32_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        if (b == 0 && shift != 0) return kMalformedData;  // not the shortest form
        break;
      }
    }
    total += v;
    if (total > data) return kMalformedData;
    ends[i] = static_cast<std::uint32_t>(total);
  }
  if (total != data || content.size() - at != data) return kMalformedData;
  std::memmove(content.data(), content.data() + at, data);
  content.resize(data);
  return Status::Ok();
}

Status DecodeLayout1(ByteSpan in, const SegmentHeader& header, Segment& out) {
  const std::size_t count = header.count;
  const std::size_t data = header.data_length;
  if (count < 1 || count > kZstdLayout1MaxRecords || data > kZstdLayout1MaxBytes) return kMalformedData;
  if (in.size() > ZstdMaxCodedBytes(header)) return kMalformedData;
  RETURN_IF_ERROR(DecodeFrame(in, data + count, data + kZstdMaxLengthBytes * count, out.mutable_data()));
  return TakeLengths(count, data, out);
}

Status DecodeLayout2(ByteSpan in, const SegmentHeader& header, Segment& out) {
  const std::size_t count = header.count;
  const std::size_t data = header.data_length;
  if (count < 1 || data + 4 * count > kZstdMaxSegmentBytes) return kMalformedData;
  if (in.empty() || in.size() > ZstdMaxCodedBytes(header)) return kMalformedData;
  Bytes& content = out.mutable_data();
  std::vector<std::uint32_t>& ends = out.mutable_ends();
  switch (static_cast<ZstdBoundaries>(in[0])) {
    case ZstdBoundaries::kFixed: {
      if (in.size() < kFixedHead) return kMalformedData;
      const std::size_t length = ReadBe32(&in[1]);
      // Every record L bytes but the last, which holds the rest (0 to L); one record: L = D.
      if (count == 1 ? length != data : (length * (count - 1) > data || data - length * (count - 1) > length)) {
        return kMalformedData;
      }
      RETURN_IF_ERROR(DecodeFrame(in.subspan(kFixedHead), data, data, content));
      ends.resize(count);
      for (std::size_t i = 0; i + 1 < count; ++i) ends[i] = static_cast<std::uint32_t>(length * (i + 1));
      ends[count - 1] = static_cast<std::uint32_t>(data);
      return Status::Ok();
    }
    case ZstdBoundaries::kDelimited: {
      if (in.size() < kDelimitedHead) return kMalformedData;
      const std::uint8_t x = in[1];
      RETURN_IF_ERROR(DecodeFrame(in.subspan(kDelimitedHead), data + count, data + count, content));
      // Every record ends at the next X: exactly `count` of them, the last byte one of them.
      // The records move to the front as the delimiters drop out.
      ends.resize(count);
      const std::size_t size = content.size();
      std::uint8_t* p = content.data();
      std::size_t from = 0;
      std::size_t to = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const void* hit = std::memchr(p + from, x, size - from);
        if (hit == nullptr) return kMalformedData;
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
        std::memmove(p + to, p + from, at - from);
        to += at - from;
        ends[i] = static_cast<std::uint32_t>(to);
        from = at + 1;
      }
      if (from != size || to != data) return kMalformedData;
      content.resize(data);
      return Status::Ok();
    }
    case ZstdBoundaries::kLengths:
      RETURN_IF_ERROR(DecodeFrame(in.subspan(kLengthsHead), data + count, data + kZstdMaxLengthBytes * count, content));
      return TakeLengths(count, data, out);
  }
  return kMalformedData;
}

}  // namespace

int ZstdWindowLog(int level) { return kWindowLogs[LevelOrDefault(level)]; }

std::size_t ZstdSegmentBytes(int level) {
  return std::min(std::size_t{1} << (ZstdWindowLog(level) + kWindowsPerSegmentLog), kZstdMaxSegmentBytes);
}

std::size_t ZstdMaxCodedBytes(const SegmentHeader& header) {
  if (header.layout == kZstdLayout1) {
    // The worst case of libzstd for the largest content (stored blocks), with room to spare.
    return kZstdLayout1MaxBytes + kZstdMaxLengthBytes * kZstdLayout1MaxRecords + 0x10000;
  }
  const std::size_t content =
      std::min<std::size_t>(std::size_t{header.data_length} + kZstdMaxLengthBytes * header.count, kZstdMaxSegmentBytes);
  return kFixedHead + ZSTD_compressBound(content);
}

std::size_t ZstdDecodedBytesBound(const SegmentHeader& header) {
  if (header.layout == kZstdLayout1) {
    return std::min<std::size_t>(header.data_length, kZstdLayout1MaxBytes) +
           8 * std::size_t{std::min(header.count, kZstdLayout1MaxRecords)};
  }
  return std::min<std::size_t>(header.data_length, kZstdMaxSegmentBytes) +
         8 * std::size_t{std::min(header.count, kZstdMaxSegmentRecords)};
}

Status ZstdCodeSegment(const Segment& in, int level, Bytes& out, SegmentHeader& header) {
  const std::size_t count = in.count();
  const std::size_t data = in.data().size();
  if (count < 1 || data + 4 * count > kZstdMaxSegmentBytes) return Status::Internal();
  level = LevelOrDefault(level);
  ThreadScratch& s = Scratch();
  if (!s.cctx) s.cctx.reset(ZSTD_createCCtx());
  if (!s.cctx) return Status::Internal();

  // How the records are bounded, and so the content of the frame.
  ZstdBoundaries k = ZstdBoundaries::kLengths;
  std::size_t size = data;  // of the content
  if (FixedLength(in)) {
    k = ZstdBoundaries::kFixed;
  } else if (std::memchr(in.data().data(), kDelimiter, data) == nullptr) {
    k = ZstdBoundaries::kDelimited;
    size = data + count;
  } else {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t v = in.record_length(i);
      size += v < (1u << 7) ? 1 : v < (1u << 14) ? 2 : v < (1u << 21) ? 3 : 4;
    }
  }

  ZSTD_CCtx* c = s.cctx.get();
  ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
  if (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_dictIDFlag, 0))) {
    return Status::Internal();
  }
  // The content: fixed records as they are; else gathered with their delimiters or after
  // their lengths.
  ByteSpan content = in.data();
  if (k != ZstdBoundaries::kFixed) {
    Bytes& plain = s.plain;
    if (k == ZstdBoundaries::kDelimited) {
      plain.resize(size);
      std::uint8_t* p = plain.data();
      for (std::size_t i = 0; i < count; ++i) {
        const ByteSpan r = in.record(i);
        if (!r.empty()) std::memcpy(p, r.data(), r.size());
        p += r.size();
        *p++ = kDelimiter;
      }
    } else {
      plain.clear();
      plain.reserve(size);
      for (std::size_t i = 0; i < count; ++i) AppendLength(plain, static_cast<std::uint32_t>(in.record_length(i)));
      AppendBytes(plain, in.data());
    }
    content = plain;
  }
  const std::size_t room = ZSTD_compressBound(content.size());
  std::uint8_t* coded = s.coded.Reserve(room);
  const std::size_t n = ZSTD_compress2(c, coded, room, content.data(), content.size());
  if (ZSTD_isError(n)) return Status::Internal();
  out.push_back(static_cast<std::uint8_t>(k));
  if (k == ZstdBoundaries::kFixed) AppendBe32(out, static_cast<std::uint32_t>(in.record_length(0)));
  if (k == ZstdBoundaries::kDelimited) out.push_back(kDelimiter);
  out.insert(out.end(), coded, coded + n);
  header.layout = kZstdLayout2;
  header.count = static_cast<std::uint32_t>(count);
  header.data_length = static_cast<std::uint32_t>(data);
  header.plane_length = 0;
  return Status::Ok();
}

Status ZstdDecodeSegment(ByteSpan in, const SegmentHeader& header, Segment& out) {
  out.Clear();
  Status s = kMalformedData;
  if (header.layout == kZstdLayout1) s = DecodeLayout1(in, header, out);
  if (header.layout == kZstdLayout2) s = DecodeLayout2(in, header, out);
  if (!s.ok()) out.Clear();
  return s;
}

}  // namespace vesk
