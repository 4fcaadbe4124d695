// The decoder of the LZ coder of the adc method, which defines the stream format (the
// grammar is in lz_model.hpp). LzCodec::Decode runs it with NoObserver; a tool can run it with
// an observer that counts the bits and bytes of each kind of token (see bench/lz_bench.cpp),
// which costs the product nothing: every observer call sits behind `if constexpr`.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "methods/lz_coder.hpp"
#include "methods/lz_model.hpp"

namespace vesk::lz {

// Where the bits of a stream go, as an observer sees them.
enum class Part : std::uint8_t {
  kFirstByte,
  kLiteral,        // literal codes
  kRunFrame,       // literal-run start codes, the bits that end or continue a run
  kDistance,       // distance-match prefix and distance
  kMatchLength,    // distance-match length
  kHeldByte,       // the held post-match byte after a periodic repeat
  kPostMatchByte,  // post-match bytes coded before a prediction
  kPrediction,     // keep, change or drop a prediction
  kPhrasePrefix,   // phrase token prefixes
  kExtension,      // phrase length codes
  kAge,            // phrase ages
  kEscape,         // escapes (token and age 0)
  kEnd,            // the end code and the unused bits of the last byte
  kCount,
};

// Bytes produced, by the token that produced them.
enum class Produced : std::uint8_t {
  kFirstByte,
  kLiteral,
  kDistance,     // explicit or periodic distance matches
  kRunShortcut,  // length-1 distance matches
  kHeldByte,
  kPostMatchByte,
  kPrediction,
  kExactPhrase,
  kPlusOnePhrase,
  kLengthPhrase,
  kRunCompletion,
  kCount,
};

struct NoObserver {
  static constexpr bool kActive = false;
  void Bits(Part, std::uint64_t) {}
  void Bytes(Produced, std::int64_t) {}
};

// Bits of the input, most significant first. Reading past the end yields zero bits and is
// noted; the decoder checks Overrun() at every token.
class BitReader {
 public:
  explicit BitReader(ByteSpan in)
      : p_(in.data()), end_(in.data() + in.size()), total_bits_(std::uint64_t{in.size()} * 8) {}

  std::uint32_t Peek(std::uint32_t n) {
    Refill();
    return n == 0 ? 0 : static_cast<std::uint32_t>(buf_ >> (64 - n));
  }
  void Skip(std::uint32_t n) {
    buf_ <<= n;
    count_ -= n;
    consumed_ += n;
  }
  std::uint32_t Read(std::uint32_t n) {
    const std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  bool Overrun() const { return consumed_ > total_bits_; }
  std::uint64_t ConsumedBits() const { return consumed_; }
  std::uint64_t TotalBits() const { return total_bits_; }
  std::size_t ConsumedBytes() const { return static_cast<std::size_t>((consumed_ + 7) / 8); }

 private:
  // Keeps at least 32 bits ready. Bits below count_ are either zero or the true next bits
  // of the stream, so OR-ing the same bytes in again is harmless.
  void Refill() {
    if (count_ >= 32) return;
    if (end_ - p_ >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p_, sizeof v);
      if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
      buf_ |= v >> count_;  // the eight bytes, most significant first
      const std::uint32_t bytes = (63 - count_) >> 3;
      p_ += bytes;
      count_ += bytes * 8;
      return;
    }
    while (count_ <= 56) {
      const std::uint64_t b = p_ < end_ ? *p_++ : 0;
      buf_ |= b << (56 - count_);
      count_ += 8;
    }
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::uint64_t buf_ = 0;
  std::uint32_t count_ = 0;
  std::uint64_t consumed_ = 0;
  std::uint64_t total_bits_;
};

// Token prefixes by decoder state: 0 after a match with balance <= 0, 1 after a match
// with balance >= 1, 2 after a literal run; indexed by the next four bits.
struct PrefixEntry {
  Token token = Token::kExactPhrase;
  std::uint8_t length = 0;  // 0: no token begins with these bits
};
using PrefixTable = std::array<std::array<PrefixEntry, 16>, 3>;

inline PrefixTable BuildPrefixTable() {
  PrefixTable table{};
  constexpr std::array<Token, 5> kTokens = {Token::kExactPhrase, Token::kLiteralRun, Token::kLengthPhrase,
                                            Token::kDistanceMatch, Token::kPlusOnePhrase};
  for (int state = 0; state < 3; ++state) {
    const std::int32_t balance = state == 1 ? 1 : 0;
    const Previous prev = state == 2 ? Previous::kLiteralRun : Previous::kMatch;
    for (std::uint32_t v = 0; v < 16; ++v) {
      for (Token t : kTokens) {
        const Code c = PrefixCode(t, balance, prev);
        if (c.length == 0 || (v >> (4 - c.length)) != c.bits) continue;
        // The first literal code of a run begins with 0.
        if (t == Token::kLiteralRun && ((v >> (3 - c.length)) & 1) != 0) continue;
        table[static_cast<std::size_t>(state)][v] = PrefixEntry{t, static_cast<std::uint8_t>(c.length)};
      }
    }
  }
  return table;
}

inline const PrefixTable& Prefixes() {
  static const PrefixTable table = BuildPrefixTable();
  return table;
}

inline std::size_t PrefixState(const Model& m) {
  if (m.previous == Previous::kLiteralRun) return 2;
  return m.balance >= 1 ? 1 : 0;
}

template <class Observer = NoObserver>
class Decoder {
 public:
  Decoder(Model& m, ByteSpan in, std::span<std::uint8_t> out, Observer& observer)
      : m_(m),
        br_(in),
        out_(out.data()),
        cap_(static_cast<std::int32_t>(std::min(out.size(), kMaxInput))),
        obs_(observer) {}

