// The method's part of a segment, for the compressed-file handle: on the handle's own thread
// (threads=1) or on the workers of a pool, with the results handed back in order.
//
// Every coder and decoder call starts from the same state, so segments are independent: a
// worker codes any segment with its own method context, and the container frames, encrypts
// and writes them, or reads and checks them, strictly in order on the handle's thread.
// Whatever the number of workers, the bytes written and the records handed out are the
// same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "container/adc_frame.hpp"
#include "container/segment_record.hpp"
#include "methods/method.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"
#include "support/work_pool.hpp"

namespace vesk::container {

// Writing one segment of the method of `method_code`: `coded` gets the method's output (adc/ndc behind kFrameHeadSize
// bytes of room for the frame); `record` (method, count, order flag) and `values` what the container frames it with.
Status CompressRecords(Method& method, MethodCode method_code, const Segment& records, Bytes& coded,
                       SegmentRecord& record, FrameValues& values);
// Reading one segment: its records from the coded data; 2-digit statuses of the method, and
// 61 when the count differs from the segment header's.
// Both answer Status::Internal() (reported as 999) when memory runs out; `coded` or `out` is
// then left empty.
Status DecompressRecords(Method& method, const SegmentRecord& s, ByteSpan coded, const SegmentHeader& header,
                         Segment& out);

// How much work goes to a worker at once, and how many batches are in flight per worker.
// A batch is measured by the memory its segments hold once worked on: writing, their
// records (the coded result is about as large or smaller); reading, their coded bytes and
// the most their records can take once decoded (DecodedBytesBound), so that neither a high
// compression ratio nor damaged data make the segments in flight hold more. So a handle
// with W workers holds at most (2 W + 1) batches of at most a batch's bytes and one segment
// (docs/architecture.md, "Worker threads", gives the figures per method).
inline constexpr std::size_t kBatchBytes = 256 * 1024;
inline constexpr std::size_t kDecodeBatchBytes = 1024 * 1024;
inline constexpr std::size_t kBatchesPerWorker = 2;

// Writing with workers: full segments go in, coded segments come out in the same order.
class ParallelCompressor {
 public:
  struct Coded {
    Segment records;
    SegmentRecord record;
    FrameValues values;
    Bytes coded;
    Status status;

    std::size_t HeldBytes() const;
    void Release();
  };

  // Opens a method context as the handle's own is opened (with its settings, the effort
  // of the adc coder for one): each worker makes its own with it. `own`, the handle's,
  // codes the segments that the job's thread takes on itself.
  using MethodMaker = std::function<Result<std::unique_ptr<Method>>()>;

  ParallelCompressor(WorkPool& pool, MethodCode method, MethodMaker make, Method& own);
  // Takes a segment's records; `records` is left empty (holding a spent segment's buffers).
  void Add(Segment& records);
  // Whether a coded segment must be taken before the next is added.
  bool full() const { return work_.full(); }
  bool empty() const { return work_.empty(); }
  // The oldest segment, coded (waits for it); Pop drops it.
  Coded& Front() { return work_.Front(); }
  void Pop() { work_.Pop(); }

 private:
  MethodCode method_;
  MethodMaker make_;
  std::vector<std::unique_ptr<Method>> methods_;  // one per worker, made by the worker
  OrderedWork<Coded> work_;
};

// Reading with workers: segments read and checked in order go in with their coded data,
// their records come out in the same order.
class ParallelDecompressor {
 public:
  struct Decoded {
    SegmentRecord record;
    SegmentHeader header;
    Bytes coded;
    Segment records;
    Status status;

    std::size_t HeldBytes() const;
    void Release();
  };

  explicit ParallelDecompressor(WorkPool& pool);
  void Add(const SegmentRecord& record, ByteSpan coded, const SegmentHeader& header);
  // Hands the segments added so far to the workers.
  void Send() { work_.Send(); }
  bool full() const { return work_.full(); }
  bool empty() const { return work_.empty(); }
  Decoded& Front() { return work_.Front(); }
  void Pop() { work_.Pop(); }
  // Waits for the workers and drops every segment.
  void Clear() { work_.Clear(); }

 private:
  struct WorkerMethod {
    std::unique_ptr<Method> method;
    MethodCode code = MethodCode::kCx8;
    Charset charset = Charset::kAscii;
  };
  std::vector<WorkerMethod> methods_;  // one per worker and one for the job's thread, made by their user
  OrderedWork<Decoded> work_;
};

}  // namespace vesk::container
