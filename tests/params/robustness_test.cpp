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

// A parse result passes when it is any system error, whatever its number, or when its code is one
// of the listed statuses. Any other code makes the robustness tests fail.
bool Acceptable(const Parsed& p) {
  // 95: a password file without a password line.
  static const std::set<std::int32_t> kStatuses = {0,  -1, 20, 22, 29,  33,  34,  35,  81,
                                                   82, 89, 90, 95, 112, 113, 114, 115};
  if (!p.outcome.ok() && p.outcome.status().is_os_error()) return true;
  return kStatuses.count(p.code()) == 1;
}

// Keywords with effects beyond the control block (the message stream, the priority of the
// test process) must not be formed by chance: any text that could start such a keyword
// anywhere is left out.
bool TouchesTheProcess(const std::string& text) {
  // Words longer than 12 characters cannot be a keyword with either excluded action, so they are
  // skipped without a lookup.
  constexpr std::size_t kLongest = 12;  // message_file
  // Every position is tried as the start of a word that runs to the next ',' or '='. Keywords that
  // appear inside junk or after a changed byte are therefore caught too; for "ab,c" the words
  // tried are "ab", "b", "" and "c".
  for (std::size_t p = 0; p < text.size(); ++p) {
    std::size_t e = p;
    while (e < text.size() && e - p <= kLongest && text[e] != ',' && text[e] != '=') ++e;
    if (e - p > kLongest) continue;
    // Lowercasing first means capitalised forms such as those made by Word are found as well.
    const KeywordEntry* k = FindKeyword(LowerAscii(std::string_view(text).substr(p, e - p)));
    if (k != nullptr && (k->action == Action::kLogFile || k->action == Action::kPriority)) return true;
  }
  return false;
}

class Generator {
 public:
  // A fixed seed gives the same sequence on every run, so a failure can be replayed from the seed
  // and case index in the trace. The keyword list leaves out the two actions that reach beyond the
  // control block.
  explicit Generator(std::uint32_t seed) : rng_(seed) {
    for (const auto& g : KeywordGroups()) {
      for (const auto& e : g.entries) {
        if (e.action != Action::kLogFile && e.action != Action::kPriority) keywords_.emplace_back(e.text);
      }
    }
    // clang-format off
    for (const char* w : {"adc", "aes", "ndc", "yes", "no", "fix", "text", "all", "none", "tab1", "a", "e",
                          "41:c1", "(41:c1,c1:41)", "0d0a", "\"25\"", "80", "1", "65536", "0", "99999999999",
                          "[a|b]", "(a,b,c)", "proc(lib)parm", "'quoted,pw'", "\"unclosed", "(x", "x)", ""}) {
      values_.emplace_back(w);
    }
    // clang-format on
  }

  // Items of the language, most of them well formed, some of them damaged.
  std::string Text(std::size_t max_items) {
    std::string s;
    // Pick(max_items + 1) allows 0 to max_items items, so the empty string is generated too.
    const std::size_t items = Pick(max_items + 1);
    for (std::size_t n = 0; n < items; ++n) {
      if (n > 0) s += ',';
      // Out of ten items, one is junk, one is a bare keyword, and eight are keyword=value pairs
      // whose value is junk one time in five.
      switch (Pick(10)) {
        case 0: s += Junk(); break;
        case 1: s += Word(keywords_); break;
        default: s += Word(keywords_) + "=" + (Pick(5) == 0 ? Junk() : Word(values_));
      }
    }
    // Now and then a byte changes.
    if (!s.empty() && Pick(4) == 0) s[Pick(s.size())] = static_cast<char>(Pick(256));
    return s;
  }

  // Pick(n) is uniform over 0..n-1. For n == 0 it returns 0 because a distribution over (0, n - 1)
  // would wrap to a huge upper bound.
  std::size_t Pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

 private:
  std::string Word(const std::vector<std::string>& words) {
    std::string w = words[Pick(words.size())];
    // Pick(w.size() + 1) can return 0, so the truncated word may be empty.
    if (Pick(4) == 0) w = w.substr(0, Pick(w.size() + 1));  // an abbreviation, or less
    if (Pick(8) == 0 && !w.empty() && w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 'a' + 'A');
    return w;
  }
  std::string Junk() {
    std::string j;
    // Up to five pieces, each one of: a delimiter character from the eight-character set, a random
    // byte, a run of up to 299 copies of one letter, or a value word.
    const std::size_t n = Pick(6);
    for (std::size_t k = 0; k < n; ++k) {
      switch (Pick(8)) {
        case 0: j += "=,()\"' \n"[Pick(8)]; break;
        case 1: j += static_cast<char>(Pick(256)); break;
        case 2: j += std::string(Pick(300), static_cast<char>('a' + Pick(26))); break;
        default: j += Word(values_);
      }
    }
    return j;
  }