  Status Run(LzDecodeResult& result) {
    m_.Reset();
    if (cap_ < 1) return kMalformedData;
    out_[0] = static_cast<std::uint8_t>(br_.Read(8));
    pos_ = 1;
    Note(Part::kFirstByte);
    Count(Produced::kFirstByte, 1);
    m_.AddEntry(0, 2);
    const PrefixTable& prefixes = Prefixes();
    for (;;) {
      if (br_.Overrun()) return kMalformedData;
      while (m_.Covered(pos_)) {
        m_.UpdatePeriod(m_.SlotAt(pos_).distance);
        RETURN_IF_ERROR(PredictionStep());
        if (br_.Overrun()) return kMalformedData;
      }
      const PrefixEntry& p = prefixes[PrefixState(m_)][br_.Peek(4)];
      if (p.length == 0) return kMalformedData;
      br_.Skip(p.length);
      switch (p.token) {
        case Token::kLiteralRun:
          Note(Part::kRunFrame);
          RETURN_IF_ERROR(LiteralRun());
          break;
        case Token::kDistanceMatch: RETURN_IF_ERROR(DistanceMatch()); break;
        default: {
          bool ended = false;
          RETURN_IF_ERROR(Phrase(p.token, ended));
          if (ended) {
            if (br_.Overrun()) return kMalformedData;
            if constexpr (Observer::kActive) obs_.Bits(Part::kEnd, br_.ConsumedBytes() * 8 - marked_);
            result.produced = static_cast<std::size_t>(pos_);
            result.consumed = br_.ConsumedBytes();
            return Status::Ok();
          }
          break;
        }
      }
    }
  }

 private:
  // Bits read since the last mark, for the observer.
  std::uint64_t Mark() {
    if constexpr (Observer::kActive) {
      const std::uint64_t bits = br_.ConsumedBits() - marked_;
      marked_ = br_.ConsumedBits();
      return bits;
    }
    return 0;
  }
  void Note(Part part) {
    if constexpr (Observer::kActive) obs_.Bits(part, Mark());
  }
  void Count(Produced kind, std::int64_t bytes) {
    if constexpr (Observer::kActive) obs_.Bytes(kind, bytes);
  }

