// The LZ coder over the shared model of lz_model.hpp (the decoder is in lz_decoder.hpp).
//
// The decoder follows the stream token by token. The coder mirrors it: before each token it
// runs the same forced steps (predicted repeats, post-match bytes) on its own copy of the
// model, chooses a token among those the decoder accepts in that state, and applies the
// same model updates. Predicted repeats are copied by the decoder without checking, so the
// coder registers a prediction only where it holds for every position that can reach it.
//
// Choosing (the effort of LzEncodeOptions): levels 1 and 2 take at each position the token
// that saves the most bits, priced exactly in the model's state (GreedyStep); level 3 plans
// a window of positions ahead and takes the cheapest path through it (ParseWindow). Both
// search the same candidates: the periodic repeat, a held byte before it, the run shortcut,
// repeats up to 1023 bytes back (hash chains of all positions) and dictionary phrases (hash
// chains of the positions where entries start, and the latest entry of each byte pair).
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

// Estimated bits of a byte coded as a literal, against which the greedy choice weighs
// tokens.
constexpr std::int32_t kLiteralBits = 8;
// Estimated bits saved per byte that a prediction will copy.
constexpr std::int32_t kPredictedBits = 6;
// Escapes the coder may write before one phrase, and widenings it plans ahead.
constexpr std::size_t kMaxEscapes = 8;
constexpr std::size_t kWidenStates = 24;
// A token this long ends the search (and a plan).
constexpr std::int32_t kGoodLength = 64;
// Positions a plan may reach beyond its start; the longest token it weighs against others
// at every length (a longer one only at its full length).
constexpr std::int32_t kWindow = 1024;
constexpr std::int32_t kMaxReach = 512;
constexpr std::int32_t kPlanLengths = 32;
constexpr std::int32_t kUnreached = 0x7FFFFFFF;
// Inputs up to this size clear their search heads key by key, larger ones whole tables.
constexpr std::int32_t kClearByKeyLimit = 4096;
// Bits of a distance match after its prefix: the period form (marker 0), or an explicit
// distance (marker 11 and 10 bits); then the length code (4 bits for lengths 1..8) and,
// after a distance match or prediction step, the flag of a byte not held back (1 bit).
constexpr std::int32_t kPeriodFormBits = 1;
constexpr std::int32_t kExplicitDistanceBits = 12;
constexpr std::int32_t kShortestLengthBits = 4;
constexpr std::int32_t kHeldFlagBits = 1;
// Lower bounds the search prunes with: no phrase token is shorter than 7 bits, no explicit
// distance match shorter than 18.
constexpr std::int32_t kShortestPhraseBits = 7;
constexpr std::int32_t kShortestDistanceMatchBits = 18;

// Bits of the extension code of a phrase with a length code, for extensions up to 1023.
const std::array<std::uint8_t, 1024>& ExtensionBitsTable() {
  static const std::array<std::uint8_t, 1024> table = [] {
    std::array<std::uint8_t, 1024> t{};
    for (std::uint32_t e = 2; e < t.size(); ++e) t[e] = static_cast<std::uint8_t>(lz::ExtensionCode(e).length);
    return t;
  }();
  return table;
}
inline std::int32_t ExtensionBits(std::uint32_t e) {
  return static_cast<std::int32_t>(e < 1024 ? ExtensionBitsTable()[e] : lz::ExtensionCode(e).length);
}

// How hard the coder searches, by LzEncodeOptions::effort: levels 1 and 2 choose each
// token greedily, probing fewer or more candidates at each position; level 3 plans windows
// of positions (about ten times slower).
struct Effort {
  bool plan = false;
  std::int32_t horizon = 0;  // positions a plan looks ahead
  int phrase_probes = 0;
  int distance_probes = 0;
};
constexpr std::array<Effort, kLzMaxEffort> kEfforts = {{
    {false, 0, 16, 4},
    {false, 0, 64, 8},
    {true, 64, 64, 16},
}};

inline std::int32_t MatchLengthBits(std::int32_t m) {
  return static_cast<std::int32_t>(lz::MatchLengthCode(static_cast<std::uint32_t>(m)).length);
}

inline std::int32_t DistanceFormBits(bool period_form) {
  return period_form ? kPeriodFormBits : kExplicitDistanceBits;
}

// The code of byte b held back before a repeat at the period, a being the byte one period
// back: 00 when b is one more than a, 01 and b's low nibble when both have the same high
// nibble; a code of length 0 when b can be held back in neither way.
Code HeldByteCode(std::uint8_t a, std::uint8_t b) {
  if (b == static_cast<std::uint8_t>(a + 1)) return Code{0b00, 2};
  if ((b & 0xF0) == (a & 0xF0)) return Code{(0b01u << 4) | (b & 0x0Fu), 6};
  return Code{};
}

// A token the coder has chosen or planned: what the emitters need to write it.
struct Step {
  enum class Kind : std::uint8_t { kNone, kLiteral, kPhrase, kDistance, kPrediction };
  Kind kind = Kind::kNone;
  Token token = Token::kExactPhrase;
  bool period_form = false;
  bool held_byte = false;
  Code held_code{};
  std::uint32_t entry = 0;
  std::uint16_t entry_pos = 0;  // the entry's start and length when it was chosen
  std::uint16_t entry_len = 0;
  std::uint32_t extension = 0;
  std::int32_t distance = 0;
  std::int32_t length = 0;
};

