// The parameter record's byte layout: offsets, not-given values, names, checksum.
#include "support/parameter_record.hpp"

#include <gtest/gtest.h>

#include "support/bytes.hpp"
#include "support/checksum.hpp"

namespace vesk {
namespace {

// A default record serialises to 3068 bytes. Each not-given number is 0x80000001 little-endian,
// and the last four bytes hold the CRC-32 of everything before them.
TEST(ParameterRecordTest, NotGivenLayout) {
  const auto image = ParameterRecord{}.Serialise();
  ASSERT_EQ(image.size(), 3068u);
  for (std::size_t off : {12u, 36u, 40u, 64u, 84u, 96u, 100u, 240u, 260u, 276u, 416u, 432u, 448u}) {
    SCOPED_TRACE(off);
    EXPECT_EQ(ReadLe32(&image[off]), 0x80000001u);
  }
  for (std::size_t off : {201u, 377u, 549u}) EXPECT_EQ(image[off], 0x20) << off;           // key blanks
  for (std::size_t off : {236u, 412u, 584u}) EXPECT_EQ(ReadLe32(&image[off]), 0u) << off;  // delimiters
  EXPECT_EQ(image[3056], 0xFF);                                                            // pad character
  EXPECT_EQ(image[3057], 0x00);                                                            // pad character given
  for (std::size_t off = 3058; off <= 3062; ++off) EXPECT_EQ(image[off], 0xFF) << off;     // flags
  EXPECT_EQ(ReadLe32(&image[3064]), Crc32(ByteSpan(image.data(), 3064)));
}

// Set fields must appear at their byte offsets, and parsing the image must give back an equal
// record.
TEST(ParameterRecordTest, FieldsLandAtTheirOffsets) {
  ParameterRecord r;
  r.magic = {'V', 'D', 'E', 'F'};
  r.mode = 8;
  r.k.record_format = 0;
  r.i.record_size = 80;
  r.o.record_format = 3;
  r.o.record_delimiter = 0x0100000A;
  r.cut = 1;
  r.pad_char = 0x40;
  r.pad_char_given = 1;
  ASSERT_TRUE(r.input_name.Set("in.txt"));
  ASSERT_TRUE(r.key_exit_2.Set("EXK2"));
  r.ascii_ebcdic['A'] = 0xC1;
  const auto image = r.Serialise();
  EXPECT_EQ(std::string(image.begin(), image.begin() + 4), "VDEF");
  EXPECT_EQ(ReadLe32(&image[36]), 8u);
  EXPECT_EQ(ReadLe32(&image[84]), 0u);
  EXPECT_EQ(ReadLe32(&image[264]), 80u);
  EXPECT_EQ(ReadLe32(&image[432]), 3u);
  const std::uint8_t delim[] = {0x0A, 0x00, 0x00, 0x01};
  // 0x0100000A is stored little-endian, as 0A 00 00 01.
  EXPECT_TRUE(std::equal(delim, delim + 4, &image[584]));
  EXPECT_EQ(image[3058], 1);
  EXPECT_EQ(image[3056], 0x40);
  EXPECT_EQ(image[3057], 1);
  // Names are stored as a length byte, the text and a terminating NUL.
  EXPECT_EQ(image[1628], 6);  // length byte of the input name
  EXPECT_EQ(std::string(&image[1629], &image[1635]), "in.txt");
  EXPECT_EQ(image[1635], 0);
  EXPECT_EQ(image[2510], 4);  // exk20
  EXPECT_EQ(image[2800 + 'A'], 0xC1);

  auto back = ParameterRecord::Parse(image);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, r);
}

// Each malformed image must be rejected with message 47; every byte is restored before the next
// fault, so each check tests one fault alone.
TEST(ParameterRecordTest, ParseRejectsMalformedImages) {
  auto image = ParameterRecord{}.Serialise();
  // One byte short of the 3068-byte image.
  EXPECT_EQ(ParameterRecord::Parse(std::span(image.data(), 3067)).status(), Status::Msg(47));
  image[2408] = 33;  // an exit name longer than its 34-byte slot holds
  EXPECT_EQ(ParameterRecord::Parse(image).status(), Status::Msg(47));
  image[2408] = 0;
  // The length byte says 3, so the NUL belongs at 592, which now holds 'x'.
  image[588] = 3;  // a name without its NUL
  image[589] = image[590] = image[591] = image[592] = 'x';
  EXPECT_EQ(ParameterRecord::Parse(image).status(), Status::Msg(47));
}

}  // namespace
}  // namespace vesk
