// The model of the adaptive LZ coder of the adc method: every table and adaptive value that
// the coder and the decoder update in the same order at every token, and the codes both
// sides read from. One type serves both sides, so they cannot drift apart.
//
// Stream grammar (bits most significant first, packed into big-endian 32-bit words):
//   first byte (8 bits), then tokens until the end code. A token begins with a prefix that
//   depends on the balance and on the previous token (PrefixCode): literal run, distance
//   match, exact phrase, phrase plus one byte, phrase with a length code. Predicted repeats
//   registered by distance matches are copied without a token when the position reaches
//   them (the prediction step). The end code is the phrase-plus-one token with age 0.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vesk::lz {

// Limits of one call.
inline constexpr std::size_t kMaxInput = 65536;
// Dictionary: 14-bit entry numbers; ages are taken modulo its size.
inline constexpr std::uint32_t kDictionarySize = 16384;
inline constexpr std::uint32_t kDictionaryMask = kDictionarySize - 1;
// Prediction slots, indexed by position modulo their count.
inline constexpr std::int32_t kSlotCount = 1024;
inline constexpr std::int32_t kSlotMask = kSlotCount - 1;
// Slots filled by one registered prediction (its first positions).
inline constexpr std::int32_t kSlotSpan = 132;
// Distance matches: 10-bit distance, lengths 1..1072.
inline constexpr std::int32_t kMaxDistance = 1023;
inline constexpr std::int32_t kMaxMatchLength = 1072;
// A run starts in the high literal set once this many runs were switched to it.
inline constexpr std::uint32_t kLiteralModeLimit = 17;
// After this many literals the rank moves are halved (first five) or stop (the rest).
inline constexpr std::uint32_t kLiteralCountLimit = 2048;
// Rank order: ranks below this never move.
inline constexpr unsigned kFixedRanks = 16;
// A literal of this rank or above switches a low-set run to the high set.
inline constexpr unsigned kHighRank = 96;
// The first literals of a run use the first code set, the rest the second set.
inline constexpr unsigned kFirstSetLiterals = 5;
// Age classes: eight classes; a class never grows beyond this many bits after its prefix.
inline constexpr int kAgeClasses = 8;
inline constexpr std::uint32_t kMaxClassBits = 16;
// Phrase extensions that a length code can carry.
inline constexpr std::uint32_t kMinLengthCodeExtension = 2;
inline constexpr std::uint32_t kMaxLengthCodeExtension = 65711;
// Largest prediction length change one prediction step can carry.
inline constexpr std::int32_t kMaxLengthChange = 1061;

// A code: `length` bits, most significant first, right-aligned in `bits`.
struct Code {
  std::uint32_t bits = 0;
  std::uint32_t length = 0;
};

enum class Previous : std::uint8_t { kMatch, kLiteralRun };

enum class Token : std::uint8_t {
  kExactPhrase,
  kLiteralRun,
  kLengthPhrase,
  kDistanceMatch,
  kPlusOnePhrase,
};

// The prefix of a token in the given state. The literal run's prefix is followed by the
// first literal's code, which always begins with a 0 bit. A length of 0 means the token has
// no code in that state (a literal run never follows a literal run).
Code PrefixCode(Token token, std::int32_t balance, Previous previous);

// The four literal code sets: the first five literals of a run use the first set, later
// ones the second; a run uses the low sets until a rare byte switches it to the high sets.
enum class LiteralSet : std::uint8_t { kFirstLow, kFirstHigh, kSecondLow, kSecondHigh };
inline LiteralSet SetFor(bool second, bool high) {
  return second ? (high ? LiteralSet::kSecondHigh : LiteralSet::kSecondLow)
                : (high ? LiteralSet::kFirstHigh : LiteralSet::kFirstLow);
}
Code LiteralCode(LiteralSet set, unsigned rank);
// The code that ends a run in the second set.
Code RunEndCode(bool high);
// Longest literal code, end codes included.
inline constexpr std::uint32_t kMaxLiteralCodeLength = 12;

// Decoding table of a literal set, indexed by the next 12 bits of the stream: the rank
// (256 for the end code of the second sets) and the code length.
struct LiteralDecodeEntry {
  std::uint16_t rank;
  std::uint8_t length;
};
inline constexpr unsigned kRunEndRank = 256;
const std::array<LiteralDecodeEntry, 4096>& LiteralDecodeTable(LiteralSet set);