// A position of a planned window: the cheapest way found to reach it and the model values
// that way leaves behind.
struct PlanNode {
  std::int32_t cost = 0;  // bits from the window's start
  std::int32_t from = 0;
  std::int32_t balance = 0;
  std::uint16_t added = 0;   // dictionary entries added since the window's start
  std::uint8_t run = 0;      // literals of the open run, counted up to 6 (0: no run)
  bool high = false;         // the open run uses the high literal sets
  bool held = false;         // the last token was a distance match or a prediction step
  std::uint8_t widened = 0;  // widenings since the window's start
  Step step;
};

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
  // The coder's plan of one window: its nodes, and the path back from its end.
  std::array<PlanNode, kWindow + 1> nodes{};
  std::array<std::int32_t, kWindow + 1> path{};
};

namespace {

// More than any one token and its forced steps write.
constexpr std::size_t kMaxTokenBytes = 256;

enum class Outcome { kDone, kStopped, kFault };

class Encoder {
 public:
  Encoder(LzCodec::State& st, ByteSpan in, const LzEncodeOptions& options)
      : st_(st),
        m_(st.model),
        data_(in.data()),
        n_(static_cast<std::int32_t>(in.size())),
        w_(st.scratch.data()),
        opt_(options),
        nodes_(st.nodes),
        path_(st.path),
        effort_(kEfforts[static_cast<std::size_t>(std::clamp(options.effort, kLzMinEffort, kLzMaxEffort) - 1)]) {}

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
      if (!(effort_.plan ? ParseWindow() : GreedyStep())) return stopped_ ? Outcome::kStopped : Outcome::kFault;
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

