// The dc8 stream code: header, the model both sides share, the payload decoder and our coder.
#include "methods/dc8_codec.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

namespace vesk::dc8 {
namespace {

// Header bytes for each character set: Encode writes field b at offset 2, coded or stored at
// offset 3 and vesk at offsets 4..7, and Decode rejects a frame whose bytes there differ.
constexpr Signature kAsciiSignature{0x42, 0x30, 0x44, {0x56, 0x45, 0x53, 0x4B}};
constexpr Signature kEbcdicSignature{0xC2, 0xF0, 0xC4, {0xE5, 0xC5, 0xE2, 0xD2}};

// Phrases and order slots: each phrase starts at a distinct output offset below 65535.
constexpr std::size_t kTableSize = 0x10000;
// NewByte and LowNibble return kMalformedData rather than let last_entry_ (N, the highest index in
// use) pass this value.
constexpr std::uint32_t kMaxEntry = 255;  // highest position-list index
// Symbol asks for an eight-bit new byte only while fewer than 16 have come; each of the first 15
// takes two indices (a nibble escape and the byte itself), and the 16th reuses index 0 as its
// escape.
constexpr std::uint32_t kNewByteLimit = 16;
// LowNibble gives a byte its own index only while fewer than 15 bytes of its high nibble have one;
// the next such byte takes over the escape's index and the nibble loses its escape.
constexpr std::uint32_t kNibbleLimit = 15;

// Bits of a code: the value is taken from the low n bits.
struct CodeShape {
  // Lowest value of the code; the reader adds the next `bits` bits to it.
  std::uint64_t base;
  std::uint32_t bits;
};

// Normal-mode symbol code c (0..6, 10, 11) with rank width u and toggle g.
CodeShape ShapeOf(std::uint32_t c, std::uint32_t u, std::uint32_t g) {
  // Code 0 holds the top of the range: base 2^(u-1) plus u-1-g bits, so at u = 6 it is 32..47 with
  // g = 1 and 32..63 with g = 0, matching NormalRankLimit.
  if (c == 0) return {std::uint64_t{1} << (u - 1), u - 1 - g};
  // Codes 1..5 each cover one power-of-two band, 2^(u-1-c) up to 2^(u-c)-1; at u = 6 code 1 is
  // 16..31 and code 5 is just the value 1, with no value bits.
  if (c <= 5) return {std::uint64_t{1} << (u - 1 - c), u - 1 - c};
  // Codes 6, 10 and 11 start at 0 with u-c value bits, none once c reaches u; code 6 thus holds
  // 0..2^(u-6)-1, which is the value 0 alone at u = 6.
  const int n = static_cast<int>(u) - static_cast<int>(c);
  return {0, n > 0 ? static_cast<std::uint32_t>(n) : 0u};
}

// Reads most significant bit first; every bit after the payload reads as 1, as the writer's
// end code (all 1 bits) may be cut at the last whole byte.
class BitReader {
 public:
  explicit BitReader(ByteSpan data) : data_(data) {}
  std::uint64_t position() const { return position_; }
  // Payload length in bits; DecodePayload starts no token once position reaches it, though a token
  // begun before may read beyond.
  std::uint64_t size_bits() const { return std::uint64_t{data_.size()} * 8; }

  // REQUIRES: n <= 32.
  std::uint32_t Bits(std::uint32_t n) {
    // A zero-bit read consumes nothing, which ShapeOf asks for with code 5 at width 6.
    if (n == 0) return 0;
    // Refills a byte at a time; with n <= 32 at most n + 7 bits are held, so the 64-bit window
    // never drops unread bits.
    while (available_ < n) {
      const std::uint8_t next = byte_ < data_.size() ? data_[byte_] : 0xFF;
      ++byte_;
      window_ = (window_ << 8) | next;
      available_ += 8;
    }
    available_ -= n;
    // Counts bits read past the payload too, so position can exceed size_bits.
    position_ += n;
    return static_cast<std::uint32_t>((window_ >> available_) & ((std::uint64_t{1} << n) - 1));
  }
  bool Bit() { return Bits(1) != 0; }

 private:
  ByteSpan data_;
  std::size_t byte_ = 0;
  std::uint64_t window_ = 0;
  std::uint32_t available_ = 0;
  std::uint64_t position_ = 0;
};

// Writes most significant bit first into a payload; whole bytes only, the last partial byte
// (a part of the end code) is left out.
class BitWriter {
 public:
  // Clears the target buffer; whole bytes are appended to it as they fill.
  void Reset(Bytes* out) {
    out_ = out;
    out_->clear();
    window_ = 0;
    count_ = 0;
  }
  // REQUIRES: n <= 32.
  void Put(std::uint32_t value, std::uint32_t n) {
    // Only the low n bits of value are kept; with n = 0 nothing is added.
    window_ = (window_ << n) | (std::uint64_t{value} & ((std::uint64_t{1} << n) - 1));
    count_ += n;
    // Fewer than 8 bits stay in the window between calls; each full byte goes out highest bits
    // first.
    while (count_ >= 8) {
      count_ -= 8;
      out_->push_back(static_cast<std::uint8_t>(window_ >> count_));
    }
  }
  std::size_t bytes() const { return out_->size(); }
  // Counts the partial byte not yet in the buffer too; Emit measures a literal's bits as a
  // difference of this.
  std::uint64_t bits() const { return std::uint64_t{out_->size()} * 8 + count_; }

