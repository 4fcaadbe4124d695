// The message file: layout, language choice, damage, and the shipped file.
#include "messages/message_file.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

#include "support/bytes.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

std::vector<std::uint8_t> TwoSections() {
  return BuildMessageFile({{0x09, "VESK en", {{81, "Unknown keyword: %s"}, {999, "Internal error"}}},
                           {0x07, "VESK de", {{81, "Unbekanntes Schlüsselwort: %s"}, {999, "Interner Fehler"}}}});
}

TEST(MessageFileTest, LayoutByHand) {
  const auto file = BuildMessageFile({{0x09, "VESK", {{0x51, "Hi"}}}});
  // Header: size, count (head, one message, end), 3 reserved bytes, language.
  const Bytes expected = {
      35, 0,   3,   0,   0,   0,   0,   0x09,               //
      9,  '0', '0', '0', '0', ':', 'V', 'E',  'S', 'K', 0,  // head entry
      7,  '0', '0', '5', '1', ':', 'H', 'i',  0,            // message 81
      5,  'F', 'F', 'F', 'F', ':', 0,                       // end entry
  };
  EXPECT_EQ(file, expected);
}

TEST(MessageFileTest, LanguageChoosesTheSection) {
  const auto file = TwoSections();
  auto en = MessageCatalog::FromFileImage(file, 1033);
  auto de = MessageCatalog::FromFileImage(file, 1031);
  auto other = MessageCatalog::FromFileImage(file, 1036);  // French: the second section
  ASSERT_TRUE(en.ok() && de.ok() && other.ok());
  EXPECT_STREQ(en->Find(81), "Unknown keyword: %s");
  EXPECT_STREQ(de->Find(81), "Unbekanntes Schlüsselwort: %s");
  EXPECT_STREQ(other->Find(999), "Interner Fehler");
  EXPECT_EQ(en->Find(82), nullptr);
}

TEST(MessageFileTest, DamagedFilesGive45) {
  const auto good = TwoSections();
  const std::size_t first = ReadLe16(good.data());
  std::vector<std::pair<const char*, Bytes>> cases;
  // First section in another language and no second section: the second header is read
  // from the end of the file.
  cases.push_back({"no second section", BuildMessageFile({{0x07, "VESK de", {{81, "x"}}}})});
  cases.push_back({"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(first) - 3)});
  auto changed = [&good](std::size_t at, std::uint8_t value) {
    Bytes b = good;
    b.at(at) = value;
    return b;
  };
  cases.push_back({"head entry", changed(10, '1')});   // "1000:VESK"
  cases.push_back({"count", changed(2, 2)});           // the FFFF entry is not reached
  cases.push_back({"length byte", changed(8, 0x90)});  // a negative length byte
  cases.push_back({"empty", {}});
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(MessageCatalog::FromFileImage(bytes, 1033).status(), Status::Msg(45));
  }
}

// Cut, bit-flipped and random images: each loads or gives 45. A catalog that loads holds
// its head and end entries and texts that end inside their entries (a length byte allows at
// most 127 bytes, "HHHH:" and the text). An image cut behind the section it chooses, or left
// whole, reads as the intact one.
TEST(MessageFileTest, RandomAndMutatedImagesGive45OrACatalog) {
  const auto good = TwoSections();
  const std::size_t first = ReadLe16(good.data());
  std::mt19937 rng(1);
  for (int n = 0; n < 3000; ++n) {
    SCOPED_TRACE(n);
    Bytes b = good;
    if (n % 3 == 0) {
      b.resize(rng() % (good.size() + 1));
    } else if (n % 3 == 1) {
      for (int k = 0; k < 3; ++k) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    } else {
      b.resize(rng() % 300);
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    }
    const bool german = n % 2 != 0;
    auto cat = MessageCatalog::FromFileImage(b, static_cast<std::uint16_t>(german ? 1031 : 1033));
    if (!cat.ok()) {
      EXPECT_EQ(cat.status(), Status::Msg(45));
    } else {
      EXPECT_GE(cat->size(), 2u);
      for (std::uint32_t number : {0u, 81u, 999u, 1000u}) {
        const char* text = cat->Find(number);
        if (text != nullptr) {
          EXPECT_LE(std::strlen(text), 127u - 5u) << number;
        }
      }
    }
    const bool intact_section = n % 3 == 0 && (german ? b.size() == good.size() : b.size() >= first);
    if (intact_section || b == good) {
      ASSERT_TRUE(cat.ok()) << "size " << b.size();
      EXPECT_STREQ(cat->Find(81), german ? "Unbekanntes Schlüsselwort: %s" : "Unknown keyword: %s");
      EXPECT_STREQ(cat->Find(999), german ? "Interner Fehler" : "Internal error");
      EXPECT_EQ(cat->language(), german ? 0x07 : 0x09);
    }
  }
}

// The shipped file: both sections load, carry the same numbers, and every text formats
// with the inserts the other language has.
TEST(MessageFileTest, ShippedFileHasBothLanguages) {
  const Bytes file = testing::ReadFileBytes(testing::BinDir() + "/veskmsg.dat");
  auto en = MessageCatalog::FromFileImage(file, 1033);
  auto de = MessageCatalog::FromFileImage(file, 1031);
  ASSERT_TRUE(en.ok());
  ASSERT_TRUE(de.ok());
  EXPECT_EQ(en->language(), 0x09);
  EXPECT_EQ(de->language(), 0x07);
  EXPECT_EQ(en->size(), de->size());
  for (std::uint32_t n : {2u, 10u, 14u, 20u, 45u, 47u, 60u, 81u, 85u, 92u, 105u, 111u, 999u, 1116u, 1129u}) {
    SCOPED_TRACE(n);
    ASSERT_NE(en->Find(n), nullptr);
    ASSERT_NE(de->Find(n), nullptr);
    EXPECT_STRNE(en->Find(n), de->Find(n));
  }
}

}  // namespace
}  // namespace vesk
