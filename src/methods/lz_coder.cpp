// The LZ coder and decoder over the shared model of lz_model.hpp.
//
// The decoder follows the stream token by token. The coder mirrors it: before each token it
// runs the same forced steps (predicted repeats, post-match bytes) on its own copy of the
// model, chooses a token among those the decoder accepts in that state, and applies the
// same model updates. Predicted repeats are copied by the decoder without checking, so the
// coder registers a prediction only where it holds for every position that can reach it.
#include "methods/lz_coder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "methods/lz_decoder.hpp"
#include "methods/lz_model.hpp"

namespace vesk {

using lz::Code;
using lz::Model;
using lz::Previous;
using lz::Token;
using lz::PrefixState;

namespace {

inline std::uint64_t LoadLe64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Bits to a byte buffer, most significant first; the buffer must have room (see Encode).
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  void Put(std::uint32_t bits, std::uint32_t length) {
    acc_ = (acc_ << length) | bits;
    count_ += length;
    if (count_ >= 32) {
      count_ -= 32;
      const auto word = static_cast<std::uint32_t>(acc_ >> count_);
      WriteBe32(out_ + size_, word);
      size_ += 4;
    }
  }
  void Put(Code c) { Put(c.bits, c.length); }
  // Bytes that hold written bits so far.
  std::size_t Size() const { return size_ + (count_ + 7) / 8; }
  std::size_t Finish() {
    while (count_ >= 8) {
      count_ -= 8;
      out_[size_++] = static_cast<std::uint8_t>(acc_ >> count_);
    }
    if (count_ > 0) {
      out_[size_++] = static_cast<std::uint8_t>(acc_ << (8 - count_));
      count_ = 0;
    }
    return size_;
  }

 private:
  std::uint8_t* out_;
  std::uint64_t acc_ = 0;
  std::uint32_t count_ = 0;
  std::size_t size_ = 0;
};

// Prefix lengths by state (as lz::PrefixTable) and token.
using PrefixLengths = std::array<std::array<std::int32_t, 5>, 3>;
const PrefixLengths& PrefixBitsTable() {
  static const PrefixLengths table = [] {
    PrefixLengths t{};
    for (int state = 0; state < 3; ++state) {
      for (int token = 0; token < 5; ++token) {
        t[static_cast<std::size_t>(state)][static_cast<std::size_t>(token)] = static_cast<std::int32_t>(
            lz::PrefixCode(static_cast<Token>(token), state == 1 ? 1 : 0,
                           state == 2 ? Previous::kLiteralRun : Previous::kMatch)
                .length);
      }
    }
    return t;
  }();
  return table;
}

// Bytes in a row, from a and b, that are equal (a > b allowed to overlap: the comparison
// is what a forward byte copy from b to a would reproduce).
inline std::int32_t MatchLength(const std::uint8_t* data, std::int32_t a, std::int32_t b, std::int32_t max) {
  std::int32_t i = 0;
  while (i + 8 <= max) {
    const std::uint64_t x = LoadLe64(data + a + i) ^ LoadLe64(data + b + i);
    if (x != 0) return i + (__builtin_ctzll(x) >> 3);
    i += 8;
  }
  while (i < max && data[a + i] == data[b + i]) ++i;
  return i;
}

}  // namespace

// ============================== Coder ================================================

struct LzCodec::State {
  Model model;
  // The search tables hold position + 1, 0 for none (positions that have a key are below
  // 65535, so this fits 16 bits and keeps the per-call reset small).
  // Distance search: chains of positions with the same three bytes, within the window.
  static constexpr std::uint32_t kHashBits = 15;
  std::vector<std::uint16_t> head = std::vector<std::uint16_t>(std::size_t{1} << kHashBits);
  std::vector<std::uint16_t> chain = std::vector<std::uint16_t>(lz::kSlotCount);
  // Phrase search: chains of entry start positions with the same first three bytes, and
  // the latest entry start of every byte pair (for phrases of two bytes).
  std::vector<std::uint16_t> entry_head = std::vector<std::uint16_t>(std::size_t{1} << kHashBits);
  std::vector<std::uint16_t> entry_chain = std::vector<std::uint16_t>(lz::kMaxInput);
  std::vector<std::uint16_t> pair_entry = std::vector<std::uint16_t>(65536);
  std::vector<std::uint16_t> entry_of_pos = std::vector<std::uint16_t>(lz::kMaxInput);
  // The stream being written: room for the worst case before the expansion stop.
  Bytes scratch = Bytes(2 * lz::kMaxInput + 64);
};

