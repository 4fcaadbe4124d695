// The parameter parser: syntax and keyword effects, error numbers with their texts,
// parameter files, and the precedence of command line, parameter file and site defaults.
#include "params/parser.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "params_fixture.hpp"
#include "support/names.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

using testing::Parse;
using testing::Parsed;
using Check = std::function<void(const JobControlBlock&)>;

// Code expected when ParseParameters fails with a status coded -1, even though the message stream
// shows error 90 for those cases.
constexpr std::int32_t kInternal = -1;

// One table row: the parameter text, the status code the parse must end with, a text that must
// appear on stderr, and a check that runs only on success.
struct Case {
  std::string parameters;
  std::int32_t status;  // expected status, 0 ready
  // An empty text means stderr must stay entirely empty, not merely lack some text.
  std::string message;  // a text the message stream must show ("" none expected)
  Check check;          // checks on the control block, when ready
};

// Each case is parsed into a new control block. The captured stderr is printed on a mismatch, so a
// failure shows the parser's own message.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    const Parsed p = Parse(c.parameters);
    EXPECT_EQ(p.code(), c.status) << p.err;
    if (!c.message.empty()) {
      EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
    } else {
      EXPECT_EQ(p.err, "");
    }
    // The check is skipped when the outcome is an error, which is why failing cases pass nullptr.
    if (c.check && p.outcome.ok()) c.check(*p);
  }
}

// Deriving from the fixture loads the message and definition files before each test and releases
// site data after it.
class ParserTest : public testing::ParamsTest {};

