// The shared model of the LZ coder: code tables and the adaptive state updates.
#include "methods/lz_model.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vesk::lz {

// Text-friendly start order of the literal ranks; the last entry (0x40) has rank 0.
const std::array<std::uint8_t, 256> kInitialOrder = {
    0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xEA,
    0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBE, 0xBF, 0xA1, 0xE1,
    0xFA, 0xFC, 0x9E, 0x9B, 0x9A, 0x8E, 0x8B, 0x8A, 0x3E, 0x3B, 0x3A, 0x2E, 0x2B, 0x2A, 0x1E, 0x1B, 0x1A, 0xE0, 0xD0,
    0xC0, 0xB0, 0xA0, 0x0E, 0x0B, 0x0A, 0x79, 0x78, 0x77, 0x76, 0x75, 0x74, 0x73, 0x72, 0x71, 0x69, 0x68, 0x67, 0x66,
    0x65, 0x64, 0x63, 0x62, 0x59, 0x58, 0x57, 0x56, 0x55, 0x54, 0x53, 0x52, 0x51, 0x49, 0x48, 0x47, 0x46, 0x45, 0x44,
    0x43, 0x42, 0x41, 0x39, 0x38, 0x37, 0x36, 0x35, 0x34, 0x33, 0x32, 0x31, 0x29, 0x28, 0x27, 0x26, 0x25, 0x24, 0x23,
    0x22, 0x21, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x19, 0x12, 0x11, 0x9F, 0x9D, 0x9C, 0x8F, 0x8D, 0x8C, 0x3F, 0x3D,
    0x3C, 0x2F, 0x2D, 0x2C, 0x1F, 0x1D, 0x1C, 0x90, 0x80, 0x70, 0x30, 0x20, 0x10, 0x0F, 0x0D, 0x0C, 0x09, 0x08, 0x07,
    0x06, 0x05, 0x04, 0xFF, 0x03, 0x02, 0x01, 0x00, 0xFE, 0xFD, 0xFB, 0xBD, 0x4C, 0x5C, 0x6D, 0x7D, 0x4F, 0x5F, 0x5E,
    0x6E, 0xBC, 0xBB, 0x6A, 0x4A, 0x7A, 0x5A, 0x7B, 0x5B, 0x7C, 0x6C, 0x7F, 0x6F, 0x7E, 0x4E, 0x5D, 0x4D, 0x61, 0x50,
    0x98, 0xA8, 0xA7, 0x91, 0x97, 0x92, 0x86, 0x82, 0xA5, 0x94, 0xA9, 0xA6, 0xA4, 0x96, 0x93, 0x88, 0x87, 0x84, 0x83,
    0x81, 0xA3, 0xA2, 0x99, 0x95, 0x89, 0x85, 0xD8, 0xE8, 0xE7, 0xD1, 0xD7, 0xD2, 0xD4, 0xE9, 0xE6, 0xE5, 0xD3, 0xC8,
    0xC7, 0xD6, 0xE4, 0xE3, 0xE2, 0xD9, 0xD5, 0xC9, 0xC2, 0xC1, 0xC6, 0xC3, 0xC4, 0xC5, 0x6B, 0x4B, 0x60, 0xF8, 0xF7,
    0xF6, 0xF5, 0xF4, 0xF9, 0xF3, 0xF2, 0xF1, 0xF0, 0x40,
};

// Starting from class 1 after a reset, Widen follows this table through classes 1, 0, 3, 2, 7, 6,
// 5, 4 and then back to 1, so the cycle visits all eight classes once.
const std::array<std::uint8_t, kAgeClasses> kWidenOrder = {3, 0, 7, 2, 1, 4, 5, 6};