  // The key of the three bytes at p. REQUIRES: p + 2 < n_.
  std::uint32_t Hash3(std::int32_t p) const {
    std::uint32_t v;
    if (p + 3 < n_) {
      std::memcpy(&v, data_ + p, sizeof v);
      v &= 0xFFFFFFu;  // the three bytes, whatever the byte order
    } else {
      v = std::uint32_t{data_[p]} | (std::uint32_t{data_[p + 1]} << 8) | (std::uint32_t{data_[p + 2]} << 16);
    }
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

  // ---- prices --------------------------------------------------------------------------

  // The age classes after j more widenings than the model has now (j < widen_count_) and
  // the bits of the escapes that lead there from the model's classes.
  void PlanWidenings() {
    planned_widenings_ = m_.ages().widenings();
    sims_[0] = m_.ages();
    escape_bits_[0] = 0;
    widen_count_ = 1;
    if (!opt_.escapes) return;
    for (std::size_t j = 1; j < kWidenStates; ++j) {
      lz::AgeClasses next = sims_[j - 1];
      if (!next.Widen()) break;
      escape_bits_[j] = escape_bits_[j - 1] + 1 + 4 + static_cast<std::int32_t>(sims_[j - 1].Bits(0));
      sims_[j] = next;
      widen_count_ = j + 1;
    }
  }

  // The bits of the age code of `age` in the classes after w planned widenings, with the
  // escapes it needs first (their number in `escapes`); false when it has no code within
  // the planned widenings.
  bool AgePrice(std::size_t w, std::uint32_t age, bool exact, std::int32_t& bits, std::uint32_t& escapes) const {
    const lz::AgeClasses& classes = sims_[w];
    if (age < classes.Limit()) {
      bits = static_cast<std::int32_t>(classes.AgeCode(age).length);
      escapes = 0;
      return true;
    }
    for (std::size_t k = 1; k <= kMaxEscapes && w + k < widen_count_; ++k) {
      Code code{};
      if (sims_[w + k].PostEscapeAgeCode(age, exact, code)) {
        bits = escape_bits_[w + k] - escape_bits_[w] + static_cast<std::int32_t>(code.length);
        escapes = static_cast<std::uint32_t>(k);
        return true;
      }
    }
    return false;
  }

  // ---- greedy choice -------------------------------------------------------------------
  //
  // At each position the coder takes the token that saves the most bits against coding its
  // bytes as literals, counting the bytes a prediction will copy where the token ends. (A
  // lazy look-ahead, comparing with the best token a position later, gained at most 1 % for
  // a fifth more work, and is not done.)

  struct Choice {
    Step step;
    std::int32_t gain = 0;  // bits saved; a token is taken when this is positive
  };

  // The model values of the current position, as a plan node.
  PlanNode Here() const {
    PlanNode node;
    node.balance = m_.balance;
    node.held = m_.held && !run_open_;
    if (run_open_) {
      node.run = static_cast<std::uint8_t>(std::min(run_index_, lz::kFirstSetLiterals + 1));
      node.high = run_high_;
    }
    return node;
  }

  // What a token that covers [p, q) with `bits` gains; `match` tells whether the decoder
  // then codes a post-match byte before a prediction.
  void Offer(Choice& best, const Step& step, std::int32_t p, std::int32_t q, std::int32_t bits, bool match) const {
    if (match && q + 1 < n_ && !m_.Covered(q) && m_.Covered(q + 1)) {
      const std::int32_t d = m_.SlotAt(q + 1).distance;
      if (d >= 1 && d <= q) {
        const std::uint8_t a = data_[q - d];
        const std::uint8_t b = data_[q];
        bits += b == static_cast<std::uint8_t>(a + 1) ? 1 : (b & 0xF0) == (a & 0xF0) ? 6 : 10;
        ++q;
      }
    }
    std::int32_t advance = q - p;
    if (q < n_ && m_.Covered(q)) {
      advance += m_.SlotAt(q).last + 1 - q;
      bits += 1;
    }
    const std::int32_t gain = advance * kLiteralBits - bits;
    if (gain > best.gain) {
      best.gain = gain;
      best.step = step;
    }
  }

  // The phrase tokens of `length` bytes (at least the entry's) from the entry in `step`.
  void OfferPhrase(Choice& best, const PlanNode& node, Step step, std::int32_t p, std::int32_t length,
                   std::int32_t lead, std::uint32_t age) {
    const std::int32_t e = length - step.entry_len;
    const bool exact = e == 0;
    std::int32_t bits = 0;
    std::uint32_t escapes = 0;
    if (!AgePrice(0, age, exact, bits, escapes)) return;
    bits += lead;
    if (e == 0) {
      step.token = Token::kExactPhrase;
      bits += Prefix(node, Token::kExactPhrase);
    } else if (e == 1) {
      step.token = Token::kPlusOnePhrase;
      bits += Prefix(node, Token::kPlusOnePhrase);
    } else {
      const std::int32_t shift = p < m_.furthest_end() ? 1 : 0;
      if (e + shift > static_cast<std::int32_t>(lz::kMaxLengthCodeExtension)) return;
      step.token = Token::kLengthPhrase;
      bits += Prefix(node, Token::kLengthPhrase) + ExtensionBits(static_cast<std::uint32_t>(e + shift));
    }
    step.extension = static_cast<std::uint32_t>(e);
    step.length = length;
    Offer(best, step, p, p + length, bits, false);
  }

  // The best token at p in the state `node`, with the given probe limits.
  Choice Best(std::int32_t p, const PlanNode& node, int phrase_probes, int distance_probes) {
    Choice best;
    const std::int32_t lead = RunEndPrice(node.run, node.high);
    if (opt_.phrases && p + 1 < n_) ConsiderPhraseEntries(best, node, p, lead, phrase_probes);
    if (opt_.distance_matches) {
      const std::int32_t head = lead + Prefix(node, Token::kDistanceMatch);
      ConsiderPeriodRepeat(best, node, p, head);
      if (node.held && opt_.held_bytes) ConsiderHeldByteRepeat(best, p, head);
      ConsiderRunShortcut(best, p, head);
      if (p + 2 < n_) ConsiderDistanceRepeats(best, p, head, distance_probes);
    }
    return best;
  }

  static Step DistanceStep(bool period_form) {
    Step step;
    step.kind = Step::Kind::kDistance;
    step.period_form = period_form;
    return step;
  }

  // The entry of the position's first two bytes, then the entries with its first three bytes.
  void ConsiderPhraseEntries(Choice& best, const PlanNode& node, std::int32_t p, std::int32_t lead,
                       int phrase_probes) {
    ConsiderPhrase(best, node, p, std::int32_t{st_.pair_entry[PairKey(p)]} - 1, lead);
    if (p + 2 >= n_) return;
    std::int32_t c_pos = std::int32_t{st_.entry_head[Hash3(p)]} - 1;
    // A phrase must cover more than `need` bytes to beat the best so far: the byte where it
    // would end is checked first.
    std::int32_t need = (best.gain + kShortestPhraseBits) / kLiteralBits;
    for (int probe = 0; probe < phrase_probes && c_pos >= 0; ++probe) {
      if (need < n_ - p && data_[c_pos + need] == data_[p + need]) {
        ConsiderPhrase(best, node, p, c_pos, lead);
        if (best.gain >= kGoodLength * kLiteralBits) break;
        // Another entry is only tried when it covers more bytes than the best one.
        need = std::max((best.gain + kShortestPhraseBits) / kLiteralBits, best.step.length);
      }
      c_pos = std::int32_t{st_.entry_chain[static_cast<std::size_t>(c_pos)]} - 1;
    }
  }

  // A repeat at the period.
  void ConsiderPeriodRepeat(Choice& best, const PlanNode& node, std::int32_t p, std::int32_t head) {
    const std::int32_t period = m_.period();
    if (period > p) return;
    const std::int32_t found = MatchLength(data_, p, p - period, std::min(lz::kMaxMatchLength, n_ - p));
    const std::int32_t m = found >= 2 ? SafeMatchLength(p, period, found) : 0;
    if (m < 2) return;
    Step step = DistanceStep(true);
    step.distance = period;
    step.length = m;
    const std::int32_t held_flag = node.held ? kHeldFlagBits : 0;
    Offer(best, step, p, p + m, head + kPeriodFormBits + MatchLengthBits(m) + held_flag, true);
  }

  // A byte held back before a repeat at the period: one more or the same high nibble.
  void ConsiderHeldByteRepeat(Choice& best, std::int32_t p, std::int32_t head) {
    const std::int32_t period = m_.period();
    if (period > p || p + 2 >= n_) return;
    const Code code = HeldByteCode(data_[p - period], data_[p]);
    if (code.length == 0) return;
    const std::int32_t q = p + 1;
    const std::int32_t found = MatchLength(data_, q, q - period, std::min(lz::kMaxMatchLength, n_ - q));
    const std::int32_t m = found >= 2 ? SafeMatchLength(q, period, found) : 0;
    if (m < 2) return;
    Step step = DistanceStep(true);
    step.distance = period;
    step.length = m;
    step.held_byte = true;
    step.held_code = code;
    Offer(best, step, p, q + m,
          head + kPeriodFormBits + MatchLengthBits(m) + static_cast<std::int32_t>(code.length), true);
  }

  // The run shortcut: the byte two back, predicting the byte after next.
  void ConsiderRunShortcut(Choice& best, std::int32_t p, std::int32_t head) {
    if (p < 2 || data_[p] != data_[p - 2]) return;
    std::int32_t reach = 0;
    if (!SafePrediction(p + 1, p + 2, 1, 2, reach)) return;
    Step step = DistanceStep(true);
    step.distance = 2;
    step.length = 1;
    Offer(best, step, p, p + 1, head + kPeriodFormBits + kShortestLengthBits, true);
  }

  // Repeats at other distances than the period, through the chain of the first three bytes.
  void ConsiderDistanceRepeats(Choice& best, std::int32_t p, std::int32_t head, int distance_probes) {
    const std::int32_t period = m_.period();
    Step step = DistanceStep(false);
    std::int32_t c_pos = std::int32_t{st_.head[Hash3(p)]} - 1;
    std::int32_t last_seen = p;
    for (int probe = 0; probe < distance_probes && c_pos >= 0 && c_pos < last_seen; ++probe) {
      const std::int32_t d = p - c_pos;
      if (d > lz::kMaxDistance) break;
      // The match must be longer than the bits of the shortest explicit distance match.
      const std::int32_t need = (best.gain + kShortestDistanceMatchBits) / kLiteralBits;
      if (d != period && need < n_ - p && data_[c_pos + need] == data_[p + need]) {
        const std::int32_t found = MatchLength(data_, p, c_pos, std::min(lz::kMaxMatchLength, n_ - p));
        const std::int32_t m = found >= 3 ? SafeMatchLength(p, d, found) : 0;
        if (m >= 2) {
          step.distance = d;
          step.length = m;
          Offer(best, step, p, p + m, head + kExplicitDistanceBits + MatchLengthBits(m), true);
        }
      }
      last_seen = c_pos;
      c_pos = std::int32_t{st_.chain[static_cast<std::size_t>(c_pos & lz::kSlotMask)]} - 1;
    }
  }

  // The phrase tokens from the entry that starts at c_pos, if it is live and matches.
  void ConsiderPhrase(Choice& best, const PlanNode& node, std::int32_t p, std::int32_t c_pos, std::int32_t lead) {
    if (c_pos < 0 || c_pos >= p) return;
    const std::uint32_t n = st_.entry_of_pos[static_cast<std::size_t>(c_pos)];
    const lz::Entry& entry = m_.entry(n);
    const std::uint32_t age = m_.AgeOf(n);
    if (entry.pos != c_pos || age == 0 || entry.len < 2) return;
    const std::int32_t len = entry.len;
    if (len > n_ - p || data_[c_pos + len - 1] != data_[p + len - 1]) return;
    const std::int32_t found = MatchLength(data_, p, c_pos, n_ - p);
    if (found < len || found * kLiteralBits - kShortestPhraseBits <= best.gain) return;
    Step step;
    step.kind = Step::Kind::kPhrase;
    step.entry = n;
    step.entry_pos = entry.pos;
    step.entry_len = entry.len;
    // The age code, with the escapes it needs: the exact phrase's and the others'.
    std::int32_t exact_bits = 0;
    std::int32_t other_bits = 0;
    std::uint32_t escapes = 0;
    if (age < sims_[0].Limit()) {
      exact_bits = other_bits = static_cast<std::int32_t>(sims_[0].AgeCode(age).length);
    } else {
      if (!AgePrice(0, age, true, exact_bits, escapes)) exact_bits = -1;
      if (found == len || !AgePrice(0, age, false, other_bits, escapes)) other_bits = -1;
    }
    if (exact_bits >= 0) {
      step.token = Token::kExactPhrase;
      step.length = len;
      Offer(best, step, p, p + len, lead + Prefix(node, Token::kExactPhrase) + exact_bits, false);
    }
    if (found == len || other_bits < 0) return;
    step.token = Token::kPlusOnePhrase;
    step.extension = 1;
    step.length = len + 1;
    Offer(best, step, p, p + len + 1, lead + Prefix(node, Token::kPlusOnePhrase) + other_bits, false);
    const std::int32_t shift = p < m_.furthest_end() ? 1 : 0;
    const std::int32_t e = std::min(found - len, static_cast<std::int32_t>(lz::kMaxLengthCodeExtension) - shift);
    if (e < 2) return;
    step.token = Token::kLengthPhrase;
    step.extension = static_cast<std::uint32_t>(e);
    step.length = len + e;
    Offer(best, step, p, p + len + e,
          lead + Prefix(node, Token::kLengthPhrase) + ExtensionBits(static_cast<std::uint32_t>(e + shift)) + other_bits, false);
  }

  // A token that crosses the start of a prediction may do better when it ends there and
  // leaves the predicted bytes to the decoder.
  void ShortenToPrediction(Choice& best, const PlanNode& node, std::int32_t p) {
    const std::int32_t q = p + best.step.length + (best.step.held_byte ? 1 : 0);
    if (m_.furthest_end() <= p + 1 || best.step.length < 2) return;
    std::int32_t c = p + 1;
    while (c < q && !m_.Covered(c)) ++c;
    if (c >= q) return;
    Step step = best.step;
    const std::int32_t length = c - p - (step.held_byte ? 1 : 0);
    if (step.kind == Step::Kind::kPhrase) {
      if (length < step.entry_len) return;
      OfferPhrase(best, node, step, p, length, RunEndPrice(node.run, node.high), m_.AgeOf(step.entry));
      return;
    }
    const std::int32_t at = step.held_byte ? p + 1 : p;
    if (length < 2 || SafeMatchLength(at, step.distance, length) != length) return;
    const std::int32_t bits = RunEndPrice(node.run, node.high) + Prefix(node, Token::kDistanceMatch) +
                              DistanceFormBits(step.period_form) + MatchLengthBits(length) +
                              (step.held_byte ? static_cast<std::int32_t>(step.held_code.length)
                                              : (node.held && step.period_form ? kHeldFlagBits : 0));
    step.length = length;
    Offer(best, step, p, c, bits, true);
  }

  // Chooses and writes the next token (or literal) at the position.
  bool GreedyStep() {
    InsertPositions();
    if (planned_widenings_ != m_.ages().widenings()) PlanWidenings();
    const std::int32_t p = pos_;
    const PlanNode here = Here();
    Choice best = Best(p, here, effort_.phrase_probes, effort_.distance_probes);
    if (best.step.kind != Step::Kind::kNone) ShortenToPrediction(best, here, p);
    const Step literal{Step::Kind::kLiteral};
    return Commit(best.step.kind == Step::Kind::kNone ? literal : best.step);
  }

  // ---- parse ---------------------------------------------------------------------------
  //
  // The coder looks ahead over a window of positions and finds the cheapest way through it
  // (forward dynamic programming): each node is a position reached with the fewest bits
  // from the window's start, with the model values that path leaves behind (balance, open
  // literal run, entries added, widenings). Prices come from the model at the window's
  // start: literal ranks, entry ages (plus the entries the path adds), the period. A window
  // ends before the first position that a prediction covers. The chosen tokens are then
  // written one by one with the exact model, which checks each; after a distance match
  // (which registers a prediction the plan did not see) the coder plans again.

  // The bits that end an open run of `run` literals (counted while it is open).
  static std::int32_t RunEndPrice(unsigned run, bool high) {
    if (run == 0) return 0;
    return run <= lz::kFirstSetLiterals ? 1 : static_cast<std::int32_t>(lz::RunEndCode(high).length);
  }

  static std::int32_t Prefix(const PlanNode& node, Token t) {
    std::size_t state = 2;
    if (node.run == 0) state = node.balance >= 1 ? 1 : 0;
    return PrefixBitsTable()[state][static_cast<std::size_t>(t)];
  }

  // Makes node `target` (window-relative) ready for relaxing: nodes beyond the furthest
  // one reached so far start unreached.
  PlanNode& Target(std::int32_t target) {
    while (last_ < target) nodes_[static_cast<std::size_t>(++last_)].cost = kUnreached;
    return nodes_[static_cast<std::size_t>(target)];
  }

  void Relax(std::int32_t target, std::int32_t from, std::int32_t cost, const Step& step, std::int32_t balance,
             std::uint32_t added, std::uint32_t widened) {
    PlanNode& t = Target(target);
    if (cost >= t.cost) return;
    t.cost = cost;
    t.from = from;
    t.balance = balance;
    t.added = static_cast<std::uint16_t>(added);
    t.run = 0;
    t.high = false;
    t.held = false;
    t.widened = static_cast<std::uint8_t>(widened);
    t.step = step;
  }

  void RelaxLiteral(std::int32_t cur) {
    const PlanNode& node = nodes_[static_cast<std::size_t>(cur)];
    const std::int32_t p = window_ + cur;
    const unsigned rank = m_.RankOf(data_[p]);
    std::int32_t cost = node.cost;
    std::int32_t balance = node.balance;
    bool high = node.high;
    const unsigned run = node.run;
    if (run == 0) {
      cost += Prefix(node, Token::kLiteralRun);
      balance -= 1;
      high = m_.RunStartsHigh();
    }
    cost -= RunEndPrice(run, high);
    const bool second = run >= lz::kFirstSetLiterals;
    if (run == lz::kFirstSetLiterals) cost += 1;
    cost += static_cast<std::int32_t>(lz::LiteralCode(lz::SetFor(second, high), rank).length);
    if (!high && rank >= lz::kHighRank) high = true;
    const unsigned next_run = std::min(run + 1, lz::kFirstSetLiterals + 1);
    std::uint32_t added = node.added + 1u;
    if (m_.Covered(p + 1)) {
      added = node.added;  // a prediction ends the run without its end code, taking the entry back
    } else {
      cost += RunEndPrice(next_run, high);
    }
    PlanNode& t = Target(cur + 1);
    if (cost >= t.cost) return;
    t.cost = cost;
    t.from = cur;
    t.balance = balance;
    t.added = static_cast<std::uint16_t>(added);
    t.run = static_cast<std::uint8_t>(next_run);
    t.high = high;
    t.held = false;
    t.widened = node.widened;
    t.step = Step{};
    t.step.kind = Step::Kind::kLiteral;
    t.step.length = 1;
  }

  // The phrase tokens from the entry that starts at c_pos, if it is live and matches.
  void RelaxPhrases(std::int32_t cur, std::int32_t c_pos, std::int32_t limit) {
    const std::int32_t p = window_ + cur;
    if (c_pos < 0 || c_pos >= p) return;
    const std::uint32_t n = st_.entry_of_pos[static_cast<std::size_t>(c_pos)];
    const lz::Entry& entry = m_.entry(n);
    if (entry.pos != c_pos || entry.len < 2) return;
    const std::int32_t len = entry.len;
    if (len > limit || data_[c_pos + len - 1] != data_[p + len - 1]) return;
    const PlanNode& node = nodes_[static_cast<std::size_t>(cur)];
    const std::uint32_t age0 = m_.AgeOf(n);
    const std::uint32_t age = age0 + node.added;
    if (age0 == 0 || age >= lz::kDictionarySize) return;
    const std::int32_t found = MatchLength(data_, p, c_pos, limit);
    if (found < len) return;
    best_found_ = std::max(best_found_, found);
    const std::int32_t lead = node.cost + RunEndPrice(node.run, node.high);
    // The phrase step adds an entry unless the copy starts too early for the new length.
    const std::uint32_t added = node.added + (len + 1 < p ? 1u : 0u);
    Step step;
    step.kind = Step::Kind::kPhrase;
    step.entry = n;
    step.entry_pos = entry.pos;
    step.entry_len = entry.len;
    std::int32_t bits = 0;
    std::uint32_t escapes = 0;
    if (AgePrice(node.widened, age, true, bits, escapes)) {
      step.token = Token::kExactPhrase;
      step.length = len;
      Relax(cur + len, cur, lead + Prefix(node, Token::kExactPhrase) + bits, step, node.balance, added,
            node.widened + escapes);
    }
    const std::int32_t more = found - len;
    if (more < 1 || !AgePrice(node.widened, age, false, bits, escapes)) return;
    const std::uint32_t widened = node.widened + escapes;
    step.token = Token::kPlusOnePhrase;
    step.extension = 1;
    step.length = len + 1;
    Relax(cur + len + 1, cur, lead + Prefix(node, Token::kPlusOnePhrase) + bits, step, node.balance, added,
          widened);
    const std::int32_t shift = p < m_.furthest_end() ? 1 : 0;
    std::int32_t top = std::min(more, static_cast<std::int32_t>(lz::kMaxLengthCodeExtension) - shift);
    if (top > kPlanLengths) {
      step.token = Token::kLengthPhrase;
      step.extension = static_cast<std::uint32_t>(top);
      step.length = len + top;
      Relax(cur + len + top, cur,
            lead + Prefix(node, Token::kLengthPhrase) + bits + ExtensionBits(static_cast<std::uint32_t>(top + shift)), step,
            node.balance + 1, added, widened);
      top = kPlanLengths;
    }
    const std::int32_t head = lead + Prefix(node, Token::kLengthPhrase) + bits;
    step.token = Token::kLengthPhrase;
    for (std::int32_t e = 2; e <= top; ++e) {
      step.extension = static_cast<std::uint32_t>(e);
      step.length = len + e;
      Relax(cur + len + e, cur, head + ExtensionBits(static_cast<std::uint32_t>(e + shift)), step,
            node.balance + 1, added, widened);
    }
  }

  // The bits of the post-match byte at q (window-relative) when the position after it is
  // covered and q is not; -1 when no post-match byte is coded there.
  std::int32_t PostMatchPrice(std::int32_t q) const {
    const std::int32_t p = window_ + q;
    if (p >= n_ || m_.Covered(p) || !m_.Covered(p + 1)) return -1;
    const std::int32_t d = m_.SlotAt(p + 1).distance;
    if (d < 1 || d > p) return -1;
    const std::uint8_t a = data_[p - d];
    const std::uint8_t b = data_[p];
    if (b == static_cast<std::uint8_t>(a + 1)) return 1;
    return (b & 0xF0) == (a & 0xF0) ? 6 : 10;
  }

  // Where a match token that ends at q leads: to q, or past the post-match byte coded there.
  void RelaxAfterMatch(std::int32_t q, std::int32_t from, std::int32_t cost, const Step& step,
                       const PlanNode& node) {
    const std::int32_t post = q < end_ ? PostMatchPrice(q) : -1;
    if (post >= 0) {
      cost += post;
      ++q;
    }
    PlanNode& t = Target(q);
    if (cost >= t.cost) return;
    t.cost = cost;
    t.from = from;
    t.balance = node.balance;
    t.added = node.added;
    t.run = 0;
    t.high = false;
    t.held = true;
    t.widened = node.widened;
    t.step = step;
  }

  // A covered position: the decoder copies the prediction up to its last position, then
  // reads whether to keep it (counted as one bit here).
  void RelaxPrediction(std::int32_t cur) {
    const PlanNode& node = nodes_[static_cast<std::size_t>(cur)];
    const std::int32_t q = std::min(end_, m_.SlotAt(window_ + cur).last + 1 - window_);
    Step step;
    step.kind = Step::Kind::kPrediction;
    step.length = q - cur;
    RelaxAfterMatch(q, cur, node.cost + 1, step, node);
  }

  void RelaxDistance(std::int32_t cur, std::int32_t d, std::int32_t m, bool period_form) {
    const PlanNode& node = nodes_[static_cast<std::size_t>(cur)];
    std::int32_t cost = node.cost + RunEndPrice(node.run, node.high) + Prefix(node, Token::kDistanceMatch) +
                        DistanceFormBits(period_form) + MatchLengthBits(m);
    // After a match the decoder reads whether a byte was held back before a periodic repeat.
    if (node.held && period_form && m != 1) cost += kHeldFlagBits;
    Step step;
    step.kind = Step::Kind::kDistance;
    step.distance = d;
    step.length = m;
    step.period_form = period_form;
    RelaxAfterMatch(cur + m, cur, cost, step, node);
  }

  void RelaxDistances(std::int32_t cur, std::int32_t limit) {
    const std::int32_t p = window_ + cur;
    const std::int32_t period = m_.period();
    // A repeat at the period.
    if (period <= p && limit >= 2) {
      const std::int32_t found = MatchLength(data_, p, p - period, std::min(lz::kMaxMatchLength, limit));
      if (found >= 2) {
        const std::int32_t m = SafeMatchLength(p, period, found);
        if (m >= 2) {
          best_found_ = std::max(best_found_, m);
          RelaxDistance(cur, period, m, true);
        }
      }
    }
    // A byte held back before a repeat at the period: one more or the same high nibble.
    if (cur == 0 && m_.held && !run_open_ && opt_.held_bytes && period <= p && limit >= 3) {
      const Code code = HeldByteCode(data_[p - period], data_[p]);
      if (code.length != 0) {
        const std::int32_t q = p + 1;
        const std::int32_t found = MatchLength(data_, q, q - period, std::min(lz::kMaxMatchLength, limit - 1));
        const std::int32_t m = found >= 2 ? SafeMatchLength(q, period, found) : 0;
        if (m >= 2) {
          const PlanNode& node = nodes_[0];
          Step step;
          step.kind = Step::Kind::kDistance;
          step.distance = period;
          step.length = m;
          step.period_form = true;
          step.held_byte = true;
          step.held_code = code;
          const std::int32_t cost = node.cost + Prefix(node, Token::kDistanceMatch) + 1 +
                                    static_cast<std::int32_t>(lz::MatchLengthCode(static_cast<std::uint32_t>(m)).length + code.length);
          RelaxAfterMatch(cur + m + 1, cur, cost, step, node);
        }
      }
    }
    // The run shortcut: the byte two back, predicting the byte after next.
    if (p >= 2 && data_[p] == data_[p - 2]) {
      std::int32_t reach = 0;
      if (SafePrediction(p + 1, p + 2, 1, 2, reach)) RelaxDistance(cur, 2, 1, true);
    }
    // Repeats at other distances.
    if (p + 2 < n_ && limit >= 3) {
      std::int32_t c_pos = std::int32_t{st_.head[Hash3(p)]} - 1;
      std::int32_t last_seen = p;
      std::int32_t best = 2;
      for (int probe = 0; probe < effort_.distance_probes && c_pos >= 0 && c_pos < last_seen; ++probe) {
        const std::int32_t d = p - c_pos;
        if (d > lz::kMaxDistance) break;
        if (d != period && best < limit && data_[c_pos + best] == data_[p + best]) {
          const std::int32_t found = MatchLength(data_, p, c_pos, std::min(lz::kMaxMatchLength, limit));
          if (found > best) {
            best = found;
            const std::int32_t m = SafeMatchLength(p, d, found);
            if (m >= 3) {
              best_found_ = std::max(best_found_, m);
              RelaxDistance(cur, d, m, false);
            }
          }
        }
        last_seen = c_pos;
        c_pos = std::int32_t{st_.chain[static_cast<std::size_t>(c_pos & lz::kSlotMask)]} - 1;
      }
    }
  }

  // Plans a window from the position and writes its tokens; false when no token could be
  // written (the expansion stop, or a fault).
  bool ParseWindow() {
    window_ = pos_;
    if (planned_widenings_ != m_.ages().widenings()) PlanWidenings();
    end_ = std::min(n_ - window_, kWindow);
    last_ = 0;
    PlanNode& start = nodes_[0];
    start = PlanNode{};
    start.balance = m_.balance;
    start.held = m_.held && !run_open_;
    if (run_open_) {
      start.run = static_cast<std::uint8_t>(std::min(run_index_, lz::kFirstSetLiterals + 1));
      start.high = run_high_;
      start.cost = RunEndPrice(start.run, start.high);
    }
    std::int32_t cur = 0;
    for (; cur < end_ && cur <= last_ && cur < effort_.horizon; ++cur) {
      if (nodes_[static_cast<std::size_t>(cur)].cost == kUnreached) continue;
      const std::int32_t p = window_ + cur;
      if (cur > 0 && m_.Covered(p)) {
        RelaxPrediction(cur);
        continue;
      }
      pos_ = p;
      InsertPositions();
      const std::int32_t limit = std::min(end_, cur + kMaxReach) - cur;
      RelaxLiteral(cur);
      best_found_ = 0;
      if (opt_.distance_matches) RelaxDistances(cur, limit);
      if (opt_.phrases && p + 1 < n_) {
        RelaxPhrases(cur, std::int32_t{st_.pair_entry[PairKey(p)]} - 1, limit);
        if (p + 2 < n_) {
          std::int32_t c_pos = std::int32_t{st_.entry_head[Hash3(p)]} - 1;
          for (int probe = 0; probe < effort_.phrase_probes && c_pos >= 0 && best_found_ < kGoodLength; ++probe) {
            RelaxPhrases(cur, c_pos, limit);
            c_pos = std::int32_t{st_.entry_chain[static_cast<std::size_t>(c_pos)]} - 1;
          }
        }
      }
      if (best_found_ >= kGoodLength) break;
    }
    // The cheapest path to the furthest node reached, written token by token.
    std::size_t steps = 0;
    for (std::int32_t at = last_; at > 0; at = nodes_[static_cast<std::size_t>(at)].from) path_[steps++] = at;
    pos_ = window_;
    while (steps > 0) {
      const Step& step = nodes_[static_cast<std::size_t>(path_[--steps])].step;
      if (!Commit(step) || step.kind == Step::Kind::kDistance || m_.Covered(pos_)) break;
    }
    return pos_ > window_ && !fault_;
  }

  // Writes one planned token with the exact model; false when it no longer fits the model
  // (the coder then plans again from the position reached) or on the expansion stop.
  bool Commit(const Step& step) {
    if (w_.Size() + kMaxTokenBytes > st_.scratch.size()) {
      fault_ = true;
      return false;
    }
    switch (step.kind) {
      case Step::Kind::kLiteral:
        if (opt_.expansion_stop && pos_ > static_cast<std::int32_t>(kLzStopAfter) &&
            w_.Size() > static_cast<std::size_t>(pos_)) {
          stopped_ = true;
          return false;
        }
        EmitLiteral();
        return true;
      case Step::Kind::kDistance:
        if (!EmitDistance(step)) fault_ = true;
        return !fault_;
      case Step::Kind::kPhrase: {
        const lz::Entry& entry = m_.entry(step.entry);
        if (entry.pos != step.entry_pos || entry.len != step.entry_len || m_.AgeOf(step.entry) == 0) return false;
        if (planned_widenings_ != m_.ages().widenings()) PlanWidenings();
        std::int32_t bits = 0;
        std::uint32_t escapes = 0;
        if (!AgePrice(0, m_.AgeOf(step.entry), step.token == Token::kExactPhrase, bits, escapes)) return false;
        EmitPhrase(step, escapes);
        return true;
      }
      case Step::Kind::kPrediction:
      case Step::Kind::kNone:
        break;
    }
    return false;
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

  bool EmitDistance(const Step& c) {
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

  void EmitPhrase(const Step& c, std::uint32_t escapes) {
    if (run_open_) CloseRun();
    for (std::uint32_t i = 0; i < escapes; ++i) {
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
  bool stopped_ = false;
  bool fault_ = false;
  // The plan of the current window.
  std::int32_t window_ = 0;   // its start
  std::int32_t end_ = 0;      // window-relative: the input's end or the window's size
  std::int32_t last_ = 0;     // the furthest node reached
  std::int32_t best_found_ = 0;
  std::array<PlanNode, kWindow + 1>& nodes_;
  std::array<std::int32_t, kWindow + 1>& path_;
  Effort effort_;
  // Age classes for the planned widenings.
  std::array<lz::AgeClasses, kWidenStates> sims_{};
  std::array<std::int32_t, kWidenStates> escape_bits_{};
  std::size_t widen_count_ = 0;
  std::uint32_t planned_widenings_ = 0xFFFFFFFFu;
};

}  // namespace

LzCodec::LzCodec() : state_(std::make_unique<State>()) {}
LzCodec::~LzCodec() = default;

Status LzCodec::Encode(ByteSpan in, Bytes& out, LzOutcome& outcome, const LzEncodeOptions& options) {
  outcome = LzOutcome::kStopped;
  if (in.size() > lz::kMaxInput) return Status::Internal();
  if (in.empty()) return Status::Ok();
  // A plan is priced from the model at its start and can come out longer than the greedy
  // choice on small or odd inputs: the planning effort codes both ways and keeps the shorter.
  const bool plan = kEfforts[static_cast<std::size_t>(std::clamp(options.effort, kLzMinEffort, kLzMaxEffort) - 1)].plan;
  LzEncodeOptions greedy = options;
  if (plan) greedy.effort = kLzDefaultEffort;
  const std::size_t start = out.size();
  const std::array<const LzEncodeOptions*, 2> passes = {&greedy, plan ? &options : nullptr};
  for (const LzEncodeOptions* pass : passes) {
    if (pass == nullptr) break;
    Encoder encoder(*state_, in, *pass);
    std::size_t size = 0;
    const Outcome result = encoder.Run(size);
    encoder.ClearSearchHeads();
    if (result == Outcome::kFault) return Status::Internal();
    if (result == Outcome::kStopped) continue;
    if (outcome == LzOutcome::kCoded && size >= out.size() - start) continue;
    out.resize(start);
    out.insert(out.end(), state_->scratch.begin(), state_->scratch.begin() + static_cast<std::ptrdiff_t>(size));
    outcome = LzOutcome::kCoded;
  }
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
