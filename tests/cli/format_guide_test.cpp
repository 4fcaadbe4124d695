// The guide to record files in README.md, run as it stands: every command of its example
// block, on generated files of each kind, with each "cmp a b" of the block checked byte for
// byte. A change of the README that breaks an example breaks this test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.hpp"
#include "recordio/dtaus_test_util.hpp"
#include "support/code_page.hpp"

namespace vesk {
namespace {

constexpr const char* kMarker = "<!-- format guide:";

// The lines of the first ```sh block after the marker.
std::vector<std::string> GuideCommands() {
  std::ifstream in(testing::SourceDir() + "/README.md");
  std::string line;
  bool marked = false;
  bool inside = false;
  std::vector<std::string> commands;
  while (std::getline(in, line)) {
    if (!marked) {
      marked = line.rfind(kMarker, 0) == 0;
      continue;
    }
    if (!inside) {
      inside = line == "```sh";
      continue;
    }
    if (line == "```") break;
    const std::size_t b = line.find_first_not_of(' ');
    if (b == std::string::npos || line[b] == '#') continue;
    commands.push_back(line.substr(b));
  }
  return commands;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

class FormatGuideTest : public testing::CliTest {
 protected:
  // The example files, each of its kind.
  void MakeInputs() {
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += "line " + std::to_string(i) + ": a record of the guide's text file\n";
    Put("lines.txt", lines);

    std::string any;
    std::uint32_t x = 12345;
    for (int i = 0; i < 70000; ++i) {
      x = x * 1103515245u + 12345u;
      any.push_back(static_cast<char>(i % 7 == 0 ? 0 : (x >> 16) & 0xFF));
    }
    any += "no line feed at the end";
    Put("any.bin", any);

    // Card images: 80 characters of EBCDIC, blanks at the end of each.
    std::string cards;
    for (int i = 0; i < 500; ++i) {
      std::string card = "CARD " + std::to_string(i) + " CUSTOMER " + std::to_string(i * 7 % 1000) + " ORDER";
      card.resize(80, ' ');
      for (char& c : card) c = static_cast<char>(Latin1ToCp500()[static_cast<std::uint8_t>(c)]);
      cards += card;
    }
    Put("cards.ebc", cards);

    // z/OS variable records: a descriptor word (length with the word, two zero bytes), then
    // the data.
    std::string vb;
    for (int i = 0; i < 400; ++i) {
      std::string data = "VB RECORD " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 37), '*');
      for (char& c : data) c = static_cast<char>(Latin1ToCp500()[static_cast<std::uint8_t>(c)]);
      const std::size_t length = data.size() + 4;
      vb.push_back(static_cast<char>(length >> 8));
      vb.push_back(static_cast<char>(length & 0xFF));
      vb.append(2, '\0');
      vb += data;
    }
    Put("vb.rdw", vb);

    // A DTAUS payment file on disk: A record, C record with three extension parts, E record.
    const Bytes dtaus = recordio::testing::Group(3);
    Put("payments.dta", std::string(dtaus.begin(), dtaus.end()));

    // ASN.1 BER: a stream of SEQUENCE elements, some with a long-form length.
    std::string ber;
    for (int i = 0; i < 200; ++i) {
      const std::string value = "call " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 150), 'x');
      std::string inner = "\x04";  // OCTET STRING
      if (value.size() < 128) {
        inner.push_back(static_cast<char>(value.size()));
      } else {
        inner += "\x81";
        inner.push_back(static_cast<char>(value.size()));
      }
      inner += value;
      ber += "\x30";
      if (inner.size() < 128) {
        ber.push_back(static_cast<char>(inner.size()));
      } else {
        ber += "\x81";
        ber.push_back(static_cast<char>(inner.size()));
      }
      ber += inner;
    }
    Put("cdr.ber", ber);
  }
};

TEST_F(FormatGuideTest, EveryExampleRunsAndComesBackByteForByte) {
  const std::vector<std::string> commands = GuideCommands();
  ASSERT_GE(commands.size(), 10u) << "no example block after \"" << kMarker << "\" in README.md";
  MakeInputs();
  int compared = 0;
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const std::vector<std::string> words = Words(command);
    if (words.front() == "vesk4") {
      const testing::RunResult r = Vesk4(std::vector<std::string>(words.begin() + 1, words.end()));
      EXPECT_EQ(r.exit_code, 0) << r.err;
    } else if (words.front() == "cmp" && words.size() == 3) {
      ASSERT_TRUE(Exists(words[1]) && Exists(words[2]));
      EXPECT_TRUE(Get(words[1]) == Get(words[2])) << words[1] << " and " << words[2] << " differ";
      EXPECT_FALSE(Get(words[1]).empty());
      ++compared;
    } else {
      ADD_FAILURE() << "the guide's block holds a command the test does not know";
    }
  }
  EXPECT_GE(compared, 7);
}

}  // namespace
}  // namespace vesk
