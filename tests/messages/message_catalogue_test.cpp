// The catalogue of message numbers (support/message_numbers.hpp) against the code and the
// shipped message files: each number named once, no status number written outside the
// catalogue, and a text in both languages for every number the program may issue.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "messages/message_file.hpp"
#include "messages/messages.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Entry {
  std::string name;
  std::uint32_t number;
};

// The catalogue's definitions as written: `kName = Status::Msg(N)` and `kName = N;`.
std::vector<Entry> CatalogueEntries() {
  const std::string text = ReadText(fs::path(testing::SourceDir()) / "src/support/message_numbers.hpp");
  const std::regex definition(R"(constexpr (?:Status|std::uint32_t) (k\w+) = (?:Status::Msg\()?(\d+)\)?;)");
  std::vector<Entry> entries;
  for (std::sregex_iterator it(text.begin(), text.end(), definition), end; it != end; ++it) {
    entries.push_back({(*it)[1].str(), static_cast<std::uint32_t>(std::stoul((*it)[2].str()))});
  }
  return entries;
}

TEST(MessageCatalogueTest, EachNumberAndEachNameOnce) {
  const std::vector<Entry> entries = CatalogueEntries();
  ASSERT_GT(entries.size(), 100u) << "the catalogue was not found or not read";
  std::map<std::uint32_t, std::string> by_number;
  std::map<std::string, std::uint32_t> by_name;
  for (const Entry& e : entries) {
    EXPECT_TRUE(by_number.emplace(e.number, e.name).second)
        << e.number << " is named " << by_number[e.number] << " and " << e.name;
    EXPECT_TRUE(by_name.emplace(e.name, e.number).second) << e.name << " is defined twice";
  }
}

// A status made from a bare number anywhere but in the catalogue would be a second name.
TEST(MessageCatalogueTest, NoStatusNumberOutsideTheCatalogue) {
  const std::regex bare(R"(Status::Msg\(\s*\d)");
  for (const auto& file : fs::recursive_directory_iterator(fs::path(testing::SourceDir()) / "src")) {
    const fs::path& p = file.path();
    if (p.extension() != ".cpp" && p.extension() != ".hpp") continue;
    if (p.filename() == "message_numbers.hpp") continue;
    const std::string text = ReadText(p);
    EXPECT_FALSE(std::regex_search(text, bare)) << p << " makes a status from a number";
  }
}

// Every number the program may issue has its text: statuses and lines below 2000 in both
// sections of the shipped message file, the lines from 2000 up built into the program.
TEST(MessageCatalogueTest, EveryNumberHasItsText) {
  const std::vector<std::uint8_t> file = testing::ReadFileBytes(testing::BinDir() + "/veskmsg.dat");
  auto en = MessageCatalog::FromFileImage(file, 1033);
  auto de = MessageCatalog::FromFileImage(file, 1031);
  ASSERT_TRUE(en.ok());
  ASSERT_TRUE(de.ok());
  for (const Entry& e : CatalogueEntries()) {
    SCOPED_TRACE(e.name);
    // 1, kHasWildcards: a signal between two layers, never shown. 1127, kEchoText: an entry
    // of the built-in table, which only numbers from 2000 up reach; it is issued nowhere.
    if (e.number == 1 || e.number == 1127) continue;
    if (e.number < 2000) {
      EXPECT_NE(en->Find(e.number), nullptr);
      EXPECT_NE(de->Find(e.number), nullptr);
    } else {
      EXPECT_NE(MessageText(e.number), kUnknownText);
    }
  }
}

}  // namespace
}  // namespace vesk
