// Whole jobs through the real program: the edge cases of the job driver, input selection and
// output naming, as a table of command lines with the files they leave and their exit codes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli_fixture.hpp"
#include "support/code_page.hpp"

namespace vesk {
namespace {

using testing::ExitCodeOf;

// The three contents differ in every record and in record count (two, one and three lines), so a
// concatenation such as kA + kB shows both which members came back and in what order.
const std::string kA = "a1\na2\n";
const std::string kB = "b1\n";
const std::string kC = "c1\nc2\nc3\n";

// One call of vesk4.
struct Step {
  std::string parameters;
  // Expected exit code of this call; an aggregate that gives only the parameters expects 0.
  int exit_code = 0;
  // Text fed to standard input when stdin_from_previous is false; empty by default.
  std::string stdin_text = {};
  // Each string must occur somewhere in standard error, in any order and not necessarily on its
  // own line.
  std::vector<std::string> err_contains = {};
  bool stdin_from_previous = false;  // standard input is the previous call's standard output
};

// Cases are built by position, so a case reads as {what, files, steps, expect, last_stdout}, and a
// step as {parameters, exit_code, stdin_text, err_contains, stdin_from_previous}.
struct Case {
  // Label shown by SCOPED_TRACE when a check in this case fails.
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // set up before the calls
  std::vector<Step> steps;
  // Files after the calls: content, or nullopt when the file must not exist.
  std::vector<std::pair<std::string, std::optional<std::string>>> expect;
  // When set, compared with the standard output of the last step only; earlier steps' output is
  // not checked.
  std::optional<std::string> last_stdout = std::nullopt;
};

// Builds n numbered, pairwise distinct records, for example Lines(2) gives "record 0\nrecord 1\n",
// so a lost, doubled or reordered record changes the text.
std::string Lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "record " + std::to_string(i) + "\n";
  return s;
}

class JobEdgeCases : public testing::CliTest {};

// Runs every case of the table in turn, each under its own directory, and checks exit codes,
// messages, resulting files and leftover temporary files.
TEST_F(JobEdgeCases, Table) {
  const std::vector<std::pair<std::string, std::string>> abc = {{"a.txt", kA}, {"b.txt", kB}, {"c.txt", kC}};
  // Expected bytes of t.ebc in the translation case; written as char literals because several of
  // them lie above 0x7F, and the newlines stay '\n'.
  const std::string cp500_abc = {'\xC1', '\xC2', '\xC3', '\x40', '\x81', '\n', '\xA7', '\n'};
  // Each entry sets up files, runs its steps in order, then checks the files; the steps of one
  // case share the directory, so a later step reads what an earlier one wrote.
  const Case cases[] = {
      {"no input name reads standard input",
       {},
       {{"compress,veskfile=s.vsk", 0, "one\ntwo\n"}, {"decompress,veskfile=s.vsk,veskout=back.txt"}},
       {{"back.txt", "one\ntwo\n"}}},
      {"standard input to standard output and back",
       {},
       {{"compress,show=none", 0, "x\ny\n"}, {"decompress,show=none", 0, {}, {}, true}},
       {},
       "x\ny\n"},
      {"two input names and one compressed-file name: both inputs go into it",
       abc,
       {{"compress,veskin=(a.txt,b.txt),veskfile=ab.vsk"}, {"decompress,veskfile=ab.vsk,veskout=ab.txt"}},
       {{"ab.txt", kA + kB}}},
      {"one input name and two compressed-file names: 102",
       abc,
       {{"compress,veskin=a.txt,veskfile=(x.vsk,y.vsk)", 102, {}, {" 102: "}}},
       {{"y.vsk", std::nullopt}}},
      {"a wildcard that matches nothing: 31, and no compressed file",
       abc,
       {{"compress,veskin=*.none,veskfile=n.vsk", 31, {}, {"Input file: *.none\n", "  31: "}}},
       {{"n.vsk", std::nullopt}}},
      {"three members without a selection go one after the other into one output file",
       abc,
       {{"compress,veskin=(a.txt,b.txt,c.txt),veskfile=abc.vsk"}, {"decompress,veskfile=abc.vsk,veskout=abc.txt"}},
       {{"abc.txt", kA + kB + kC}}},
      {"several compressed files matched by one name go into the one output file",
       abc,
       {{"compress,veskin=a.txt,veskfile=p1.vsk"},
        {"compress,veskin=b.txt,veskfile=p2.vsk"},
        {"decompress,veskfile=p*.vsk,veskout=p.txt"}},
       {{"p.txt", kA + kB}}},
      {"cx8 with maxrecords=1000 uses 255 records per segment",
       {{"many.txt", Lines(1000)}},
       {{"compress,mode=cx8,maxrecords=1000,show=all,veskin=many.txt,veskfile=m.vsk", 0, {}, {" maxrecords=255\n"}},
        {"decompress,veskfile=m.vsk,veskout=m.txt"}},
       {{"m.txt", Lines(1000)}}},
      {"adc at each effort reads back the same records, and the listing names the effort",
       {{"many.txt", Lines(1000)}},
       {{"compress,mode=adc,effort=1,veskin=many.txt,veskfile=e1.vsk"},
        {"compress,mode=adc,effort=3,show=all,veskin=many.txt,veskfile=e3.vsk", 0, {}, {" effort=3\n"}},
        {"decompress,veskfile=e1.vsk,veskout=e1.txt"},
        {"decompress,veskfile=e3.vsk,veskout=e3.txt"}},
       {{"e1.txt", Lines(1000)}, {"e3.txt", Lines(1000)}}},
      {"[#] names the members Member#0001... in the output path",
       {{"a.txt", kA}, {"b.txt", kB}, {"out/", ""}},
       {{"compress,veskin=(a.txt,b.txt),veskfile=n.vsk"}, {"decompress,veskfile=n.vsk,veskout=[#],opath=out"}},
       {{"out/Member#0001", kA}, {"out/Member#0002", kB}}},
      {"[\\?log] selects the members whose base name contains log",
       {{"app.log", kA}, {"data.txt", kB}, {"logs/x.txt", kC}, {"out/", ""}},
       {{"compress,veskin=(app.log,data.txt,logs/x.txt),veskfile=l.vsk"},
        {"decompress,veskfile=l.vsk,veskout=[\\?log],opath=out"}},
       {{"out/app.log", kA}, {"out/data.txt", std::nullopt}, {"out/x.txt", std::nullopt}}},
      {"[?log] tests the whole stored name",
       {{"app.log", kA}, {"data.txt", kB}, {"logs/x.txt", kC}, {"out/", ""}},
       {{"compress,veskin=(app.log,data.txt,logs/x.txt),veskfile=l.vsk"},
        {"decompress,veskfile=l.vsk,veskout=[?log],opath=out"}},
       {{"out/app.log", kA}, {"out/data.txt", std::nullopt}, {"out/x.txt", kC}}},
      {"[#2=name] writes member 2 to name",
       abc,
       {{"compress,veskin=(a.txt,b.txt,c.txt),veskfile=abc.vsk"},
        {"decompress,veskfile=abc.vsk,veskout=[#2=second.txt]"}},
       {{"second.txt", kB}}},
      {"a member from standard input has no name: [] names it by its number",
       {{"out/", ""}},
       {{"compress,veskfile=s.vsk", 0, kA}, {"decompress,veskfile=s.vsk,veskout=[],opath=out"}},
       {{"out/Member#0001", kA}}},
      {"a selection that matches no member: 104",
       abc,
       {{"compress,veskin=a.txt,veskfile=a.vsk"}, {"decompress,veskfile=a.vsk,veskout=[?zzz]", 104, {}, {" 104: "}}},
       {}},
      {"unbalanced brackets: 92",
       abc,
       {{"compress,veskin=a.txt,veskfile=a.vsk"}, {"decompress,veskfile=a.vsk,veskout=[?a", 92, {}, {"  92: "}}},
       {}},
      {"compressing a file into itself: 85, the file stays",
       {{"a.txt", kA}, {"sub/", ""}},
       {{"compress,veskin=a.txt,veskfile=a.txt", 85, {}, {"  85: "}},
        {"compress,veskin=a.txt,veskfile=sub/../a.txt", 85}},
       {{"a.txt", kA}}},
      {"decompressing a compressed file onto itself: 85 with the compressed file named",
       abc,
       {{"compress,veskin=a.txt,veskfile=a.vsk"},
        {"decompress,veskfile=a.vsk,veskout=a.vsk", 85, {}, {"File: ", "a.vsk\n", "  85: "}},
        {"decompress,veskfile=a.vsk,veskout=back.txt"}},
       {{"back.txt", kA}}},
      {"a wildcard passes over hidden files, directories and .lnk files",
       {{"in/a.txt", kA}, {"in/.h.txt", kB}, {"in/d.txt/x", kC}, {"in/b.lnk", kC}},
       {{"compress,veskin=in/*,veskfile=w.vsk"}, {"decompress,veskfile=w.vsk,veskout=w.txt"}},
       {{"w.txt", kA}}},
      {"a name without wildcard may name a hidden file",
       {{".h.txt", kB}},
       {{"compress,veskin=.h.txt,veskfile=h.vsk"}, {"decompress,veskfile=h.vsk,veskout=h.txt"}},
       {{"h.txt", kB}}},
      {"a job with no input to read writes no compressed file and keeps an existing one unchanged",
       {{"a.txt", kA}, {"old.vsk", "previous"}},
       {{"compress,veskin=missing.txt,veskfile=old.vsk", 31},
        {"compress,veskin=(missing.txt,*.none),veskfile=new.vsk", 31}},
       {{"old.vsk", "previous"}, {"new.vsk", std::nullopt}}},
      {"a missing input costs only its own member: the others are kept, the job ends with 31",
       {{"a.txt", kA}, {"b.txt", kB}},
       {{"compress,veskin=(a.txt,missing.txt,b.txt),veskfile=new.vsk", 31, {}, {"Input file: missing.txt\n"}},
        {"decompress,veskfile=new.vsk,veskout=back.txt"}},
       {{"back.txt", kA + kB}}},
      {"a damaged compressed file keeps an existing output unchanged",
       {{"bad.vsk", std::string(100, 'x')}, {"keep.txt", "kept\n"}},
       {{"decompress,veskfile=bad.vsk,veskout=keep.txt", 10, {}, {"  10: "}}},
       {{"keep.txt", "kept\n"}}},
      {"last line without delimiter: warning 105 after the file, the line comes back with one",
       {{"nn.txt", "first\nno newline"}},
       {{"compress,veskin=nn.txt,veskfile=nn.vsk", 0, {}, {"File: ", "nn.txt\n", "*WARN*  105: "}},
        {"decompress,veskfile=nn.vsk,veskout=nn.out"}},
       {{"nn.out", "first\nno newline\n"}}},
      {"text into fix records: short records padded with the pad character, warning 4",
       abc,
       {{"compress,veskin=a.txt,veskfile=a.vsk"},
        {"decompress,veskfile=a.vsk,veskout=a.fix,orecformat=fix,orecsize=4,padchar=2e", 0, {}, {"*WARN*    4: "}}},
       {{"a.fix", "a1..a2.."}}},
      {"records longer than the output record size: 72 and no output; with cut, warning 111",
       abc,
       {{"compress,veskin=a.txt,veskfile=a.vsk"},
        {"decompress,veskfile=a.vsk,veskout=cut.fix,orecformat=fix,orecsize=1", ExitCodeOf(0xA0000048)},
        {"decompress,veskfile=a.vsk,veskout=cut2.fix,orecformat=fix,orecsize=1,cut", 0, {}, {"*WARN*  111: "}}},
       {{"cut.fix", std::nullopt}, {"cut2.fix", "aa"}}},
      {"fix records into text lines",
       {{"f.dat", "abcdwxyz"}},
       {{"compress,veskin=f.dat,inrecformat=fix,inrecsize=4,veskfile=f.vsk"},
        {"decompress,veskfile=f.vsk,veskout=f.fix"},
        {"decompress,veskfile=f.vsk,veskout=f.txt,orecformat=text"}},
       {{"f.fix", "abcdwxyz"}, {"f.txt", "abcd\nwxyz\n"}}},
      {"translation: ASCII to EBCDIC when compressing, back when decompressing; suppress trims",
       {{"t.txt", "ABC a\nx\n"}},
       {{"compress,veskin=t.txt,veskfile=t.vsk,translate=ascii_ebcdic"},
        {"decompress,veskfile=t.vsk,veskout=t.ebc"},
        {"decompress,veskfile=t.vsk,veskout=t.back,translate=ebcdic_ascii"}},
       {{"t.ebc", cp500_abc}, {"t.back", "ABC a\nx\n"}}},
      {"suppress removes trailing trim characters of text output",
       {{"s.txt", "ab   \ncd\n   \n"}},
       {{"compress,veskin=s.txt,veskfile=s.vsk"}, {"decompress,veskfile=s.vsk,veskout=s.out,suppress"}},
       {{"s.out", "ab\ncd\n\n"}}},
      {"append adds to an existing output file",
       {{"a.txt", kA}, {"app.txt", "old\n"}},
       {{"compress,veskin=a.txt,veskfile=a.vsk"}, {"decompress,veskfile=a.vsk,veskout=app.txt,append"}},
       {{"app.txt", "old\n" + kA}}},
      {"add puts members behind those of an existing compressed file",
       abc,
       {{"compress,veskin=a.txt,veskfile=x.vsk"},
        {"compress,veskin=b.txt,veskfile=x.vsk,mode=adc,add"},
        {"decompress,veskfile=x.vsk,veskout=x.txt"}},
       {{"x.txt", kA + kB}}},
      {"dc8 members mixed with other methods in one compressed file",
       abc,
       {{"compress,veskin=a.txt,veskfile=m.vsk,mode=dc8"},
        {"compress,veskin=b.txt,veskfile=m.vsk,mode=cx8,add"},
        {"compress,veskin=a.txt,veskfile=m.vsk,mode=dc8,add"},
        {"decompress,veskfile=m.vsk,veskout=m.txt"}},
       {{"m.txt", kA + kB + kA}}},
      {"input delete after a successful job",
       {{"d1.txt", kA}, {"d2.txt", kB}},
       {{"compress,veskin=d*.txt,veskfile=d.vsk,indelete"}, {"decompress,veskfile=d.vsk,veskout=d.out,delete"}},
       {{"d1.txt", std::nullopt}, {"d2.txt", std::nullopt}, {"d.vsk", std::nullopt}, {"d.out", kA + kB}}},
      {"a failed job deletes no input",
       {{"d1.txt", kA}},
       {{"compress,veskin=(d1.txt,missing.txt),veskfile=d.vsk,indelete", 31}},
       {{"d1.txt", kA}}},
      {"nopath stores the base name only",
       {{"sub/a.txt", kA}},
       {{"compress,veskin=sub/a.txt,veskfile=n.vsk,nopath"},
        {"decompress,veskfile=n.vsk,show=attributes", 0, {}, {" Input file: a.txt\n"}}},
       {}},
      {"an EBCDIC container round trip",
       abc,
       {{"compress,veskin=c.txt,veskfile=e.vsk,veskcode=ebcdic"}, {"decompress,veskfile=e.vsk,veskout=e.txt"}},
       {{"e.txt", kC}}},
      {"not a compressed file: 10 with its number",
       {{"plain.txt", std::string(40, 'x')}},
       {{"decompress,veskfile=plain.txt,veskout=out.txt", 10, {}, {" *ERROR*  10: "}}},
       {{"out.txt", std::nullopt}}},
      {"a compressed-file format that cannot be read back is refused",
       abc,
       {{"compress,veskin=a.txt,veskfile=v.vsk,mode=cx7,recformat=variable", 34, {}, {" *ERROR*  34: "}},
        {"compress,veskin=a.txt,veskfile=v.vsk,mode=cx8,recformat=text", 34}},
       {{"v.vsk", std::nullopt}}},
      {"the compressed file's directories are made, as those of an output file are",
       abc,
       {{"compress,veskin=a.txt,veskfile=no/such/dir/x.vsk"}, {"decompress,veskfile=no/such/dir/x.vsk,veskout=x.txt"}},
       {{"x.txt", kA}}},
  };
  // Counts cases from 1, so the first case works under case1, the second under case2, and so on.
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Switching directories before Put keeps the file names of different cases, such as a.vsk,
    // from meeting.
    UseFreshDirectory("case" + std::to_string(++number));
    for (const auto& [name, content] : c.files) Put(name, content);
    // Holds the result of the step before; it feeds stdin_from_previous and, after the loop, the
    // last_stdout check.
    testing::RunResult previous;
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.parameters);
      // stdin_from_previous wins over stdin_text; on a first step it would take the output of the
      // default-constructed result.
      const std::string input = step.stdin_from_previous ? previous.out : step.stdin_text;
      // Both the exit code and the streams of this step replace those of the step before.
      previous = Vesk4(step.parameters, input);
      // A mismatch does not stop the case: the later steps still run on whatever files this step
      // left, and standard error is printed to show why.
      EXPECT_EQ(previous.exit_code, step.exit_code) << previous.err;
      // Each listed text is searched in the whole of standard error; the failure message shows the
      // missing text and the full stream.
      for (const std::string& text : step.err_contains) {
        EXPECT_NE(previous.err.find(text), std::string::npos) << "missing: " << text << "\nin:\n" << previous.err;
      }
    }
    for (const auto& [name, content] : c.expect) {
      // A present content means the file must exist and match byte for byte; nullopt means it must
      // not exist at all.
      if (content) {
        // Checked before the content so that a missing file is reported by its name and not only
        // as an empty mismatch.
        EXPECT_TRUE(Exists(name)) << name;
        EXPECT_EQ(Get(name), *content) << name;
      } else {
        EXPECT_FALSE(Exists(name)) << name << " should not exist";
      }
    }
    // previous here is the last step's result, since the step loop has ended.
    if (c.last_stdout) {
      EXPECT_EQ(previous.out, *c.last_stdout);
    }
    // Checked after every case, including those whose steps were expected to fail.
    EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{}) << "temporary files left behind";
  }
}

