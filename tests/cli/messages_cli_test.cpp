// Messages that say what went wrong and where, in both languages: the values a keyword
// accepts, the file concerned, the record that broke a limit and its length, a password file
// without a password. One table of command lines with the lines each must show.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cli_fixture.hpp"

namespace vesk {
namespace {

// One row of the table. The row's files and setup calls are prepared once, then `parameters` runs
// once per language, and each run must give `exit_code` and show every listed part on standard
// error.
struct Case {
  // Shown through SCOPED_TRACE, so a failure names the row it came from.
  const char* what;
  // Name and content pairs written with Put before the setup calls; an empty content gives an
  // empty file, which the empty.vsk row relies on.
  std::vector<std::pair<std::string, std::string>> files;  // set up before the calls
  // Each step runs through Vesk4 and must exit with 0, or the whole test stops; the fixed output
  // row, for example, first compresses lines.txt into the lines.vsk it then decompresses.
  std::vector<std::string> setup;                          // calls that must succeed first
  // The single argument given to vesk4: the action, then keywords separated by commas.
  std::string parameters;
  // Expected in both languages alike.
  int exit_code;
  // Each part is looked for with find, so it may be any fragment and the parts' order is not
  // checked; in the cards.dat row, 24 bytes cut into records of 10 leave record 3 with only 4
  // bytes, hence "Record 3" and "after 4 bytes".
  std::vector<std::string> english;  // parts of standard error, with LANG=C
  std::vector<std::string> german;   // the same, with LANG=de_DE.UTF-8
  // Checked against standard error in both runs; empty by default, so most rows forbid nothing.
  std::vector<std::string> absent = {};  // never on standard error (either language)
};

class MessagesTest : public testing::CliTest {
 protected:
  // LANG alone chooses the language, because LC_ALL and LC_MESSAGES are given empty values;
  // VESKKME_SAMPLE is given an empty value as well.
  testing::RunResult Run(const std::string& parameters, const std::string& lang) {
    const std::map<std::string, std::string> env = {
        {"LANG", lang}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"VESKKME_SAMPLE", ""}};
    // The parameters go as one argument, and the program runs in the fixture's directory, where
    // Put left the row's files.
    return testing::RunProgram(testing::BinDir() + "/vesk4", {parameters}, {}, env, cwd());
  }
};

TEST_F(MessagesTest, SayWhatAndWhere) {
  // 40000 bytes, above the 32768 byte limit the mixed.txt row expects, so only its second line is
  // too long while the short first and third lines pass.
  const std::string long_line(40000, 'x');
  // clang-format off
  const Case cases[] = {
      {"a method that does not exist", {}, {}, "compress,mode=zip", 90,
       {"90: Invalid value for keyword: mode=zip\n", " Accepted values: adc, aes, cx7, cx8, dc8, ndc, vr8, zstd\n"},
       {"90: Ungültiger Wert für Schlüsselwort: mode=zip\n", " Zulässige Werte: adc, aes, cx7, cx8, dc8, ndc, vr8, zstd\n"}},
      {"a record format that does not exist", {}, {}, "compress,inrecformat=rdw", 90,
       {"Accepted values: fix, text, stream, undefined, var_2b, var_intel, var_ascii, var_ebcdic, var_4b, "},
       {"Zulässige Werte: fix, text, stream, undefined, var_2b, "}},
      {"a yes/no keyword", {}, {}, "compress,progress=maybe", 90,
       {"Accepted values: ja, nein, no, yes\n"}, {"Zulässige Werte: ja, nein, no, yes\n"}},
      {"an input record size out of range", {}, {}, "compress,inrecsize=0", 90,
       {"inrecsize=0\n", "Accepted values: 1-32767\n"}, {"Zulässige Werte: 1-32767\n"}},
      {"a compressed record size that is no number", {}, {}, "compress,recsize=big", 90,
       {"recsize=big\n", "Accepted values: 80-32768\n"}, {"Zulässige Werte: 80-32768\n"}},
      {"a compressed block size too large (82)", {}, {}, "compress,blksize=70000", 82,
       {"82: Value too long, malformed or not supported: blksize=70000\n", "Accepted values: 0-65532\n"},
       {"Zulässige Werte: 0-65532\n"}},
      {"a pad character of one digit", {}, {}, "decompress,padchar=2", 90,
       {"Accepted values: 00-FF\n"}, {"Zulässige Werte: 00-FF\n"}},
      {"a record delimiter of three digits", {}, {}, "compress,inrecdelim=0d0", 90,
       {"Accepted values: 00-FF, 0000-FFFF\n"}, {"Zulässige Werte: 00-FF, 0000-FFFF\n"}},
      {"a translation that does not exist", {}, {}, "decompress,translate=x", 90,
       {"Accepted values: ascii_ebcdic, ebcdic_ascii, none, tab1, tab2\n"},
       {"Zulässige Werte: ascii_ebcdic, ebcdic_ascii, none, tab1, tab2\n"}},
      {"an unknown keyword points to the help", {}, {}, "compress,-h", 81,
       {"81: Unknown keyword or option: -h\n", " Keywords and their values: vesk4 help, vesk4 help KEYWORD\n"},
       {"81: Unbekanntes Schlüsselwort oder unbekannte Option: -h\n",
        " Schlüsselwörter und ihre Werte: vesk4 help, vesk4 help SCHLÜSSELWORT\n"}},
      {"an empty compressed file is named", {{"empty.vsk", ""}}, {}, "decompress,veskfile=empty.vsk,veskout=x.txt",
       30, {"30: File not found or empty: ", "empty.vsk\n"}, {"30: Datei nicht gefunden oder leer: ", "empty.vsk\n"}},
      {"a fixed input whose last record is incomplete", {{"cards.dat", "AAAAAAAAAABBBBBBBBBBCCCC"}}, {},
       "compress,show=error,inrecformat=fix,inrecsize=10,veskin=cards.dat,veskfile=cards.vsk", 72,
       {"cards.dat\n", "Record 3 of ", "cards.dat is incomplete: the file ends after 4 bytes of it\n",
        "72: Record too long for the record size or incomplete"},
       {"Satz 3 von ", "cards.dat ist unvollständig: die Datei endet nach 4 Bytes davon\n"},
       {"cards.vsk"}},  // the compressed file is not at fault
      {"a text line longer than the record buffer", {{"mixed.txt", "short\n" + long_line + "\nshort\n"}}, {},
       "compress,veskin=mixed.txt,veskfile=mixed.vsk", 51,
       {"51: Text line longer than the record buffer, or ASN.1 length too large (binary data: inrecformat=undefined)",
        "Record 2 of ", "mixed.txt: 40000 bytes, the limit is 32768 bytes\n"},
       {"(Binärdaten: inrecformat=undefined)", "Satz 2 von ", "mixed.txt: 40000 Bytes, die Grenze ist 32768 Bytes\n"}},
      {"an output record longer than the fixed output record size", {{"lines.txt", "short\nthis line is long\n"}},
       {"compress,show=none,veskin=lines.txt,veskfile=lines.vsk"},
       "decompress,veskfile=lines.vsk,veskout=cards.out,orecformat=fix,orecsize=8,padchar=20", 72,
       {"72: Record too long for the record size", "Record 2 of ", "cards.out: 17 bytes, the limit is 8 bytes\n"},
       {"Satz 2 von ", "cards.out: 17 Bytes, die Grenze ist 8 Bytes\n"}},
      {"a password file without a password line", {{"in.txt", "a\n"}, {"secret.txt", "comment=mine\npw=x\n"}}, {},
       "compress,mode=adc,pafile=secret.txt,veskin=in.txt,veskfile=in.vsk", 95,
       {"95: The password file holds no password line (password=, paascii=, paebcdic=, paxword= or cryptkey=): "
        "secret.txt\n"},
       {"95: Die Passwortdatei enthält keine Passwortzeile", "secret.txt\n"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, content] : c.files) Put(name, content);
    // ASSERT stops the whole test at the first setup step that fails, and prints that step.
    for (const std::string& step : c.setup) ASSERT_EQ(Vesk4(step).exit_code, 0) << step;
    // Pairs each LANG value with a pointer to that language's expected parts, so one loop body
    // serves both. The same parameters run twice, so whatever the first run leaves in the
    // directory is there for the second.
    for (const auto& [lang, expected] : {std::pair{"C", &c.english}, std::pair{"de_DE.UTF-8", &c.german}}) {
      SCOPED_TRACE(lang);
      const testing::RunResult r = Run(c.parameters, lang);
      // Standard error is printed when the exit code differs.
      EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
      // On a miss, both the missing part and the whole standard error are printed.
      for (const std::string& part : *expected) EXPECT_NE(r.err.find(part), std::string::npos) << part << "\nin:\n" << r.err;
      // The absent parts are the same in both languages; in the cards.dat row, cards.vsk must not
      // be named, because the input file is at fault.
      for (const std::string& part : c.absent) EXPECT_EQ(r.err.find(part), std::string::npos) << part << "\nin:\n" << r.err;
    }
  }
}

}  // namespace
}  // namespace vesk
