// The shared model of the LZ coder: code tables checked against the decoding rules of the
// stream, the rank order and its moves, the age classes, predictions and the dictionary.
#include "methods/lz_model.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vesk::lz {
namespace {

// Renders the low `length` bits of `bits` as '0' and '1' characters, most significant first, and
// ignores any higher bits. For example, Code{5, 4} gives "0101", and a zero-length code gives "".
std::string Bits(Code c) {
  std::string s;
  for (std::uint32_t i = c.length; i > 0; --i) s += ((c.bits >> (i - 1)) & 1) ? '1' : '0';
  return s;
}

// Reads a code as a bit string, most significant first.
class BitString {
 public:
  explicit BitString(Code c) : s_(Bits(c)) {}
  // Packs the next n bits into v, most significant first. If the string runs out, it sets overrun_
  // and returns the bits read so far, so a code that is too short fails AllRead instead of reading
  // past the end.
  std::uint32_t Read(std::uint32_t n) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if (pos_ >= s_.size()) {
        overrun_ = true;
        return v;
      }
      v = (v << 1) | (s_[pos_++] == '1' ? 1u : 0u);
    }
    return v;
  }
  // True only when every bit was consumed and no read ran past the end, so a code with extra bits
  // and a code with missing bits both fail.
  bool AllRead() const { return pos_ == s_.size() && !overrun_; }

 private:
  std::string s_;
  std::size_t pos_ = 0;
  bool overrun_ = false;
};

TEST(LzModelTest, InitialOrderIsAPermutationWithEbcdicSpaceFirst) {
  // A set of 8-bit values can hold at most 256 members, so size 256 means every byte value appears
  // in the start table.
  EXPECT_EQ(std::set<std::uint8_t>(kInitialOrder.begin(), kInitialOrder.end()).size(), 256u);
  Model m;
  struct Case {
    std::uint8_t value;
    unsigned rank;
  };
  // Rank = 255 - position in the start table.
  for (const Case& c : {Case{0x40, 0}, Case{0xF0, 1}, Case{0xF1, 2}, Case{0xCA, 255}, Case{0x20, 111}, Case{0xC9, 20},
                        Case{0x42, 159}}) {
    SCOPED_TRACE(c.value);
    // Both directions are checked, so RankOf and ByteAtRank must be inverses at each listed point.
    EXPECT_EQ(m.RankOf(c.value), c.rank);
    EXPECT_EQ(m.ByteAtRank(c.rank), c.value);
  }
}

// The prefix depends on the token, the balance and whether the previous token was a match or a
// literal run. For example, after a literal run the literal-run token takes no bits at all, and
// the other three tokens shrink by one bit.
TEST(LzModelTest, PrefixCodesFollowTheTokenTable) {
  struct Case {
    Token token;
    std::int32_t balance;
    Previous previous;
    const char* bits;
  };
  const Case cases[] = {
      {Token::kExactPhrase, 0, Previous::kMatch, "0"},
      {Token::kLiteralRun, 0, Previous::kMatch, "1"},  // followed by the literal's leading 0
      {Token::kLengthPhrase, 0, Previous::kMatch, "110"},
      {Token::kDistanceMatch, 0, Previous::kMatch, "1110"},
      {Token::kPlusOnePhrase, 0, Previous::kMatch, "1111"},
      {Token::kExactPhrase, -3, Previous::kLiteralRun, "0"},
      {Token::kLengthPhrase, -3, Previous::kLiteralRun, "10"},
      {Token::kDistanceMatch, -3, Previous::kLiteralRun, "110"},
      {Token::kPlusOnePhrase, -3, Previous::kLiteralRun, "111"},
      {Token::kLiteralRun, -3, Previous::kLiteralRun, ""},
      {Token::kExactPhrase, 1, Previous::kMatch, "0"},
      {Token::kLengthPhrase, 1, Previous::kMatch, "10"},
      {Token::kLiteralRun, 2, Previous::kMatch, "11"},
      {Token::kDistanceMatch, 1, Previous::kMatch, "1110"},
      {Token::kPlusOnePhrase, 1, Previous::kMatch, "1111"},
      {Token::kDistanceMatch, 5, Previous::kLiteralRun, "110"},
  };
  for (const Case& c : cases) {
    // The token is cast to int because the enum cannot be streamed.
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.token) << " balance " << c.balance);
    EXPECT_EQ(Bits(PrefixCode(c.token, c.balance, c.previous)), c.bits);
  }
}