 private:
  Bytes* out_ = nullptr;
  std::uint64_t window_ = 0;
  std::uint32_t count_ = 0;
};

}  // namespace

// Any character set other than EBCDIC gets the ASCII signature.
const Signature& SignatureOf(Charset charset) {
  return charset == Charset::kEbcdic ? kEbcdicSignature : kAsciiSignature;
}

// Exclusive upper bound of the values a normal rank code can carry, 2^(u-1) + 2^(u-1-g): at u = 6
// it is 48 with g = 1 and 64 with g = 0, and a toggle from (6, 0) to (7, 1) lifts it to 96.
std::uint64_t NormalRankLimit(std::uint32_t u, std::uint32_t g) {
  return (std::uint64_t{1} << (u - 1)) + (std::uint64_t{1} << (u - 1 - g));
}

// ---------------------------------------------------------------------------------------------
// Model

Model::Model()
    : phrase_length_(kTableSize), phrase_offset_(kTableSize), phrase_order_(kTableSize), slot_of_(kTableSize) {}

// Must run before each payload with out sized to the whole output: the symbol list and rank_of_
// start as the identity and index 0 is the new-byte symbol.
void Model::Reset(std::span<std::uint8_t> out) {
  out_ = out;
  length_ = static_cast<std::uint32_t>(out.size());
  produced_ = 0;
  pending_ = 0;
  copy_from_ = 0;
  token_offset_ = 0;
  for (std::uint32_t i = 0; i < 256; ++i) {
    symbol_list_[i] = static_cast<std::uint16_t>(i);
    rank_of_[i] = static_cast<std::uint16_t>(i);
  }
  positions_.fill(0);
  entry_of_.fill(kNone);
  nibble_count_.fill(0);
  nibble_index_.fill(kNone);
  last_entry_ = 0;
  new_bytes_ = 0;
  // Long codes start at width 5: 0..31 and 32..47 in six bits, 48..63 in seven, as DecodePayload
  // reads them.
  long_width_ = 5;
  long_base_ = 48;
  rank_width_ = 6;
  toggle_ = 1;
  long_mode_ = false;
  after_long_ = false;
  repeat_used_ = false;
  awaiting_ = Need::kNothing;
  pending_escape_ = 0;
  next_phrase_ = 0;
  // CreatePhrase raises next_slot_ and next_phrase_ together, so next_slot_ is always next_phrase_
  // + 1 and slots 1..next_phrase_ hold each phrase once; Rank's distance back is thus never 0.
  next_slot_ = 1;
  last_referenced_ = 0;
  last_created_ = 0;
}

// Finishes the copy a phrase reference left pending, writing at produced_ from copy_from_; e.g.
// copy_from_ = produced_ - 1 with 4 pending repeats one byte four times.
Status Model::CopyPending() {
  if (pending_ == 0) return Status::Ok();
  const std::uint32_t to = produced_;
  if (std::uint64_t{to} + pending_ > length_ || copy_from_ >= to) return kMalformedData;
  // One byte at a time: the source may run into the bytes this copy writes.
  for (std::uint32_t k = 0; k < pending_; ++k) out_[to + k] = out_[copy_from_ + k];
  copy_from_ += pending_;
  produced_ += pending_;
  pending_ = 0;
  return Status::Ok();
}

// Starts a token: the previous phrase's pending copy is written first so its bytes exist before
// this token; complete reports a full output, which ends decoding.
Status Model::BeginSymbol(bool& complete) {
  complete = false;
  if (awaiting_ != Need::kNothing) return kMalformedData;
  RETURN_IF_ERROR(CopyPending());
  if (produced_ >= length_) {
    complete = true;
    return Status::Ok();
  }
  // Reserves the token's first byte; Symbol, NewByte, LowNibble or Phrase fill it.
  token_offset_ = produced_++;
  repeat_used_ = false;
  in_token_ = true;
  return Status::Ok();
}

// Adds rank_bias() to the coded value; ranks up to N pick a symbol-list entry, larger ones pick a
// phrase by its distance back in slot order.
Status Model::Rank(std::uint64_t coded, Need& need) {
  need = Need::kNothing;
  if (!in_token_) return kMalformedData;
  in_token_ = false;
  const std::uint64_t rank = coded + rank_bias();
  after_long_ = false;
  if (rank <= last_entry_) return Symbol(static_cast<std::uint32_t>(rank), need);
  const std::uint64_t back = rank - last_entry_;  // 1 is the newest order slot
  if (back >= next_slot_) return kMalformedData;
  // Example: N = 20, next_slot_ = 5 and rank 22 give back 2 and slot 3; back must stay below
  // next_slot_ so the slot is at least 1.
  const auto slot = static_cast<std::uint32_t>(next_slot_ - back);
  return Phrase(phrase_order_[slot], slot);
}

// Shifts ranks 0..rank-1 up one and keeps rank_of_ the inverse of symbol_list_; ranks above are
// untouched, so with rank <= N a newly added index k sits at rank k.
void Model::MoveToFront(std::uint32_t rank) {
  const std::uint16_t s = symbol_list_[rank];
  for (std::uint32_t k = rank; k > 0; --k) {
    symbol_list_[k] = symbol_list_[k - 1];
    rank_of_[symbol_list_[k]] = static_cast<std::uint16_t>(k);
  }
  symbol_list_[0] = s;
  rank_of_[s] = 0;
}

Status Model::Symbol(std::uint32_t rank, Need& need) {
  const std::uint16_t s = symbol_list_[rank];
  MoveToFront(rank);
  // A rank past kLongStart switches later tokens to long codes, in which CreatePhrase makes no
  // phrases.
  if (rank > kLongStart) long_mode_ = true;
  // Index 0 means an unseen byte until 16 have come; after that it is an ordinary index, reused by
  // the 16th new byte.
  if (s == 0 && new_bytes_ < kNewByteLimit) {
    awaiting_ = need = Need::kNewByte;
    return Status::Ok();
  }
  if (s > last_entry_) return kMalformedData;  // S[0..N] holds 0..N; kept as a guard
  // An earlier byte; every index up to N (and 0 once 16 new bytes came) points before us.
  const std::uint8_t b = out_[positions_[s]];
  // The index is its high nibble's escape: four low bits follow and LowNibble builds the byte.
  if (nibble_index_[b >> 4] == s) {
    pending_escape_ = s;
    awaiting_ = need = Need::kLowNibble;
    return Status::Ok();
  }
  out_[token_offset_] = b;
  // A plain symbol is a one-byte token; its phrase also takes the byte that follows.
  return CreatePhrase(1, false, 0, 0);
}

// Takes the eight bits after a new-byte rank; this token makes no phrase.
Status Model::NewByte(std::uint8_t b) {
  if (awaiting_ != Need::kNewByte) return kMalformedData;
  awaiting_ = Need::kNothing;
  const std::uint32_t o = token_offset_;
  const auto o16 = static_cast<std::uint16_t>(o);
  const std::uint32_t h = b >> 4;
  out_[o] = b;
  // The first 15 new bytes add an escape index for their high nibble and then an index for the
  // byte; both point at this offset, where LowNibble later reads the high nibble.
  if (new_bytes_ < kNewByteLimit - 1) {
    if (last_entry_ + 2 > kMaxEntry) return kMalformedData;
    ++last_entry_;
    positions_[last_entry_] = o16;
    nibble_index_[h] = static_cast<std::uint16_t>(last_entry_);
  } else {
    if (last_entry_ + 1 > kMaxEntry) return kMalformedData;
    positions_[0] = o16;
    nibble_index_[h] = 0;
  }
  ++new_bytes_;
  ++nibble_count_[h];
  ++last_entry_;
  positions_[last_entry_] = o16;
  entry_of_[b] = static_cast<std::uint16_t>(last_entry_);
  // N grew, so the long code width may have to grow too.
  WidthUpdate();
  return Status::Ok();
}

// Completes a nibble escape: the high nibble comes from the byte at the escape's position, the low
// one from the four bits read; no phrase is made.
Status Model::LowNibble(std::uint8_t low) {
  if (awaiting_ != Need::kLowNibble) return kMalformedData;
  awaiting_ = Need::kNothing;
  const std::uint32_t s = pending_escape_;
  const std::uint32_t o = token_offset_;
  const std::uint32_t h = out_[positions_[s]] >> 4;
  const auto b = static_cast<std::uint8_t>((h << 4) | (low & 0x0Fu));
  out_[o] = b;
  if (nibble_count_[h] < kNibbleLimit) {
    if (last_entry_ + 1 > kMaxEntry) return kMalformedData;
    ++last_entry_;
    positions_[last_entry_] = static_cast<std::uint16_t>(o);
    ++nibble_count_[h];
    entry_of_[b] = static_cast<std::uint16_t>(last_entry_);
    WidthUpdate();
  } else {
    // The byte takes over the escape's index, and with nibble_index_ cleared no later byte of this
    // high nibble can be escaped.
    positions_[s] = static_cast<std::uint16_t>(o);
    nibble_index_[h] = kNone;
    entry_of_[b] = static_cast<std::uint16_t>(s);
  }
  return Status::Ok();
}

// Refers again to the last referenced phrase; slot 0 is passed because repeat_used_ makes
// CreatePhrase return before using a slot, and the next Extend leaves phrase lengths alone.
Status Model::Repeat() {
  if (!in_token_) return kMalformedData;
  in_token_ = false;
  after_long_ = false;
  repeat_used_ = true;
  if (last_referenced_ >= next_phrase_) return kMalformedData;
  return Phrase(last_referenced_, 0);
}

// Copies the phrase's first byte now and leaves len - 1 bytes pending for the next BeginSymbol or
// Finish, so an Extend in between lengthens the same copy.
Status Model::Phrase(std::uint32_t p, std::uint32_t slot) {
  if (p >= next_phrase_) return kMalformedData;
  const std::uint32_t from = phrase_offset_[p];
  const std::uint32_t len = phrase_length_[p];
  const std::uint32_t o = token_offset_;
  // The source must start before this token and the whole phrase must fit in the output.
  if (from >= o || len == 0 || len > length_ - o) return kMalformedData;
  out_[o] = out_[from];
  copy_from_ = from + 1;
  pending_ = len - 1;
  last_referenced_ = p;
  return CreatePhrase(len, true, slot, p);
}

// The new phrase starts at the token and is one byte longer, taking in the first byte of whatever
// comes next.
Status Model::CreatePhrase(std::uint32_t token_length, bool phrase, std::uint32_t slot, std::uint32_t p) {
  const std::uint32_t o = token_offset_;
  // No phrase when the token reaches the last byte, in long mode, or for a repeat.
  if (std::uint64_t{o} + token_length >= length_ || long_mode_ || repeat_used_) return Status::Ok();
  const std::uint32_t m = next_phrase_;
  if (m >= kTableSize || next_slot_ >= kTableSize) return kMalformedData;  // guard; at most L - 1 phrases
  phrase_offset_[m] = o;
  phrase_length_[m] = token_length + 1;
  last_created_ = m;
  // A symbol's phrase takes the newest slot.
  if (!phrase) {
    phrase_order_[next_slot_] = m;
    slot_of_[m] = next_slot_;
  } else {
    // The referenced phrase becomes the newest; the new one takes its old slot.
    phrase_order_[slot] = m;
    slot_of_[m] = slot;
    phrase_order_[next_slot_] = p;
    slot_of_[p] = next_slot_;
  }
  ++next_slot_;
  ++next_phrase_;
  return Status::Ok();
}

// Lengthens the pending copy by x bytes between tokens; the phrase the last token made, length t +
// 1, becomes t + x, e.g. t = 3, x = 4 gives 7.
Status Model::Extend(std::uint32_t x) {
  if (awaiting_ != Need::kNothing || in_token_) return kMalformedData;
  if (std::uint64_t{produced_} + pending_ + x > length_) return kMalformedData;
  pending_ += x;
  // After a repeat, or right after leaving long mode with no token since, the last created phrase
  // is not this token's and keeps its length.
  if (!repeat_used_ && !after_long_) phrase_length_[last_created_] += x - 1;
  repeat_used_ = false;
  after_long_ = false;
  return Status::Ok();
}

// Widens normal rank codes one level: toggle 1 to 0 at the same width, or 0 to 1 with one more bit
// of width, up to kMaxWidth.
Status Model::Toggle() {
  if (awaiting_ != Need::kNothing || in_token_) return kMalformedData;
  if (toggle_ == 0) {
    if (rank_width_ >= kMaxWidth) return kMalformedData;
    ++rank_width_;
    toggle_ = 1;
  } else {
    toggle_ = 0;
  }
  return Status::Ok();
}

// Valid only in long mode; after_long_ stays set until Rank clears it at the next token.
Status Model::LeaveLong() {
  if (awaiting_ != Need::kNothing || in_token_ || !long_mode_) return kMalformedData;
  long_mode_ = false;
  after_long_ = true;
  return Status::Ok();
}

// The payload is complete only when the output is exactly full after the last pending copy.
Status Model::Finish() {
  if (awaiting_ != Need::kNothing || in_token_) return kMalformedData;
  RETURN_IF_ERROR(CopyPending());
  return produced_ == length_ ? Status::Ok() : kMalformedData;
}

// Grows the long width by one and doubles long_base_ once N needs more than long_width_ + 1 bits;
// e.g. N = 64 (7 bits) moves width 5, base 48 to width 6, base 96.
void Model::WidthUpdate() {
  const auto k = static_cast<std::uint32_t>(std::bit_width(last_entry_));
  if (long_width_ + 1 < k) {
    ++long_width_;
    long_base_ *= 2;
  }
}

// ---------------------------------------------------------------------------------------------
// Decoder

Status Codec::DecodePayload(ByteSpan payload, std::span<std::uint8_t> out) {
  // Runs the model one token at a time until the bits are used up or BeginSymbol reports a full
  // output.
  Model& m = model_;
  m.Reset(out);
  BitReader in(payload);
  const std::uint64_t end = in.size_bits();
  bool complete = false;
  Model::Need need = Model::Need::kNothing;
  while (in.position() < end) {
    std::uint64_t coded = 0;
    // Long codes: 0 and w bits, 10 and w-1 bits from 2^w, 110 and w-1 bits from long_base(), or
    // 111 to leave long mode.
    if (m.long_mode()) {
      const std::uint32_t w = m.long_width();
      if (!in.Bit()) {
        coded = in.Bits(w);
      } else if (!in.Bit()) {
        coded = (std::uint64_t{1} << w) + in.Bits(w - 1);
      } else if (!in.Bit()) {
        coded = m.long_base() + in.Bits(w - 1);
      } else {
        RETURN_IF_ERROR(m.LeaveLong());
        continue;
      }
      // The symbol is begun only after its code is read; a full output here ends the payload.
      RETURN_IF_ERROR(m.BeginSymbol(complete));
      if (complete) return Status::Ok();
    } else {
      // Normal codes start with three bits; 111 is followed by up to five 1 bits, each raising c,
      // so 7..9 are extensions, 10 and 11 ranks and 12 a toggle.
      std::uint32_t c = in.Bits(3);
      if (c == 7) {
        while (c < 12 && in.Bit()) ++c;
      }
      if (c >= 7 && c <= 9) {
        std::uint32_t x = 0;
        if (c == 7) {
          // Extension lengths: c = 7 gives 2..7, c = 8 gives 8..87, c = 9 gives 88..4311, a
          // leading bit choosing the upper band.
          x = in.Bit() ? in.Bits(2) + 4 : in.Bits(1) + 2;
        } else if (c == 8) {
          x = in.Bit() ? in.Bits(6) + 24 : in.Bits(4) + 8;
        } else {
          x = in.Bit() ? in.Bits(12) + 216 : in.Bits(7) + 88;
        }
        RETURN_IF_ERROR(m.Extend(x));
        continue;
      }
      if (c == 12) {
        RETURN_IF_ERROR(m.Toggle());
        continue;
      }
      RETURN_IF_ERROR(m.BeginSymbol(complete));
      if (complete) return Status::Ok();
      // After code 5 an extra bit, when the model expects one, selects the repeat of the last
      // referenced phrase.
      if (c == 5 && m.repeat_bit_present() && in.Bit()) {
        RETURN_IF_ERROR(m.Repeat());
        continue;
      }
      const CodeShape shape = ShapeOf(c, m.rank_width(), m.toggle());
      coded = shape.base + in.Bits(shape.bits);
    }
    RETURN_IF_ERROR(m.Rank(coded, need));
    // The eight-bit byte or the four low bits come right after the rank code.
    if (need == Model::Need::kNewByte) {
      RETURN_IF_ERROR(m.NewByte(static_cast<std::uint8_t>(in.Bits(8))));
    } else if (need == Model::Need::kLowNibble) {
      RETURN_IF_ERROR(m.LowNibble(static_cast<std::uint8_t>(in.Bits(4))));
    }
  }
  return m.Finish();
}

// ---------------------------------------------------------------------------------------------
// Coder
//
// Greedy over the phrases the model holds: at each offset it weighs the byte as a symbol
// against every phrase found through two hash chains (first two bytes, first four bytes) and
// the repeat of the last phrase, each lengthened by extension tokens as far as the data
// agree, and takes the one that saves the most bits against coding the bytes singly. The rank
// width grows by toggles when a byte needs it, or when a phrase out of reach would pay for it.

class Codec::Coder {
 public:
  // head2_ is indexed by the first two bytes (65536 keys), head4_ by a 15-bit hash of the first
  // four; the prev arrays link phrases by phrase number.
  Coder() : head2_(kTableSize), head4_(kHash4Size), prev2_(kTableSize), prev4_(kTableSize) {}