namespace {

// Estimated bits of a byte coded as a literal, against which matches are weighed.
constexpr std::int32_t kLiteralBits = 8;
// Estimated bits saved per byte that a prediction will copy.
constexpr std::int32_t kPredictedBits = 6;
constexpr int kMaxEscapes = 8;
constexpr int kDistanceProbes = 16;
constexpr int kPhraseProbes = 64;
// No look-ahead after a token that saves as much as this many literals.
constexpr std::int32_t kLazyLength = 16;
// The lazy look-ahead searches with the probe limits divided by this.
constexpr int kLazyDepth = 4;
// A token at the next position must gain this much more to be preferred.
constexpr std::int32_t kLazyMargin = 9;
// A candidate this long ends the search.
constexpr std::int32_t kGoodLength = 64;
// Inputs up to this size clear their search heads key by key, larger ones whole tables.
constexpr std::int32_t kClearByKeyLimit = 4096;

// More than any one token and its forced steps write.
constexpr std::size_t kMaxTokenBytes = 256;

enum class Outcome { kDone, kStopped, kFault };

struct Candidate {
  enum class Kind : std::uint8_t { kNone, kDistance, kPhrase };
  Kind kind = Kind::kNone;
  std::int32_t gain = 0;
  // Distance match: distance, length, period form, held byte with its code.
  std::int32_t distance = 0;
  std::int32_t length = 0;
  bool period_form = false;
  bool held_byte = false;
  Code held_code{};
  // Phrase: entry, token, extension, escapes.
  std::uint32_t entry = 0;
  Token token = Token::kExactPhrase;
  std::uint32_t extension = 0;
  int escapes = 0;
};

class Encoder {
 public:
  Encoder(LzCodec::State& st, ByteSpan in, const LzEncodeOptions& options)
      : st_(st),
        m_(st.model),
        data_(in.data()),
        n_(static_cast<std::int32_t>(in.size())),
        w_(st.scratch.data()),
        opt_(options) {}

  Outcome Run(std::size_t& size) {
    m_.Reset();  // the search heads are all zero here: see ClearSearchHeads
    w_.Put(data_[0], 8);
    m_.AddEntry(0, 2);
    NoteEntry(0, 1);
    pos_ = 1;
    for (;;) {
      // No token costs more than 8 bits a byte and no literal more than 13 with its run's
      // share, so the stream fits its buffer; the checks guard that argument.
      while (m_.Covered(pos_)) {
        if (w_.Size() + kMaxTokenBytes > st_.scratch.size() || !PredictionStep()) return Outcome::kFault;
      }
      if (pos_ >= n_) break;
      if (w_.Size() + kMaxTokenBytes > st_.scratch.size()) return Outcome::kFault;
      InsertPositions();
      Candidate c = Choose();
      if (c.kind != Candidate::Kind::kNone && LaterIsBetter(c)) c = Candidate{};
      if (c.kind == Candidate::Kind::kNone) {
        if (opt_.expansion_stop && pos_ > static_cast<std::int32_t>(kLzStopAfter) &&
            w_.Size() > static_cast<std::size_t>(pos_)) {
          return Outcome::kStopped;
        }
        EmitLiteral();
      } else if (c.kind == Candidate::Kind::kDistance) {
        if (!EmitDistance(c)) return Outcome::kFault;
      } else {
        EmitPhrase(c);
      }
    }
    if (pos_ != n_) return Outcome::kFault;
    if (run_open_) CloseRun();
    w_.Put(lz::PrefixCode(Token::kPlusOnePhrase, m_.balance, m_.previous));
    w_.Put(0, m_.ages().Bits(0) + 4);
    size = w_.Finish();
    return Outcome::kDone;
  }