// Encrypted adc and ndc containers, keyed by a password or by the sample key-management exit.
// A build without encryption ends such a job with 29; the test then skips.
TEST_F(JobEdgeCases, EncryptedRoundTrip) {
  // One input holding all three contents, so a correct round trip gives exactly kA + kB + kC.
  Put("plain.txt", kA + kB + kC);
  struct Key {
    const char* compress;
    const char* decompress;
    const char* wrong;
  };
  // Each entry gives the compress options, the matching decompress options, and a key that must
  // not open the file: a password, an aes password with ndc, and kmparam settings that differ only
  // in the secret.
  const Key keys[] = {
      {"mode=adc,password=Secret99", "password=Secret99", "password=Secret98"},
      {"mode=ndc,cryptmode=aes,password=Secret99", "password=Secret99", "password=Other"},
      {"mode=adc,cryptmode=aes,kmparam=(secret=s1;rounds=1)", "kmparam=(secret=s1;rounds=1)",
       "kmparam=(secret=s2;rounds=1)"},
  };
  for (const Key& k : keys) {
    SCOPED_TRACE(k.compress);
    // show=none keeps the output quiet; a nonzero exit stops this key's checks because nothing
    // after it could be read back.
    const auto c = Vesk4(std::string("compress,show=none,veskin=plain.txt,veskfile=enc.vsk,") + k.compress);
    ASSERT_EQ(c.exit_code, 0) << c.err;
    // The first record's text must not appear anywhere in the container bytes.
    EXPECT_EQ(Get("enc.vsk").find("a1\na2"), std::string::npos) << "the records are not in the clear";
    const auto d = Vesk4(std::string("decompress,show=none,veskfile=enc.vsk,veskout=back.txt,") + k.decompress);
    EXPECT_EQ(d.exit_code, 0) << d.err;
    EXPECT_EQ(Get("back.txt"), kA + kB + kC);
    // Two failing attempts per key: the wrong key, and no key at all (the empty string adds no
    // option).
    for (const std::string& other : {std::string(k.wrong), std::string()}) {
      SCOPED_TRACE("with " + other);
      // The comma is added only when there is an option to append, so the empty case leaves the
      // command line without a trailing comma.
      const auto bad = Vesk4("decompress,show=error,veskfile=enc.vsk,veskout=bad.txt" +
                             (other.empty() ? std::string() : "," + other));
      EXPECT_NE(bad.exit_code, 0) << bad.err;
      // The same output name is used for both attempts, so neither one may create bad.txt.
      EXPECT_FALSE(Exists("bad.txt")) << "nothing is written with a wrong or missing key";
    }
  }
}