  // Codes in into payload, driving model over scratch (in.size() bytes). Returns false when
  // the payload would not be shorter than the input.
  bool Run(ByteSpan in, Model& model, std::span<std::uint8_t> scratch, Bytes& payload);

 private:
  // Matches the 15 bits Hash4 keeps after its shift by 17.
  static constexpr std::size_t kHash4Size = 1u << 15;
  // Chain depths: deeper finds a little more (about 1 % at three times the depth) for
  // proportionally more time.
  static constexpr std::uint32_t kDepth2 = 12;
  static constexpr std::uint32_t kDepth4 = 40;
  // Bits a phrase must save per level of rank width it asks for: a wider rank costs every
  // later token a bit.
  static constexpr int kLevelPrice = 16;
  // (17, 1): wide enough for the rank of any phrase (N + J - 1 < 65791).
  static constexpr std::uint32_t kMaxLevel = 22;
  // In long mode a phrase brings the coder back to normal mode, where tokens make phrases
  // again: one that loses up to this many bits is still taken.
  static constexpr int kLeaveBonus = 4;
  // A phrase is put off for a single byte when the next offset has one saving this much more.
  static constexpr int kLazyMargin = 8;
  // A quarter of the int maximum, so a few such costs summed stay within int and still lose every
  // comparison.
  static constexpr int kUnreachable = std::numeric_limits<int>::max() / 4;

