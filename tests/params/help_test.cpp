// The help, the manual page and the bash completion, all made from the keyword tables: every
// keyword is in them with every word of its value table, the shortest forms they tell select
// their keywords, the defaults are the shipped site defaults, and the completion completes.
// Then the help through the program.
#include "params/help.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/support_files.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::RunResult;

class HelpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(LoadDefinitionFile(testing::BinDir() + "/veskdef.dat"), Status::Ok()); }
};

// Every keyword text of the tables.
std::set<std::string> AllKeywordTexts() {
  std::set<std::string> texts;
  for (const KeywordGroupEntry& g : KeywordGroups()) {
    for (const KeywordEntry& e : g.entries) texts.insert(std::string(e.text));
  }
  return texts;
}

// The words of a line that starts with a keyword, up to its '=' (help and manual alike).
bool Mentions(const std::string& text, const std::string& keyword) {
  for (std::size_t p = text.find(keyword); p != std::string::npos; p = text.find(keyword, p + 1)) {
    const char before = p == 0 ? ' ' : text[p - 1];
    const char after = p + keyword.size() < text.size() ? text[p + keyword.size()] : ' ';
    const bool starts = before == ' ' || before == '\n';
    const bool ends = after == ' ' || after == '\n' || after == '=' || after == ',' || after == '.' || after == ';';
    if (starts && ends) return true;
  }
  return false;
}

TEST_F(HelpTest, EveryKeywordIsDescribedOnceOrRefused) {
  std::set<std::string> described;
  for (const KeywordItem& item : KeywordItems()) {
    EXPECT_FALSE(item.doc.summary.empty() || item.doc.summary == "?") << item.primary().text;
    for (const KeywordEntry* e : item.names) {
      // A flag and its value form are two items of one name; otherwise a name is in one item.
      const std::string key = std::string(e->text) + (e->takes_value() ? "=" : "");
      EXPECT_TRUE(described.insert(key).second) << key << " in two items";
      EXPECT_EQ(e->takes_value(), item.takes_value()) << e->text;
      if (item.doc.form == ValueForm::kNone) {
        EXPECT_FALSE(e->takes_value()) << e->text;
      } else {
        EXPECT_TRUE(e->takes_value()) << e->text;
      }
    }
  }
  for (const KeywordEntry* e : RefusedKeywords()) described.insert(std::string(e->text));
  for (const std::string& text : AllKeywordTexts()) {
    EXPECT_TRUE(described.count(text) == 1 || described.count(text + "=") == 1) << text << " is told nowhere";
  }
}

TEST_F(HelpTest, TheFullHelpAndTheManualNameEveryKeywordAndEveryValueWord) {
  const std::string all = AllKeywordsText();
  std::string man = ManPage();
  // The manual's minus signs are escaped.
  for (std::size_t p = man.find("\\-"); p != std::string::npos; p = man.find("\\-", p)) man.erase(p, 1);
  for (const std::string& text : AllKeywordTexts()) {
    EXPECT_TRUE(Mentions(all, text)) << text;
    EXPECT_TRUE(Mentions(man, text)) << text;
  }
  for (const KeywordItem& item : KeywordItems()) {
    const std::string one = ItemText(item);
    for (const ValueWord& w : item.doc.values) {
      EXPECT_TRUE(Mentions(one, std::string(w.text))) << w.text << " of " << item.primary().text << ":\n" << one;
    }
    if (item.doc.form == ValueForm::kNumber) {
      EXPECT_NE(one.find(std::to_string(item.doc.low) + "-" + std::to_string(item.doc.high)), std::string::npos) << one;
    }
  }
  // One paragraph per item in the manual.
  std::size_t paragraphs = 0;
  for (std::size_t p = man.find("\n.TP\n"); p != std::string::npos; p = man.find("\n.TP\n", p + 1)) ++paragraphs;
  EXPECT_EQ(paragraphs, KeywordItems().size() + 4);  // and FILES (2), ENVIRONMENT (2)
}