// Length of a distance match: 1..1072.
Code MatchLengthCode(std::uint32_t length);
// Extension of a phrase with a length code as the stream carries it: 2..65711.
Code ExtensionCode(std::uint32_t value);
// Magnitude of a prediction length change, 1..1061, without its sign bit.
Code LengthChangeCode(std::uint32_t magnitude);

// The initial rank order: entry p holds the byte value of rank 255 - p.
extern const std::array<std::uint8_t, 256> kInitialOrder;
// The class widened after class k.
extern const std::array<std::uint8_t, kAgeClasses> kWidenOrder;

struct Entry {
  std::uint16_t pos = 0;  // start, relative to the buffer start
  std::uint16_t len = 0;
};

// A predicted repeat: the stretch up to `last` equals the bytes `distance` back.
struct Slot {
  std::int32_t last = -1;
  std::int32_t distance = 0;
  std::int32_t length = 0;
};

struct AgeClass {
  std::uint32_t size = 0;
  std::uint32_t base = 0;
  std::uint32_t code_length = 0;
};

inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

// The adaptive code for the ages of dictionary entries: eight classes covering consecutive
// ranges of ages; an escape widens one class at a time in a fixed order. Small enough to be
// copied, so that a coder can try escapes before it writes them.
class AgeClasses {
 public:
  AgeClasses() { Reset(); }
  void Reset();
  const AgeClass& age_class(int k) const { return classes_[static_cast<std::size_t>(k)]; }
  std::uint32_t Start(int k) const { return starts_[static_cast<std::size_t>(k)]; }
  // Bits after the 4-bit prefix that the decoder reads for class k.
  std::uint32_t Bits(int k) const { return classes_[static_cast<std::size_t>(k)].code_length - 4; }
  // Ages below this limit have a code in the normal form.
  std::uint32_t Limit() const { return starts_[kAgeClasses]; }
  int widen_due() const { return widen_due_; }
  // How many times a class was widened since the reset.
  std::uint32_t widenings() const { return widenings_; }
  // Widens the class due; false (and no change) when it would outgrow kMaxClassBits.
  bool Widen();
  // The normal code of an age. REQUIRES: age < Limit().
  Code AgeCode(std::uint32_t age) const {
    std::size_t k = 0;
    while (k + 1 < kAgeClasses && age >= starts_[k + 1]) ++k;
    return Code{classes_[k].base + (age - starts_[k]), classes_[k].code_length};
  }
  // The code of an age in the form read after an escape; false when it has none there.
  bool PostEscapeAgeCode(std::uint32_t age, bool exact, Code& code) const;
  // The age read after the 4-bit prefix p is base + the next `extra` bits.
  void Layout(std::uint32_t p, bool after_escape, bool exact, std::uint32_t& base, std::uint32_t& extra) const {
    if (!after_escape) {
      base = layout_[p].base;
      extra = layout_[p].extra;
      return;
    }
    EscapeLayout(p, exact, base, extra);
  }

 private:
  struct PrefixLayout {
    std::uint32_t base = 0;
    std::uint32_t extra = 0;
  };
  void ComputeStarts();
  void EscapeLayout(std::uint32_t p, bool exact, std::uint32_t& base, std::uint32_t& extra) const;
  std::array<AgeClass, kAgeClasses> classes_{};
  std::array<std::uint32_t, kAgeClasses + 1> starts_{};
  std::array<PrefixLayout, 16> layout_{};  // the normal form, by 4-bit prefix
  int widen_due_ = 1;
  std::uint32_t widenings_ = 0;
};

class Model {
 public:
  Model() { Reset(); }

  // The state at the start of every call.
  void Reset();

  // ---- Literals -------------------------------------------------------------------------
  std::uint8_t ByteAtRank(unsigned rank) const { return order_[rank]; }
  unsigned RankOf(std::uint8_t value) const { return rank_[value]; }
  bool RunStartsHigh() const { return literal_mode_ >= kLiteralModeLimit; }
  // After the literal of `rank`, the index'th of its run (0-based): switches a low run to
  // the high set on a rare rank, moves the rank towards 0, counts the literal.
  void NoteLiteral(unsigned rank, unsigned index, bool& high) { UpdateRanks<true>(rank, index, high); }
  // The same for a decoder, which never asks for the rank of a byte: the inverse table is
  // left as it was until the next Reset.
  void NoteDecodedLiteral(unsigned rank, unsigned index, bool& high) { UpdateRanks<false>(rank, index, high); }