  enum class Kind : std::uint8_t { kLiteral, kPhrase, kRepeat };
  struct Option {
    Kind kind = Kind::kLiteral;
    std::uint32_t phrase = 0;
    std::uint32_t length = 1;  // bytes covered, extension included
    std::uint32_t extension = 0;
    std::uint32_t level = 0;  // rank level to reach first (by toggles)
    bool leave = false;       // leave long mode first
    int cost = 0;             // bits
    int benefit = 0;          // bits saved against single bytes
  };

  // Numbers the (width, toggle) pairs in the order Toggle steps through them: (6, 1) is 0, (6, 0)
  // is 1, (7, 1) is 2; WidthAt and ToggleAt invert it.
  static std::uint32_t LevelOf(std::uint32_t u, std::uint32_t g) { return (u - 6) * 2 + (1 - g); }
  static std::uint32_t WidthAt(std::uint32_t level) { return 6 + level / 2; }
  static std::uint32_t ToggleAt(std::uint32_t level) { return 1 - level % 2; }

  // Bits of a normal-mode rank code for coded value x at a level, or kUnreachable.
  static int NormalCost(std::uint64_t x, std::uint32_t level, bool repeat_bit) {
    const std::uint32_t u = WidthAt(level);
    const std::uint32_t g = ToggleAt(level);
    // Picks the code as EmitNormalRank does: code 6 for small values, a band code 1..5 by the top
    // bit, else code 0; the cost is 3 code bits plus value bits, plus a repeat bit after code 5.
    if (x < (std::uint64_t{1} << (u - 6))) return static_cast<int>(3 + u - 6);
    const auto b = static_cast<std::uint32_t>(std::bit_width(x) - 1);
    if (b < u - 1) {
      const std::uint32_t c = u - 1 - b;
      return static_cast<int>(3 + b + (c == 5 && repeat_bit ? 1 : 0));
    }
    if (x < NormalRankLimit(u, g)) return static_cast<int>(3 + u - 1 - g);
    return kUnreachable;
  }
  // The lowest level from `from` on at which x has a normal code.
  static std::uint32_t LevelFor(std::uint64_t x, std::uint32_t from) {
    std::uint32_t level = from;
    while (NormalRankLimit(WidthAt(level), ToggleAt(level)) <= x) ++level;
    return level;
  }
  // 1 + w bits below long_base() (0 and w bits, or 10 and w-1), 2 + w bits in the 110 band,
  // unreachable beyond.
  int LongCost(std::uint64_t v) const {
    const std::uint32_t w = model_->long_width();
    if (v < (std::uint64_t{1} << w)) return static_cast<int>(1 + w);
    if (v < model_->long_base()) return static_cast<int>(1 + w);
    if (v < model_->long_base() + (std::uint64_t{1} << (w - 1))) return static_cast<int>(2 + w);
    return kUnreachable;
  }
  // Splits e as EmitExtension does, into chunks of at most 4311 that never leave a remainder of 1;
  // e = 4312 becomes 4310 and 2, costing 19 + 6 bits.
  static int ExtensionCost(std::uint32_t e) {
    int bits = 0;
    while (e > 0) {
      std::uint32_t x = std::min<std::uint32_t>(e, 4311);
      if (e - x == 1) --x;
      bits += x <= 3 ? 6 : x <= 7 ? 7 : x <= 23 ? 10 : x <= 87 ? 12 : x <= 215 ? 14 : 19;
      e -= x;
    }
    return bits;
  }

