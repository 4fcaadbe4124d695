// Coding segments on the handle's thread or on workers.
#include "container/segment_coding.hpp"

#include <new>
#include <utility>

#include "methods/dc8_method.hpp"
#include "methods/zstd_method.hpp"

namespace vesk::container {
namespace {

// What an item costs beside its buffers: the item itself and the blocks of its buffers.
template <class Item>
constexpr std::size_t kItemOverhead = sizeof(Item) + 64;

std::size_t SegmentBytes(const Segment& s) { return s.data().capacity() + s.ends().capacity() * sizeof(std::uint32_t); }

Status CompressOne(Method& method, MethodCode method_code, const Segment& records, Bytes& coded, SegmentRecord& record,
                   FrameValues& values) {
  coded.clear();
  SegmentHeader header;
  record.method = method_code;
  record.count = static_cast<std::uint32_t>(records.count());
  if (method.family() == MethodFamily::kStream) {
    Segment stream;
    LayOutStreamRecords(records, stream.mutable_data());
    const auto size = static_cast<std::uint32_t>(stream.data().size());
    stream.SetLengths(std::span<const std::uint32_t>(&size, 1));
    return method.Compress(stream, coded, header);
  }
  // The adc frame is built in place around the method's output.
  if (method.family() == MethodFamily::kBytePlane || method.family() == MethodFamily::kZstd)
    coded.assign(kFrameHeadSize, 0);
  // zstd segments are written in coded layout 2, empty ones too.
  if (method.family() == MethodFamily::kZstd) record.layout = kZstdLayout2;
  if (records.empty()) return Status::Ok();  // an empty segment carries no coded bytes
  RETURN_IF_ERROR(method.Compress(records, coded, header));
  record.order_flag = header.sorted;
  if (method.family() == MethodFamily::kZstd) record.layout = header.layout;
  if (record.layout == kZstdLayout2) {
    // D travels in the segment record, and the frame's D is 0.
    record.data_length = header.data_length;
  } else {
    values.data_length = header.data_length;
  }
  values.plane_length = header.plane_length;
  return Status::Ok();
}

Status DecompressOne(Method& method, const SegmentRecord& s, ByteSpan coded, const SegmentHeader& header,
                     Segment& out) {
  out.Clear();
  if (IsStreamMethod(s.method)) {
    // A dc8 segment of code 8 without its piece (a count of 0 ended by 0x00) holds no records.
    if (coded.empty() && s.method == MethodCode::kDc8 && s.count == 0) return Status::Ok();
    Segment stream;
    RETURN_IF_ERROR(method.Decompress(coded, header, stream));
    RETURN_IF_ERROR(SplitStreamRecords(stream.data(), out));
    if (s.method == MethodCode::kDc8Alt && out.count() != s.count) return kMalformedData;
    return Status::Ok();
  }
  if (s.count == 0) {
    if (!coded.empty() && !IsFramedMethod(s.method)) return kMalformedData;
    // A zstd writer's empty segment has neither coded bytes nor record bytes.
    if (s.method == MethodCode::kZstd && (!coded.empty() || header.data_length != 0)) return kMalformedData;
    return Status::Ok();
  }
  RETURN_IF_ERROR(method.Decompress(coded, header, out));
  if (out.count() != s.count) return kMalformedData;
  return Status::Ok();
}

}  // namespace

Status CompressRecords(Method& method, MethodCode method_code, const Segment& records, Bytes& coded,
                       SegmentRecord& record, FrameValues& values) {
  try {
    return CompressOne(method, method_code, records, coded, record, values);
  } catch (const std::bad_alloc&) {
    Bytes().swap(coded);
    return Status::Internal();
  }
}

Status DecompressRecords(Method& method, const SegmentRecord& s, ByteSpan coded, const SegmentHeader& header,
                         Segment& out) {
  try {
    return DecompressOne(method, s, coded, header, out);
  } catch (const std::bad_alloc&) {
    out = Segment();
    return Status::Internal();
  }
}

std::size_t ParallelCompressor::Coded::HeldBytes() const {
  return SegmentBytes(records) + coded.capacity() + record.bitmap.capacity();
}

void ParallelCompressor::Coded::Release() {
  records = Segment();
  Bytes().swap(coded);
  Bytes().swap(record.bitmap);
}

std::size_t ParallelDecompressor::Decoded::HeldBytes() const {
  return SegmentBytes(records) + coded.capacity() + record.bitmap.capacity();
}

void ParallelDecompressor::Decoded::Release() {
  records = Segment();
  Bytes().swap(coded);
  Bytes().swap(record.bitmap);
}

ParallelCompressor::ParallelCompressor(WorkPool& pool, MethodCode method, MethodMaker make, Method& own)
    : method_(method),
      make_(std::move(make)),
      methods_(pool.workers()),
      work_(
          pool,
          [this, &own](unsigned worker, Coded& c) {
            c.record = SegmentRecord();
            c.values = FrameValues();
            // The job's own thread codes with the handle's context.
            Method* m = worker < methods_.size() ? methods_[worker].get() : &own;
            if (m == nullptr) {
              Result<std::unique_ptr<Method>> opened = Status::Internal();
              try {
                opened = make_();
              } catch (const std::bad_alloc&) {
              }
              if (!opened.ok()) {
                c.status = opened.status();
                return;
              }
              methods_[worker] = std::move(opened).value();
              m = methods_[worker].get();
            }
            c.status = CompressRecords(*m, method_, c.records, c.coded, c.record, c.values);
          },
          kBatchBytes, kBatchesPerWorker * pool.workers()) {}

void ParallelCompressor::Add(Segment& records) {
  Coded& c = work_.Next();
  std::swap(c.records, records);
  records.Clear();
  // The handle's next segment gets the room of this one, so that it does not grow again by
  // steps from the smaller buffers of the slot it was swapped with.
  records.Reserve(c.records.data().capacity(), c.records.ends().capacity());
  // The records, and their coded form about as large again at most; writing a batch waits
  // for the coding, so the records are what a batch is measured by.
  work_.Commit(c.records.data().size() + 4 * c.records.count() + kItemOverhead<Coded>);
}

ParallelDecompressor::ParallelDecompressor(WorkPool& pool)
    : methods_(pool.workers() + 1),  // the last for the job's own thread
      work_(
          pool,
          [this](unsigned worker, Decoded& d) {
            WorkerMethod& w = methods_[worker];
            if (!w.method || w.code != d.record.method || w.charset != d.record.code) {
              w.method.reset();
              Result<std::unique_ptr<Method>> opened = Status::Internal();
              try {
                opened = OpenMethod(d.record.method, d.record.code, Direction::kDecompress);
              } catch (const std::bad_alloc&) {
              }
              if (!opened.ok()) {
                d.status = opened.status();
                return;
              }
              w.method = std::move(opened).value();
              w.code = d.record.method;
              w.charset = d.record.code;
            }
            d.status = DecompressRecords(*w.method, d.record, d.coded, d.header, d.records);
            // A segment that failed holds nothing: its decoder may have sized the records by
            // what the damaged data claimed.
            if (!d.status.ok()) d.records = Segment();
          },
          kDecodeBatchBytes, kBatchesPerWorker * pool.workers()) {}

void ParallelDecompressor::Add(const SegmentRecord& record, ByteSpan coded, const SegmentHeader& header) {
  Decoded& d = work_.Next();
  d.record = record;
  d.header = header;
  d.coded.assign(coded.begin(), coded.end());
  d.status = Status::Ok();
  // Measured by what it holds once decoded, which the coded size does not bound.
  work_.Commit(coded.size() + record.bitmap.size() + DecodedBytesBound(record.method, coded, header) +
               kItemOverhead<Decoded>);
}

}  // namespace vesk::container
