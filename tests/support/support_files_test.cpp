// The definition file, its tables against the system's code page 500, code-table files.
#include "support/support_files.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "support/bytes.hpp"
#include "support/checksum.hpp"
#include "support/code_page.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::TempDir;

// The shipped definition file is looked for in the build's binary directory.
std::string ShippedDefinition() { return testing::BinDir() + "/veskdef.dat"; }

TEST(DefinitionFileTest, ShippedFileLoadsWithItsDefaults) {
  // Loading fills the process-wide site defaults that SiteDefaults returns, so the load must come
  // before the reads below.
  ASSERT_EQ(LoadDefinitionFile(ShippedDefinition()), Status::Ok());
  const ParameterRecord& r = SiteDefaults();
  EXPECT_EQ(r.direction, kNotGiven);
  EXPECT_EQ(r.mode, 3);  // adc
  EXPECT_EQ(r.character_set, 1);
  EXPECT_EQ(r.show, 3);
  EXPECT_EQ(r.i.record_format, 3);
  EXPECT_EQ(r.o.record_format, 3);
  EXPECT_EQ(r.k.record_format, 0);
  // All three record delimiters are stored packed; each unpacks to the single byte 0x0A.
  for (std::uint32_t d : {r.i.record_delimiter, r.o.record_delimiter, r.k.record_delimiter}) {
    EXPECT_EQ(RecordDelimiter::FromPacked(d), RecordDelimiter::One(0x0A));
  }
  EXPECT_EQ(r.buffer_size, 32768);
  EXPECT_EQ(r.max_records, 65535);
}

// The shipped tables are code page 500 and its inverse, as the system's converter has them.
TEST(DefinitionFileTest, TablesMatchIconvIbm500) {
  TempDir dir;
  Bytes all(256);
  // Every byte value 0..255 is written once, in order, so the converted file gives the expected
  // table entry at each position.
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  testing::WriteFileBytes(dir.File("ebcdic"), all);
  const std::string cmd = "iconv -f IBM500 -t ISO-8859-1 < " + dir.File("ebcdic") + " > " + dir.File("latin1");
  // The test is skipped, not failed, when the iconv command or its IBM500 conversion is missing.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "iconv with IBM500 is not available";
  const Bytes expected = testing::ReadFileBytes(dir.File("latin1"));
  ASSERT_EQ(expected.size(), 256u);

  ASSERT_EQ(LoadDefinitionFile(ShippedDefinition()), Status::Ok());
  for (std::size_t i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SiteEbcdicToAscii()[i], expected[i]);
    // The reverse table must send each converted byte back to the position it came from, so the
    // two tables are inverses over all 256 values.
    EXPECT_EQ(SiteAsciiToEbcdic()[expected[i]], i);
  }
  // The loaded table must also equal the built-in Cp500ToLatin1 table.
  EXPECT_EQ(SiteEbcdicToAscii(), Cp500ToLatin1());
}

TEST(DefinitionFileTest, DamagedFilesAreRefusedWith47) {
  const Bytes good = testing::ReadFileBytes(ShippedDefinition());
  // The last four bytes, 3064..3067, hold a little-endian CRC-32 of the first 3064, as the cases
  // that rewrite them show.
  ASSERT_EQ(good.size(), 3068u);
  TempDir dir;
  struct Case {
    const char* what;
    Bytes bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"3067 bytes", Bytes(good.begin(), good.end() - 1)});
  Bytes longer = good;
  longer.push_back(0);
  cases.push_back({"3069 bytes", longer});
  Bytes crc = good;
  crc[3067] ^= 1;
  cases.push_back({"checksum changed", crc});
  Bytes magic = good;
  magic[0] = 'X';
  // The checksum is recomputed, so only the check of the magic itself can refuse this copy.
  WriteLe32(&magic[3064], Crc32(ByteSpan(magic.data(), 3064)));  // a consistent checksum
  cases.push_back({"magic changed", magic});
  Bytes body = good;
  // The checksum is left as it was, so the changed body byte shows up as a checksum mismatch.
  body[40] ^= 0x10;
  cases.push_back({"one byte of the body changed", body});
  Bytes name = good;
  name[2442] = 40;  // exd20 longer than its slot
  WriteLe32(&name[3064], Crc32(ByteSpan(name.data(), 3064)));
  cases.push_back({"malformed name slot", name});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFileBytes(dir.File("def"), c.bytes);
    // Every kind of damage gives the same message 47; a file that cannot be found gives 30
    // instead.
    EXPECT_EQ(LoadDefinitionFile(dir.File("def")), Status::Msg(47));
  }
  EXPECT_EQ(LoadDefinitionFile(dir.File("missing")), Status::Msg(30));
}