// Codes grow with rank within each set. In kFirstLow, ranks 0..15 take 6 bits and rank 255 takes
// 12, and each set has its own lengths.
TEST(LzModelTest, LiteralCodesOfEachSet) {
  struct Case {
    LiteralSet set;
    unsigned rank;
    const char* bits;
  };
  const Case cases[] = {
      {LiteralSet::kFirstLow, 0, "010000"},          {LiteralSet::kFirstLow, 15, "011111"},
      {LiteralSet::kFirstLow, 16, "0010000"},        {LiteralSet::kFirstLow, 20, "0010100"},
      {LiteralSet::kFirstLow, 32, "000100000"},      {LiteralSet::kFirstLow, 63, "000111111"},
      {LiteralSet::kFirstLow, 111, "00001101111"},   {LiteralSet::kFirstLow, 159, "000000011111"},
      {LiteralSet::kFirstLow, 255, "000001111111"},  {LiteralSet::kFirstHigh, 0, "0100000"},
      {LiteralSet::kFirstHigh, 31, "0111111"},       {LiteralSet::kFirstHigh, 56, "00111000"},
      {LiteralSet::kFirstHigh, 127, "0001111111"},   {LiteralSet::kFirstHigh, 128, "00000000000"},
      {LiteralSet::kSecondLow, 0, "10000"},          {LiteralSet::kSecondLow, 17, "010001"},
      {LiteralSet::kSecondLow, 40, "00101000"},      {LiteralSet::kSecondLow, 100, "0001100100"},
      {LiteralSet::kSecondLow, 200, "000011001000"}, {LiteralSet::kSecondHigh, 5, "100101"},
      {LiteralSet::kSecondHigh, 33, "0100001"},      {LiteralSet::kSecondHigh, 64, "001000000"},
      {LiteralSet::kSecondHigh, 255, "00011111111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(c.set) << " rank " << c.rank);
    EXPECT_EQ(Bits(LiteralCode(c.set, c.rank)), c.bits);
  }
  // The run-end code takes 5 bits or 4 bits depending on the flag. The decode-table test passes
  // the flag only for kSecondHigh.
  EXPECT_EQ(Bits(RunEndCode(false)), "00000");
  EXPECT_EQ(Bits(RunEndCode(true)), "0000");
}

// Each decode table is indexed by 12 bits of input, with the code placed at the top. Every index
// that starts with a code's bits must give that code's rank and length.
TEST(LzModelTest, LiteralDecodeTablesInvertEveryCode) {
  for (LiteralSet set :
       {LiteralSet::kFirstLow, LiteralSet::kFirstHigh, LiteralSet::kSecondLow, LiteralSet::kSecondHigh}) {
    const auto& table = LiteralDecodeTable(set);
    std::set<std::string> codes;
    for (unsigned r = 0; r < 257; ++r) {
      const bool end = r == kRunEndRank;
      // The two first-literal sets have no run-end code, so that rank is skipped for them.
      if (end && (set == LiteralSet::kFirstLow || set == LiteralSet::kFirstHigh)) continue;
      const Code c = end ? RunEndCode(set == LiteralSet::kSecondHigh) : LiteralCode(set, r);
      SCOPED_TRACE(testing::Message() << "set " << static_cast<int>(set) << " rank " << r);
      // The lookup below places the code at the top of a 12-bit index, so the length is checked
      // before it is used in the shift.
      ASSERT_LE(c.length, kMaxLiteralCodeLength);
      codes.insert(Bits(c));
      // Any bits after the code decode to the same rank.
      for (std::uint32_t tail : {0u, (1u << (12 - c.length)) - 1}) {
        const auto& e = table[(c.bits << (12 - c.length)) | tail];
        EXPECT_EQ(e.rank, r);
        EXPECT_EQ(e.length, c.length);
      }
    }
    // The codes of a set form a prefix code.
    for (const std::string& a : codes) {
      for (const std::string& b : codes) {
        if (a != b) {
          // compare(0, a.size(), a) == 0 means b starts with a, which would make the two codes
          // ambiguous to the decoder.
          EXPECT_NE(b.compare(0, a.size(), a), 0) << a << " is a prefix of " << b;
        }
      }
    }
  }
}

// The rule reads 4 bits as v. Values 0..7 give 1..8, 8..11 plus 1 bit give 9..16, 12..13 plus 4
// bits give 17..48, and 14..15 plus 9 bits give 49..1072, so 1072 is the largest length with a
// code.
TEST(LzModelTest, MatchLengthCodesReadBackByTheDecodingRule) {
  for (std::uint32_t m = 1; m <= 1072; ++m) {
    SCOPED_TRACE(m);
    BitString in(MatchLengthCode(m));
    const std::uint32_t v = in.Read(4);
    std::uint32_t got;
    if (v <= 7) {
      got = v + 1;
    } else if (v <= 11) {
      // The mask keeps v's low two bits above the extra bit. For example, v = 11 with bit 1 gives
      // (22 + 1) & 7 = 7, so the length is 16.
      got = 9 + (((v * 2) + in.Read(1)) & 7);
    } else if (v <= 13) {
      // 12 * 16 & 31 = 0 and 13 * 16 & 31 = 16, so v = 12 covers 17..32 and v = 13 covers 33..48.
      got = 17 + (((v * 16) + in.Read(4)) & 31);
    } else {
      // 14 * 512 & 1023 = 0 and 15 * 512 & 1023 = 512, so v = 14 covers 49..560 and v = 15 covers
      // 561..1072.
      got = 49 + (((v * 512) + in.Read(9)) & 1023);
    }
    EXPECT_EQ(got, m);
    EXPECT_TRUE(in.AllRead());
  }
}

// The coder's form of a phrase token with a length code: a base B in front of the value,
// B = 8 in 4 bits after a literal run or with positive balance, B = 24 in 5 bits after a
// match with balance below 1.
Code CombinedLengthToken(std::uint32_t v, std::uint32_t b, std::uint32_t base_bits) {
  // For example, with B = 8 in 4 bits, v = 1 gives Code{8, 4}, which is "1000". Each later band
  // adds bits, and v = 3 gives 4 * 8 + 3 + 5 = 40 in 6 bits, which is "101000".
  if (v <= 2) return Code{b + v - 1, base_bits};
  if (v <= 6) return Code{4 * b + v + 5, base_bits + 2};
  if (v <= 14) return Code{16 * b + v + 41, base_bits + 4};
  if (v <= 46) return Code{128 * b + v + 433, base_bits + 7};
  if (v <= 174) return Code{1024 * b + v + 3793, base_bits + 10};
  return Code{(1u << 19) * b + v + 0x1EFF51, base_bits + 19};
}

// For every extension value, the phrase prefix followed by ExtensionCode(e) must equal the
// combined form of v = e - 1, in each of the three (balance, previous) settings.
TEST(LzModelTest, LengthPhraseTokensMatchTheCombinedForm) {
  for (std::uint32_t e = kMinLengthCodeExtension; e <= kMaxLengthCodeExtension; ++e) {
    const Code ext = ExtensionCode(e);
    for (const auto& [balance, previous, b, base_bits] :
         {std::tuple{0, Previous::kLiteralRun, 8u, 4u}, std::tuple{1, Previous::kMatch, 8u, 4u},
          std::tuple{0, Previous::kMatch, 24u, 5u}}) {
      const Code prefix = PrefixCode(Token::kLengthPhrase, balance, previous);
      // The prefix is shifted left by the extension's length and then combined with it, so the
      // lengths add.
      const Code joined{(prefix.bits << ext.length) | ext.bits, prefix.length + ext.length};
      const Code expected = CombinedLengthToken(e - 1, b, base_bits);
      // Strings are compared so that only the bits within each length count. FAIL stops at the
      // first mismatch rather than reporting thousands.
      if (Bits(joined) != Bits(expected)) {
        FAIL() << "e " << e << " B " << b << ": " << Bits(joined) << " != " << Bits(expected);
      }
    }
  }
}

// The rule reads bit 0 as 1. Otherwise it reads 3 bits u: 0..3 give 2..5, 4..5 plus 4 bits give
// 6..37, and 6..7 plus 9 bits give 38..1061. For example, u = 5 with 0011 gives 6 + 16 + 3 = 25.
TEST(LzModelTest, LengthChangeCodesReadBackByTheDecodingRule) {
  for (std::uint32_t d = 1; d <= static_cast<std::uint32_t>(kMaxLengthChange); ++d) {
    SCOPED_TRACE(d);
    BitString in(LengthChangeCode(d));
    std::uint32_t got;
    if (in.Read(1) == 0) {
      got = 1;
    } else {
      const std::uint32_t u = in.Read(3);
      if (u <= 3) {
        got = u + 2;
      } else if (u <= 5) {
        got = 6 + (u & 1) * 16 + in.Read(4);
      } else {
        got = 38 + (u & 1) * 512 + in.Read(9);
      }
    }
    EXPECT_EQ(got, d);
    EXPECT_TRUE(in.AllRead());
  }
}

// All eight classes start with 16 ages. The widening order visits classes 1, 0, 3, 2, 7, 6, 5, 4
// and then repeats. Each step doubles the due class's size and base and adds one bit to its code.
TEST(LzModelTest, AgeClassesStartAsInTheTableAndWidenInTheFixedOrder) {
  AgeClasses ages;
  const std::uint32_t bases[] = {0x00, 0x10, 0x40, 0x50, 0xC0, 0xD0, 0xE0, 0xF0};
  const std::uint32_t lengths[] = {6, 6, 7, 7, 8, 8, 8, 8};
  for (int k = 0; k < kAgeClasses; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(ages.age_class(k).size, 16u);
    EXPECT_EQ(ages.age_class(k).base, bases[k]);
    EXPECT_EQ(ages.age_class(k).code_length, lengths[k]);
  }
  // Limit is the first age with no code: 128 in the starting state.
  EXPECT_EQ(ages.Limit(), 128u);
  const int order[] = {1, 0, 3, 2, 7, 6, 5, 4, 1, 0, 3};
  for (int due : order) {
    ASSERT_EQ(ages.widen_due(), due);
    const AgeClass before = ages.age_class(due);
    ASSERT_TRUE(ages.Widen());
    EXPECT_EQ(ages.age_class(due).size, 2 * before.size);
    EXPECT_EQ(ages.age_class(due).base, 2 * before.base);
    EXPECT_EQ(ages.age_class(due).code_length, before.code_length + 1);
  }
}

TEST(LzModelTest, ClassesStopWideningAtTheirLimit) {
  AgeClasses ages;
  int widened = 0;
  while (ages.Widen()) ++widened;
  // Classes 4..7 start with 4 bits after their prefix and reach the limit first; class 7
  // is the fifth in the widening order, so twelve full rounds and four more succeed.
  EXPECT_EQ(widened, 8 * 12 + 4);
  // Once widening stops, class 7 stays due, because the failed call does not advance the order.
  EXPECT_EQ(ages.widen_due(), 7);
  EXPECT_EQ(ages.Bits(7), kMaxClassBits);
  // The copy shows that a refused Widen leaves the classes unchanged.
  const AgeClasses copy = ages;
  EXPECT_FALSE(ages.Widen());
  EXPECT_EQ(ages.Limit(), copy.Limit());
}

// Reads an age the way the decoder does: a 4-bit prefix, then the class's further bits.
std::uint32_t ReadAge(const AgeClasses& ages, Code c, bool after_escape, bool exact, bool& all_read) {
  BitString in(c);
  std::uint32_t base = 0;
  std::uint32_t extra = 0;
  ages.Layout(in.Read(4), after_escape, exact, base, extra);
  const std::uint32_t age = base + in.Read(extra);
  all_read = in.AllRead();
  return age;
}

TEST(LzModelTest, EveryAgeCodeReadsBackInEveryWideningState) {
  AgeClasses ages;
  // Forty-one widening states are checked, 0 through 40. The widening at the end of each loop must
  // succeed, which the previous test bears out, since 100 steps succeed there.
  for (int widened = 0; widened <= 40; ++widened) {
    SCOPED_TRACE(widened);
    for (std::uint32_t age = 1; age < ages.Limit(); ++age) {
      bool all_read = false;
      const std::uint32_t got = ReadAge(ages, ages.AgeCode(age), false, false, all_read);
      if (got != age || !all_read) FAIL() << "age " << age << " read as " << got;
      for (bool exact : {false, true}) {
        Code c;
        // Not every age has a form after an escape. Ages without one are skipped, not failed.
        if (!ages.PostEscapeAgeCode(age, exact, c)) continue;
        const std::uint32_t after = ReadAge(ages, c, true, exact, all_read);
        if (after != age || !all_read) FAIL() << "escape form of age " << age << " read as " << after;
      }
    }
    // After an escape, the last class's ages always have a code; others only as exact
    // phrases below 8 << b0.
    Code c;
    // Start(7) is the lowest age with a non-exact code after an escape, so the age just below it
    // has none.
    EXPECT_TRUE(ages.PostEscapeAgeCode(ages.Start(7), false, c));
    EXPECT_FALSE(ages.PostEscapeAgeCode(ages.Start(7) - 1, false, c));
    ASSERT_TRUE(ages.Widen());
  }
}

TEST(LzModelTest, RankMovesTowardsTheFront) {
  struct Case {
    const char* name;
    unsigned literals_before;  // literals already counted
    unsigned rank;
    unsigned index;  // position in its run
    unsigned expected;
  };
  // Worked moves from the cases below. Rank 100 at index 0 moves to 50. Rank 101 at index 7 moves
  // to 51. After 2048 literals, rank 100 at index 4 moves to 75, and rank 100 at index 5 stays at
  // 100.
  const Case cases[] = {
      {"fixed ranks stay", 0, 15, 0, 15},
      {"rank below 24 to the front", 0, 20, 0, 0},
      {"rank 24 and above by half", 0, 100, 0, 50},
      {"later literal by half", 0, 101, 7, 51},
      {"after 2048: first five by a quarter", 2048, 100, 4, 75},
      {"after 2048: below 24 still to the front", 2048, 23, 0, 0},
      {"after 2048: later literals stay", 2048, 100, 5, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh Model for each case, so earlier moves cannot shift the ranks used here.
    Model m;
    bool high = true;
    // Feeds rank-0 literals until the literal count reaches the case's threshold.
    for (unsigned i = 0; i < c.literals_before; ++i) m.NoteLiteral(0, 0, high);
    const std::uint8_t value = m.ByteAtRank(c.rank);
    // The byte that held the target rank must end one rank lower, which shows the bytes in between
    // shift back by one rather than swap.
    const std::uint8_t passed = m.ByteAtRank(c.expected);
    m.NoteLiteral(c.rank, c.index, high);
    EXPECT_EQ(m.RankOf(value), c.expected);
    if (c.expected != c.rank) {
      EXPECT_EQ(m.RankOf(passed), c.expected + 1);
    }
    // After any move, the order must still map each rank to a distinct byte and back.
    for (unsigned r = 0; r < 256; ++r) ASSERT_EQ(m.RankOf(m.ByteAtRank(r)), r);
  }
}

TEST(LzModelTest, RunsStartHighAfterSeventeenSwitches) {
  Model m;
  for (int i = 0; i < 17; ++i) {
    EXPECT_FALSE(m.RunStartsHigh()) << i;
    // NoteLiteral reads and writes `high`. A rank-200 literal in a run that is not high sets it,
    // and that counts as one switch.
    bool high = false;
    m.NoteLiteral(200, 0, high);
    EXPECT_TRUE(high);
    high = true;
    m.NoteLiteral(200, 1, high);  // a high run does not count again
  }
  EXPECT_TRUE(m.RunStartsHigh());
}

// Register(100, 200, 50) gives a last position of 100 + 200 - 1 = 299 and a furthest end of 300.
TEST(LzModelTest, PredictionsFillTheirFirstSlots) {
  Model m;
  m.Register(100, 200, 50);
  EXPECT_TRUE(m.Covered(100));
  EXPECT_TRUE(m.Covered(231));   // the 132nd slot
  EXPECT_FALSE(m.Covered(232));  // beyond the filled slots
  EXPECT_FALSE(m.Covered(99));
  EXPECT_EQ(m.SlotAt(150).last, 299);
  EXPECT_EQ(m.SlotAt(150).distance, 50);
  EXPECT_EQ(m.SlotAt(150).length, 200);
  EXPECT_EQ(m.furthest_end(), 300);
  // Slot indices wrap: position 1124 uses the slot of 100, whose last position is 299.
  EXPECT_FALSE(m.Covered(1124));
  // The 100 slots wrap: 24 slots at 1000..1023, then 76 at 0..75.
  m.Register(1000, 100, 20);  // slots 1000..1023 and 0..75
  EXPECT_TRUE(m.Covered(1050));
  EXPECT_EQ(m.SlotAt(1050).last, 1099);
  // A zero length fills nothing but still moves furthest_end to 2000 + 0.
  m.Register(2000, 0, 5);  // no slots
  EXPECT_FALSE(m.Covered(2000));
  EXPECT_EQ(m.furthest_end(), 2000);
}

// The rule shown by the cases is that a distance replaces the period when it is above 7 or above
// the current period. 3 is ignored with period 5, but 8 after 9 is taken.
TEST(LzModelTest, PeriodFollowsLongOrLargerDistances) {
  Model m;
  EXPECT_EQ(m.period(), 1);
  m.UpdatePeriod(5);
  EXPECT_EQ(m.period(), 5);
  m.UpdatePeriod(3);  // not above 7, not above the period
  EXPECT_EQ(m.period(), 5);
  m.UpdatePeriod(8);
  EXPECT_EQ(m.period(), 8);
  m.UpdatePeriod(9);
  m.UpdatePeriod(8);  // above 7
  EXPECT_EQ(m.period(), 8);
}

TEST(LzModelTest, PhraseUseRenumbersTheOldEntry) {
  Model m;
  m.AddEntry(0, 2);   // 1
  m.AddEntry(10, 3);  // 2
  ASSERT_EQ(m.next_entry(), 3u);
  // Used with e = 2 at position 20: old fields go to number 3, entry 2 becomes (20, 5).
  EXPECT_EQ(m.UpdateAfterPhrase(2, 2, 20, false), 3u);
  EXPECT_EQ(m.entry(3).pos, 10);
  EXPECT_EQ(m.entry(3).len, 3);
  EXPECT_EQ(m.entry(2).pos, 20);
  EXPECT_EQ(m.entry(2).len, 5);
  EXPECT_EQ(m.next_entry(), 4u);
  // Exact phrase: length + 1; nothing when the new length does not stay below the start.
  EXPECT_EQ(m.UpdateAfterPhrase(1, 0, 3, false), kNoEntry);  // 3 < 3 fails
  EXPECT_EQ(m.UpdateAfterPhrase(1, 0, 4, false), 4u);
  // e = 0 gives length 2 + 1 = 3, which is below the start 4. The old fields went to number 4, so
  // the next free number is 5.
  EXPECT_EQ(m.entry(1).len, 3);
  // An exact phrase that ends on a predicted position changes nothing.
  EXPECT_EQ(m.UpdateAfterPhrase(1, 0, 100, true), kNoEntry);
  // Entry 1 is four numbers behind the next free number, 5, so its age is 4 and age 4 maps back to
  // entry 1.
  EXPECT_EQ(m.AgeOf(1), 4u);
  EXPECT_EQ(m.EntryOfAge(4), 1u);
  // Taking back the newest number returns the next free number from 5 to 4.
  m.TakeBackEntry();
  EXPECT_EQ(m.next_entry(), 4u);
}

}  // namespace
}  // namespace vesk::lz