  // The index that codes byte b now, and the bits that follow its rank.
  void EntryFor(std::uint8_t b, std::uint32_t& index, int& extra) const {
    index = model_->entry_of(b);
    extra = 0;
    if (index != Model::kNone) return;
    index = model_->nibble_index(b >> 4);
    extra = 4;
    if (index != Model::kNone) return;
    index = 0;  // the new-byte symbol; always there while a nibble is still unseen
    extra = 8;
  }
  int LiteralCost(std::uint8_t b, std::uint32_t at) const;
  // Bits the first `length` bytes at the offset being chosen for would cost as single bytes.
  int LiteralEstimate(std::uint32_t length) const {
    if (length <= 3) return prefix_[length];
    return prefix_[3] + static_cast<int>((length - 3) * static_cast<std::uint32_t>(estimate_) / 16);
  }
  std::uint32_t MatchLength(std::uint32_t from, std::uint32_t at, std::uint32_t limit) const;
  void Consider(std::uint32_t p, std::uint32_t at, Option& best) const;
  void ConsiderRepeat(std::uint32_t at, Option& best) const;
  Option Single(std::uint32_t at) const;
  Option Choose(std::uint32_t at);

  bool Emit(const Option& o);
  bool EmitNormalRank(std::uint64_t rank, std::uint8_t literal);
  bool EmitLongRank(std::uint64_t rank, std::uint8_t literal);
  bool FinishSymbol(Model::Need need, std::uint8_t literal);
  void EmitExtension(std::uint32_t e);
  void Insert(std::uint32_t p);