namespace {

constexpr Code C(std::uint32_t bits, std::uint32_t length) { return Code{bits, length}; }

// Start sizes, base codes and code lengths of the eight age classes.
constexpr std::array<AgeClass, kAgeClasses> kInitialClasses = {{
    {16, 0x00, 6},
    {16, 0x10, 6},
    {16, 0x40, 7},
    {16, 0x50, 7},
    {16, 0xC0, 8},
    {16, 0xD0, 8},
    {16, 0xE0, 8},
    {16, 0xF0, 8},
}};

// Each code of length L fills the 2^(12-L) entries that begin with its bits, so indexing by the
// next 12 stream bits gives rank and length. For example, kFirstLow rank 3 has code 010011 (6
// bits) and fills entries 1216 to 1279.
std::array<LiteralDecodeEntry, 4096> BuildLiteralTable(LiteralSet set) {
  std::array<LiteralDecodeEntry, 4096> table{};
  auto fill = [&table](Code c, unsigned rank) {
    const std::uint32_t shift = kMaxLiteralCodeLength - c.length;
    for (std::uint32_t v = c.bits << shift; v < ((c.bits + 1) << shift); ++v) {
      table[v] = LiteralDecodeEntry{static_cast<std::uint16_t>(rank), static_cast<std::uint8_t>(c.length)};
    }
  };
  for (unsigned r = 0; r < 256; ++r) fill(LiteralCode(set, r), r);
  // Only the second sets have an end code. It is the all-zero code, which none of their literal
  // codes use, so it does not overwrite literal entries.
  if (set == LiteralSet::kSecondLow || set == LiteralSet::kSecondHigh) {
    fill(RunEndCode(set == LiteralSet::kSecondHigh), kRunEndRank);
  }
  return table;
}

}  // namespace

// After a match, a literal run's prefix of 1 or 11 is told apart from the other prefixes by the
// first literal's leading 0 bit. For example, when the balance is 0, 1 followed by 0 is a literal
// run and 110 is a length phrase.
Code PrefixCode(Token token, std::int32_t balance, Previous previous) {
  if (previous == Previous::kLiteralRun) {
    switch (token) {
      case Token::kExactPhrase: return C(0b0, 1);
      case Token::kLengthPhrase: return C(0b10, 2);
      case Token::kDistanceMatch: return C(0b110, 3);
      case Token::kPlusOnePhrase: return C(0b111, 3);
      case Token::kLiteralRun: return C(0, 0);
    }
    return C(0, 0);
  }
  // Only this balance test changes the codes: a positive balance gives the length phrase the
  // shorter prefix (10) and the literal run the longer one (11).
  const bool positive = balance >= 1;
  switch (token) {
    case Token::kExactPhrase: return C(0b0, 1);
    case Token::kLiteralRun: return positive ? C(0b11, 2) : C(0b1, 1);
    case Token::kLengthPhrase: return positive ? C(0b10, 2) : C(0b110, 3);
    case Token::kDistanceMatch: return C(0b1110, 4);
    case Token::kPlusOnePhrase: return C(0b1111, 4);
  }
  return C(0, 0);
}

// Lower ranks get shorter codes. For example, in kFirstLow rank 20 falls in the 16..31 group and
// gives bits 16|4, so its code is 0010100 (7 bits).
Code LiteralCode(LiteralSet set, unsigned r) {
  switch (set) {
    case LiteralSet::kFirstLow:
      if (r < 16) return C((1u << 4) | r, 6);
      if (r < 32) return C((1u << 4) | (r - 16), 7);
      if (r < 64) return C((1u << 5) | (r & 31), 9);
      if (r < 128) return C((1u << 6) | (r & 63), 11);
      return C(r & 127, 12);
    case LiteralSet::kFirstHigh:
      if (r < 32) return C((1u << 5) | r, 7);
      if (r < 64) return C((1u << 5) | (r & 31), 8);
      if (r < 128) return C((1u << 6) | (r & 63), 10);
      return C(r & 127, 11);
    case LiteralSet::kSecondLow:
      if (r < 16) return C((1u << 4) | r, 5);
      if (r < 32) return C((1u << 4) | (r - 16), 6);
      if (r < 64) return C((1u << 5) | (r & 31), 8);
      if (r < 128) return C((1u << 6) | (r & 63), 10);
      return C((1u << 7) | (r & 127), 12);
    case LiteralSet::kSecondHigh:
      if (r < 32) return C((1u << 5) | r, 6);
      if (r < 64) return C((1u << 5) | (r & 31), 7);
      if (r < 128) return C((1u << 6) | (r & 63), 9);
      return C((1u << 7) | (r & 127), 11);
  }
  return C(0, 0);
}

