// The keyword and value tables: every word is reachable, and abbreviations resolve to the
// first entry that accepts them.
#include "params/keywords.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk {
namespace {

// Walks every keyword group once and checks the table rules a lookup relies on, then looks each
// entry up by its full text. The nested SCOPED_TRACE calls make a failure report both the group
// letter and the entry text.
TEST(KeywordTables, EveryKeywordIsReachableByItsFullText) {
  // Holds the group letters in table order, so a repeated letter is caught and the final order can
  // be compared as one string.
  std::string previous_letters;
  for (const auto& group : KeywordGroups()) {
    SCOPED_TRACE(std::string(1, group.letter));
    // Each letter may open only one group, so searching the letters seen so far must find nothing.
    EXPECT_EQ(previous_letters.find(group.letter), std::string::npos) << "letter twice";
    previous_letters.push_back(group.letter);
    for (const auto& e : group.entries) {
      SCOPED_TRACE(std::string(e.text));
      // An entry is filed under its own first letter, and its stored length must equal the size of
      // its text.
      EXPECT_EQ(e.text[0], group.letter);
      EXPECT_EQ(e.length, e.text.size());
      // shortest is the fewest letters a token may have and still select the entry. It must lie
      // between 1 and the full length, or the entry could never be matched.
      EXPECT_GE(e.shortest, 1);
      EXPECT_LE(e.shortest, e.length);
      // The full text finds this entry, or its flag form just before it.
      const KeywordEntry* found = FindKeyword(e.text);
      ASSERT_NE(found, nullptr);
      // If an earlier entry accepts this full text as an abbreviation, the lookup stops there and
      // this entry is dead. Comparing the texts catches that case.
      EXPECT_EQ(found->text, e.text) << "shadowed by an earlier keyword";
      // Two entries may share a text. The flag form comes first and takes no value, and
      // ValueFormOf must lead from it to this entry.
      if (found != &e) {
        EXPECT_FALSE(found->takes_value());
        EXPECT_EQ(ValueFormOf(*found), &e);
      }
    }
  }
  // The expected string fixes both the set of group letters and their order, so adding, dropping
  // or moving a group changes it.
  EXPECT_EQ(previous_letters, "abcdefhiklmnoprstuvz");
}

// Each token is looked up and must either fail or land on the named entry with the given code. The
// code is compared as well, so two entries with the same text are told apart. For example, no
// entry accepts "co" or "c", while "com" reaches compress with code 1.
TEST(KeywordTables, AbbreviationsSelectTheFirstMatchingEntry) {
  struct Case {
    const char* token;
    // A null keyword means the lookup must return nullptr.
    const char* keyword;  // nullptr: unknown
    int code;
  };
  // clang-format off
  const Case cases[] = {
      {"com", "compress", 1},      {"co", nullptr, 0},         {"c", nullptr, 0},
      {"de", nullptr, 0},          {"dec", "decompress", 0},   {"del", "delete", 1},
      {"def", "defaults", 90},     {"dc8", "dc8", 8},          {"h", "header", 1},
      {"e", "eight_bit", 0},       {"eb", "ebcdic_ascii", 145}, {"u", "uncompress", 0},
      {"us", "user_io", 1},        {"v", "vr8", 2},            {"vesk", nullptr, 0},
      {"vesko", "veskout", 182},   {"ad", "adc", 3},           {"add", "add", 40},
      {"ap", nullptr, 0},          {"cryk", "crykey", 147},    {"crypt", "cryptmode", 146},
      {"cryptk", "cryptkey", 147}, {"crypto", "cryptomode", 146}, {"cryptok", "cryptokey", 147},
      {"opt", "option", 127},      {"options", "options", 183}, {"org", "organisation", 128},
      {"noi", "noindelete", 0},    {"nod", nullptr, 0},        {"not", nullptr, 0},
      {"me", "messages", 184},     {"message_", "message_file", 184}, {"ins", "insize", 102},
      {"inf", "info", 124},        {"infor", "informat", 129}, {"ind", nullptr, 0},
      {"ou", "ouser_io", 1},       {"out", nullptr, 0},        {"outf", "outformat", 129},
      {"out_f", "out_format", 200}, {"odu", "oduplicate-key", 125}, {"pas", "password", 141},
      {"pah", "pahexword", 143},   {"pad", "pad_char", 140},   {"fi", nullptr, 0},
      {"max", nullptr, 0},         {"le", "length", 109},      {"li", "list", 30},
      {"len", "length", 109},      {"lev", "level", 172},      {"levels", nullptr, 0},
      {"z", "zstd", 6},            {"zstd", "zstd", 6},
      {"x", nullptr, 0},           {"", nullptr, 0},           {"compresss", nullptr, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const KeywordEntry* e = FindKeyword(c.token);
    if (c.keyword == nullptr) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    // ASSERT ends the test on a null hit, so the dereferences below never touch nullptr.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->text, c.keyword);
    EXPECT_EQ(e->code, c.code);
  }
}

// ValueFormOf returns the entry of the same text that takes a value. It returns nullptr when the
// next entry is no such form, or when the flag has no next entry in its group.
TEST(KeywordTables, AFlagFollowedByAValueNeedsAValueFormBehindIt) {
  const KeywordEntry* header = FindKeyword("head");
  ASSERT_NE(header, nullptr);
  const KeywordEntry* value_form = ValueFormOf(*header);
  ASSERT_NE(value_form, nullptr);
  // The value form is a separate entry with its own code, 125, while "h" alone gives header's flag
  // code 1.
  EXPECT_EQ(value_form->code, 125);
  const KeywordEntry* compress = FindKeyword("compress");
  ASSERT_NE(compress, nullptr);
  EXPECT_EQ(ValueFormOf(*compress), nullptr);
  // vr8 ends its group, so ValueFormOf must not look past it into the next group's entries.
  const KeywordEntry* last = FindKeyword("vr8");  // the last entry of its group
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(ValueFormOf(*last), nullptr);
}

// In each value table, every word must be the first word to accept its own full text. Otherwise an
// earlier word would take that text and this word could never be chosen.
TEST(ValueTables, EveryWordIsReachableByItsFullText) {
  const ValueTable tables[] = {values::kAttributes, values::kCharacterSet, values::kDevice,
                               values::kInfo,       values::kYesNo,        values::kMode,
                               values::kOption,     values::kOrganisation, values::kRecordFormat,
                               values::kShow,       values::kStreamFormat, values::kCloseDisposition,
                               values::kCryptMode,  values::kSecureInfo,   values::kPriority};
  for (const ValueTable& t : tables) {
    for (const auto& w : t) {
      SCOPED_TRACE(std::string(w.text));
      // The first word with this text decides; a later word with the same text would be dead.
      const ValueWord* first = nullptr;
      // Repeats the first-match scan with MatchesWord, using each candidate's own shortest, so the
      // winning word is found without relying on what FindValue returns.
      for (const auto& x : t) {
        if (MatchesWord(w.text, x.shortest, x.text)) {
          first = &x;
          break;
        }
      }
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first, &w);
      // FindValue gives an optional value, and the full text must give back exactly this word's
      // value.
      EXPECT_EQ(FindValue(t, w.text), w.value);
    }
  }
}

TEST(ValueTables, AbbreviatedValues) {
  struct Case {
    ValueTable table;
    const char* token;
    // nullopt means the token matches no word in the table.
    std::optional<std::int32_t> value;
  };
  // In kMode, "a" is too short for both adc and aes, while "ad" and "ae" tell them apart, giving 3
  // and 5. In kRecordFormat, "va" already reaches the word that "var_2" also matches (value 0),
  // and "var_2b_" reaches another word (value 64).
  const Case cases[] = {
      {values::kMode, "a", std::nullopt},  // adc and aes both need two letters
      {values::kMode, "ad", 3},
      {values::kMode, "ae", 5},
      {values::kMode, "n", 4},
      {values::kMode, "dc8", 8},
      {values::kMode, "cx", std::nullopt},
      {values::kOption, "n", 6},  // nocut comes before the other no... words of one letter
      {values::kOption, "noa", std::nullopt},
      {values::kOption, "noad", 4},
      {values::kOption, "notr", 6},
      {values::kRecordFormat, "v", std::nullopt},
      {values::kRecordFormat, "va", 0},
      {values::kRecordFormat, "var_2", 0},
      {values::kRecordFormat, "var_2b_", 64},
      {values::kRecordFormat, "s", 3},
      {values::kRecordFormat, "dtaus_dt_ae", 88},
      {values::kStreamFormat, "e", 1},
      {values::kInfo, "n", 0},
      {values::kInfo, "h", 2},
      {values::kShow, "a", std::nullopt},
      {values::kShow, "at", 2},
      {values::kCloseDisposition, "re", std::nullopt},
      {values::kCloseDisposition, "ret", 2},
      {values::kOrganisation, "unstructured_", std::nullopt},
      {values::kOrganisation, "unstructured_odd", 12},
      {values::kOrganisation, "u", 4},
      {values::kCryptMode, "v", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(FindValue(c.table, c.token), c.value);
  }
}

}  // namespace
}  // namespace vesk