// Single-line parses covering abbreviations, value ranges, checks between keywords, names, texts
// in parentheses, hexadecimal bytes, options and empty items.
TEST_F(ParserTest, KeywordsAbbreviationsAndErrors) {
  // These lengths sit just past the limits. A 65-byte password gives 89 against the 64-byte limit,
  // and 130 hex digits give 65 bytes. A 256-byte name gives 82, while 255 bytes pass.
  const std::string pw65(65, 'q');
  const std::string hex130(130, 'a');
  const std::string name256(256, 'n');
  // An unknown keyword's message quotes the text from the bad item to the end of the line, so
  // "de,com" reports de,com.
  RunCases({
      // Abbreviations.
      {"com", 0, "", [](const auto& j) { EXPECT_EQ(j.direction, 1); }},
      {"co", 81, " 81: Unknown keyword or option: co", nullptr},
      {"c", 81, " 81: Unknown keyword or option: c", nullptr},
      {"de,com", 81, " 81: Unknown keyword or option: de,com", nullptr},
      {"dec", 0, "", [](const auto& j) { EXPECT_EQ(j.direction, 0); }},
      {"com,del", 0, "", [](const auto& j) { EXPECT_EQ(j.k.delete_file, 1); }},
      {"u", 0, "", [](const auto& j) { EXPECT_EQ(j.direction, 0); }},
      {"com,mode=a", 90, " 90: Invalid value for keyword: mode=a", nullptr},
      {"com,mode=ad", 0, "",
       [](const auto& j) {
         // mode=ad selects 3, the same as MODE=ADC in capitals, and with no password or key the
         // crypt mode stays 0.
         EXPECT_EQ(j.mode, 3);
         EXPECT_EQ(j.crypt_mode, 0);
       }},
      {"com,mode=ae,kmparam=x", 0, "",
       [](const auto& j) {
         // mode=ae (value 5 in the mode table) still ends with mode 3, and the crypt mode becomes
         // 32 once kmparam is given.
         EXPECT_EQ(j.mode, 3);
         EXPECT_EQ(j.crypt_mode, 32);
       }},
      {"com,aes,adc", 0, "", [](const auto& j) { EXPECT_EQ(j.crypt_mode, 0); }},
      {"com,dc8", 0, "", [](const auto& j) { EXPECT_EQ(j.mode, 8); }},
      {"com,mode=dc8", 0, "", [](const auto& j) { EXPECT_EQ(j.mode, 8); }},
      {"COM,MODE=ADC", 0, "", [](const auto& j) { EXPECT_EQ(j.mode, 3); }},
      {"com,mode=(ndc)", 0, "", [](const auto& j) { EXPECT_EQ(j.mode, 4); }},
      {"com,mode=adc)", 90, "mode=adc)", nullptr},
      {"com,v,e", 0, "", [](const auto& j) { EXPECT_EQ(j.mode, 0); }},
      {"com,offset=1", 81, "offset=1", nullptr},
      {"com,length=1", 81, "length=1", nullptr},
      {"compress=yes", 81, "compress=yes", nullptr},
      {"com,header=no", 0, "", [](const auto& j) { EXPECT_EQ(j.header, 0); }},
      {"com,noheader,h", 0, "", [](const auto& j) { EXPECT_EQ(j.header, 1); }},
      {"com,attributes=common", 0, "",
       [](const auto& j) {
         // attributes=common leaves the header on and file_info off.
         EXPECT_EQ(j.header, 1);
         EXPECT_EQ(j.file_info, 0);
       }},
      {"com,mode", 90, "mode", nullptr},
      // Ranges.
      {"com,recsize=79", 90, " 90: Invalid value for keyword: recsize=79", nullptr},
      {"com,recsize=80", 0, "", [](const auto& j) { EXPECT_EQ(j.k.record_size, 80); }},
      {"com,maxsize=32769", 90, "maxsize=32769", nullptr},
      {"com,irsize=0", 90, "irsize=0", nullptr},
      {"com,irecsize=32767", 0, "", [](const auto& j) { EXPECT_EQ(j.i.record_size, 32767); }},
      {"com,insize=100,outsize=200", 0, "",
       [](const auto& j) {
         // insize and outsize set the i and o sides separately.
         EXPECT_EQ(j.i.record_size, 100);
         EXPECT_EQ(j.o.record_size, 200);
       }},
      {"com,orsize=32768", 90, "orsize=32768", nullptr},
      {"com,recsize=-80", 90, "recsize=-80", nullptr},
      {"com,recsize=99999999999999999999999", 90, "recsize=", nullptr},
      {"com,maxbuffer=64", 0, "",
       [](const auto& j) {
         // maxbuffer=64 gives 65536 bytes and class 10. A value of 1 rounds up to the smallest
         // buffer of 2048 bytes, class 0.
         EXPECT_EQ(j.buffer_size, 65536);
         EXPECT_EQ(j.buffer_class, 10);
       }},
      {"com,maxbuffer=1", 0, "",
       [](const auto& j) {
         EXPECT_EQ(j.buffer_size, 2048);
         EXPECT_EQ(j.buffer_class, 0);
       }},
      // 20 KiB rounds up to the 32 KiB class; 100000 bytes to 112 KiB.
      {"com,buffer_size=20", 0, "", [](const auto& j) { EXPECT_EQ(j.buffer_size, 32768); }},
      {"com,maxbuffer=100000", 0, "",
       [](const auto& j) {
         // 114688 bytes is 7 × 16384.
         EXPECT_EQ(j.buffer_size, 114688);
         EXPECT_EQ(j.buffer_class, 13);
       }},
      {"com,blksize=65532", 0, "", [](const auto& j) { EXPECT_EQ(j.k.block_size, 65532); }},
      {"com,blksize=65533", 82, " 82: Value too long, malformed or not supported: blksize=65533", nullptr},
      {"com,iblksize=65533", 90, "iblksize=65533", nullptr},
      {"com,maxrecords=65535", 0, "", [](const auto& j) { EXPECT_EQ(j.max_records, 65535); }},
      {"com,maxrecords=65536", 90, "maxrecords=65536", nullptr},
      {"com,effort=3", 0, "", [](const auto& j) { EXPECT_EQ(j.effort, 3); }},
      {"com,ef=1", 0, "", [](const auto& j) { EXPECT_EQ(j.effort, 1); }},
      {"com", 0, "", [](const auto& j) { EXPECT_FALSE(IsGiven(j.effort)); }},
      {"com,effort=0", 90, "effort=0", nullptr},
      {"com,effort=4", 90, "effort=4", nullptr},
      {"dec,kdflimit=64", 0, "", [](const auto& j) { EXPECT_EQ(j.kdf_limit, 64); }},
      {"dec,KDF=1", 0, "", [](const auto& j) { EXPECT_EQ(j.kdf_limit, 1); }},
      {"dec,kdflimit=1024", 0, "", [](const auto& j) { EXPECT_EQ(j.kdf_limit, 1024); }},
      {"dec", 0, "", [](const auto& j) { EXPECT_FALSE(IsGiven(j.kdf_limit)); }},
      {"dec,kdflimit=0", 90, "kdflimit=0", nullptr},
      {"dec,kdflimit=1025", 90, "kdflimit=1025", nullptr},
      {"dec,kd=8", 81, "kd=8", nullptr},
      {"com,threads=0", 0, "", [](const auto& j) { EXPECT_EQ(j.threads, 0); }},
      {"com,th=256", 0, "", [](const auto& j) { EXPECT_EQ(j.threads, 256); }},
      {"com,threads=257", 90, "threads=257", nullptr},
      {"com,sync=no", 0, "", [](const auto& j) { EXPECT_EQ(j.sync, 0); }},
      {"dec,sy=yes", 0, "", [](const auto& j) { EXPECT_EQ(j.sync, 1); }},
      {"dec", 0, "", [](const auto& j) { EXPECT_FALSE(IsGiven(j.sync)); }},
      {"com,sync=maybe", 90, "sync=maybe", nullptr},
      {"com,keylength=10", 82, "keylength=10", nullptr},
      {"com,keylength=300", 90, "keylength=300", nullptr},
      {"com,ikeyname=x", 90, "ikeyname", nullptr},
      {"com,duplicate_key=yes", 90, "duplicate_key", nullptr},
      {"com,duplicate_key,iduplicate_key", 0, "", nullptr},
      {"com,oduplicate_key", 90, "oduplicate_key", nullptr},
      {"com,format=x", kInternal, " 90: Invalid value for keyword: format", nullptr},
      {"com,out_format=x", kInternal, "out_format", nullptr},
      {"com,defaults=(mode=adc)", 90, "defaults", nullptr},
      // The combination checks.
      {"mode=adc", 20, " 20: Direction missing or invalid", nullptr},
      {"com,mode=cx8,password=secret", 22, " 22: ", nullptr},
      {"com,mode=adc,password=secret", 0, "", [](const auto& j) { EXPECT_EQ(j.crypt_mode, 16); }},
      {"com,mode=adc,password=secret,kmdll=lib", 0, "", [](const auto& j) { EXPECT_EQ(j.crypt_mode, 32); }},
      {"com,mode=ndc,cryptmode=vesk,kmexit=proc", 0, "", [](const auto& j) { EXPECT_EQ(j.crypt_mode, 16); }},
      // AES without a password: the job asks on a terminal, or ends with 29.
      {"dec,cryptmode=aes", 0, "",
       [](const auto& j) { EXPECT_EQ(j.password_prompt, JobControlBlock::PasswordPrompt::kAskOnTerminal); }},
      {"com,mode=adc,cryptmode=vesk", 29, " 29: Password or encryption check failed: password missing", nullptr},
      {"com,mode=adc,password=?", 0, "",
       [](const auto& j) {
         // password=? stores no password and records kAsk.
         EXPECT_EQ(j.password_prompt, JobControlBlock::PasswordPrompt::kAsk);
         EXPECT_TRUE(j.password.empty());
       }},
      {"com,mode=cx8,password=?", 22, " 22: ", nullptr},
      // Decompressing, a password brings no crypt mode: the compressed file has its own.
      {"dec,mode=cx8,password=secret", 0, "",
       [](const auto& j) { EXPECT_FALSE(j.crypt_mode == 16 || j.crypt_mode == 32); }},
      {"com,mode=adc,password=x,cryptmode=none", 0, "",
       [](const auto& j) {
         // cryptmode=none clears both the crypt mode and the password given before it.
         EXPECT_EQ(j.crypt_mode, 0);
         EXPECT_TRUE(j.password.empty());
       }},
      {"com,mode=adc,cryptkey=x", 0, "", [](const auto& j) { EXPECT_EQ(j.crypt_mode, 32); }},
      {"com,paxword=abc", 82, "paxword=*", nullptr},
      {"com,paxword=zz", 82, "paxword=*", nullptr},
      {"com,paxword=41zz", 82, "paxword=*", nullptr},
      {"com,paxword=4g41", 82, "paxword=*", nullptr},
      {"com,mode=adc,password=" + pw65, 89, " 89: Password longer than 64 bytes: password=*", nullptr},
      {"com,mode=adc,paxword=" + hex130, 89, "paxword=*", nullptr},
      {"com,mode=adc,password=" + pw65.substr(1), 0, "", [](const auto& j) { EXPECT_EQ(j.password.size(), 64u); }},
      {"com,password=", 90, "password=*", nullptr},
      // An unquoted password ends at the comma; what follows is the next item.
      {"com,mode=adc,password=Se,cret", 81, "cret", nullptr},
      // tab1 and tab2 without a code-table file use the site tables, as a/e and e/a do.
      {"com,translate=tab1", 0, "",
       [](const auto& j) {
         // Without a code-table file, tab1 yields a table mapping 0xC1 to 'A', and tab2 one
         // mapping 'A' to 0xC1.
         ASSERT_TRUE(j.translate_table.has_value());
         EXPECT_EQ((*j.translate_table)[0xC1], 'A');
       }},
      {"dec,translate=tab2", 0, "",
       [](const auto& j) {
         ASSERT_TRUE(j.translate_table.has_value());
         EXPECT_EQ((*j.translate_table)['A'], 0xC1);
       }},
      {"com,translate=x", 90, "translate=x", nullptr},
      {"com,secureinfo=yes,mode=cx8", 114, "114: ", nullptr},
      {"com,secureinfo=yes,mode=adc,option=add", 115, "115: ", nullptr},
      {"com,add,secureinfo=yes,mode=adc", 115, "115: ", nullptr},
      // 115 speaks of AES when AES was given.
      {"com,add,mode=adc,cryptmode=aes,password=x", 115, "sealed by AES or secure information: cryptmode=aes", nullptr},
      {"com,secureinfo=yes,mode=ndc", 0, "", [](const auto& j) { EXPECT_EQ(j.secure_info, 1); }},
      {"dec,secureinfo=yes", 0, "", nullptr},
      // Names.
      {"com,veskin=(a,b),veskin=c", 0, "",
       [](const auto& j) {
         // A later veskin replaces the earlier list entirely: the single name goes to name and the
         // list is emptied.
         EXPECT_EQ(j.i_names.name_count, 1);
         EXPECT_EQ(j.i_names.name.view(), "c");
         EXPECT_TRUE(j.i_names.list.empty());
       }},
      {"com,veskin=(a,b)", 0, "",
       [](const auto& j) {
         // Two or more names go to list, with name_count and names_left both counting them, and
         // name stays empty.
         EXPECT_EQ(j.i_names.name_count, 2);
         EXPECT_EQ(j.i_names.names_left, 2);
         EXPECT_EQ(j.i_names.list, (std::vector<std::string>{"a", "b"}));
         EXPECT_TRUE(j.i_names.name.empty());
       }},
      {"com,input_file=(a)", 0, "",
       [](const auto& j) {
         // A single name in parentheses is stored the same way as one without them.
         EXPECT_EQ(j.i_names.name_count, 1);
         EXPECT_EQ(j.i_names.name.view(), "a");
       }},
      {"dec,veskfile=x.vsk,veskout=[a|b]", 0, "",
       [](const auto& j) {
         // The bar in veskout is stored as a comma, and after these items name_side is 'o'.
         EXPECT_EQ(j.k_names.name.view(), "x.vsk");
         EXPECT_EQ(j.o_names.name.view(), "[a,b]");
         EXPECT_EQ(j.parse.name_side, 'o');
       }},
      {"com,veskin=" + name256, 82, " 82: ", nullptr},
      {"com,veskin=" + name256.substr(1), 0, "", nullptr},
      {"com,veskin=", 90, "veskin=", nullptr},
      {"com,veskin=(a", 90, "veskin=(a", nullptr},
      {"com,veskin=(,)", 90, "veskin=(,)", nullptr},
      {"com,logfile=(a,b)", 90, "logfile=(a,b)", nullptr},
      // Texts with parentheses.
      {"com,comment=(hello, world),mode=adc", 0, "",
       [](const auto& j) {
         // Parentheses let the comment hold a comma without ending the item. The outer pair is
         // removed, and parsing goes on with mode.
         EXPECT_EQ(std::string(j.comment.begin(), j.comment.end()), "hello, world");
         EXPECT_EQ(j.mode, 3);
       }},
      {"com,label=x,comment=f(y)", 0, "",
       [](const auto& j) { EXPECT_EQ(std::string(j.comment.begin(), j.comment.end()), "f(y)"); }},
      {"com,comment=(a", 90, "comment=(a", nullptr},
      {"com,comment=a)", 90, "comment=a)", nullptr},
      {"com,kmexit=proc(lib.so)parm", 0, "",
       [](const auto& j) {
         // kmexit is split at the parentheses into the procedure, the library and the trailing
         // parameter. A procedure of 34 characters fails with 82, and 33 pass.
         EXPECT_EQ(j.km.procedure_name, "proc");
         EXPECT_EQ(j.km.dll_name.view(), "lib.so");
         EXPECT_EQ(std::string(j.km.parameter.begin(), j.km.parameter.end()), "parm");
       }},
      {"com,kmexit=proc(lib", 90, "kmexit=proc(lib", nullptr},
      {"com,kmexit=(proc(lib)", 90, "kmexit=(proc(lib)", nullptr},
      {"com,kmexit=" + std::string(34, 'p'), 82, "kmexit=", nullptr},
      {"com,kmexit=" + std::string(33, 'p'), 0, "", nullptr},
      {"com,kmparam=(a,b)", 0, "",
       [](const auto& j) {
         // kmparam keeps the comma inside its parentheses and sets parameter_given.
         EXPECT_TRUE(j.km.parameter_given);
         EXPECT_EQ(std::string(j.km.parameter.begin(), j.km.parameter.end()), "a,b");
       }},
      // Hexadecimal bytes.
      {"com,recdelim=0d0a,irdelim=\"25\"", 0, "",
       [](const auto& j) {
         // Four hex digits make a two-byte delimiter and a quoted pair makes a one-byte one. Six
         // digits or a non-hex digit give 90.
         EXPECT_EQ(j.k.record_delimiter, RecordDelimiter::Two(0x0D, 0x0A).Packed());
         EXPECT_EQ(j.i.record_delimiter, RecordDelimiter::One(0x25).Packed());
       }},
      {"com,recdelim=0d0a0d", 90, "recdelim=0d0a0d", nullptr},
      {"com,recdelim=0g", 90, "recdelim=0g", nullptr},
      {"dec,padchar=4040", 90, "padchar=4040", nullptr},
      {"dec,padchar=4", 90, "padchar=4", nullptr},
      {"dec,padchar=40", 0, "",
       [](const auto& j) {
         // padchar takes exactly two hex digits and also sets pad_char_given.
         EXPECT_EQ(j.pad_char, 0x40);
         EXPECT_EQ(j.pad_char_given, 1);
       }},
      {"dec,trimchar=2E", 0, "",
       [](const auto& j) {
         // trimchar turns suppression on, but a nosuppress earlier on the line keeps it off even
         // though trimchar comes later.
         EXPECT_EQ(j.trim_char, 0x2E);
         EXPECT_EQ(j.suppress, 1);
       }},
      {"dec,nosuppress,trimchar=2e", 0, "", [](const auto& j) { EXPECT_EQ(j.suppress, 0); }},
      {"dec", 0, "",
       [](const auto& j) {
         // Without trimchar or translate=e, the trim char is the ASCII blank 0x20.
         EXPECT_EQ(j.trim_char, 0x20);
         EXPECT_EQ(j.suppress, 0);  // the site default
       }},
      // Options and flags.
      {"dec,option=cut,option=nopath", 0, "",
       [](const auto& j) {
         // Separate option items add up rather than replace each other.
         EXPECT_EQ(j.cut, 1);
         EXPECT_EQ(j.no_path, 1);
       }},
      {"dec,cut,option=n", 0, "", [](const auto& j) { EXPECT_EQ(j.cut, 0); }},
      {"dec,notest", 0, "", [](const auto& j) { EXPECT_EQ(j.no_test, 1); }},
      {"com,exd10=ABCDEFGHI", 82, "exd10=ABCDEFGHI", nullptr},
      {"com,exd10=\"X1\",exk20=Y", 0, "",
       [](const auto& j) {
         // A nine-letter exit name fails with 82. A quoted name is stored without its quotes.
         EXPECT_EQ(j.data_exit_1.view(), "X1");
         EXPECT_EQ(j.key_exit_2.view(), "Y");
       }},
      {"com,show=none,info=hold", 0, "", [](const auto& j) { EXPECT_EQ(j.show, 2); }},
      {"com,priority=fast", 90, "priority=fast", nullptr},
      // Empty items are skipped; a leading comma is what an empty first argument leaves.
      {",com,,", 0, "", [](const auto& j) { EXPECT_EQ(j.direction, 1); }},
      {"com,=x", 81, "=x", nullptr},
      {"com," + std::string(600, 'k'), 81, "81: ", nullptr},
  });
}