// The all-zero code is 4 bits in the high set and 5 in the low set. That is just short enough that
// no second-set literal code starts with it.
Code RunEndCode(bool high) { return high ? C(0, 4) : C(0, 5); }

// The four tables are built once, on the first call. They are indexed by the enum value, so their
// order must match the LiteralSet order.
const std::array<LiteralDecodeEntry, 4096>& LiteralDecodeTable(LiteralSet set) {
  static const std::array<std::array<LiteralDecodeEntry, 4096>, 4> tables = {
      BuildLiteralTable(LiteralSet::kFirstLow), BuildLiteralTable(LiteralSet::kFirstHigh),
      BuildLiteralTable(LiteralSet::kSecondLow), BuildLiteralTable(LiteralSet::kSecondHigh)};
  return tables[static_cast<std::size_t>(set)];
}

// Lengths fall into four groups of 4, 5, 8 and 13 bits. For example, m=17 gives 0xAF+17=192
// (11000000), and m=1072 gives 0x1BCF+1072=8191, which is 13 one-bits.
Code MatchLengthCode(std::uint32_t m) {
  if (m <= 8) return C(m - 1, 4);
  if (m <= 16) return C(m + 7, 5);
  if (m <= 48) return C(m + 0xAF, 8);
  return C(m + 0x1BCF, 13);
}

// The 1-bits before the first 0 select the group: 2..3, 4..7, 8..15, 16..47, 48..175, then up to
// 65711. For example, e=20 gives 384|64|4=452, which is 111000100. The largest value, e=65711,
// gives 21 one-bits.
Code ExtensionCode(std::uint32_t e) {
  if (e < 4) return C(e - 2, 2);
  if (e < 8) return C((2u << 2) | (e - 4), 4);
  if (e < 16) return C((3u << 4) | (e - 8), 6);
  if (e < 48) return C((3u << 7) | ((8 + ((e - 16) >> 3)) << 3) | ((e - 16) & 7), 9);
  if (e < 176) return C((3u << 10) | ((12 + ((e - 48) >> 6)) << 6) | ((e - 48) & 63), 12);
  return C((3u << 19) | ((14 + ((e - 176) >> 15)) << 15) | ((e - 176) & 0x7FFF), 21);
}

// Magnitude 1 takes a single 0 bit. For example, 6 gives 0xBA+6=192 (8 bits), and 1061 gives
// 0x1BDA+1061=8191 (13 bits).
Code LengthChangeCode(std::uint32_t magnitude) {
  if (magnitude == 1) return C(0, 1);
  if (magnitude <= 5) return C(magnitude + 6, 4);
  if (magnitude <= 37) return C(magnitude + 0xBA, 8);
  return C(magnitude + 0x1BDA, 13);
}

