// The record-matrix frame shared by cx8, cx7 and vr8.
//
// Coded segment: pieces, nothing before, between or after them:
//   coded length (2 bytes, big-endian), coded bytes (the piece coder's output for one
//   piece of at most 2048 raw bytes).
// One record: piece 1 is the record header (cut length + 4 high, low, 0, trail byte);
//   then the record after the trailing-run cut in pieces of 2048 bytes (the last 1..2048).
// 2..255 records: piece 1 is the header planes in sorted order (4 x count bytes: high and
//   low bytes of the cut lengths + 4, order bytes, trail bytes); then the column stream
//   (column k holds byte k of every record longer than k, in sorted order) cut into
//   pieces of at most 2047 bytes, each holding whole columns.
// cx7 writes every header byte as two letters (all high nibbles, then all low nibbles).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "methods/cx7_coder.hpp"
#include "methods/method.hpp"
#include "methods/piece_coder.hpp"

namespace vesk {

class MatrixMethod : public Method {
 public:
  MatrixMethod(MethodCode code, Charset charset, Direction direction, std::unique_ptr<PieceCoder> coder);

  MethodCode code() const override { return code_; }
  MethodFamily family() const override { return MethodFamily::kRecordMatrix; }
  Charset charset() const override { return charset_; }

  // Sets header.count and header.sorted (1 when the order bytes travel in the planes).
  // Errors: 15 for a record longer than 32764 bytes, -1 for more than 255 records or a
  // context opened only to decompress.
  Status Compress(const Segment& in, Bytes& out, SegmentHeader& header) override;
  // Uses header.count (0..255) and header.sorted. Errors: 60, 62, 65, 66, 69 and the
  // piece coder's; -1 for a context opened only to compress.
  Status Decompress(ByteSpan in, const SegmentHeader& header, Segment& out) override;

 protected:
  // Codes the header bytes (record header or planes) as piece 1.
  virtual void PutHeader(const std::uint8_t* header, std::size_t n, Bytes& out);
  // Decodes piece 1 into exactly n header bytes; wrong_size when it holds another number.
  virtual Status GetHeader(ByteSpan coded, std::uint8_t* header, std::size_t n, Status wrong_size);

  void PutPiece(const std::uint8_t* raw, std::size_t n, Bytes& out);
  Status DecodePiece(ByteSpan coded, std::uint8_t* out, std::size_t& decoded) const {
    return coder_->Decode(coded, out, decoded);
  }

 private:
  struct Row {
    const std::uint8_t* data;
    std::uint32_t cut;   // length after the trailing-run cut
    std::uint8_t trail;  // repetitions of the last byte that were cut
    std::uint8_t order;  // 1-based position when sorted, else 0
  };

  // The shortest and the longest cut length of a segment's records.
  struct CutRange {
    std::uint32_t min = 0xFFFFFFFFu;
    std::uint32_t max = 0;
  };
  using SortKey = std::array<std::uint8_t, kMaxMatrixRecords>;
  // Decoding: the records of a multi-record segment in sorted order (slots), with where
  // each one goes in the output.
  struct Slots {
    std::size_t count = 0;
    std::array<std::uint32_t, kMaxMatrixRecords> cut{};
    std::array<std::uint8_t, kMaxMatrixRecords> trail{};
    std::array<std::uint8_t, kMaxMatrixRecords> position{};  // in the segment
    std::array<std::uint8_t*, kMaxMatrixRecords> row{};      // in the output
    std::size_t total_cut = 0;
  };

  void CompressSingle(const Segment& in, Bytes& out);
  void CompressMulti(const Segment& in, Bytes& out, bool& sorted);
  CutRange CutRows(const Segment& in);
  void MakeSortKeys(CutRange range, SortKey& key1, SortKey& key2) const;
  bool SortRows(CutRange range);
  void PutHeaderPlanes(Bytes& out);
  void PutColumns(Bytes& out);
  Status DecodeSingle(ByteSpan first, ByteSpan rest, Segment& out);
  Status DecodeMulti(ByteSpan first, ByteSpan rest, std::size_t count, bool sorted, Segment& out);
  static Status ReadSlotLengths(const std::uint8_t* planes, Slots& slots);
  static bool ReadSlotPositions(const std::uint8_t* planes, bool sorted, Slots& slots);
  static void LayOutRecords(Slots& slots, std::array<std::uint32_t, kMaxMatrixRecords>& lengths, Segment& out);
  Status DecodeColumnPieces(ByteSpan rest, const Slots& slots);
  void ScatterColumns(const Slots& slots);

  MethodCode code_;
  Charset charset_;
  bool can_compress_;
  bool can_decompress_;
  std::unique_ptr<PieceCoder> coder_;
  // Work areas, kept across segments.
  std::vector<Row> rows_;
  Bytes columns_;
  static constexpr std::size_t kScratchLine = 256;
  std::array<std::uint8_t, 8 * kScratchLine> scratch_{};  // eight columns being gathered
  std::array<std::uint8_t, kMaxCodedPiece> coded_{};
  std::array<std::uint8_t, kMaxPieceBytes> piece_{};
};

// cx7: the frame above with the header bytes written as nibble letters.
class Cx7Method final : public MatrixMethod {
 public:
  Cx7Method(Charset charset, Direction direction);

 protected:
  void PutHeader(const std::uint8_t* header, std::size_t n, Bytes& out) override;
  Status GetHeader(ByteSpan coded, std::uint8_t* header, std::size_t n, Status wrong_size) override;

 private:
  NibbleLetters letters_;
  std::array<std::uint8_t, 8 * kMaxMatrixRecords> text_{};
};

// The trailing-run cut of one record: the repetitions of its last byte, looking at no more
// than its last 255 bytes, are cut down to one. Returns the number of bytes cut (0..254).
std::uint8_t TrailingRun(const std::uint8_t* rec, std::size_t length);

}  // namespace vesk
