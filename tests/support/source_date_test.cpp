// SOURCE_DATE_EPOCH: which texts are a count of seconds the container can store.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "support/system.hpp"

namespace vesk {
namespace {

// Each case pairs a text with its expected result; nullopt means the text is refused. The largest
// accepted text equals kMaxSourceDateEpoch, and one more second is already refused.
TEST(SourceDateTest, OnlyDecimalDigitsUpToTheLastSecondOfYear9999) {
  const struct {
    const char* text;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {"0", 0},
      {"1704164645", 1704164645},
      {"0001704164645", 1704164645},  // leading zeros are still decimal
      {"253402300799", kMaxSourceDateEpoch},
      {"253402300800", std::nullopt},
      {"99999999999999999999999", std::nullopt},  // no overflow into a small value
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1\n", std::nullopt},
      {"0x10", std::nullopt},
      {"1.5", std::nullopt},
      {"1e9", std::nullopt},
  };
  for (const auto& c : cases) {
    // Quoting the text in the trace lets failures for empty text and for texts with blanks or line
    // breaks be told apart.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ParseSourceDateEpoch(c.text), c.seconds);
  }
}

TEST(SourceDateTest, TakenFromTheEnvironmentSetOrNot) {
  // The variable belongs to the whole process, so its value is saved here and restored at the end
  // for later tests.
  const char* before = std::getenv(kSourceDateEpochName);
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;

  unsetenv(kSourceDateEpochName);
  EXPECT_FALSE(SourceDateFromEnvironment().set);
  setenv(kSourceDateEpochName, "", 1);  // set, and invalid
  // An empty value is reported as set but without seconds, which keeps "present but invalid" apart
  // from "absent".
  SourceDate empty = SourceDateFromEnvironment();
  EXPECT_TRUE(empty.set);
  EXPECT_FALSE(empty.seconds);
  setenv(kSourceDateEpochName, "86400", 1);
  SourceDate day = SourceDateFromEnvironment();
  EXPECT_TRUE(day.set);
  EXPECT_EQ(day.seconds, 86400);
  // The raw text is kept beside the parsed number.
  EXPECT_EQ(day.text, "86400");

  if (saved) {
    setenv(kSourceDateEpochName, saved->c_str(), 1);
  } else {
    unsetenv(kSourceDateEpochName);
  }
}

}  // namespace
}  // namespace vesk