// list ends the parse with kListDefaults. defaults=(...) only checks the values it is given and
// returns kDefaultsChecked.
TEST_F(ParserTest, ListAndDefaultsMode) {
  {
    const Parsed p = Parse("list");
    ASSERT_TRUE(p.outcome.ok());
    EXPECT_EQ(*p.outcome, ParseOutcome::kListDefaults);
  }
  {
    // Parsing ends at list: the unknown keyword behind it is never looked at.
    const Parsed p = Parse("com,li,bogus");
    ASSERT_TRUE(p.outcome.ok());
    EXPECT_EQ(*p.outcome, ParseOutcome::kListDefaults);
  }
  testing::TempDir dir;
  testing::WriteFileText(dir.File("in.txt"), "x\n");
  // defaults needs a parenthesised list with nothing after it: a bare def, an empty or unclosed
  // list, or a following item gives 81. The values inside face the consistency checks 33 to 35,
  // and a wildcard that matches no file gives 82.
  RunCases({
      {"def", 81, "81: ", nullptr},
      {"defaults=", 81, "81: ", nullptr},
      {"defaults=(mode=adc", 81, "81: ", nullptr},
      {"defaults=(mode=adc),com", 81, "81: ", nullptr},
      {"defaults=(organisation=relative)", 33, "33: ", nullptr},
      {"defaults=(recformat=undefined)", 34, "34: ", nullptr},
      {"defaults=(recformat=fix)", 35, "35: ", nullptr},
      {"defaults=(orecformat=undefined)", 35, "35: ", nullptr},
      {"defaults=(irecformat=fix,irecsize=0)", 35, "35: ", nullptr},
      {"defaults=(recformat=fix,recsize=100,irsize=0)", 0, "", nullptr},
      {"defaults=(iuser_io)", 90, "iuser_io", nullptr},
      {"defaults=(exk10=K)", 90, "exk10", nullptr},
      {"defaults=(veskin=" + dir.File("nothing*") + ")", 82, "82: ", nullptr},
      {"defaults=(veskin=" + dir.File("in.*") + ")", 0, "", nullptr},
  });
  // Def with its list directly after it, without an equals sign, is accepted in mixed case.
  const Parsed p = Parse("Def(mode=adc,recformat=text)");
  ASSERT_TRUE(p.outcome.ok()) << p.err;
  EXPECT_EQ(*p.outcome, ParseOutcome::kDefaultsChecked);
  EXPECT_EQ(p->parse.parse_phase, ParsePhase::kDefaultsMode);
  EXPECT_FALSE(IsGiven(p->mode)) << "nothing is merged in defaults mode";
}