TEST(CodeTableTest, SizesAndHalves) {
  TempDir dir;
  // t256 holds 255-i and t512 holds i*3 cut to a byte, so both halves of a 512-byte table can be
  // told apart.
  Bytes t256(256), t512(512);
  for (std::size_t i = 0; i < 512; ++i) {
    if (i < 256) t256[i] = static_cast<std::uint8_t>(255 - i);
    t512[i] = static_cast<std::uint8_t>(i * 3);
  }
  testing::WriteFileBytes(dir.File("t256"), t256);
  testing::WriteFileBytes(dir.File("t512"), t512);
  testing::WriteFileBytes(dir.File("t100"), Bytes(100, 1));

  ASSERT_EQ(LoadCodeTable(dir.File("t256")), Status::Ok());
  // Entry 0 of t256 is 255-0, that is 255.
  EXPECT_EQ(LoadedCodeTable()->first[0], 255);
  EXPECT_EQ(LoadedCodeTable()->second, LoadedCodeTable()->first);  // one table for both

  ASSERT_EQ(LoadCodeTable(dir.File("t512")), Status::Ok());
  // The second half starts at file byte 256, whose value 768 cut to a byte is 0.
  EXPECT_EQ(LoadedCodeTable()->first[1], 3);
  EXPECT_EQ(LoadedCodeTable()->second[0], static_cast<std::uint8_t>(256 * 3));

  // A 100-byte table and a missing file both give message 112.
  EXPECT_EQ(LoadCodeTable(dir.File("t100")), Status::Msg(112));
  EXPECT_EQ(LoadCodeTable(dir.File("missing")), Status::Msg(112));
}

TEST(ProgramPathTest, DirectoryAndSupportFiles) {
  TempDir dir;
  testing::WriteFileText(dir.File("prog"), "x");
  ASSERT_EQ(SetProgramPath(dir.File("prog")), Status::Ok());
  // The directory is returned with a trailing slash, ready for a file name to be appended.
  EXPECT_EQ(SetProgramDirectory(), dir.path() + "/");
  EXPECT_EQ(SetProgramDirectory("prog"), "");  // a bare name has no directory

  // Called again without an argument, so the lookup below starts from the program's own directory.
  SetProgramDirectory();
  std::string missing_name;
  auto missing = LocateSupportFiles(&missing_name);
  EXPECT_EQ(missing.status(), Status::Os(ENOENT));
  EXPECT_EQ(missing_name, dir.path() + "/veskdef.dat");  // checked first

  testing::WriteFileText(dir.File("veskdef.dat"), "x");
  testing::WriteFileText(dir.File("veskmsg.dat"), "x");
  auto found = LocateSupportFiles();
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(found->message_file, dir.path() + "/veskmsg.dat");
  // The missing program path is reported through the out parameter along with ENOENT.
  EXPECT_EQ(SetProgramPath(dir.File("nothing"), &missing_name), Status::Os(ENOENT));
  EXPECT_EQ(missing_name, dir.path() + "/nothing");
}

}  // namespace
}  // namespace vesk