  std::mt19937 rng_;
  // keywords_ holds every keyword text except those with the kLogFile or kPriority action.
  std::vector<std::string> keywords_;
  std::vector<std::string> values_;
};

class RobustnessTest : public testing::ParamsTest {};

TEST_F(RobustnessTest, MalformedParameterStrings) {
  const std::string huge_list = "compress,veskin=(" + std::string(3000, 'a') + ")";
  std::string many_names = "compress,veskin=(";
  // The names plus commas take 6 × 10 + 7 × 90 + 8 × 300 = 3090 bytes, three times the 1024-byte
  // limit named in the check below.
  for (int n = 0; n < 400; ++n) many_names += "name" + std::to_string(n) + ",";
  many_names += ")";
  // clang-format off
  const std::string cases[] = {
      "", ",", ",,,", "=", "=x", "(", ")", "\"", "'", "defaults", "defaults=", "defaults=(", "defaults=()",
      "defaults=((((", "d", "D", "compress,veskin=(", "compress,veskin=()", "compress,comment=)",
      "compress,password=\"", "compress,kmexit=(", "compress,kmexit=)(", "compress,ascii_ebcdic=(41:c1",
      "compress,ascii_ebcdic=(,)", "compress,mode=((adc))", "compress,recdelim=\"\"", "compress,padchar=\"4",
      std::string(100000, 'a'), std::string(100000, ','), std::string(50000, '('), huge_list, many_names,
      std::string("compress,mode=adc\0,x", 20), "compress,comment=" + std::string(600, 'c'),
      "compress,kmparam=" + std::string(600, 'c'), "compress,kmdll=" + std::string(300, 'l'),
  };
  // clang-format on
  for (const std::string& c : cases) {
    SCOPED_TRACE(c.substr(0, 60));
    const Parsed p = Parse(c);
    // Only the first 500 bytes of the message are printed, because some inputs are 100000 bytes
    // long.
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
    // Half the strings get a "compress," or "decompress," prefix, each with equal chance, so the
    // parse goes past the command more often.
    if (gen.Pick(2) != 0) text = (gen.Pick(2) != 0 ? "compress," : "decompress,") + text;
    // Filtered strings are not counted; the check on parsed below makes sure the filter does not
    // discard most of the run.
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
  int parsed = 0;
  for (int n = 0; n < 300; ++n) {
    std::string content;
    // Up to 39 lines, each ended by CRLF one time in three; the filter at the end is applied to
    // the whole content.
    const std::size_t lines = gen.Pick(40);
    for (std::size_t l = 0; l < lines; ++l) {
      switch (gen.Pick(8)) {
        case 0: content += "! comment " + gen.Text(3); break;
        case 1: content += std::string(gen.Pick(4), ' ') + gen.Text(3) + " " + gen.Text(2); break;
        // Lines of up to 399 characters with no separator at all.
        case 2: content += std::string(gen.Pick(400), 'k'); break;
        case 3: content += "password=" + gen.Text(1); break;
        // Hex-digit runs of any length up to 139, odd and even counts alike.
        case 4: content += "pax=" + std::string(gen.Pick(140), '4'); break;
        case 5: content += "comment=" + gen.Text(2); break;
        default: content += gen.Text(4);
      }
      content += gen.Pick(3) == 0 ? "\r\n" : "\n";
    }
    if (TouchesTheProcess(content)) continue;
    testing::WriteFileText(file, content);
    SCOPED_TRACE("seed " + std::to_string(seed) + " case " + std::to_string(n));
    // The same content is parsed both as a parameter file and as a password file, and both results
    // must be acceptable.
    const Parsed par = Parse("compress,mode=adc,parfile=" + file);
    ASSERT_TRUE(Acceptable(par)) << par.code() << " for:\n" << content;
    const Parsed pw = Parse("compress,mode=adc,pafile=" + file);
    ASSERT_TRUE(Acceptable(pw)) << pw.code() << " for:\n" << content;
    ++parsed;
  }
  EXPECT_GT(parsed, 100);
}

}  // namespace
}  // namespace vesk