TEST_F(ParserTest, FilesNamedByKeywordsMustExist) {
  testing::TempDir dir;
  std::vector<std::uint8_t> table(256);
  // The table reverses byte values, so 0x00 maps to 0xFF and 0x41 to 0xBE.
  for (std::size_t n = 0; n < 256; ++n) table[n] = static_cast<std::uint8_t>(255 - n);
  testing::WriteFileBytes(dir.File("table.256"), table);
  // A 100-byte file passes until a translation needs it, and then fails with 112.
  testing::WriteFileBytes(dir.File("table.100"), std::vector<std::uint8_t>(100));
  RunCases({
      {"com,opath=" + dir.path(), 0, "", [&](const auto& j) { EXPECT_EQ(j.output_path.view(), FullPath(dir.path())); }},
      {"com,opath=" + dir.File("table.256"), 90, "opath=", nullptr},
      {"com,opath=" + dir.File("missing"), 90, "No such file or directory", nullptr},
      {"com,code_table=" + dir.File("missing"), 90, "No such file or directory", nullptr},
      {"com,code_table=" + dir.path(), 90, "code_table=", nullptr},
      // A code-table file is loaded and checked only for a translation.
      {"com,code_table=" + dir.File("table.100"), 0, "",
       [](const auto& j) { EXPECT_FALSE(j.translate_table.has_value()); }},
      {"com,code_table=" + dir.File("table.100") + ",translate=a", 112, "codetable=" + dir.File("table.100"), nullptr},
      // A 256-byte code table serves both directions.
      {"com,code_table=" + dir.File("table.256") + ",translate=tab1", 0, "",
       [](const auto& j) {
         // A 256-byte code-table file supplies the table and sets translate to 3.
         ASSERT_TRUE(j.translate_table.has_value());
         EXPECT_EQ((*j.translate_table)[0x00], 0xFF);
         EXPECT_EQ(j.translate, 3);
       }},
      {"dec,codetable=" + dir.File("table.256") + ",translate=tab2", 0, "",
       [](const auto& j) {
         ASSERT_TRUE(j.translate_table.has_value());
         EXPECT_EQ((*j.translate_table)[0x41], 0xBE);
       }},
  });
}