void Model::Reset() {
  for (unsigned r = 0; r < 256; ++r) {
    // Rank r takes the table entry 255-r, so rank 0 is the table's last byte. rank_ is filled as
    // the inverse of order_.
    order_[r] = kInitialOrder[255 - r];
    rank_[order_[r]] = static_cast<std::uint8_t>(r);
  }
  literal_mode_ = 0;
  literal_count_ = 0;
  // Only what the last call wrote is cleared: a call on a small input (the plane part of a
  // segment) touches a few entries and slots of tables far larger than its input.
  if (entries_low_ < entries_high_) {
    std::fill(entries_.begin() + static_cast<std::ptrdiff_t>(entries_low_),
              entries_.begin() + static_cast<std::ptrdiff_t>(entries_high_), Entry{});
  }
  // These values mark an empty range, so the first NoteEntryWritten sets both bounds.
  entries_low_ = kDictionarySize;
  entries_high_ = 0;
  next_entry_ = 1;
  if (slots_low_ < slots_high_) {
    // The difference is taken in 64 bits so it cannot overflow. A span of kSlotCount or more
    // positions maps onto every slot index, so one full fill clears the same slots.
    if (std::int64_t{slots_high_} - slots_low_ >= kSlotCount) {
      slots_.fill(Slot{});
    } else {
      for (std::int32_t p = slots_low_; p < slots_high_; ++p) slots_[static_cast<std::size_t>(p & kSlotMask)] = Slot{};
    }
  }
  // These extremes let the first Register set both bounds through min and max.
  slots_low_ = std::numeric_limits<std::int32_t>::max();
  slots_high_ = std::numeric_limits<std::int32_t>::min();
  period_ = 1;
  furthest_end_ = 0;
  ages_.Reset();
  balance = 0;
  // The first token after a reset is read with the after-match prefixes, where a literal run has a
  // code.
  previous = Previous::kMatch;
  held = false;
  pending_escape = false;
}

// The entry is written at next_entry_ and the counter then wraps modulo 16384, so the 16384th
// later entry reuses the same number. pos and len are kept in 16 bits.
void Model::AddEntry(std::uint32_t pos, std::uint32_t len) {
  entries_[next_entry_] = Entry{static_cast<std::uint16_t>(pos), static_cast<std::uint16_t>(len)};
  NoteEntryWritten(next_entry_);
  next_entry_ = (next_entry_ + 1) & kDictionaryMask;
}

// For example, take entry n = {100, 5}, e=3 and copy_start=300. Then len is 8, n becomes {300, 8},
// the old {100, 5} moves to the number next_entry_ had, and that number is returned.
std::uint32_t Model::UpdateAfterPhrase(std::uint32_t n, std::uint32_t e, std::uint32_t copy_start, bool covered) {
  if (e == 0 && covered) return kNoEntry;
  n &= kDictionaryMask;
  // An extension of 0 counts as 1 byte.
  const std::uint32_t len = std::uint32_t{entries_[n].len} + (e >= 1 ? e : 1);
  // When the grown length reaches copy_start, nothing is written and next_entry_ stays as it was.
  if (len >= copy_start) return kNoEntry;
  const std::uint32_t moved = next_entry_;
  entries_[moved] = entries_[n];
  entries_[n] = Entry{static_cast<std::uint16_t>(copy_start), static_cast<std::uint16_t>(len)};
  NoteEntryWritten(moved);
  NoteEntryWritten(n);
  next_entry_ = (next_entry_ + 1) & kDictionaryMask;
  return moved;
}

// Each filled slot holds the same last position. For example, start 500 with length 10 sets
// last=509 in the slots for 500..509, so Covered is true there. Only the first 132 positions get
// slots.
void Model::Register(std::int32_t start, std::int32_t length, std::int32_t distance) {
  const std::int32_t filled = std::min(length, kSlotSpan);
  const Slot slot{start + length - 1, distance, length};
  for (std::int32_t i = 0; i < filled; ++i) slots_[static_cast<std::size_t>((start + i) & kSlotMask)] = slot;
  if (filled > 0) {
    slots_low_ = std::min(slots_low_, start);
    slots_high_ = std::max(slots_high_, start + filled);
  }
  if (start + length > furthest_end_) furthest_end_ = start + length;
}

// widen_due_ starts at 1, the first class of the kWidenOrder cycle.
void AgeClasses::Reset() {
  classes_ = kInitialClasses;
  widen_due_ = 1;
  widenings_ = 0;
  ComputeStarts();
}