  // ---- Dictionary -----------------------------------------------------------------------
  std::uint32_t next_entry() const { return next_entry_; }
  const Entry& entry(std::uint32_t n) const { return entries_[n & kDictionaryMask]; }
  void AddEntry(std::uint32_t pos, std::uint32_t len);
  void TakeBackEntry() { next_entry_ = (next_entry_ - 1) & kDictionaryMask; }
  std::uint32_t EntryOfAge(std::uint32_t age) const { return (next_entry_ - age) & kDictionaryMask; }
  std::uint32_t AgeOf(std::uint32_t n) const { return (next_entry_ - n) & kDictionaryMask; }
  // The dictionary step after the copy of entry n extended by e bytes (e >= 0), which
  // started at copy_start; `covered` tells whether the position reached is covered by a
  // prediction. Returns the number that received entry n's old fields, or kNoEntry when
  // the dictionary did not change.
  std::uint32_t UpdateAfterPhrase(std::uint32_t n, std::uint32_t e, std::uint32_t copy_start, bool covered);

  // ---- Predictions ----------------------------------------------------------------------
  bool Covered(std::int32_t pos) const { return slots_[static_cast<std::size_t>(pos & kSlotMask)].last >= pos; }
  const Slot& SlotAt(std::int32_t pos) const { return slots_[static_cast<std::size_t>(pos & kSlotMask)]; }
  // Registers the prediction that the `length` bytes from `start` repeat the bytes
  // `distance` back; a length of 0 or less fills no slot.
  void Register(std::int32_t start, std::int32_t length, std::int32_t distance);
  // A repeat at distance d becomes the period when d > 7 or d > period.
  void UpdatePeriod(std::int32_t d) {
    if (d > 7 || d > period_) period_ = d;
  }
  std::int32_t period() const { return period_; }
  std::int32_t furthest_end() const { return furthest_end_; }

  // ---- Age classes ----------------------------------------------------------------------
  const AgeClasses& ages() const { return ages_; }
  AgeClasses& ages() { return ages_; }

  // ---- Token-level values (read and written by both sides) ------------------------------
  std::int32_t balance = 0;
  Previous previous = Previous::kMatch;
  bool held = false;            // a post-match byte may be held back for a periodic repeat
  bool pending_escape = false;  // the next phrase age is read in the form after an escape

 private:
  std::array<std::uint8_t, 256> order_{};  // byte value by rank
  std::array<std::uint8_t, 256> rank_{};   // rank by byte value
  std::uint32_t literal_mode_ = 0;
  std::uint32_t literal_count_ = 0;

  template <bool kInverse>
  void UpdateRanks(unsigned rank, unsigned index, bool& high) {
    if (!high && rank >= kHighRank) {
      high = true;
      ++literal_mode_;
    }
    const bool first = index < kFirstSetLiterals;
    if (rank >= kFixedRanks && (first || literal_count_ < kLiteralCountLimit)) {
      unsigned k = rank / 2;
      if (rank < 24) {
        k = rank;
      } else if (first && literal_count_ >= kLiteralCountLimit) {
        k = rank / 4;
      }
      const std::uint8_t value = order_[rank];
      const unsigned to = rank - k;
      std::memmove(&order_[to + 1], &order_[to], k);
      order_[to] = value;
      if constexpr (kInverse) {
        for (unsigned i = to; i <= rank; ++i) rank_[order_[i]] = static_cast<std::uint8_t>(i);
      }
    }
    ++literal_count_;
  }

  void NoteEntryWritten(std::uint32_t n) {
    entries_low_ = std::min(entries_low_, n);
    entries_high_ = std::max(entries_high_, n + 1);
  }

  std::array<Entry, kDictionarySize> entries_{};
  std::uint32_t next_entry_ = 1;
  // The entries and slot positions written since the last reset, which the next reset clears.
  std::uint32_t entries_low_ = kDictionarySize;
  std::uint32_t entries_high_ = 0;

  std::array<Slot, kSlotCount> slots_{};
  std::int32_t slots_low_ = 0;
  std::int32_t slots_high_ = 0;
  std::int32_t period_ = 1;
  std::int32_t furthest_end_ = 0;

  AgeClasses ages_;
};

}  // namespace vesk::lz