TEST_F(HelpTest, TheShortestFormsToldSelectTheirKeywords) {
  for (const KeywordItem& item : KeywordItems()) {
    // The text with its wrapped lines joined.
    std::string text = ItemText(item);
    for (std::size_t p = text.find("\n "); p != std::string::npos; p = text.find("\n ", p)) {
      std::size_t e = p + 1;
      while (e < text.size() && text[e] == ' ') ++e;
      text.replace(p, e - p, " ");
    }
    for (const KeywordEntry* e : item.names) {
      // "shortest: x" for the first name, "name (x)" for the others.
      std::string shortest;
      if (e == item.names.front()) {
        const std::size_t at = text.find("shortest: ") + 10;
        shortest = text.substr(at, text.find_first_of("; \n", at) - at);
      } else {
        const std::string lead = std::string(e->text) + " (";
        const std::size_t at = text.find(lead);
        ASSERT_NE(at, std::string::npos) << e->text << " in\n" << text;
        shortest = text.substr(at + lead.size(), text.find(')', at) - at - lead.size());
      }
      SCOPED_TRACE(std::string(e->text) + " shortest " + shortest);
      ASSERT_FALSE(shortest.empty());
      ASSERT_EQ(std::string(e->text).rfind(shortest, 0), 0u);
      const auto selected = ItemsFor(shortest);
      EXPECT_NE(std::find(selected.begin(), selected.end(), &item), selected.end());
      if (shortest.size() > e->shortest) {
        // One letter less selects another keyword, or none.
        const auto shorter = ItemsFor(shortest.substr(0, shortest.size() - 1));
        EXPECT_EQ(std::find(shorter.begin(), shorter.end(), &item), shorter.end());
      }
    }
  }
}