TEST_F(ParserTest, TranslationTablesAndComment) {
  RunCases({
      // The site tables are code page 500: 'A' 0x41 is 0xC1, the EBCDIC blank 0x40 is ' '.
      {"dec,translate=e", 0, "",
       [](const auto& j) {
         // translate=e loads the EBCDIC-to-ASCII site table and moves the default trim char to the
         // EBCDIC blank 0x40, but an explicit trimchar=00 still wins.
         ASSERT_TRUE(j.translate_table.has_value());
         EXPECT_EQ((*j.translate_table)[0xC1], 'A');
         EXPECT_EQ(j.trim_char, 0x40);
       }},
      {"dec,translate=e,trimchar=00", 0, "", [](const auto& j) { EXPECT_EQ(j.trim_char, 0); }},
      {"dec,translate=a", 0, "",
       [](const auto& j) {
         // translate=a maps 'A' (0x41) to 0xC1 and keeps the blank 0x20.
         EXPECT_EQ((*j.translate_table)[0x41], 0xC1);
         EXPECT_EQ(j.trim_char, 0x20);
       }},
      {"dec,translate=none", 0, "", [](const auto& j) { EXPECT_FALSE(j.translate_table.has_value()); }},
      {"com,translate=a,ascii_ebcdic=(41:c2,42:C3),ebcdic_ascii=c1:00,comment=AB", 0, "",
       [](const auto& j) {
         // ascii_ebcdic pairs replace single entries of the chosen table. A lone pair needs no
         // parentheses, but each pair needs its colon and two valid hex digits on each side.
         ASSERT_TRUE(j.translate_table.has_value());
         EXPECT_EQ((*j.translate_table)[0x41], 0xC2);
         EXPECT_EQ((*j.translate_table)[0x42], 0xC3);
         // A compression translates the comment through the table in effect.
         EXPECT_EQ(j.comment, (std::vector<std::uint8_t>{0xC2, 0xC3}));
       }},
      {"com,ascii_ebcdic=41c2", 90, "ascii_ebcdic=41c2", nullptr},
      {"com,ascii_ebcdic=(41:c2", 90, "ascii_ebcdic=(41:c2", nullptr},
      {"com,ascii_ebcdic=4g:c2", 90, "ascii_ebcdic=4g:c2", nullptr},
      {"com,ascii_ebcdic=(41:c2,42:cg)", 90, "ascii_ebcdic=(41:c2,42:cg)", nullptr},
      {"com,ebcdic_ascii=c1+00", 90, "ebcdic_ascii=c1+00", nullptr},
  });
}