// With the initial classes, the starts are 0, 16, ..., 128. Class 0 then has 2 extra bits, so
// prefixes 0..3 cover ages 0..15, and prefix 8 (class 2, 3 bits) covers 32..39.
void AgeClasses::ComputeStarts() {
  starts_[0] = 0;
  for (std::size_t k = 0; k < kAgeClasses; ++k) starts_[k + 1] = starts_[k] + classes_[k].size;
  // The normal form: prefixes 0-3 class 0, 4-7 class 1, 8-9 class 2, 10-11 class 3, then one
  // prefix for each of the classes 4 to 7.
  for (std::uint32_t p = 0; p < 16; ++p) {
    PrefixLayout& l = layout_[p];
    if (p <= 3) {
      l.extra = Bits(0);
      l.base = p << l.extra;
    } else if (p <= 7) {
      l.extra = Bits(1);
      l.base = starts_[1] + ((p & 3) << l.extra);
    } else if (p <= 9) {
      l.extra = Bits(2);
      l.base = starts_[2] + ((p & 1) << l.extra);
    } else if (p <= 11) {
      l.extra = Bits(3);
      l.base = starts_[3] + ((p & 1) << l.extra);
    } else {
      // Prefixes 12 to 15 each take a whole class, classes 4 to 7.
      const int k = static_cast<int>(p) - 8;
      l.extra = Bits(k);
      l.base = starts_[static_cast<std::size_t>(k)];
    }
  }
}

// Doubling both size and base while adding one code bit keeps the class's 4-bit prefixes. For
// example, class 1 goes from (16, 0x10, 6) to (32, 0x20, 7). The starts of later classes move up
// as well.
bool AgeClasses::Widen() {
  AgeClass& c = classes_[static_cast<std::size_t>(widen_due_)];
  // A class whose code is 20 bits already has 16 bits after its prefix, so it is refused and
  // nothing changes.
  if (c.code_length - 4 + 1 > kMaxClassBits) return false;
  c.size *= 2;
  c.base *= 2;
  c.code_length += 1;
  widen_due_ = kWidenOrder[static_cast<std::size_t>(widen_due_)];
  ++widenings_;
  ComputeStarts();
  return true;
}

// With the initial classes (b0=2, b7=4, start7=112), exact age 5 gives 000101, exact age 115 gives
// 1 followed by 0011, and a non-exact age 50 has no code.
bool AgeClasses::PostEscapeAgeCode(std::uint32_t age, bool exact, Code& code) const {
  const std::uint32_t b0 = Bits(0);
  const std::uint32_t b7 = Bits(7);
  const std::uint32_t start7 = starts_[7];
  const bool low = exact && age < (8u << b0);
  const bool top = age >= start7 && age - start7 < classes_[7].size;
  // An age that fits both forms uses the low form unless that form is longer than the exact top
  // form.
  if (low && (!top || 4 + b0 <= b7 + 1)) {
    code = C(age, 4 + b0);
    return true;
  }
  if (!top) return false;
  code = exact ? C((1u << b7) | (age - start7), b7 + 1) : C(age - start7, b7);
  return true;
}

// This decodes the forms that PostEscapeAgeCode writes. An exact code with leading bit 0 is a low
// age, an exact code with leading bit 1 is in class 7, and a non-exact code is always in class 7.
void AgeClasses::EscapeLayout(std::uint32_t p, bool exact, std::uint32_t& base, std::uint32_t& extra) const {
  const std::uint32_t b7 = Bits(7);
  if (exact && p <= 7) {
    extra = Bits(0);
    base = p << extra;
  } else if (exact) {
    extra = b7 - 3;
    base = starts_[7] + ((p & 7) << extra);
  } else {
    extra = b7 - 4;
    base = starts_[7] + (p << extra);
  }
}

}  // namespace vesk::lz