  // Leaves the search heads as every call expects to find them: all zero. Only the keys of
  // this input's positions can have been set, so a small input (the plane part of a segment)
  // clears just those instead of the whole tables.
  void ClearSearchHeads() {
    if (n_ > kClearByKeyLimit) {
      std::fill(st_.head.begin(), st_.head.end(), std::uint16_t{0});
      std::fill(st_.entry_head.begin(), st_.entry_head.end(), std::uint16_t{0});
      std::fill(st_.pair_entry.begin(), st_.pair_entry.end(), std::uint16_t{0});
      return;
    }
    for (std::int32_t p = 0; p + 1 < n_; ++p) {
      st_.pair_entry[PairKey(p)] = 0;
      if (p + 2 < n_) {
        const std::uint32_t h = Hash3(p);
        st_.head[h] = 0;
        st_.entry_head[h] = 0;
      }
    }
  }

 private:
  // ---- search tables ----------------------------------------------------------------

  std::uint32_t Hash3(std::int32_t p) const {
    const std::uint32_t v = (std::uint32_t{data_[p]} << 16) | (std::uint32_t{data_[p + 1]} << 8) | data_[p + 2];
    return (v * 2654435761u) >> (32 - LzCodec::State::kHashBits);
  }

  void InsertPositions() {
    for (; inserted_ < pos_; ++inserted_) {
      if (inserted_ + 2 >= n_) continue;
      const std::uint32_t h = Hash3(inserted_);
      st_.chain[static_cast<std::size_t>(inserted_ & lz::kSlotMask)] = st_.head[h];
      st_.head[h] = static_cast<std::uint16_t>(inserted_ + 1);
    }
  }

  std::size_t PairKey(std::int32_t p) const { return (std::size_t{data_[p]} << 8) | data_[p + 1]; }

