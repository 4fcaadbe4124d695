// The compression-method interface: one segment of records in memory becomes one coded
// byte string and back. Methods never touch files; the container frames the coded bytes
// and carries the few values of SegmentHeader in its segment records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "support/bytes.hpp"
#include "support/method_code.hpp"
#include "support/status.hpp"

namespace vesk {

enum class MethodFamily : std::uint8_t { kRecordMatrix, kBytePlane, kStream, kZstd };

enum class Charset : std::uint8_t { kEbcdic = 0, kAscii = 1 };

// What a method context will be used for. OpenMethod also takes 3 as kBoth.
enum class Direction : std::uint8_t { kDecompress = 0, kCompress = 1, kBoth = 2 };

// Record-matrix segments (cx8, cx7, vr8): 1..255 records of 0..32764 bytes.
inline constexpr std::size_t kMaxMatrixRecords = 255;
inline constexpr std::size_t kMaxMatrixRecordLength = 32764;

// A segment: records end to end in one buffer. The stream family treats the whole buffer
// as its one byte string (the handle lays the records out in it).
class Segment {
 public:
  std::size_t count() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  ByteSpan record(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return ByteSpan(data_.data() + begin, ends_[i] - begin);
  }
  std::size_t record_length(std::size_t i) const { return ends_[i] - (i == 0 ? 0 : ends_[i - 1]); }
  const Bytes& data() const { return data_; }
  Bytes& mutable_data() { return data_; }
  const std::vector<std::uint32_t>& ends() const { return ends_; }
  // The ends of the records (each the offset just past a record), for a decoder that finds
  // them itself. REQUIRES when it returns: ascending, the last data().size().
  std::vector<std::uint32_t>& mutable_ends() { return ends_; }

  void Clear() {
    data_.clear();
    ends_.clear();
  }
  // Room for `bytes` of records and `records` records without growing.
  void Reserve(std::size_t bytes, std::size_t records) {
    data_.reserve(bytes);
    ends_.reserve(records);
  }
  void Add(ByteSpan rec) {
    data_.insert(data_.end(), rec.begin(), rec.end());
    ends_.push_back(static_cast<std::uint32_t>(data_.size()));
  }
  // Declares the records of data already placed in mutable_data(): lengths in order.
  // REQUIRES: the lengths add up to data().size().
  void SetLengths(std::span<const std::uint32_t> lengths) {
    ends_.clear();
    ends_.reserve(lengths.size());  // no more room than the records need
    std::uint32_t end = 0;
    for (auto l : lengths) {
      end += l;
      ends_.push_back(end);
    }
  }

 private:
  Bytes data_;
  std::vector<std::uint32_t> ends_;
};

// Values that travel in the container's segment framing beside the coded bytes.
struct SegmentHeader {
  std::uint32_t count = 0;         // records in the segment
  bool sorted = false;             // record matrix: the order flag (order bytes present);
                                   // the container's coder flag of the segment header
  std::uint32_t data_length = 0;   // byte plane: D, bytes in the data area
  std::uint16_t plane_length = 0;  // byte plane: P, length of the plane part
  std::uint8_t layout = 0;         // zstd: the coded layout the segment header record names
};

class Method {
 public:
  virtual ~Method() = default;
  virtual MethodCode code() const = 0;
  virtual MethodFamily family() const = 0;
  virtual Charset charset() const = 0;
  // Appends the coded segment to out and fills the header fields of its family.
  virtual Status Compress(const Segment& in, Bytes& out, SegmentHeader& header) = 0;
  // Decodes one coded segment; out is cleared first. Never trusts the input: any
  // inconsistency is a numbered error (60 and up), never an access out of bounds.
  virtual Status Decompress(ByteSpan in, const SegmentHeader& header, Segment& out) = 0;
  // How hard the method's coder works (1 to 3, see kLzMinEffort..kLzMaxEffort); only the
  // adc method has a choice, the others ignore it.
  virtual void SetEffort(int effort) { (void)effort; }
};

// One row of the method table.
struct MethodInfo {
  MethodCode code;
  const char* keyword;  // "" for code 9, which has no keyword
  MethodFamily family;
};

// The table entry of a method code, or nullptr for a code without a method (5, 7, 10..).
const MethodInfo* FindMethod(MethodCode code);
const MethodInfo* FindMethod(std::uint32_t code);  // a raw code, as read from a file
MethodFamily FamilyOf(MethodCode code);

// The most bytes a segment of the method of `code` holds once decoded from `coded` (its
// record bytes and one 4-byte end per record), from what is known before it is decoded:
// the header's count and data length, and the piece lengths of matrix data. A decoder that
// succeeds never gives more (whatever the coded data claim): matrix records of at most
// 32764 bytes, made of pieces of at most 2048 bytes and a trailing run of at most 255;
// adc/ndc at most 65536 bytes; dc8 a byte string of at most 65535 bytes, records and
// lengths together; zstd the data length D and 8 bytes a record (ZstdDecodedBytesBound:
// at most 64 MiB and 4 bytes a record). A reader sizes
// the work it hands to workers by it, so that the memory of the segments in flight follows
// their decoded size, whatever their compression ratio.
std::size_t DecodedBytesBound(MethodCode code, ByteSpan coded, const SegmentHeader& header);

// Opens the method of a code. Checks in this order: direction 0..3 (else 20), a code with
// a method (else 22), character set 0 or 1 (else 26). A context opened to compress only
// answers -1 to Decompress, and the other way round. `level` matters to zstd only (1..19;
// 0 or out of range: its default, 3).
Result<std::unique_ptr<Method>> OpenMethod(MethodCode code, Charset charset, Direction direction, int level = 0);
// The same for a raw code, as read from a file or given by a test.
Result<std::unique_ptr<Method>> OpenMethod(std::uint32_t code, Charset charset, Direction direction, int level = 0);

}  // namespace vesk
