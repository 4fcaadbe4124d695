// Passwords: their forms, the password file, and that no output ever shows one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "params/echo.hpp"
#include "params_fixture.hpp"

namespace vesk {
namespace {

using testing::Parse;
using testing::Parsed;

// Bytes turns text into the byte vector a stored password is compared with, one byte per
// character.
std::vector<std::uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }
// PasswordOf copies the parsed password's bytes out of its view into a vector, so EXPECT_EQ can
// compare it with a Case's expected bytes.
std::vector<std::uint8_t> PasswordOf(const Parsed& p) { return {p->password.view().begin(), p->password.view().end()}; }

class PasswordTest : public testing::ParamsTest {};

// Each form of the password keyword must parse and leave exactly the listed bytes. For example,
// paxword=0aFF41 is read two hex digits per byte, giving 0x0A, 0xFF, 0x41 with either letter case,
// and pahexword with 128 'f' digits gives 64 bytes of 0xFF. A quoted value keeps its comma,
// parenthesis and inner quotes.
TEST_F(PasswordTest, FormsOfThePassword) {
  struct Case {
    std::string parameters;
    std::vector<std::uint8_t> password;
  };
  const Case cases[] = {
      {"com,mode=adc,password=\"Se,cr)et\"", Bytes("Se,cr)et")},
      {"com,mode=adc,paa='a \"b'", Bytes("a \"b")},
      // paebcdic: typed in ASCII, stored through the site table (code page 500).
      {"com,mode=adc,paebcdic=AB1", {0xC1, 0xC2, 0xF1}},
      {"com,mode=adc,paxword=0aFF41", {0x0A, 0xFF, 0x41}},
      {"com,mode=adc,pahexword=" + std::string(128, 'f'), std::vector<std::uint8_t>(64, 0xFF)},
      {"com,mode=adc,cryk=k3y", Bytes("k3y")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    const Parsed p = Parse(c.parameters);
    // ASSERT rather than EXPECT: after a failed parse the password has no meaning, so this test
    // stops and prints the parser's message.
    ASSERT_TRUE(p.outcome.ok()) << p.err;
    EXPECT_EQ(PasswordOf(p), c.password);
  }
}

// Only the password and cryptkey values are replaced. The keyword keeps the spelling it was typed
// with (PASSWORD, Pas), a quoted value is replaced whole, comma included, and a pafile value is a
// file name and stays as typed. The copy is checked whatever the parse outcome.
TEST_F(PasswordTest, TheParameterCopyIsMasked) {
  // One '*' for every password, whatever its length: the copy tells nothing of it.
  struct Case {
    std::string parameters;
    std::string copy;
  };
  const Case cases[] = {
      {"compress,password=secret,mode=adc", "compress,password=*,mode=adc"},
      {"compress,PASSWORD=\"se,cret\",mode=adc", "compress,PASSWORD=*,mode=adc"},
      {"compress,mode=adc,paxword=4142", "compress,mode=adc,paxword=*"},
      {"compress,mode=adc,cryptkey=abc", "compress,mode=adc,cryptkey=*"},
      {"compress,mode=adc,Pas=" + std::string(64, 'x') + ",cryk=y", "compress,mode=adc,Pas=*,cryk=*"},
      {"compress,mode=adc,pafile=f", "compress,mode=adc,pafile=f"},
      // Not a keyword where it stands, but masked all the same.
      {"compress,-password=secret", "compress,-password=*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.parameters);
    Parsed p = Parse(c.parameters);
    EXPECT_EQ(p->parameter_copy, c.copy);
  }
}

// Every case must fail, and neither the message nor the parameter copy may contain "Zq7". Checking
// the secret's first three characters also catches output that shows only the start of it, such as
// a value cut at a length limit.
TEST_F(PasswordTest, NoMessageShowsAPassword) {
  const std::string secret = "Zq7secret";
  const std::string cases[] = {
      "bogus,password=" + secret,
      "compress,password=" + secret + ",bogus",
      "compress,password='" + secret,
      "compress,password=\"" + secret + "\"x,mode=adc",
      "compress,password=" + secret + std::string(70, 'x'),
      "compress,paxword=" + secret,
      "compress,mode=cx8,password=" + secret,
      "compress,comment=(abc,password=" + secret,
      "compress,veskin=(a,password=" + secret,
      "compress,pass=" + secret + ",co",
      "compress,mode=adc,pas=" + secret + ",cryptokey=" + secret + ",cryptmode=x",
      "defaults=(password=" + secret,
      "compress,xyz=1,PaS=" + secret,
      "compress,-password=" + secret,
      "compress,+PASSWORD=" + secret + ",mode=adc",
  };
  for (const std::string& c : cases) {
    SCOPED_TRACE(c);
    const Parsed p = Parse(c);
    EXPECT_NE(p.code(), 0);
    // The message is printed with the failure so a leak shows which text carried the secret.
    EXPECT_EQ(p.err.find("Zq7"), std::string::npos) << p.err;
    EXPECT_EQ(p->parameter_copy.find("Zq7"), std::string::npos) << p->parameter_copy;
  }
}

TEST_F(PasswordTest, PasswordFile) {
  testing::TempDir dir;
  const std::string file = dir.File("pw.txt");
  struct Case {
    std::string content;
    std::string parameters;  // pafile is appended
    std::int32_t status;
    std::vector<std::uint8_t> password;
    std::string comment;
    std::int32_t crypt_mode;
  };
  // The first case shows that a parenthesised comment in the file keeps its comma, and that the
  // second password line is not taken.
  const Case cases[] = {
      {"password=fromfile\ncomment=(hello, file)\nmode=adc\npassword=other\n", "com,mode=adc", 0, Bytes("fromfile"),
       "hello, file", 16},
      // Reading stops at the first other keyword: the password after it is not taken.
      {"! comment line\n\n  mode=adc\npassword=late\n", "com,mode=adc,cryptmode=aes,kmparam=p", 0, {}, "", 32},
      {"paxword=414243  \r\n", "com,mode=adc", 0, Bytes("ABC"), "", 16},
      {"pas=\"a, b\"\n", "com,mode=adc", 0, Bytes("a, b"), "", 16},
      {"cryptkey=k\n", "com,mode=adc", 0, Bytes("k"), "", 32},
      {"cryptmode=vesk\npassword=p\n", "com,mode=adc", 0, Bytes("p"), "", 16},
      // A password or comment given on the command line keeps the file from being read.
      {"password=fromfile\n", "com,mode=adc,password=line", 0, Bytes("line"), "", 16},
      {"comment=file\npassword=p\n", "com,mode=adc,comment=line", 0, Bytes("p"), "line", 16},
      {"password=\"unclosed\n", "com,mode=adc", 90, {}, "", 0},
      {"paxword=xyz\n", "com,mode=adc", 82, {}, "", 0},
      {"password=" + std::string(65, 'p') + "\n", "com,mode=adc", 89, {}, "", 0},
      {"cryptmode=bogus\n", "com,mode=adc", 90, {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    // The same path is rewritten for each case, so each parse sees only that case's content.
    testing::WriteFileText(file, c.content);
    const Parsed p = Parse(c.parameters + ",pafile=" + file);
    EXPECT_EQ(p.code(), c.status) << p.err;
    // The password text from the file must not appear in the message, on failure as well as on
    // success.
    EXPECT_EQ(p.err.find("fromfile"), std::string::npos);
    EXPECT_EQ(p.err.find("unclosed"), std::string::npos);
    // On failure only the status and the message are checked; the remaining fields are not
    // compared.
    if (c.status != 0) continue;
    EXPECT_EQ(PasswordOf(p), c.password);
    EXPECT_EQ(std::string(p->comment.begin(), p->comment.end()), c.comment);
    EXPECT_EQ(p->crypt_mode, c.crypt_mode);
    EXPECT_EQ(p->password_file_name.view(), file);
  }

  // A missing password file fails with the system's ENOENT, and the message names the file after
  // "paramfile=".
  const Parsed missing = Parse("com,mode=adc,pafile=" + dir.File("missing"));
  EXPECT_EQ(missing.outcome.status(), Status::Os(ENOENT));
  EXPECT_NE(missing.err.find("paramfile=" + dir.File("missing")), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace vesk
