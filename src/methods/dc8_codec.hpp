// The dc8 stream code: one byte string of up to 65521 bytes becomes a 16-byte header and a
// payload that is either the bytes as they are (stored) or an adaptive bit stream of symbol,
// phrase, extension and toggle tokens (coded).
//
// Coded segment, integers big-endian:
//   offset size  content
//    0      2    14 + payload length
//    2      1    'B'
//    3      1    type: '0' stored, 'D' coded
//    4      4    "VESK"
//    8      2    0x0001
//   10      2    0 (reserved)
//   12      2    input length L
//   14      2    payload length P (= L when stored)
//   16      P    payload
// The characters are written in the character set of the writer (ASCII 42 30 44 56 45 53 4B
// or EBCDIC C2 F0 C4 E5 C5 E2 D2), so only a reader of the same set accepts a segment.
//
// Bit stream: most significant bit first. A token starts with a code:
//   normal mode: 3 bits c (0..6); c = 7 continues: 0 -> 7, 10 -> 8, 110 -> 9, 1110 -> 10,
//                11110 -> 11, 11111 -> 12
//   long mode:   0 + W bits: rank v; 10 + W-1 bits: 2^W + v; 110 + W-1 bits: V + v;
//                111: leave long mode (the next normal rank is counted from N)
// c 0..6, 10, 11 and every long-mode rank: a symbol token (rank through the move-to-front
// symbol list, a new byte, a fresh low nibble, or a phrase by its order slot; c = 5 may carry
// a repeat bit); c 7..9: an extension of the current copy; c 12: the rank-width toggle.
// The writer ends the stream with 111 (in long mode) and seven 1 bits; the payload counts
// whole bytes only, and the reader takes every bit after the payload as 1.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "methods/method.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::dc8 {

inline constexpr std::size_t kHeaderSize = 16;
// The largest input: the stored form must still fit 14 + L into the 16-bit length field.
inline constexpr std::size_t kMaxInput = 0xFFFF - 14;
// The seven signature characters B 0 D V E S K in a character set.
struct Signature {
  std::uint8_t b, stored, coded;
  std::array<std::uint8_t, 4> vesk;
};
const Signature& SignatureOf(Charset charset);

// The adaptive model that a coded payload drives. The decoder feeds it the values it reads;
// the coder feeds it the values it writes, so both sides hold the same state token by token.
// The model writes every produced byte into the output buffer given to Reset, and checks each
// index and copy against that buffer: a malformed stream gives kMalformedData, never an access out
// of bounds.
//
// State, reset for every segment (the letters are the model's notation, used in comments;
// the members name them in words):
//   S      symbol list: the position-list indexes 0..255, move-to-front
//   Q, N   position list: output offsets at indexes 0..N (N starts at 0)
//   C      new bytes so far (at most 16); per high nibble h the count H[h] of its values
//          listed and the index I[h] whose use reads a fresh low nibble (none at first)
//   W, V   long-mode width and base (5, 48; both grow with N)
//   U, G   normal rank width and toggle (6, 1; a toggle token widens them)
//   phrases: offset and length of each; order slots 1..J-1 hold them, newest last;
//          M phrases made, Z the last one referenced, Y the last one made
//   K      bytes of the current copy still pending; O the offset of the current token's byte
// A symbol token's rank r up to N takes index S[r] (moved to the front; r above 95 starts long
// mode): index 0 while C < 16 is a new byte (8 bits follow), index I[h] a fresh low nibble
// under the high nibble of its byte (4 bits follow), any other index its byte again. A rank
// above N copies the phrase in slot J - (r - N). A byte again by index, and a phrase outside
// long mode and not repeated by the repeat bit, make a new phrase: the token's bytes and the
// byte after them, in the newest slot (a byte) or in the slot of the phrase copied, which
// moves to the newest slot. An extension lengthens the copy, and the phrase its token made.
class Model {
 public:
  static constexpr std::uint16_t kNone = 0xFFFF;
  static constexpr std::uint32_t kLongStart = 95;  // a symbol rank above this starts long mode
  static constexpr std::uint32_t kMaxWidth = 31;   // the toggle never widens ranks beyond this