  // Records that entry n starts at c, for the phrase search.
  void NoteEntry(std::int32_t c, std::uint32_t n) {
    st_.entry_of_pos[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(n);
    if (c + 1 >= n_) return;
    st_.pair_entry[PairKey(c)] = static_cast<std::uint16_t>(c + 1);
    if (c + 2 >= n_) return;
    const std::uint32_t h = Hash3(c);
    st_.entry_chain[static_cast<std::size_t>(c)] = st_.entry_head[h];
    st_.entry_head[h] = static_cast<std::uint16_t>(c + 1);
  }

  // Entry n, which starts at c, was renumbered as the newest entry.
  void NoteMovedEntry(std::int32_t c, std::uint32_t n) {
    st_.entry_of_pos[static_cast<std::size_t>(c)] = static_cast<std::uint16_t>(n);
    if (c + 1 < n_) st_.pair_entry[PairKey(c)] = static_cast<std::uint16_t>(c + 1);
  }

  // ---- prediction safety ---------------------------------------------------------------

  // Whether registering (start, length, distance) at position q keeps every later copy of
  // the decoder right: each position from q on that the prediction will cover must see the
  // bytes `distance` back repeated up to the prediction's end, inside the input. `reach`
  // receives the bytes the prediction will copy from its first covered position.
  bool SafePrediction(std::int32_t q, std::int32_t start, std::int32_t length, std::int32_t distance,
                      std::int32_t& reach) const {
    reach = 0;
    if (length <= 0) return true;
    const std::int32_t filled = std::min(length, lz::kSlotSpan);
    const std::int32_t last = start + length - 1;
    // A slot must not stand for a reachable position before the start (modulo the slots).
    if (start + filled - 1 - lz::kSlotCount >= q) return false;
    const std::int32_t a = std::max(q, start);
    if (a > last) return true;
    const std::int32_t off = (a - start) & lz::kSlotMask;
    const std::int32_t p = off < filled ? a : a + (lz::kSlotCount - off);
    if (p > last || p > n_ + 1) return true;
    if (last >= n_ || p - distance < 0) return false;
    const std::int32_t count = last - p + 1;
    if (MatchLength(data_, p, p - distance, count) != count) return false;
    reach = count;
    return true;
  }

  // The longest match length, at most `found`, whose forced prediction is safe; 0 if none
  // of at least 2 bytes is.
  std::int32_t SafeMatchLength(std::int32_t p, std::int32_t d, std::int32_t found) const {
    std::int32_t reach = 0;
    if (SafePrediction(p + found, p + d, found, d, reach)) return found;
    if (found > d) {
      const std::int32_t m = found - d;
      if (m >= 2 && SafePrediction(p + m, p + d, m, d, reach)) return m;
      return 0;
    }
    if (p + d >= n_) return 0;
    const std::int32_t again = MatchLength(data_, p + d, p, std::min(found, n_ - p - d));
    const std::int32_t m = std::min(found, again);
    if (m >= 2 && SafePrediction(p + m, p + d, m, d, reach)) return m;
    return 0;
  }

  // ---- token choice --------------------------------------------------------------------

  std::int32_t RunEndBits() const {
    if (!run_open_) return 0;
    return run_index_ <= lz::kFirstSetLiterals ? 1 : static_cast<std::int32_t>(lz::RunEndCode(run_high_).length);
  }
  std::int32_t PrefixBits(Token t) const {
    const std::size_t state = run_open_ ? 2 : PrefixState(m_);
    return PrefixBitsTable()[state][static_cast<std::size_t>(t)];
  }

  void Consider(Candidate& best, const Candidate& c) const {
    if (c.gain > best.gain) best = c;
  }

  // The best token at the position; `depth` divides the probe limits.
  Candidate Choose(int depth = 1) {
    Candidate best;
    const std::int32_t p = pos_;
    const std::int32_t lead = RunEndBits();
    if (opt_.distance_matches) {
      const std::int32_t head_bits = lead + PrefixBits(Token::kDistanceMatch);
      const bool held = m_.held && !run_open_;
      const std::int32_t period = m_.period();
      // Repeat at the period.
      if (period <= p) {
        const std::int32_t found = MatchLength(data_, p, p - period, std::min(lz::kMaxMatchLength, n_ - p));
        if (found >= 2) {
          const std::int32_t m = SafeMatchLength(p, period, found);
          if (m >= 2) {
            Candidate c;
            c.kind = Candidate::Kind::kDistance;
            c.distance = period;
            c.length = m;
            c.period_form = true;
            const auto bits = head_bits + 1 + static_cast<std::int32_t>(lz::MatchLengthCode(static_cast<std::uint32_t>(m)).length) + (held ? 1 : 0);
            c.gain = m * kLiteralBits - bits;
            Consider(best, c);
          }
        }
      }
      // A byte held back before a repeat at the period: one more or the same high nibble.
      if (held && opt_.held_bytes && period <= p && p + 2 < n_) {
        const std::uint8_t a = data_[p - period];
        const std::uint8_t b = data_[p];
        Code code{};
        if (b == static_cast<std::uint8_t>(a + 1)) {
          code = Code{0b00, 2};
        } else if ((b & 0xF0) == (a & 0xF0)) {
          code = Code{(0b01u << 4) | (b & 0x0Fu), 6};
        }
        if (code.length != 0) {
          const std::int32_t q = p + 1;
          const std::int32_t found = MatchLength(data_, q, q - period, std::min(lz::kMaxMatchLength, n_ - q));
          const std::int32_t m = found >= 2 ? SafeMatchLength(q, period, found) : 0;
          if (m >= 2) {
            Candidate c;
            c.kind = Candidate::Kind::kDistance;
            c.distance = period;
            c.length = m;
            c.period_form = true;
            c.held_byte = true;
            c.held_code = code;
            const auto bits = head_bits + 1 + static_cast<std::int32_t>(lz::MatchLengthCode(static_cast<std::uint32_t>(m)).length + code.length);
            c.gain = (m + 1) * kLiteralBits - bits;
            Consider(best, c);
          }
        }
      }
      // The run shortcut: the byte two back, predicting the byte after next.
      if (p >= 2 && data_[p] == data_[p - 2]) {
        std::int32_t reach = 0;
        if (SafePrediction(p + 1, p + 2, 1, 2, reach)) {
          Candidate c;
          c.kind = Candidate::Kind::kDistance;
          c.distance = 2;
          c.length = 1;
          c.period_form = true;
          const std::int32_t bits = head_bits + 1 + 4;
          c.gain = (1 + reach) * kLiteralBits - bits - (reach > 0 ? 1 : 0);
          Consider(best, c);
        }
      }
      // Repeats at other distances.
      if (p + 2 < n_) {
        std::int32_t c_pos = std::int32_t{st_.head[Hash3(p)]} - 1;
        std::int32_t last_seen = p;
        for (int probe = 0; probe < kDistanceProbes / depth && c_pos >= 0 && c_pos < last_seen; ++probe) {
          const std::int32_t d = p - c_pos;
          if (d > lz::kMaxDistance) break;
          const std::int32_t need = (best.gain + 18) / kLiteralBits;
          if (d != period && need < n_ - p && data_[c_pos + need] == data_[p + need]) {
            const std::int32_t found = MatchLength(data_, p, c_pos, std::min(lz::kMaxMatchLength, n_ - p));
            if (found >= 3 && found * kLiteralBits - 18 > best.gain) {  // 18: shortest explicit token
              const std::int32_t m = SafeMatchLength(p, d, found);
              if (m >= 2) {
                Candidate c;
                c.kind = Candidate::Kind::kDistance;
                c.distance = d;
                c.length = m;
                const auto bits = head_bits + 12 + static_cast<std::int32_t>(lz::MatchLengthCode(static_cast<std::uint32_t>(m)).length);
                c.gain = m * kLiteralBits - bits;
                Consider(best, c);
              }
            }
          }
          if (best.length >= kGoodLength) break;
          last_seen = c_pos;
          c_pos = std::int32_t{st_.chain[static_cast<std::size_t>(c_pos & lz::kSlotMask)]} - 1;
        }
      }
    }
    if (opt_.phrases && p + 1 < n_) ConsiderPhrases(best, lead, kPhraseProbes / depth);
    return best;
  }

  // What k escapes in a row lead to: the age ranges then open and their code lengths.
  struct EscapePlan {
    std::uint32_t low_end = 0;   // exact phrases: ages 1 .. low_end - 1
    std::uint32_t low_bits = 0;
    std::uint32_t top_start = 0;  // ages of the last class
    std::uint32_t top_end = 0;
    std::uint32_t top_bits = 0;  // without the exact form's extra bit
    std::int32_t cost = 0;       // the escapes' bits
  };

  void PlanEscapes() {
    planned_widenings_ = m_.ages().widenings();
    plans_ = 0;
    if (!opt_.escapes) return;
    lz::AgeClasses sim = m_.ages();
    std::int32_t total = 0;
    for (int k = 1; k <= kMaxEscapes; ++k) {
      total += static_cast<std::int32_t>(1 + sim.Bits(0) + 4);
      if (!sim.Widen()) return;
      EscapePlan& plan = plan_[static_cast<std::size_t>(k - 1)];
      plan.low_end = 8u << sim.Bits(0);
      plan.low_bits = 4 + sim.Bits(0);
      plan.top_start = sim.Start(7);
      plan.top_end = sim.Limit();
      plan.top_bits = sim.Bits(7);
      plan.cost = total;
      plans_ = k;
    }
  }

  // Lazy matching: whether a literal here and the best token at the next position beat
  // the token found here.
  bool LaterIsBetter(const Candidate& here) {
    if (pos_ + 2 >= n_ || m_.Covered(pos_ + 1) || here.gain >= kLazyLength * kLiteralBits) return false;
    ++pos_;
    const Candidate next = Choose(kLazyDepth);
    --pos_;
    return next.gain > here.gain + kLazyMargin;
  }

  // Bits of an age code, with the escapes it needs first.
  bool AgeBits(std::uint32_t age, bool exact, std::int32_t& bits, int& escapes) {
    const lz::AgeClasses& ages = m_.ages();
    if (age < ages.Limit()) {
      bits = static_cast<std::int32_t>(ages.AgeCode(age).length);
      escapes = 0;
      return true;
    }
    if (planned_widenings_ != ages.widenings()) PlanEscapes();
    for (int k = 0; k < plans_; ++k) {
      const EscapePlan& plan = plan_[static_cast<std::size_t>(k)];
      std::uint32_t length = 0;
      if (age >= plan.top_start && age < plan.top_end) {
        length = plan.top_bits + (exact ? 1 : 0);
      }
      if (exact && age < plan.low_end && (length == 0 || plan.low_bits < length)) length = plan.low_bits;
      if (length != 0) {
        bits = plan.cost + static_cast<std::int32_t>(length);
        escapes = k + 1;
        return true;
      }
    }
    return false;
  }

  void ConsiderPhrases(Candidate& best, std::int32_t lead, int probes) {
    const std::int32_t p = pos_;
    const PhraseHeads heads{lead + PrefixBits(Token::kExactPhrase), lead + PrefixBits(Token::kPlusOnePhrase),
                            lead + PrefixBits(Token::kLengthPhrase), p < m_.furthest_end()};
    ConsiderPhrase(best, heads, std::int32_t{st_.pair_entry[PairKey(p)]} - 1);
    if (p + 2 >= n_) return;
    std::int32_t c_pos = std::int32_t{st_.entry_head[Hash3(p)]} - 1;
    for (int probe = 0; probe < probes && c_pos >= 0; ++probe) {
      ConsiderPhrase(best, heads, c_pos);
      if (best.gain >= kGoodLength * kLiteralBits) break;
      c_pos = std::int32_t{st_.entry_chain[static_cast<std::size_t>(c_pos)]} - 1;
    }
  }

  struct PhraseHeads {
    std::int32_t exact;
    std::int32_t plus_one;
    std::int32_t length;
    bool before_end;  // the position lies before the furthest predicted end
  };

  // The phrase tokens for the entry starting at c_pos, if it is live and matches.
  void ConsiderPhrase(Candidate& best, const PhraseHeads& heads, std::int32_t c_pos) {
    const std::int32_t p = pos_;
    if (c_pos < 0 || c_pos >= p) return;
    // A phrase must cover more bytes than this to beat the best so far (no phrase token is
    // shorter than 7 bits); the byte where it would end is checked first.
    const std::int32_t need = (best.gain + 7) / kLiteralBits;
    if (need > 0 && (need >= n_ - p || data_[c_pos + need] != data_[p + need])) return;
    const std::uint32_t n = st_.entry_of_pos[static_cast<std::size_t>(c_pos)];
    const lz::Entry& entry = m_.entry(n);
    const std::uint32_t age = m_.AgeOf(n);
    if (entry.pos != c_pos || age == 0 || entry.len < 2) return;
    const std::int32_t len = entry.len;
    const std::int32_t found = MatchLength(data_, p, c_pos, n_ - p);
    // No phrase token is shorter than 7 bits (prefix and the shortest age code).
    if (found < len || found * kLiteralBits - 7 <= best.gain) return;
    std::int32_t age_bits = 0;
    int escapes = 0;
    if (AgeBits(age, true, age_bits, escapes)) {
      Candidate c;
      c.kind = Candidate::Kind::kPhrase;
      c.entry = n;
      c.token = Token::kExactPhrase;
      c.escapes = escapes;
      c.gain = len * kLiteralBits - (heads.exact + age_bits);
      Consider(best, c);
    }
    const std::int32_t more = found - len;
    if (more < 1 || !AgeBits(age, false, age_bits, escapes)) return;
    Candidate c;
    c.kind = Candidate::Kind::kPhrase;
    c.entry = n;
    c.escapes = escapes;
    c.token = Token::kPlusOnePhrase;
    c.extension = 1;
    c.gain = (len + 1) * kLiteralBits - (heads.plus_one + age_bits);
    Consider(best, c);
    const std::uint32_t limit = lz::kMaxLengthCodeExtension - (heads.before_end ? 1 : 0);
    const auto e = std::min(static_cast<std::uint32_t>(more), limit);
    if (e >= 2) {
      const std::uint32_t x = e + (heads.before_end ? 1 : 0);
      c.token = Token::kLengthPhrase;
      c.extension = e;
      c.gain = (len + static_cast<std::int32_t>(e)) * kLiteralBits -
               (heads.length + static_cast<std::int32_t>(lz::ExtensionCode(x).length) + age_bits);
      Consider(best, c);
    }
  }

  // ---- emission ------------------------------------------------------------------------

  void CloseRun() {
    if (run_index_ <= lz::kFirstSetLiterals) {
      w_.Put(1, 1);
    } else {
      w_.Put(lz::RunEndCode(run_high_));
    }
    run_open_ = false;
    m_.held = false;
    m_.previous = Previous::kLiteralRun;
  }

  void EmitLiteral() {
    if (!run_open_) {
      w_.Put(lz::PrefixCode(Token::kLiteralRun, m_.balance, m_.previous));
      m_.balance -= 1;
      run_open_ = true;
      run_index_ = 0;
      run_high_ = m_.RunStartsHigh();
    }
    const unsigned rank = m_.RankOf(data_[pos_]);
    const bool second = run_index_ >= lz::kFirstSetLiterals;
    if (run_index_ == lz::kFirstSetLiterals) w_.Put(0, 1);
    w_.Put(lz::LiteralCode(lz::SetFor(second, run_high_), rank));
    m_.NoteLiteral(rank, run_index_, run_high_);
    m_.AddEntry(static_cast<std::uint32_t>(pos_), 2);
    NoteEntry(pos_, (m_.next_entry() - 1) & lz::kDictionaryMask);
    ++run_index_;
    ++pos_;
    if (m_.Covered(pos_)) {
      m_.TakeBackEntry();
      run_open_ = false;
    }
  }

  bool EmitDistance(const Candidate& c) {
    if (run_open_) CloseRun();
    w_.Put(lz::PrefixCode(Token::kDistanceMatch, m_.balance, m_.previous));
    if (c.period_form) {
      if (c.distance != m_.period() && c.length != 1) return false;
      w_.Put(0, 1);
    } else {
      w_.Put(0b11, 2);
      w_.Put(static_cast<std::uint32_t>(c.distance), 10);
    }
    w_.Put(lz::MatchLengthCode(static_cast<std::uint32_t>(c.length)));
    if (c.length == 1 || !c.period_form) m_.held = false;
    m_.UpdatePeriod(c.distance);
    if (m_.held) {
      m_.held = false;
      if (c.held_byte) {
        w_.Put(c.held_code);
        ++pos_;
      } else {
        w_.Put(1, 1);
      }
    } else if (c.held_byte) {
      return false;
    }
    m_.Register(pos_ + c.distance, c.length, c.distance);
    pos_ += c.length;
    m_.previous = Previous::kMatch;
    return PostMatch();
  }

  void EmitPhrase(const Candidate& c) {
    if (run_open_) CloseRun();
    for (int i = 0; i < c.escapes; ++i) {
      w_.Put(0, 1 + m_.ages().Bits(0) + 4);
      m_.ages().Widen();
      m_.pending_escape = true;
    }
    w_.Put(lz::PrefixCode(c.token, m_.balance, m_.previous));
    if (c.token == Token::kLengthPhrase) {
      m_.balance += 1;
      w_.Put(lz::ExtensionCode(c.extension + (pos_ < m_.furthest_end() ? 1 : 0)));
    }
    const std::uint32_t age = m_.AgeOf(c.entry);
    const bool exact = c.token == Token::kExactPhrase;
    Code code{};
    if (m_.pending_escape) {
      m_.ages().PostEscapeAgeCode(age, exact, code);
    } else {
      code = m_.ages().AgeCode(age);
    }
    m_.pending_escape = false;
    w_.Put(code);
    m_.previous = Previous::kMatch;
    m_.held = false;
    const lz::Entry entry = m_.entry(c.entry);
    const std::int32_t start = pos_;
    pos_ += entry.len + static_cast<std::int32_t>(c.extension);
    const std::uint32_t moved = m_.UpdateAfterPhrase(c.entry, c.extension, static_cast<std::uint32_t>(start), m_.Covered(pos_));
    if (moved != lz::kNoEntry) {
      NoteMovedEntry(m_.entry(moved).pos, moved);
      NoteEntry(start, c.entry);
    }
  }

  bool PostMatch() {
    m_.held = true;
    if (m_.Covered(pos_) || !m_.Covered(pos_ + 1)) return true;
    const std::int32_t d = m_.SlotAt(pos_ + 1).distance;
    if (pos_ >= n_ || d < 1 || d > pos_) return false;
    const std::uint8_t a = data_[pos_ - d];
    const std::uint8_t b = data_[pos_];
    if (b == static_cast<std::uint8_t>(a + 1)) {
      w_.Put(0, 1);
    } else if ((b & 0xF0) == (a & 0xF0)) {
      w_.Put((0b10u << 4) | (b & 0x0Fu), 6);
    } else {
      w_.Put((0b11u << 8) | b, 10);
    }
    ++pos_;
    return true;
  }

  // The forced copy of a prediction that covers the position, and the choice of the next.
  bool PredictionStep() {
    const lz::Slot slot = m_.SlotAt(pos_);
    m_.UpdatePeriod(slot.distance);
    const std::int32_t count = slot.last + 1 - pos_;
    if (slot.last >= n_ || pos_ - slot.distance < 0 ||
        MatchLength(data_, pos_, pos_ - slot.distance, count) != count) {
      return false;
    }
    pos_ = slot.last + 1;
    const std::int32_t q = pos_;
    const std::int32_t d = slot.distance;
    const std::int32_t start = q + d - slot.length;
    // Options: drop (00), keep the length (1), or change it (01, sign, magnitude).
    std::int32_t best_score = -2;
    std::int32_t best_length = 0;
    int best = 0;  // 0 drop, 1 keep, 2 change
    if (opt_.prediction_codes) {
      std::int32_t reach = 0;
      if (SafePrediction(q, start, slot.length, d, reach)) {
        const std::int32_t score = reach * kPredictedBits - 1;
        if (score > best_score) {
          best_score = score;
          best = 1;
        }
      }
      std::int32_t target = 0;
      if (start >= q) {
        if (start < n_ && start - d >= 0) target = MatchLength(data_, start, start - d, n_ - start);
      } else if (q < n_) {
        target = (q - start) + MatchLength(data_, q, q - d, n_ - q);
      }
      const std::int32_t delta =
          std::clamp(target - slot.length, -lz::kMaxLengthChange, lz::kMaxLengthChange);
      if (delta != 0 && slot.length + delta >= 1 &&
          SafePrediction(q, start, slot.length + delta, d, reach)) {
        const auto bits = 3 + static_cast<std::int32_t>(lz::LengthChangeCode(static_cast<std::uint32_t>(std::abs(delta))).length);
        const std::int32_t score = reach * kPredictedBits - bits;
        if (score > best_score) {
          best_score = score;
          best = 2;
          best_length = slot.length + delta;
        }
      }
    }
    if (best == 1) {
      w_.Put(1, 1);
      m_.Register(start, slot.length, d);
    } else if (best == 2) {
      const std::int32_t delta = best_length - slot.length;
      w_.Put(delta < 0 ? 0b011u : 0b010u, 3);
      w_.Put(lz::LengthChangeCode(static_cast<std::uint32_t>(std::abs(delta))));
      m_.Register(start, best_length, d);
    } else {
      w_.Put(0b00, 2);
    }
    if (run_open_) return false;
    m_.previous = Previous::kMatch;
    return PostMatch();
  }

  LzCodec::State& st_;
  Model& m_;
  const std::uint8_t* data_;
  std::int32_t n_;
  BitWriter w_;
  LzEncodeOptions opt_;
  std::int32_t pos_ = 0;
  std::int32_t inserted_ = 0;
  bool run_open_ = false;
  unsigned run_index_ = 0;
  bool run_high_ = false;
  std::array<EscapePlan, kMaxEscapes> plan_{};
  int plans_ = 0;
  std::uint32_t planned_widenings_ = 0xFFFFFFFFu;
};

}  // namespace

LzCodec::LzCodec() : state_(std::make_unique<State>()) {}
LzCodec::~LzCodec() = default;

Status LzCodec::Encode(ByteSpan in, Bytes& out, LzOutcome& outcome, const LzEncodeOptions& options) {
  outcome = LzOutcome::kStopped;
  if (in.size() > lz::kMaxInput) return Status::Internal();
  if (in.empty()) return Status::Ok();
  Encoder encoder(*state_, in, options);
  std::size_t size = 0;
  const Outcome result = encoder.Run(size);
  encoder.ClearSearchHeads();
  switch (result) {
    case Outcome::kStopped:
      return Status::Ok();
    case Outcome::kFault:
      return Status::Internal();
    case Outcome::kDone:
      break;
  }
  out.insert(out.end(), state_->scratch.begin(), state_->scratch.begin() + static_cast<std::ptrdiff_t>(size));
  outcome = LzOutcome::kCoded;
  return Status::Ok();
}

Status LzCodec::Decode(ByteSpan in, std::span<std::uint8_t> out, LzDecodeResult& result) {
  result = LzDecodeResult{};
  lz::NoObserver observer;
  lz::Decoder<lz::NoObserver> decoder(state_->model, in, out, observer);
  return decoder.Run(result);
}

const lz::Model& LzCodec::model() const { return state_->model; }

Status LzEncode(ByteSpan in, Bytes& out, LzOutcome& outcome) {
  LzCodec codec;
  return codec.Encode(in, out, outcome);
}

Status LzDecode(ByteSpan in, std::span<std::uint8_t> out, std::size_t& produced) {
  LzCodec codec;
  LzDecodeResult result;
  const Status s = codec.Decode(in, out, result);
  produced = result.produced;
  return s;
}

}  // namespace vesk