// A compressed file with the security extension ends with a file trailer that seals it: add
// is refused with 115 before anything is written, whether the new member is encrypted or not,
// and the file stays readable.
TEST_F(JobEdgeCases, AddToASealedCompressedFileIsRefused) {
  // b.txt exists only as the member whose addition must be refused below.
  Put("a.txt", kA);
  Put("b.txt", kB);
  // aes with a password gives the compressed file the security extension and therefore its sealing
  // trailer.
  ASSERT_EQ(Vesk4("compress,show=none,veskin=a.txt,veskfile=s.vsk,mode=adc,cryptmode=aes,password=Secret99").exit_code,
            0);
  // The byte snapshot proves below that a refused add writes nothing, not even temporarily into
  // the final file.
  const std::string sealed = Get("s.vsk");
  // Four additions: an aes member, a password-only adc member, a plain adc member and a cx8
  // member; all must be refused alike.
  for (const char* add :
       {"mode=adc,cryptmode=aes,password=Secret99", "mode=adc,password=Secret99", "mode=adc", "mode=cx8"}) {
    SCOPED_TRACE(add);
    const auto r = Vesk4(std::string("compress,show=error,veskin=b.txt,veskfile=s.vsk,add,") + add);
    // Exit code 115 and its message number must both appear.
    EXPECT_EQ(r.exit_code, 115) << r.err;
    EXPECT_NE(r.err.find(" 115: "), std::string::npos) << r.err;
    EXPECT_EQ(Get("s.vsk"), sealed);
  }
  // The sealed file must still decode, to the first member only.
  const auto d = Vesk4("decompress,show=none,veskfile=s.vsk,veskout=back.txt,password=Secret99");
  EXPECT_EQ(d.exit_code, 0) << d.err;
  EXPECT_EQ(Get("back.txt"), kA);
  // Without the extension a compressed file takes added members, encrypted or not.
  ASSERT_EQ(Vesk4("compress,show=none,veskin=a.txt,veskfile=o.vsk,mode=adc,password=Secret99").exit_code, 0);
  // Here the password is used without cryptmode, and add succeeds with exit code 0.
  EXPECT_EQ(Vesk4("compress,show=none,veskin=b.txt,veskfile=o.vsk,mode=adc,password=Secret99,add").exit_code, 0);
  EXPECT_EQ(Vesk4("decompress,show=none,veskfile=o.vsk,veskout=o.txt,password=Secret99").exit_code, 0);
  // Both members come back in the order they were added.
  EXPECT_EQ(Get("o.txt"), kA + kB);
}

}  // namespace
}  // namespace vesk