  Status Put(std::uint8_t b) {
    if (pos_ >= cap_) return kMalformedData;
    out_[pos_++] = b;
    return Status::Ok();
  }

  // Copies count bytes from `from` to the position, forward, as an overlapping copy.
  Status Copy(std::int64_t from, std::int64_t count) {
    if (from < 0 || from >= pos_ || count < 0 || count > cap_ - pos_) return kMalformedData;
    const auto n = static_cast<std::size_t>(count);
    std::uint8_t* dst = out_ + pos_;
    const std::uint8_t* src = out_ + from;
    const auto distance = static_cast<std::size_t>(pos_ - from);
    if (distance >= n) {
      std::memcpy(dst, src, n);
    } else if (distance >= 8) {
      std::size_t i = 0;
      for (; i + 8 <= n; i += 8) std::memcpy(dst + i, src + i, 8);
      for (; i < n; ++i) dst[i] = src[i];
    } else if (distance == 1) {
      std::memset(dst, *src, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) dst[i] = src[i];
    }
    pos_ += static_cast<std::int32_t>(count);
    return Status::Ok();
  }

  // The byte `distance` back from the position.
  Status Back(std::int32_t distance, std::uint8_t& b) const {
    if (distance < 1 || distance > pos_) return kMalformedData;
    b = out_[pos_ - distance];
    return Status::Ok();
  }

  Status LiteralRun() {
    static const std::array<const LiteralDecodeEntry*, 4> kTables = {
        LiteralDecodeTable(LiteralSet::kFirstLow).data(), LiteralDecodeTable(LiteralSet::kFirstHigh).data(),
        LiteralDecodeTable(LiteralSet::kSecondLow).data(), LiteralDecodeTable(LiteralSet::kSecondHigh).data()};
    m_.balance -= 1;
    bool high = m_.RunStartsHigh();
    unsigned index = 0;
    for (;;) {
      if (br_.Overrun()) return kMalformedData;
      const bool second = index >= kFirstSetLiterals;
      if (!second && index > 0) {
        // After one of the first literals a 1 ends the run; a 0 begins the next code.
        if (br_.Peek(1) == 1) {
          br_.Skip(1);
          Note(Part::kRunFrame);
          break;
        }
      }
      if (index == kFirstSetLiterals) {
        const bool end = br_.Read(1) == 1;
        Note(Part::kRunFrame);
        if (end) break;
      }
      const LiteralDecodeEntry& e =
          kTables[static_cast<std::size_t>(SetFor(second, high))][br_.Peek(kMaxLiteralCodeLength)];
      if (e.length == 0) return kMalformedData;
      br_.Skip(e.length);
      if (e.rank == kRunEndRank) {
        Note(Part::kRunFrame);
        break;
      }
      Note(Part::kLiteral);
      Count(Produced::kLiteral, 1);
      if (pos_ >= cap_) return kMalformedData;
      out_[pos_++] = m_.ByteAtRank(e.rank);
      m_.NoteDecodedLiteral(e.rank, index, high);
      m_.AddEntry(static_cast<std::uint32_t>(pos_ - 1), 2);
      ++index;
      if (m_.Covered(pos_)) {
        // A prediction ends the run without its end code; the newest entry is taken back.
        m_.TakeBackEntry();
        return Status::Ok();
      }
    }
    m_.held = false;
    m_.previous = Previous::kLiteralRun;
    return Status::Ok();
  }

