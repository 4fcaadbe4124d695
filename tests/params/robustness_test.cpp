// Random and malformed parameter strings, parameter files and password files: the parser
// always ends with one of its statuses and never crashes (this also runs under the
// sanitizers).
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "params/keywords.hpp"
#include "params_fixture.hpp"

namespace vesk {
namespace {

using testing::Parse;
using testing::Parsed;

bool Acceptable(const Parsed& p) {
  static const std::set<std::int32_t> kStatuses = {0,  -1, 20, 22, 29, 33,  34,  35,  81,
                                                   82, 89, 90, 112, 113, 114, 115};
  if (!p.outcome.ok() && p.outcome.status().is_os_error()) return true;
  return kStatuses.count(p.code()) == 1;
}

// Keywords with effects beyond the control block (the message stream, the priority of the
// test process) must not be formed by chance: any text that could start such a keyword
// anywhere is left out.
bool TouchesTheProcess(const std::string& text) {
  for (std::size_t p = 0; p < text.size(); ++p) {
    std::size_t e = p;
    while (e < text.size() && text[e] != ',' && text[e] != '=') ++e;
    const KeywordEntry* k = FindKeyword(LowerAscii(std::string_view(text).substr(p, e - p)));
    if (k != nullptr && (k->action == Action::kLogFile || k->action == Action::kPriority)) return true;
  }
  return false;
}

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {
    for (const auto& g : KeywordGroups()) {
      for (const auto& e : g.entries) {
        if (e.action != Action::kLogFile && e.action != Action::kPriority) words_.emplace_back(e.text);
      }
    }
    for (const char* w : {"adc", "aes", "yes", "no", "fix", "text", "all", "none", "tab1", "41:c1", "0d0a",
                          "\"25\"", "80", "65536", "0", "99999999999", "[a|b]", "proc(lib)parm", "x"}) {
      words_.emplace_back(w);
    }
  }

  std::string Text(std::size_t max_pieces) {
    std::string s;
    const std::size_t pieces = Pick(max_pieces + 1);
    for (std::size_t n = 0; n < pieces; ++n) {
      switch (Pick(12)) {
        case 0: s += ','; break;
        case 1: s += '='; break;
        case 2: s += '('; break;
        case 3: s += ')'; break;
        case 4: s += Pick(2) != 0 ? '"' : '\''; break;
        case 5: s += static_cast<char>(Pick(256)); break;
        case 6: s += std::string(Pick(300), static_cast<char>('a' + Pick(26))); break;
        case 7: s += Pick(2) != 0 ? '\n' : ' '; break;
        default: {
          std::string w = words_[Pick(words_.size())];
          if (Pick(4) == 0) w = w.substr(0, Pick(w.size() + 1));  // an abbreviation, or less
          if (Pick(8) == 0 && !w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
          s += w;
        }
      }
    }
    return s;
  }

  std::size_t Pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  std::mt19937 rng_;
  std::vector<std::string> words_;
};

class RobustnessTest : public testing::ParamsTest {};

TEST_F(RobustnessTest, MalformedParameterStrings) {
  const std::string huge_list = "compress,veskin=(" + std::string(3000, 'a') + ")";
  std::string many_names = "compress,veskin=(";
  for (int n = 0; n < 400; ++n) many_names += "name" + std::to_string(n) + ",";
  many_names += ")";
  const std::string cases[] = {
      "", ",", ",,,", "=", "=x", "(", ")", "\"", "'", "defaults", "defaults=", "defaults=(", "defaults=()",
      "defaults=((((", "d", "D", "compress,veskin=(", "compress,veskin=()", "compress,comment=)",
      "compress,password=\"", "compress,kmexit=(", "compress,kmexit=)(", "compress,ascii_ebcdic=(41:c1",
      "compress,ascii_ebcdic=(,)", "compress,mode=((adc))", "compress,recdelim=\"\"", "compress,padchar=\"4",
      std::string(100000, 'a'), std::string(100000, ','), std::string(50000, '('), huge_list, many_names,
      std::string("compress,mode=adc\0,x", 20), "compress,comment=" + std::string(600, 'c'),
      "compress,kmparam=" + std::string(600, 'c'), "compress,kmdll=" + std::string(300, 'l'),
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 60));
    const Parsed p = Parse(c);
    EXPECT_TRUE(Acceptable(p)) << p.code() << "\n" << p.err.substr(0, 500);
  }
  EXPECT_EQ(Parse(many_names).code(), 82) << "the names pass the 1024 bytes of a name list";
}

TEST_F(RobustnessTest, RandomParameterStrings) {
  const std::uint32_t seed = 20240611;
  Generator gen(seed);
  int parsed = 0;
  for (int n = 0; n < 3000; ++n) {
    std::string text = gen.Text(12);
    if (gen.Pick(2) != 0) text = (gen.Pick(2) != 0 ? "compress," : "decompress,") + text;
    if (TouchesTheProcess(text)) continue;
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(n));
    const Parsed p = Parse(text);
    ASSERT_TRUE(Acceptable(p)) << p.code() << " for: " << text;
    ++parsed;
  }
  EXPECT_GT(parsed, 1000);
}

TEST_F(RobustnessTest, RandomParameterAndPasswordFiles) {
  const std::uint32_t seed = 77031;
  Generator gen(seed);
  testing::TempDir dir;
  const std::string file = dir.File("random.par");
  for (int n = 0; n < 300; ++n) {
    std::string content;
    const std::size_t lines = gen.Pick(40);
    for (std::size_t l = 0; l < lines; ++l) {
      switch (gen.Pick(6)) {
        case 0: content += "! comment " + gen.Text(3); break;
        case 1: content += std::string(gen.Pick(4), ' ') + gen.Text(6); break;
        case 2: content += std::string(gen.Pick(400), 'k'); break;
        default: content += gen.Text(8);
      }
      content += gen.Pick(3) == 0 ? "\r\n" : "\n";
    }
    if (TouchesTheProcess(content)) continue;
    testing::WriteFileText(file, content);
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(n));
    const Parsed par = Parse("compress,mode=adc,parfile=" + file);
    ASSERT_TRUE(Acceptable(par)) << par.code() << " for:\n" << content;
    const Parsed pw = Parse("compress,mode=adc,pafile=" + file);
    ASSERT_TRUE(Acceptable(pw)) << pw.code() << " for:\n" << content;
  }
}

}  // namespace
}  // namespace vesk
