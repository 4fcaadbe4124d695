// The zstd method: one zstd frame per segment, through libzstd.
#include "methods/zstd_method.hpp"

#include <zstd.h>

#include <algorithm>

namespace vesk {
namespace {

// A window larger than the largest content is never needed; libzstd refuses frames that ask
// for more.
constexpr int kWindowLogMax = 23;

struct CctxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DctxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Per-thread contexts and buffers: reused memory only, reset before every segment.
struct ThreadScratch {
  std::unique_ptr<ZSTD_CCtx, CctxFree> cctx;
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx;
  Bytes plain;
  Bytes coded;  // room for the worst case; the caller's buffer gets only the frame
};
ThreadScratch& Scratch() {
  thread_local ThreadScratch scratch;
  return scratch;
}

std::size_t MaxContent(std::size_t data, std::size_t count) { return data + kZstdMaxLengthBytes * count; }

void AppendLength(Bytes& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

Status ZstdCodeSegment(const Segment& in, int level, Bytes& out, SegmentHeader& header) {
  const std::size_t count = in.count();
  const std::size_t data = in.data().size();
  if (count < 1 || count > kZstdMaxSegmentRecords || data > kZstdMaxSegmentBytes) return Status::Internal();
  if (level < kZstdMinLevel || level > kZstdMaxLevel) level = kZstdDefaultLevel;
  ThreadScratch& s = Scratch();
  if (!s.cctx) s.cctx.reset(ZSTD_createCCtx());
  if (!s.cctx) return Status::Internal();
  ZSTD_CCtx* c = s.cctx.get();
  ZSTD_CCtx_reset(c, ZSTD_reset_session_and_parameters);
  if (ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 1)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 0)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(c, ZSTD_c_dictIDFlag, 0))) {
    return Status::Internal();
  }
  s.plain.clear();
  s.plain.reserve(MaxContent(data, count));
  for (std::size_t i = 0; i < count; ++i) AppendLength(s.plain, static_cast<std::uint32_t>(in.record_length(i)));
  AppendBytes(s.plain, in.data());
  s.coded.resize(ZSTD_compressBound(s.plain.size()));
  const std::size_t n = ZSTD_compress2(c, s.coded.data(), s.coded.size(), s.plain.data(), s.plain.size());
  if (ZSTD_isError(n)) return Status::Internal();
  out.insert(out.end(), s.coded.begin(), s.coded.begin() + static_cast<std::ptrdiff_t>(n));
  header.count = static_cast<std::uint32_t>(count);
  header.data_length = static_cast<std::uint32_t>(data);
  header.plane_length = 0;
  return Status::Ok();
}

Status ZstdDecodeSegment(ByteSpan in, const SegmentHeader& header, Segment& out) {
  out.Clear();
  const std::size_t count = header.count;
  const std::size_t data = header.data_length;
  if (count < 1 || count > kZstdMaxSegmentRecords || data > kZstdMaxSegmentBytes) return kMalformedData;
  if (in.size() < 4 || in.size() > kZstdMaxCoded || ReadLe32(in.data()) != ZSTD_MAGICNUMBER) return kMalformedData;
  // Exactly one frame, no dictionary, and a stated content size within the bound.
  if (ZSTD_findFrameCompressedSize(in.data(), in.size()) != in.size()) return kMalformedData;
  if (ZSTD_getDictID_fromFrame(in.data(), in.size()) != 0) return kMalformedData;
  const unsigned long long size = ZSTD_getFrameContentSize(in.data(), in.size());
  if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) return kMalformedData;
  if (size < count + data || size > MaxContent(data, count)) return kMalformedData;

  ThreadScratch& s = Scratch();
  if (!s.dctx) {
    s.dctx.reset(ZSTD_createDCtx());
    if (!s.dctx) return Status::Internal();
  }
  ZSTD_DCtx* d = s.dctx.get();
  ZSTD_DCtx_reset(d, ZSTD_reset_session_and_parameters);
  if (ZSTD_isError(ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, kWindowLogMax))) return Status::Internal();
  s.plain.resize(static_cast<std::size_t>(size));
  const std::size_t got = ZSTD_decompressDCtx(d, s.plain.data(), s.plain.size(), in.data(), in.size());
  if (ZSTD_isError(got) || got != size) return kMalformedData;

  // The lengths, then the records.
  std::vector<std::uint32_t> lengths(count);
  std::size_t at = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t v = 0;
    for (int shift = 0;; shift += 7) {
      if (at >= s.plain.size() || shift > 7 * (static_cast<int>(kZstdMaxLengthBytes) - 1)) return kMalformedData;
      const std::uint8_t b = s.plain[at++];
      v |= std::uint32_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        if (b == 0 && shift != 0) return kMalformedData;  // not the shortest form
        break;
      }
    }
    total += v;
    if (total > data) return kMalformedData;
    lengths[i] = v;
  }
  if (total != data || s.plain.size() - at != data) return kMalformedData;
  out.mutable_data().assign(s.plain.begin() + static_cast<std::ptrdiff_t>(at), s.plain.end());
  out.SetLengths(lengths);
  return Status::Ok();
}

}  // namespace vesk