  Status DistanceMatch() {
    std::int32_t d = m_.period();
    bool explicit_distance = false;
    if (br_.Read(1) == 1) {
      if (br_.Read(1) == 0) return kMalformedData;
      d = static_cast<std::int32_t>(br_.Read(10));
      explicit_distance = true;
    }
    Note(Part::kDistance);
    const std::uint32_t v = br_.Read(4);
    std::int32_t length;
    if (v <= 7) {
      length = static_cast<std::int32_t>(v + 1);
    } else if (v <= 11) {
      length = static_cast<std::int32_t>(9 + (((v << 1) | br_.Read(1)) & 7));
    } else if (v <= 13) {
      length = static_cast<std::int32_t>(17 + (((v << 4) | br_.Read(4)) & 31));
    } else {
      length = static_cast<std::int32_t>(49 + (((v << 9) | br_.Read(9)) & 1023));
    }
    Note(Part::kMatchLength);
    if (length == 1) {
      d = 2;  // the run shortcut
      m_.held = false;
    } else if (explicit_distance) {
      m_.held = false;
    }
    if (d < 1) return kMalformedData;
    m_.UpdatePeriod(d);
    if (m_.held) {
      m_.held = false;
      if (br_.Read(1) == 0) {
        std::uint8_t a = 0;
        RETURN_IF_ERROR(Back(m_.period(), a));
        if (br_.Read(1) == 0) {
          RETURN_IF_ERROR(Put(static_cast<std::uint8_t>(a + 1)));
        } else {
          RETURN_IF_ERROR(Put(static_cast<std::uint8_t>((a & 0xF0) | br_.Read(4))));
        }
        Count(Produced::kHeldByte, 1);
      }
      Note(Part::kHeldByte);
    }
    m_.Register(pos_ + d, length, d);
    RETURN_IF_ERROR(Copy(pos_ - d, length));
    Count(length == 1 ? Produced::kRunShortcut : Produced::kDistance, length);
    m_.previous = Previous::kMatch;
    return PostMatch();
  }

  Status PostMatch() {
    m_.held = true;
    if (m_.Covered(pos_) || !m_.Covered(pos_ + 1)) return Status::Ok();
    std::uint8_t a = 0;
    RETURN_IF_ERROR(Back(m_.SlotAt(pos_ + 1).distance, a));
    std::uint8_t b;
    if (br_.Read(1) == 0) {
      b = static_cast<std::uint8_t>(a + 1);
    } else if (br_.Read(1) == 0) {
      b = static_cast<std::uint8_t>((a & 0xF0) | br_.Read(4));
    } else {
      b = static_cast<std::uint8_t>(br_.Read(8));
    }
    Note(Part::kPostMatchByte);
    Count(Produced::kPostMatchByte, 1);
    return Put(b);
  }

  Status PredictionStep() {
    const Slot slot = m_.SlotAt(pos_);
    const std::int64_t count = std::int64_t{slot.last} + 1 - pos_;
    RETURN_IF_ERROR(Copy(std::int64_t{pos_} - slot.distance, count));
    Count(Produced::kPrediction, count);
    const std::int32_t start = pos_ + slot.distance - slot.length;
    if (br_.Read(1) == 1) {
      m_.Register(start, slot.length, slot.distance);
    } else if (br_.Read(1) == 1) {
      const bool negative = br_.Read(1) == 1;
      std::int32_t delta;
      if (br_.Read(1) == 0) {
        delta = 1;
      } else {
        const std::uint32_t u = br_.Read(3);
        if (u <= 3) {
          delta = static_cast<std::int32_t>(u + 2);
        } else if (u <= 5) {
          delta = static_cast<std::int32_t>(6 + (u & 1) * 16 + br_.Read(4));
        } else {
          delta = static_cast<std::int32_t>(38 + (u & 1) * 512 + br_.Read(9));
        }
      }
      m_.Register(start, slot.length + (negative ? -delta : delta), slot.distance);
    }
    Note(Part::kPrediction);
    m_.previous = Previous::kMatch;
    return PostMatch();
  }