  // What a symbol token still needs from the stream after its rank.
  enum class Need : std::uint8_t { kNothing, kNewByte, kLowNibble };

  Model();

  // Starts a segment whose output has out.size() bytes.
  void Reset(std::span<std::uint8_t> out);

  // ---- state (read by the coder and by tests) ----
  std::uint32_t length() const { return length_; }
  // Offset of the next byte to be produced (pending copy included).
  std::uint32_t next_offset() const { return produced_ + pending_; }
  // Offset of the current token's byte; -1 before the first symbol token.
  std::int64_t offset() const { return std::int64_t{produced_} - 1; }
  std::uint32_t pending() const { return pending_; }
  // N: the highest index in use in the position list.
  std::uint32_t last_entry() const { return last_entry_; }
  std::uint32_t new_bytes() const { return new_bytes_; }
  std::uint16_t position(std::uint32_t index) const { return positions_[index]; }
  std::uint16_t symbol(std::uint32_t rank) const { return symbol_list_[rank]; }
  std::uint32_t rank_of(std::uint32_t index) const { return rank_of_[index]; }
  std::uint16_t nibble_index(std::uint32_t high) const { return nibble_index_[high]; }
  std::uint16_t nibble_count(std::uint32_t high) const { return nibble_count_[high]; }
  // The position-list index that reproduces byte b without a fresh nibble, or kNone.
  std::uint16_t entry_of(std::uint8_t b) const { return entry_of_[b]; }
  std::uint32_t long_width() const { return long_width_; }
  std::uint32_t long_base() const { return long_base_; }
  std::uint32_t rank_width() const { return rank_width_; }
  std::uint32_t toggle() const { return toggle_; }
  bool long_mode() const { return long_mode_; }
  bool after_long() const { return after_long_; }
  std::uint32_t phrases() const { return next_phrase_; }
  std::uint32_t next_slot() const { return next_slot_; }
  std::uint32_t phrase_length(std::uint32_t p) const { return phrase_length_[p]; }
  std::uint32_t phrase_offset(std::uint32_t p) const { return phrase_offset_[p]; }
  std::uint32_t phrase_in_slot(std::uint32_t j) const { return phrase_order_[j]; }
  std::uint32_t slot_of(std::uint32_t p) const { return slot_of_[p]; }
  std::uint32_t last_referenced() const { return last_referenced_; }
  std::uint32_t last_created() const { return last_created_; }
  // Normal-mode rank r is r - rank_bias() as coded (N is added back after long mode).
  std::uint32_t rank_bias() const { return after_long_ ? last_entry_ : 0; }
  // A c = 5 code carries a repeat bit for the current token (normal mode; call after BeginSymbol).
  bool repeat_bit_present() const { return produced_ > 1 && length_ - (produced_ - 1) > 1; }

  // ---- tokens ----
  // Starts a symbol token: copies the pending bytes and places the token's byte. complete is
  // set when the output was already full; the token must then not be continued.
  Status BeginSymbol(bool& complete);
  // The rank of a symbol token as the stream gives it (normal mode: without the bias of
  // after_long; long mode: the rank itself). need tells which value must follow.
  Status Rank(std::uint64_t coded, Need& need);
  Status NewByte(std::uint8_t b);      // after kNewByte
  Status LowNibble(std::uint8_t low);  // after kLowNibble
  Status Repeat();                     // a c = 5 token whose repeat bit is 1
  Status Extend(std::uint32_t x);      // extension token
  Status Toggle();                     // c = 12
  Status LeaveLong();                  // long-mode code 111
  // At the end of the payload: copies what is pending; kMalformedData unless the output is full.
  Status Finish();