  static std::uint32_t Hash4(const std::uint8_t* p) {
    const std::uint32_t v =
        (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
    return (v * 2654435761u) >> 17;
  }

  ByteSpan in_;
  Model* model_ = nullptr;
  BitWriter out_;
  bool ok_ = true;
  int estimate_ = 6 * 16;        // running bits per single byte, times 16
  std::array<int, 4> prefix_{};  // bits of the first 0..3 bytes at the offset being chosen for
  std::vector<std::uint32_t> head2_, head4_, prev2_, prev4_;  // phrase + 1, 0 = none
};

// Bits to code b alone from the model's current state, each toggle it needs counted at 8 bits.
int Codec::Coder::LiteralCost(std::uint8_t b, std::uint32_t at) const {
  std::uint32_t index = 0;
  int extra = 0;
  EntryFor(b, index, extra);
  const std::uint32_t rank = model_->rank_of(index);
  if (model_->long_mode()) return LongCost(rank) + extra;
  // Whether code 5 would carry a repeat bit, judged as Consider and ConsiderRepeat do: not at
  // offset 0 nor at the last byte.
  const bool rb = at > 0 && model_->length() - at > 1;
  const std::uint32_t level = LevelOf(model_->rank_width(), model_->toggle());
  const std::uint32_t need = LevelFor(rank, level);
  int cost = NormalCost(rank, need, rb) + extra + static_cast<int>(need - level) * 8;
  if (rank > Model::kLongStart) cost += 6;  // long mode follows, with no phrases made
  return cost;
}

// Compares eight bytes at a time up to limit; the first differing byte is found from the lowest
// set bit of the XOR on little-endian machines (x ^ y = 0xFF0000 gives 2) and from the highest on
// big-endian ones.
std::uint32_t Codec::Coder::MatchLength(std::uint32_t from, std::uint32_t at, std::uint32_t limit) const {
  const std::uint8_t* a = in_.data() + from;
  const std::uint8_t* b = in_.data() + at;
  std::uint32_t n = 0;
  while (n + 8 <= limit) {
    std::uint64_t x = 0, y = 0;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      if constexpr (std::endian::native == std::endian::little) {
        return n + static_cast<std::uint32_t>(std::countr_zero(x ^ y) / 8);
      } else {
        return n + static_cast<std::uint32_t>(std::countl_zero(x ^ y) / 8);
      }
    }
    n += 8;
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// Phrase p must match entirely; any further agreeing bytes become an extension.
void Codec::Coder::Consider(std::uint32_t p, std::uint32_t at, Option& best) const {
  const Model& m = *model_;
  const std::uint32_t len = m.phrase_length(p);
  const std::uint32_t left = m.length() - at;
  // Checking the phrase's last byte first rejects most candidates before the full comparison.
  if (len > left || in_[m.phrase_offset(p) + len - 1] != in_[at + len - 1]) return;
  const std::uint32_t match = MatchLength(m.phrase_offset(p), at, left);
  if (match < len) return;
  std::uint32_t extension = match - len;
  // A one-byte extension has no code (the shortest is 2), so it is dropped.
  if (extension == 1) extension = 0;
  // Inverse of Model::Rank's slot arithmetic: e.g. N = 40, next_slot 10 and slot 7 give rank 43.
  const std::uint64_t rank = std::uint64_t{m.last_entry()} + (m.next_slot() - m.slot_of(p));
  const bool rb = at > 0 && left > 1;
  const std::uint32_t level = LevelOf(m.rank_width(), m.toggle());
  Option o;
  o.kind = Kind::kPhrase;
  o.phrase = p;
  o.length = len + extension;
  o.extension = extension;
  // From long mode the coder leaves first: the next rank is then counted from N.
  o.leave = m.long_mode();
  const std::uint64_t x = rank - (o.leave ? m.last_entry() : m.rank_bias());
  // Toggles the phrase needs; past kMaxLevel it is not considered.
  o.level = LevelFor(x, level);
  if (o.level > kMaxLevel) return;
  // A wider rank costs every later token; ask the phrase to pay for it.
  o.cost = (o.leave ? 3 : 0) + NormalCost(x, o.level, rb) + static_cast<int>(o.level - level) * kLevelPrice +
           ExtensionCost(extension);
  o.benefit = LiteralEstimate(o.length) - o.cost;
  if (o.benefit > best.benefit || (o.benefit == best.benefit && o.length > best.length)) best = o;
}

// Costs 4 bits (code 5 and the repeat bit) plus extensions; the offset and length checks match
// those for the repeat bit.
void Codec::Coder::ConsiderRepeat(std::uint32_t at, Option& best) const {
  const Model& m = *model_;
  const std::uint32_t left = m.length() - at;
  if (m.phrases() == 0 || at == 0 || left <= 1) return;
  const std::uint32_t p = m.last_referenced();
  const std::uint32_t len = m.phrase_length(p);
  if (len > left) return;
  const std::uint32_t match = MatchLength(m.phrase_offset(p), at, left);
  if (match < len) return;
  std::uint32_t extension = match - len;
  if (extension == 1) extension = 0;
  Option o;
  o.kind = Kind::kRepeat;
  o.phrase = p;
  o.length = len + extension;
  o.extension = extension;
  o.leave = m.long_mode();
  o.level = LevelOf(m.rank_width(), m.toggle());
  o.cost = (o.leave ? 3 : 0) + 4 + ExtensionCost(extension);
  o.benefit = LiteralEstimate(o.length) - o.cost;
  if (o.benefit > best.benefit || (o.benefit == best.benefit && o.length > best.length)) best = o;
}

// The literal option: benefit 0, and the level the byte's rank needs, in normal mode only.
Codec::Coder::Option Codec::Coder::Single(std::uint32_t at) const {
  const Model& m = *model_;
  Option o;
  o.cost = LiteralCost(in_[at], at);
  o.level = LevelOf(m.rank_width(), m.toggle());
  if (!m.long_mode()) {
    std::uint32_t index = 0;
    int extra = 0;
    EntryFor(in_[at], index, extra);
    o.level = LevelFor(m.rank_of(index), o.level);
  }
  return o;
}

// prefix_ must be filled before any candidate is weighed, as LiteralEstimate reads it; bytes past
// the end add nothing.
Codec::Coder::Option Codec::Coder::Choose(std::uint32_t at) {
  const Model& m = *model_;
  const std::uint32_t left = m.length() - at;
  prefix_[0] = 0;
  for (std::uint32_t k = 0; k < 3; ++k) {
    prefix_[k + 1] = prefix_[k] + (k < left ? LiteralCost(in_[at + k], at + k) : 0);
  }
  Option best = Single(at);
  if (m.long_mode()) best.benefit = -kLeaveBonus;
  if (left >= 2) {
    const std::uint32_t key = (std::uint32_t{in_[at]} << 8) | in_[at + 1];
    std::uint32_t depth = 0;
    // Chains store phrase + 1 and end at 0; only the first kDepth2 entries are tried.
    for (std::uint32_t p = head2_[key]; p != 0 && depth < kDepth2; p = prev2_[p - 1], ++depth) {
      Consider(p - 1, at, best);
    }
  }
  if (left >= 4) {
    const std::uint32_t key = Hash4(in_.data() + at);
    std::uint32_t depth = 0;
    for (std::uint32_t p = head4_[key]; p != 0 && depth < kDepth4; p = prev4_[p - 1], ++depth) {
      Consider(p - 1, at, best);
    }
  }
  ConsiderRepeat(at, best);
  return best;
}

// Writes the byte or its four low bits after the rank and hands them to the model, as
// DecodePayload reads them.
bool Codec::Coder::FinishSymbol(Model::Need need, std::uint8_t literal) {
  if (need == Model::Need::kNewByte) {
    out_.Put(literal, 8);
    return model_->NewByte(literal).ok();
  }
  if (need == Model::Need::kLowNibble) {
    out_.Put(literal & 0x0Fu, 4);
    return model_->LowNibble(literal).ok();
  }
  return true;
}

// Chooses the code as the inverse of ShapeOf: at u = 6, x = 20 has top bit 4, so code 1, base 16,
// value bits 0100.
bool Codec::Coder::EmitNormalRank(std::uint64_t rank, std::uint8_t literal) {
  Model& m = *model_;
  bool complete = false;
  if (!m.BeginSymbol(complete).ok() || complete) return false;
  const std::uint64_t x = rank - m.rank_bias();
  const std::uint32_t u = m.rank_width();
  std::uint32_t c = 6;
  if (x >= (std::uint64_t{1} << (u - 6))) {
    const auto b = static_cast<std::uint32_t>(std::bit_width(x) - 1);
    c = b >= u - 1 ? 0 : u - 1 - b;
  }
  const CodeShape shape = ShapeOf(c, u, m.toggle());
  // Refuses a value the current level cannot carry: x = 50 at u = 6, g = 1 picks code 0, base 32,
  // but 18 does not fit in 4 bits.
  if (x < shape.base || x - shape.base >= (std::uint64_t{1} << shape.bits)) return false;
  out_.Put(c, 3);
  // A 0 after code 5 tells the decoder this is not a repeat.
  if (c == 5 && m.repeat_bit_present()) out_.Put(0, 1);
  out_.Put(static_cast<std::uint32_t>(x - shape.base), shape.bits);
  Model::Need need = Model::Need::kNothing;
  // The model gets the same value the decoder will read, so both stay in step.
  if (!m.Rank(x, need).ok()) return false;
  return FinishSymbol(need, literal);
}

// Long code with prefixes 0, 10 and 110 as DecodePayload reads them; values past the last band
// fail.
bool Codec::Coder::EmitLongRank(std::uint64_t rank, std::uint8_t literal) {
  Model& m = *model_;
  bool complete = false;
  if (!m.BeginSymbol(complete).ok() || complete) return false;
  const std::uint32_t w = m.long_width();
  if (rank < (std::uint64_t{1} << w)) {
    out_.Put(0, 1);
    out_.Put(static_cast<std::uint32_t>(rank), w);
  } else if (rank < m.long_base()) {
    out_.Put(2, 2);
    out_.Put(static_cast<std::uint32_t>(rank - (std::uint64_t{1} << w)), w - 1);
  } else if (rank < m.long_base() + (std::uint64_t{1} << (w - 1))) {
    out_.Put(6, 3);
    out_.Put(static_cast<std::uint32_t>(rank - m.long_base()), w - 1);
  } else {
    return false;
  }
  Model::Need need = Model::Need::kNothing;
  if (!m.Rank(rank, need).ok()) return false;
  return FinishSymbol(need, literal);
}

// Each chunk's prefix 1110, 11110 or 111110 is normal code 7, 8 or 9, followed by the band bit and
// the value bits.
void Codec::Coder::EmitExtension(std::uint32_t e) {
  while (e > 0 && ok_) {
    std::uint32_t x = std::min<std::uint32_t>(e, 4311);
    if (e - x == 1) --x;
    if (x <= 3) {
      out_.Put(0b1110, 4);
      out_.Put(0, 1);
      out_.Put(x - 2, 1);
    } else if (x <= 7) {
      out_.Put(0b1110, 4);
      out_.Put(1, 1);
      out_.Put(x - 4, 2);
    } else if (x <= 23) {
      out_.Put(0b11110, 5);
      out_.Put(0, 1);
      out_.Put(x - 8, 4);
    } else if (x <= 87) {
      out_.Put(0b11110, 5);
      out_.Put(1, 1);
      out_.Put(x - 24, 6);
    } else if (x <= 215) {
      out_.Put(0b111110, 6);
      out_.Put(0, 1);
      out_.Put(x - 88, 7);
    } else {
      out_.Put(0b111110, 6);
      out_.Put(1, 1);
      out_.Put(x - 216, 12);
    }
    ok_ = model_->Extend(x).ok();
    e -= x;
  }
}

// Leave code 111 if the option asks, toggles (eight 1 bits, code 12) up to its level, the token,
// then its extensions.
bool Codec::Coder::Emit(const Option& o) {
  Model& m = *model_;
  if (o.leave) {
    out_.Put(7, 3);
    if (!m.LeaveLong().ok()) return false;
  }
  while (LevelOf(m.rank_width(), m.toggle()) < o.level) {
    out_.Put(0xFF, 8);
    if (!m.Toggle().ok()) return false;
  }
  switch (o.kind) {
    case Kind::kLiteral: {
      const std::uint8_t b = in_[m.next_offset()];
      std::uint32_t index = 0;
      int extra = 0;
      EntryFor(b, index, extra);
      const std::uint32_t rank = m.rank_of(index);
      const int before = static_cast<int>(out_.bits());
      const bool done = m.long_mode() ? EmitLongRank(rank, b) : EmitNormalRank(rank, b);
      // Running average of literal bits times 16 with weight 1/16: from 96, a 10-bit literal gives
      // 96 + 10 - 6 = 100.
      estimate_ += (static_cast<int>(out_.bits()) - before) - estimate_ / 16;
      return done;
    }
    case Kind::kPhrase: {
      const std::uint64_t rank = std::uint64_t{m.last_entry()} + (m.next_slot() - m.slot_of(o.phrase));
      if (!EmitNormalRank(rank, 0)) return false;
      break;
    }
    case Kind::kRepeat: {
      bool complete = false;
      if (!m.BeginSymbol(complete).ok() || complete || !m.repeat_bit_present()) return false;
      out_.Put(5, 3);
      out_.Put(1, 1);
      if (!m.Repeat().ok()) return false;
      break;
    }
  }
  EmitExtension(o.extension);
  return ok_;
}

// Links phrase p into both chains by the input bytes at its offset, if that many bytes remain.
void Codec::Coder::Insert(std::uint32_t p) {
  const std::uint32_t at = model_->phrase_offset(p);
  if (at + 2 <= in_.size()) {
    const std::uint32_t key = (std::uint32_t{in_[at]} << 8) | in_[at + 1];
    prev2_[p] = head2_[key];
    head2_[key] = p + 1;
  }
  if (at + 4 <= in_.size()) {
    const std::uint32_t key = Hash4(in_.data() + at);
    prev4_[p] = head4_[key];
    head4_[key] = p + 1;
  }
}

bool Codec::Coder::Run(ByteSpan in, Model& model, std::span<std::uint8_t> scratch, Bytes& payload) {
  in_ = in;
  model_ = &model;
  ok_ = true;
  estimate_ = 6 * 16;
  // Only the heads are cleared: a phrase's prev entries are set when it is inserted, before any
  // walk can reach them.
  std::fill(head2_.begin(), head2_.end(), 0u);
  std::fill(head4_.begin(), head4_.end(), 0u);
  out_.Reset(&payload);
  model.Reset(scratch);
  const auto length = static_cast<std::uint32_t>(in.size());
  std::uint32_t inserted = 0;
  while (model.next_offset() < length) {
    Option o = Choose(model.next_offset());
    // Lazy check in normal mode: if the next offset has a phrase saving kLazyMargin bits more,
    // this byte goes as a literal.
    if (o.kind != Kind::kLiteral && !model.long_mode() && model.next_offset() + 1 < length) {
      const Option next = Choose(model.next_offset() + 1);
      if (next.kind != Kind::kLiteral && next.benefit >= o.benefit + kLazyMargin) o = Single(model.next_offset());
    }
    if (!Emit(o)) return false;
    // Phrases made by this token enter the chains only after it is emitted.
    for (; inserted < model.phrases(); ++inserted) Insert(inserted);
    // Stops once the payload is no shorter than the input; the caller then stores the input.
    if (out_.bytes() >= length) return false;
  }
  // In long mode a leave code comes before the seven 1 bits of the end code.
  if (model.long_mode()) out_.Put(7, 3);
  out_.Put(0x7F, 7);
  // Finish also confirms the model produced exactly the input's length.
  return out_.bytes() < length && model.Finish().ok();
}

// ---------------------------------------------------------------------------------------------
// Codec

Codec::Codec(Charset charset) : charset_(charset) {}
Codec::~Codec() = default;

// Gives a payload only if it is shorter than the input and decodes back to it; empty or oversized
// input is never coded.
bool Codec::EncodePayload(ByteSpan input, Bytes& payload) {
  payload.clear();
  if (input.empty() || input.size() > kMaxInput) return false;
  if (!coder_) coder_ = std::make_unique<Coder>();
  scratch_.resize(input.size());
  // What the coder wrote is read back before it is trusted: a payload that would not give the
  // input again is never written; the input is stored instead.
  if (coder_->Run(input, model_, scratch_, payload) && DecodePayload(payload, scratch_).ok() &&
      std::equal(scratch_.begin(), scratch_.end(), input.begin())) {
    return true;
  }
  payload.clear();
  return false;
}

Status Codec::Encode(ByteSpan input, Bytes& out) {
  if (input.size() > kMaxInput) return Status::Internal();
  Bytes payload;
  const bool coded = EncodePayload(input, payload);
  const ByteSpan body = coded ? ByteSpan(payload) : input;
  const Signature& sig = SignatureOf(charset_);
  // 16 header bytes: this field counts what follows it (14 header bytes plus the body), then b,
  // type, the four vesk bytes, fields 1 and 0, input size and body size; the frame is appended to
  // out.
  AppendBe16(out, static_cast<std::uint32_t>(14 + body.size()));
  out.push_back(sig.b);
  out.push_back(coded ? sig.coded : sig.stored);
  out.insert(out.end(), sig.vesk.begin(), sig.vesk.end());
  AppendBe16(out, 1);
  AppendBe16(out, 0);
  AppendBe16(out, static_cast<std::uint32_t>(input.size()));
  AppendBe16(out, static_cast<std::uint32_t>(body.size()));
  AppendBytes(out, body);
  return Status::Ok();
}

Status Codec::Decode(ByteSpan coded, Bytes& out) {
  out.clear();
  // Checks the signature and both length fields before the body; the fields at offsets 8..11 are
  // not read.
  if (coded.size() < kHeaderSize) return kMalformedData;
  const Signature& sig = SignatureOf(charset_);
  const std::uint8_t type = coded[3];
  if (coded[2] != sig.b || (type != sig.stored && type != sig.coded) ||
      !std::equal(sig.vesk.begin(), sig.vesk.end(), coded.begin() + 4)) {
    return kMalformedData;
  }
  const std::uint32_t length = ReadBe16(&coded[12]);
  const std::uint32_t payload_length = ReadBe16(&coded[14]);
  if (ReadBe16(&coded[0]) != 14 + payload_length || coded.size() != kHeaderSize + payload_length) {
    return kMalformedData;
  }
  const ByteSpan payload = coded.subspan(kHeaderSize);
  if (type == sig.stored) {
    // A stored body must be exactly the recorded length.
    if (payload_length != length) return kMalformedData;
    out.assign(payload.begin(), payload.end());
    return Status::Ok();
  }
  // A coded body is decoded into a buffer of the recorded length; on error out is left empty.
  out.resize(length);
  const Status s = DecodePayload(payload, out);
  if (!s.ok()) out.clear();
  return s;
}

}  // namespace vesk::dc8