TEST_F(HelpTest, DefaultsAreTheShippedSiteDefaults) {
  struct Case {
    const char* keyword;  // a value form, or a flag
    const char* expected;
  };
  const Case cases[] = {
      {"mode", "adc"},         {"inrecformat", "text"}, {"outrecformat", "text"}, {"recformat", "var_2b"},
      {"inrecdelim", "0a"},    {"show", "statistic"},   {"veskcode", "ascii"},    {"maxbuffer", "32768"},
      {"maxrecords", "65535"}, {"attributes", "all"},   {"cryptmode", "none"},    {"translate", "none"},
      {"secureinfo", "no"},    {"blkmode", "no"},       {"cut", "off"},           {"header", "on"},
      {"threads", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    const auto items = ItemsFor(c.keyword);
    ASSERT_FALSE(items.empty());
    const auto d = SiteDefault(*items.front());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(*d, c.expected);
  }
  EXPECT_FALSE(SiteDefault(*ItemsFor("inrecsize").front()).has_value());
  EXPECT_FALSE(SiteDefault(*ItemsFor("compress").front()).has_value());
  // A flag with a value form: both.
  EXPECT_EQ(ItemsFor("he").size(), 2u);
  EXPECT_TRUE(ItemsFor("xyz").empty());
  EXPECT_TRUE(ItemsFor("length").empty());  // a refused keyword
}

TEST_F(HelpTest, TheUsageNamesBothDirectionsAndWhereTheRestIs) {
  const std::string usage = UsageText();
  for (const char* part : {"vesk4 compress veskin=FILE veskfile=FILE", "vesk4 decompress veskfile=FILE veskout=FILE",
                           "mode=adc|aes|cx7|cx8|dc8|ndc|vr8|zstd", "compression method [adc]", "inrecformat=WORD",
                           "vesk4 help KEYWORD", "vesk4 help all", "man vesk4"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part << "\nin:\n" << usage;
  }
  for (std::size_t start = 0; start < usage.size();) {
    const std::size_t end = usage.find('\n', start);
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
    start = end + 1;
  }
}

// The completion script in bash, with the line as typed, with and without '=' among the
// word-break characters.
std::string Complete(const std::string& script, const std::string& line, const std::string& breaks) {
  const std::string program =
      "source \"$1\"\n"
      "COMP_WORDBREAKS=$3\n"
      "COMP_LINE=$2; COMP_POINT=${#COMP_LINE}\n"
      "read -ra COMP_WORDS <<< \"$COMP_LINE\"; [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
      "COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))\n"
      "_vesk4; (( ${#COMPREPLY[@]} )) && printf '%s\\n' \"${COMPREPLY[@]}\"; exit 0\n";
  const RunResult r = testing::RunProgram("/bin/bash", {"-c", program, "bash", script, line, breaks});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST_F(HelpTest, TheCompletionCompletesKeywordsAndValues) {
  testing::TempDir dir;
  const std::string script = dir.File("vesk4");
  testing::WriteFileText(script, BashCompletion(std::vector<std::string>{"/nopause", "/nowait"}));
  testing::WriteFileText(dir.File("input.txt"), "x");
  struct Case {
    std::string line;
    std::string with_equals;     // COMPREPLY, '=' a word break (bash's default)
    std::string without_equals;  // COMPREPLY, '=' not a word break
  };
  const Case cases[] = {
      {"vesk4 compress mode=a", "adc\naes\n", "mode=adc\nmode=aes\n"},
      {"vesk4 compress,mode=c", "cx7\ncx8\n", "compress,mode=cx7\ncompress,mode=cx8\n"},
      {"vesk4 compress MODE=N", "ndc\n", "MODE=ndc\n"},
      {"vesk4 compress inrecformat=var_4b", "var_4b\nvar_4b_in\n", "inrecformat=var_4b\ninrecformat=var_4b_in\n"},
      {"vesk4 compress show=", "all\nattributes\nerror\nnone\nstatistic\n",
       "show=all\nshow=attributes\nshow=error\nshow=none\nshow=statistic\n"},
      {"vesk4 comp", "compress\n", "compress\n"},
      {"vesk4 compress mod", "mode=\n", "mode=\n"},
      {"vesk4 -decomp", "-decompress\n", "-decompress\n"},
      {"vesk4 compress veskin=" + dir.path() + "/inp", dir.path() + "/input.txt\n",
       "veskin=" + dir.path() + "/input.txt\n"},
      {"veskcmd /nop", "/nopause\n", "/nopause\n"},
      {"vesk4 he", "help\nheader\nheader=\n", "help\nheader\nheader=\n"},
      {"vesk4 compress zz", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Complete(script, c.line, "\"'><=;|&(:"), c.with_equals);
    EXPECT_EQ(Complete(script, c.line, "\"'><;|&(:"), c.without_equals);
  }
}

// The build writes the manual page and the completion that make install installs.
TEST_F(HelpTest, TheBuildWritesTheManualAndTheCompletion) {
  const std::string share = testing::BinDir() + "/../share";
  EXPECT_EQ(testing::ReadFileText(share + "/man/man1/vesk4.1"), ManPage());
  const std::string completion = testing::ReadFileText(share + "/bash-completion/completions/vesk4");
  EXPECT_NE(completion.find("complete -o default -F _vesk4 vesk4 veskcmd\n"), std::string::npos);
  EXPECT_NE(completion.find(" /newcon /nowait /nocon /nopause /stat"), std::string::npos);
  EXPECT_NE(testing::ReadFileText(share + "/man/man1/veskcmd.1").find("\n.B /stat\n"), std::string::npos);
}

RunResult Vesk4(const std::vector<std::string>& args) {
  return testing::RunProgram(testing::BinDir() + "/vesk4", args, {},
                             {{"LANG", "C"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}});
}

TEST(Vesk4Help, ThroughTheProgram) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string out;               // a part of standard output
    std::string err;               // a part of standard error
    std::string not_out = "\x01";  // never on standard output
  };
  const Case cases[] = {
      {{"help"}, 0, "vesk4 compress veskin=FILE veskfile=FILE", "", "*ERROR*"},
      {{"--help"}, 0, "vesk4 decompress veskfile=FILE veskout=FILE", ""},
      {{"-h"}, 0, "Main keywords", ""},
      {{"HELP", "mode"}, 0, "mode=adc|aes|cx7|cx8|dc8|ndc|vr8|zstd\n    shortest: mod\n", ""},
      {{"help", "inrecf"}, 0, "inrecformat=WORD\n", ""},
      {{"--help", "padchar=20"}, 0, "padchar=HEX\n", ""},
      {{"help", "all"}, 0, "Accepted only to be refused:", ""},
      {{"help", "nothing"}, 81, "", "81: Unknown keyword or option: nothing\n"},
      {{}, 1, "", "vesk4 help: how to use it\n"},
      // A dash before an item of a job is dropped: -h after compress is the keyword header, and
      // the job compresses standard input (empty here) to standard output (a pipe here).
      {{"compress", "-h", "show=none"}, 0, "", "", "Usage:"},
  };
  for (const Case& c : cases) {
    std::string call;
    for (const std::string& a : c.args) call += " " + a;
    SCOPED_TRACE(call);
    const RunResult r = Vesk4(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find(c.not_out), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace vesk