 private:
  Status CopyPending();
  void MoveToFront(std::uint32_t rank);
  Status Symbol(std::uint32_t rank, Need& need);
  Status Phrase(std::uint32_t p, std::uint32_t slot);
  Status CreatePhrase(std::uint32_t token_length, bool phrase, std::uint32_t slot, std::uint32_t p);
  void WidthUpdate();

  std::span<std::uint8_t> out_;
  std::uint32_t length_ = 0;
  std::uint32_t produced_ = 0;   // O + 1: bytes placed, pending copy excluded
  std::uint32_t pending_ = 0;    // K
  std::uint32_t copy_from_ = 0;  // the copy source
  std::uint32_t token_offset_ = 0;

  std::array<std::uint16_t, 256> symbol_list_{};  // S: position-list indexes by rank
  std::array<std::uint16_t, 256> rank_of_{};
  std::array<std::uint16_t, 256> positions_{};  // Q: output offsets by index
  std::array<std::uint16_t, 256> entry_of_{};
  std::array<std::uint16_t, 16> nibble_count_{};
  std::array<std::uint16_t, 16> nibble_index_{};
  std::uint32_t last_entry_ = 0;  // N
  std::uint32_t new_bytes_ = 0;   // C
  std::uint32_t long_width_ = 5;  // W
  std::uint32_t long_base_ = 48;  // V
  std::uint32_t rank_width_ = 6;  // U
  std::uint32_t toggle_ = 1;      // G: 1 while the normal rank range is 3/4 of 2^U
  bool long_mode_ = false;
  bool after_long_ = false;
  bool repeat_used_ = false;
  bool in_token_ = false;             // BeginSymbol done, rank or repeat still to come
  Need awaiting_ = Need::kNothing;    // a new byte or low nibble still to come
  std::uint32_t pending_escape_ = 0;  // the index whose fresh nibble is awaited

  std::vector<std::uint32_t> phrase_length_;
  std::vector<std::uint32_t> phrase_offset_;
  std::vector<std::uint32_t> phrase_order_;
  std::vector<std::uint32_t> slot_of_;
  std::uint32_t next_phrase_ = 0;      // M
  std::uint32_t next_slot_ = 1;        // J
  std::uint32_t last_referenced_ = 0;  // Z
  std::uint32_t last_created_ = 0;     // Y
};

// Range of normal-mode rank codes: the exclusive upper bound of a rank for width u, toggle g.
std::uint64_t NormalRankLimit(std::uint32_t u, std::uint32_t g);

// One codec per method context; it owns the tables and work buffers and reuses them from
// segment to segment. Not for use by two threads at once.
class Codec {
 public:
  explicit Codec(Charset charset);
  ~Codec();
  Codec(const Codec&) = delete;
  Codec& operator=(const Codec&) = delete;

  Charset charset() const { return charset_; }
  // The model as the last Decode (or Encode) left it; for tests.
  const Model& model() const { return model_; }

  // Appends the coded segment of input to out: coded when that is shorter than the input,
  // stored otherwise, so out grows by at most input.size() + 16 bytes.
  // REQUIRES: input.size() <= kMaxInput (Status::Internal() otherwise, out unchanged).
  Status Encode(ByteSpan input, Bytes& out);

  // Decodes one coded segment, exactly as Encode produced it, into out (replacing its
  // contents). kMalformedData for a type other than this character set's stored or coded
  // character, a wrong signature, lengths that do not fit, or an invalid token.
  Status Decode(ByteSpan coded, Bytes& out);

  // The coder alone: writes the payload for input into payload (replaced) and returns false
  // when it would not be shorter than the input. Exposed for tests and benchmarks.
  bool EncodePayload(ByteSpan input, Bytes& payload);
  // The decoder alone: decodes a payload into out, whose size is the input length.
  Status DecodePayload(ByteSpan payload, std::span<std::uint8_t> out);

 private:
  class Coder;
  Charset charset_;
  Model model_;
  std::unique_ptr<Coder> coder_;  // created on the first Encode
  Bytes scratch_;
};

}  // namespace vesk::dc8
