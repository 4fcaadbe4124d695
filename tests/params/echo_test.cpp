// The display form, the echo and the site-defaults listing.
#include "params/echo.hpp"

#include <gtest/gtest.h>

#include <string>

#include "messages/messages.hpp"
#include "params_fixture.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

TEST(DisplayForm, SeparatesItemsByBlanksAndMasksPasswords) {
  struct Case {
    std::string text;
    PasswordMask mask;
    std::string shown;
  };
  // Commas between items become blanks, but commas inside parentheses or quotes stay. Among the
  // pa- keywords, pafile, padchar and parfile keep their values while the others here are masked.
  // cryptkey, crykey and cryptokey are masked but cryptmode is not. A quoted password is masked
  // together with its comma, an unclosed quote masks the rest of the text, and an empty password
  // still shows '*'.
  const Case cases[] = {
      {"compress,password=*     ,mode=adc", PasswordMask::kMask, "compress password=* mode=adc"},
      {"compress,password=secret,mode=adc", PasswordMask::kMask, "compress password=* mode=adc"},
      {"veskin=(a,b),mode=adc", PasswordMask::kMask, "veskin=(a,b) mode=adc"},
      {"comment=\"a,b\",x", PasswordMask::kMask, "comment=\"a,b\" x"},
      {"PAXWORD=4142,paa=x,pahexword=41", PasswordMask::kMask, "PAXWORD=* paa=* pahexword=*"},
      {"paebcdic=x,paeword=y,pas=z", PasswordMask::kMask, "paebcdic=* paeword=* pas=*"},
      {"pafile=f,padchar=40,parfile=p", PasswordMask::kMask, "pafile=f padchar=40 parfile=p"},
      {"cryptkey=abc,crykey=d,cryptokey=e,cryptmode=aes", PasswordMask::kMask,
       "cryptkey=* crykey=* cryptokey=* cryptmode=aes"},
      {"password='a,b',c", PasswordMask::kMask, "password=* c"},
      {"password=\"unclosed,more,items", PasswordMask::kMask, "password=*"},
      {"password=,x", PasswordMask::kMask, "password=* x"},
      {"password=x,a", PasswordMask::kKeep, "password=x a"},
      // The command line allows a leading sign, any case.
      {"-password=secret,+PaSsWoRd=x", PasswordMask::kMask, "-password=* +PaSsWoRd=*"},
      {"decompress,-pas=" + std::string(64, 's'), PasswordMask::kMask, "decompress -pas=*"},
      {"", PasswordMask::kMask, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DisplayForm(c.text, c.mask), c.shown);
  }
}

TEST(DisplayForm, MasksHaveOneLength) {
  // In place as in a copy: one '*' for a password of any length, so that no mask tells how
  // long the password is.
  std::string text = "a,password='x,y',paxword=41,b";
  // The quoted value 'x,y' is replaced whole, comma included, so b stays a separate item.
  MaskPasswordsInPlace(text);
  EXPECT_EQ(text, "a,password=*,paxword=*,b");
  std::string long_one = "password=" + std::string(64, 'p');
  MaskPasswordsInPlace(long_one);
  EXPECT_EQ(long_one, "password=*");
  // An argument of the process list keeps an empty value empty: its mask is never longer.
  EXPECT_EQ(MaskPasswords("password=,paxword=4142", EmptyPasswords::kKeep), "password=,paxword=*");
  // By default an empty value is masked too, giving password=*.
  EXPECT_EQ(MaskPasswords("password=,paxword=4142"), "password=*,paxword=*");
}

class EchoTest : public testing::ParamsTest {};

TEST_F(EchoTest, EchoShowsTheMaskedParameters) {
  JobControlBlock jcb;
  // The blanks after '*' are padding that the echo drops.
  jcb.parameter_copy = "compress,password=*     ,mode=adc";
  ::testing::internal::CaptureStderr();
  EchoParameters(jcb);
  const std::string out = ::testing::internal::GetCapturedStderr();
  const std::string ruler(70, '-');
  EXPECT_EQ(out, ListingLine(0) + "\n" + ListingLine(3) + "\n" + ruler + "\n" +
                     "Parameter:compress password=* mode=adc\n" + ruler + "\n");
}

TEST_F(EchoTest, SiteDefaultsListing) {
  // Each field set here shows in the listing. Fields left unset list as ***unknown***, and empty
  // names list as nothing after '='.
  ParameterRecord site;
  site.header = 1;
  site.file_info = 0;
  // Because mode 7 has no name, it lists as mode=***unknown***.
  site.mode = 7;  // no name
  site.direction = 1;
  site.pad_char = 0x40;
  site.pad_char_given = 1;
  site.i.record_size = 80;
  site.i.delete_file = 1;
  // The two-byte delimiter lists as recdelim=0d0a and the one-byte o delimiter as outrecdelim=25,
  // both in lower-case hex.
  site.k.record_delimiter = RecordDelimiter::Two(0x0D, 0x0A).Packed();
  site.o.record_delimiter = RecordDelimiter::One(0x25).Packed();
  site.key_exit_2.Set("KEX2");
  site.input_name.Set("in.dat");
  // This entry lists as 41:c1 in the ascii_ebcic table, between the unset entries 40:00 and 42:00.
  site.ascii_ebcdic[0x41] = 0xC1;
  InstallDefinitionRecord(site);

  ::testing::internal::CaptureStderr();
  // Returns 0 once definitions are installed, and the listing goes to standard error.
  EXPECT_EQ(ListSiteDefaults(), 0);
  const std::string out = ::testing::internal::GetCapturedStderr();
  const std::string expected_lines[] = {
      "attributes=common\nblocksize=***unknown***\nclosedisposition=***unknown***\n",
      "exitk20=KEX2\nveskcode=***unknown***\nveskfile=\nveskin=in.dat\nveskout=\ncompress\n",
      "indelete=yes\n",
      "inrecsize=80\ninrecdelim=0d0a\n",  // i delimiter 0: carriage return and line feed
      "mode=***unknown***\n",
      "outrecdelim=25\n",
      "padchar=40\nparamfile=\nrecdelim=0d0a\nrecformat=***unknown***\nrecsize=***unknown***\n"
      "show=***unknown***\n",
      "Default Code Table ascii_ebcic:\n",
      "      40:00 41:c1 42:00",
      "Default Code Table ebcic_ ascii:\n",
      "vesk4          : " + BuildStamp() + "\n\n",
  };
  for (const std::string& line : expected_lines) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  }
  // The last show= must be the final line, so it starts exactly the length of show=***unknown***\n
  // before the end of the output.
  EXPECT_EQ(out.rfind("show="), out.size() - std::string("show=***unknown***\n").size()) << "show is the last line";

  // With the support data released there is nothing to list, and the call returns -1.
  ReleaseSupportData();
  EXPECT_EQ(ListSiteDefaults(), -1);
}

}  // namespace
}  // namespace vesk
