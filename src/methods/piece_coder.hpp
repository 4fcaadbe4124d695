// Piece coders of the record-matrix methods (cx8, cx7, vr8) and the tokeniser they share.
//
// The matrix frame cuts a segment into pieces of at most 2048 raw bytes and hands each to
// the piece coder chosen at open. All three coders see a piece as a sequence of tokens:
// a run is three or more equal bytes; a literal extends up to the next run or the end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "methods/method.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk {

// Raw bytes in one piece, at most.
inline constexpr std::size_t kMaxPieceBytes = 2048;
// Room a coder may need for the coded form of one piece (no coder comes near it).
inline constexpr std::size_t kMaxCodedPiece = 3 * kMaxPieceBytes + 64;

class PieceCoder {
 public:
  virtual ~PieceCoder() = default;
  // Codes raw[0..n) into out and returns the coded length.
  // REQUIRES: 1 <= n <= kMaxPieceBytes; out has room for kMaxCodedPiece bytes.
  virtual std::size_t Encode(const std::uint8_t* raw, std::size_t n, std::uint8_t* out) const = 0;
  // Decodes one coded piece into out (room for kMaxPieceBytes bytes; never more is
  // written) and stores the decoded length. Errors: 60, 62 and, for vr8, 61, 70, 72-74.
  virtual Status Decode(ByteSpan coded, std::uint8_t* out, std::size_t& decoded) const = 0;
};

std::unique_ptr<PieceCoder> MakeCx8Coder(Charset charset);
std::unique_ptr<PieceCoder> MakeCx7Coder(Charset charset);
std::unique_ptr<PieceCoder> MakeVr8Coder(Charset charset);

namespace piece_internal {

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kHighs = 0x8080808080808080ull;
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// First q >= i with p[q] == p[q+1] == p[q+2] and q + 2 < n; n when there is none.
inline std::size_t FindRun(const std::uint8_t* p, std::size_t i, std::size_t n) {
  if constexpr (kLittleEndian) {
    // Eight candidate positions per step: byte k of t is zero where a triple begins;
    // the lowest flag of the zero-byte test is exact.
    while (i + 10 <= n) {
      const std::uint64_t a = Load64(p + i);
      const std::uint64_t b = Load64(p + i + 1);
      const std::uint64_t c = Load64(p + i + 2);
      const std::uint64_t t = (a ^ b) | (b ^ c);
      const std::uint64_t z = (t - kOnes) & ~t & kHighs;
      if (z != 0) return i + static_cast<std::size_t>(std::countr_zero(z) >> 3);
      i += 8;
    }
  }
  for (; i + 2 < n; ++i) {
    if (p[i] == p[i + 1] && p[i + 1] == p[i + 2]) return i;
  }
  return n;
}

// First index j >= i with p[j] != v; n when the bytes repeat to the end.
inline std::size_t RunEnd(const std::uint8_t* p, std::size_t i, std::size_t n, std::uint8_t v) {
  if constexpr (kLittleEndian) {
    const std::uint64_t vv = kOnes * v;
    while (i + 8 <= n) {
      const std::uint64_t x = Load64(p + i) ^ vv;
      if (x != 0) return i + static_cast<std::size_t>(std::countr_zero(x) >> 3);
      i += 8;
    }
  }
  while (i < n && p[i] == v) ++i;
  return i;
}

}  // namespace piece_internal

// Splits p[0..n) into tokens: on_literal(const uint8_t* bytes, size_t count) for literals,
// on_run(uint8_t value, size_t count) for runs of three or more.
template <class OnLiteral, class OnRun>
inline void Tokenize(const std::uint8_t* p, std::size_t n, OnLiteral&& on_literal, OnRun&& on_run) {
  std::size_t i = 0;
  while (i < n) {
    const std::size_t q = piece_internal::FindRun(p, i, n);
    if (q > i) {
      on_literal(p + i, q - i);
      if (q == n) return;
    }
    const std::uint8_t v = p[q];
    const std::size_t e = piece_internal::RunEnd(p, q + 3, n, v);
    on_run(v, e - q);
    i = e;
  }
}

}  // namespace vesk