  Status Phrase(Token token, bool& ended) {
    const std::uint64_t prefix_bits = Mark();
    const bool exact = token == Token::kExactPhrase;
    std::uint32_t e = token == Token::kPlusOnePhrase ? 1 : 0;
    bool completion = false;
    if (token == Token::kLengthPhrase) {
      m_.balance += 1;
      std::uint32_t x;
      const std::uint32_t v = br_.Read(2);
      if (v <= 1) {
        x = v + 2;
      } else if (v == 2) {
        x = br_.Read(2) + 4;
      } else {
        const std::uint32_t y = br_.Read(4);
        if (y <= 7) {
          x = y + 8;
        } else if (y <= 11) {
          x = 16 + (y & 3) * 8 + br_.Read(3);
        } else if (y <= 13) {
          x = 48 + (y & 1) * 64 + br_.Read(6);
        } else {
          x = 176 + (y & 1) * 32768 + br_.Read(15);
        }
      }
      if (pos_ < m_.furthest_end()) {
        completion = x == 2;
        e = x - 1;
      } else {
        e = x;
      }
    }
    const std::uint64_t extension_bits = Mark();
    std::uint32_t base = 0;
    std::uint32_t extra = 0;
    m_.ages().Layout(br_.Read(4), m_.pending_escape, exact, base, extra);
    m_.pending_escape = false;
    const std::uint32_t age = base + br_.Read(extra);
    const std::uint64_t age_bits = Mark();
    if (age == 0) {
      if (!exact) {
        if constexpr (Observer::kActive) obs_.Bits(Part::kEnd, prefix_bits + extension_bits + age_bits);
        ended = true;
        return Status::Ok();
      }
      if constexpr (Observer::kActive) obs_.Bits(Part::kEscape, prefix_bits + age_bits);
      // An escape: widen the class due; the next phrase age is read in the escape form.
      if (!m_.ages().Widen()) return kMalformedData;
      m_.pending_escape = true;
      return Status::Ok();
    }
    if constexpr (Observer::kActive) {
      obs_.Bits(Part::kPhrasePrefix, prefix_bits);
      obs_.Bits(Part::kExtension, extension_bits);
      obs_.Bits(Part::kAge, age_bits);
    }
    const std::uint32_t n = m_.EntryOfAge(age);
    m_.previous = Previous::kMatch;
    m_.held = false;
    const Entry entry = m_.entry(n);
    if (completion) return RunCompletion(entry);
    const std::int32_t start = pos_;
    RETURN_IF_ERROR(Copy(entry.pos, std::int64_t{entry.len} + e));
    Count(token == Token::kExactPhrase     ? Produced::kExactPhrase
          : token == Token::kPlusOnePhrase ? Produced::kPlusOnePhrase
                                           : Produced::kLengthPhrase,
          pos_ - start);
    m_.UpdateAfterPhrase(n, e, static_cast<std::uint32_t>(start), m_.Covered(pos_));
    return Status::Ok();
  }

  // Copies the phrase up to where a run of three equal bytes begins after it, then writes
  // that byte until the run one period back ends.
  Status RunCompletion(const Entry& entry) {
    const std::int32_t begin = pos_;
    const std::int32_t src = entry.pos;
    if (src >= pos_) return kMalformedData;
    std::int32_t t = src + entry.len;
    while (t + 2 < pos_ && !(out_[t] == out_[t + 1] && out_[t + 1] == out_[t + 2])) ++t;
    if (t + 2 >= pos_) return kMalformedData;
    const std::uint8_t c = out_[t];
    RETURN_IF_ERROR(Copy(src, t - src));
    const std::int32_t u = pos_ - m_.period();
    if (u < 0) return kMalformedData;
    std::int32_t x = u;
    while (x + 2 < pos_ && !(out_[x] == c && out_[x + 1] == c && out_[x + 2] == c)) ++x;
    if (x + 2 >= pos_) return kMalformedData;
    std::int32_t r = x + 2;
    while (r + 1 < pos_ && out_[r + 1] == c) ++r;
    const std::int32_t count = r + 1 - u;
    if (count > cap_ - pos_) return kMalformedData;
    std::memset(out_ + pos_, c, static_cast<std::size_t>(count));
    pos_ += count;
    Count(Produced::kRunCompletion, pos_ - begin);
    return Status::Ok();
  }

  Model& m_;
  BitReader br_;
  std::uint8_t* out_;
  std::int32_t cap_;
  std::int32_t pos_ = 0;
  Observer& obs_;
  std::uint64_t marked_ = 0;
};

}  // namespace vesk::lz