TEST_F(ParserTest, ParameterFileLinesCommentsAndChunks) {
  testing::TempDir dir;
  const std::string file = dir.File("params.txt");
  testing::WriteFileText(file,
                         "! a comment line\n"
                         "; another comment line\n"
                         "\n"
                         "   \t\n"
                         "  mode=adc,maxrecords=100 recsize=100\r\n"
                         "compress! the rest is a comment, bogus\n"
                         "veskin=(a,\n"
                         "b)\n");
  const Parsed p = Parse("parfile=" + file);
  ASSERT_TRUE(p.outcome.ok()) << p.err;
  // Lines starting with ! or ; and blank lines are skipped, and leading blanks are dropped. After
  // an item, a blank or a ! starts a comment. A list in parentheses continues on the next line.
  EXPECT_EQ(p->mode, 3);
  EXPECT_EQ(p->max_records, 100);
  EXPECT_FALSE(IsGiven(p->k.record_size)) << "recsize=100 follows a blank: a comment";
  EXPECT_EQ(p->direction, 1);
  EXPECT_EQ(p->i_names.list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p->param_file_name.view(), file);
  // One read of the file gives param_file_level 1, and the file is no longer active once parsing
  // ends.
  EXPECT_EQ(p->parse.param_file_level, 1);
  EXPECT_FALSE(p->parse.param_file_active);

  // "compress," and 500 items of 16 bytes with their commas: the first chunk holds
  // 9 + 105 * 16 = 1689 bytes (one more item would pass 1700), the others 106 items each, so
  // five chunks. Within a chunk the later value wins, across chunks the earlier one.
  std::string many = "compress\n";
  for (int n = 0; n < 500; ++n) many += "maxrecords=" + std::to_string(1000 + n) + "\n";
  testing::WriteFileText(file, many);
  const Parsed q = Parse("parfile=" + file);
  ASSERT_TRUE(q.outcome.ok()) << q.err;
  // The first chunk holds maxrecords=1000 to 1104, and its last value wins. Later chunks do not
  // override it, so the result is 1104 after five chunks.
  EXPECT_EQ(q->max_records, 1104);
  EXPECT_EQ(q->parse.param_file_level, 5);

  // An error inside the file names the item of the file.
  testing::WriteFileText(file, "compress\nmode=xyz\n");
  const Parsed r = Parse("parfile=" + file);
  // The error keeps its code 90, and the message quotes the item from the file.
  EXPECT_EQ(r.code(), 90);
  EXPECT_NE(r.err.find("mode=xyz"), std::string::npos) << r.err;

  const Parsed missing = Parse("com,parfile=" + dir.File("missing"));
  EXPECT_EQ(missing.outcome.status(), Status::Os(ENOENT));
  // The message names the keyword as paramfile with its path, followed by the OS text.
  EXPECT_NE(missing.err.find("paramfile=" + dir.File("missing")), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;

  const Parsed directory = Parse("com,parfile=" + dir.path());
  EXPECT_EQ(directory.outcome.status(), Status::Os(EISDIR));

  // list in a parameter file ends the parse like on the command line.
  testing::WriteFileText(file, "list\n");
  const Parsed l = Parse("parfile=" + file);
  ASSERT_TRUE(l.outcome.ok());
  EXPECT_EQ(*l.outcome, ParseOutcome::kListDefaults);
}

// The site defaults record is edited and installed, and the fixture's TearDown removes it again.
TEST_F(ParserTest, CommandLineBeatsParameterFileBeatsSiteDefaults) {
  ParameterRecord site = SiteDefaults();
  site.mode = 0;
  site.buffer_size = 32768;
  site.show = 3;
  site.max_records = 255;
  site.k.block_size = 4096;
  site.k.record_size = 1000;
  site.i.record_size = 500;
  site.o.record_format = 1;
  site.o.record_size = 600;
  site.k.record_delimiter = RecordDelimiter::One(0x15).Packed();
  InstallDefinitionRecord(site);

  testing::TempDir dir;
  const std::string file = dir.File("p.txt");
  testing::WriteFileText(file,
                         "mode=ndc,maxbuffer=64,maxrecords=100,recsize=2000\n"
                         "veskin=(b,c),password=two,comment=file,orecsize=700\n");
  const Parsed c = Parse("compress,parfile=" + file + ",mode=adc,veskin=a,password=one,comment=line");
  ASSERT_TRUE(c.outcome.ok()) << c.err;
  EXPECT_EQ(c->mode, 3) << "command line over parameter file";
  EXPECT_EQ(c->buffer_size, 65536) << "parameter file over site default";
  EXPECT_EQ(c->max_records, 100);
  EXPECT_EQ(c->show, 3) << "site default";
  EXPECT_EQ(c->k.record_size, 2000) << "given: positive";
  // Given values stay positive, while site defaults merged into the written side are stored
  // negated. Record delimiters are copied unchanged.
  EXPECT_EQ(c->k.block_size, -4096) << "site default of the written side: negated";
  EXPECT_EQ(c->k.record_delimiter, RecordDelimiter::One(0x15).Packed()) << "delimiters are not negated";
  EXPECT_EQ(c->i.record_size, 500) << "site default of the read side: as it is";
  // When compressing, the i and k sides are merged from the site, and the o side keeps only the
  // file's 700.
  EXPECT_EQ(c->o.record_size, 700) << "the output side is not merged when compressing";
  EXPECT_FALSE(IsGiven(c->o.record_format));
  EXPECT_EQ(c->parse.defaults_overridden, 'k');
  EXPECT_EQ(c->i_names.name.view(), "a");
  EXPECT_EQ(c->i_names.name_count, 1);
  EXPECT_EQ(c->i_names.name_level, 0);
  const std::vector<std::uint8_t> one = {'o', 'n', 'e'};
  EXPECT_TRUE(std::equal(c->password.view().begin(), c->password.view().end(), one.begin(), one.end()));
  EXPECT_EQ(std::string(c->comment.begin(), c->comment.end()), "line");
  EXPECT_EQ(c->compressing, 1);
  EXPECT_EQ(c->parse.parse_phase, ParsePhase::kSiteDefaultsMerged);
  EXPECT_EQ(c->parse.in_side_letter, 'i');
  EXPECT_EQ(c->parse.out_side_letter, 'k');

  // kdflimit is taken from the job's own texts: the command line over a parameter file.
  testing::WriteFileText(file, "kdflimit=512\n");
  // kdflimit=2 on the command line beats 512 from the file, and without it the file's 512 applies.
  const Parsed k = Parse("dec,parfile=" + file + ",kdflimit=2");
  ASSERT_TRUE(k.outcome.ok()) << k.err;
  EXPECT_EQ(k->kdf_limit, 2);
  EXPECT_EQ(Parse("dec,parfile=" + file)->kdf_limit, 512);

  testing::WriteFileText(file, "decompress,iblksize=1000\n");
  // The file sets decompress, so k becomes the read side and takes the site's 1000 as it is. The o
  // side receives the negated site values -1 and -600.
  const Parsed d = Parse("parfile=" + file + ",blksize=80");
  ASSERT_TRUE(d.outcome.ok()) << d.err;
  EXPECT_EQ(d->direction, 0) << "the direction from the parameter file";
  EXPECT_EQ(d->k.block_size, 80);
  EXPECT_EQ(d->k.record_size, 1000) << "read side when decompressing";
  EXPECT_EQ(d->o.record_format, -1) << "written side when decompressing";
  EXPECT_EQ(d->o.record_size, -600);
  EXPECT_EQ(d->i.block_size, 1000);
  EXPECT_FALSE(IsGiven(d->i.record_size)) << "the input side is not merged when decompressing";
  EXPECT_EQ(d->parse.defaults_overridden, ' ');
  EXPECT_EQ(d->parse.in_side_letter, 'k');
  EXPECT_EQ(d->parse.out_side_letter, 'o');

  // A given orecformat=text becomes 3, while the site's record size still arrives negated as -600.
  const Parsed o = Parse("dec,orecformat=text");
  ASSERT_TRUE(o.outcome.ok()) << o.err;
  EXPECT_EQ(o->o.record_format, 3);
  EXPECT_EQ(o->o.record_size, -600);
  EXPECT_EQ(o->parse.defaults_overridden, 'd');
}

TEST_F(ParserTest, ParameterFileNamedByTheSite) {
  testing::TempDir dir;
  const std::string file = dir.File("site.par");
  testing::WriteFileText(file, "compress\nmode=ndc\nshow=none\n");
  ParameterRecord site = SiteDefaults();
  site.parameter_file_name.Set(file);
  site.show = 1;
  InstallDefinitionRecord(site);

  const Parsed p = Parse("mode=adc");
  ASSERT_TRUE(p.outcome.ok()) << p.err;
  EXPECT_EQ(p->direction, 1);
  EXPECT_EQ(p->mode, 3) << "command line over the site's parameter file";
  // show=none in the site's parameter file gives 0, beating the site default of 1.
  EXPECT_EQ(p->show, 0) << "the site's parameter file over the site defaults";

  // A parameter file given by the user replaces the site's.
  const std::string mine = dir.File("mine.par");
  testing::WriteFileText(mine, "decompress\n");
  // With the user's file, the site's file is not read: its compress and show=none are absent, so
  // show keeps the site default of 1.
  const Parsed q = Parse("parfile=" + mine);
  ASSERT_TRUE(q.outcome.ok()) << q.err;
  EXPECT_EQ(q->direction, 0);
  EXPECT_EQ(q->show, 1);
}

TEST_F(ParserTest, WithoutDefinitionFileNothingIsMergedFromTheSite) {
  ReleaseSupportData();
  // With the site data released, nothing fills show.
  const Parsed p = Parse("com,mode=adc,paebcdic=A");
  ASSERT_TRUE(p.outcome.ok()) << p.err;
  EXPECT_FALSE(IsGiven(p->show));
  // paebcdic falls back to the built-in code page 500.
  ASSERT_EQ(p->password.size(), 1u);
  // paebcdic converts through the built-in table, so 'A' becomes 0xC1.
  EXPECT_EQ(p->password.view()[0], 0xC1);
  // No table at all: 113, for every selection.
  for (const char* t : {"a", "e", "tab1", "tab2"}) EXPECT_EQ(Parse(std::string("com,translate=") + t).code(), 113) << t;
}

}  // namespace
}  // namespace vesk
