// Golden byte vectors of the record-matrix methods: piece codes and whole segments, with
// the expected bytes derived by hand from the code definitions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "method_test_util.hpp"
#include "methods/matrix_method.hpp"
#include "methods/piece_coder.hpp"
#include "support/code_page.hpp"
#include "testing/test_util.hpp"

namespace vesk {
namespace {

using testing::Concat;
using testing::Hex;
using testing::MakeSegment;
using testing::Open;
using testing::Records;
using testing::Repeat;
using testing::Text;

// n bytes without three equal in a row: the alphabet A..Z over and over, starting at
// letter number `start` of the cycle.
Bytes Letters(std::size_t n, std::size_t start = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('A' + (start + i) % 26);
  return b;
}

Bytes EncodePiece(const PieceCoder& coder, const Bytes& raw) {
  Bytes out(kMaxCodedPiece);
  out.resize(coder.Encode(raw.data(), raw.size(), out.data()));
  return out;
}

Status DecodePiece(const PieceCoder& coder, const Bytes& coded, Bytes& raw) {
  raw.assign(kMaxPieceBytes, 0);
  std::size_t n = 0;
  Status s = coder.Decode(coded, raw.data(), n);
  raw.resize(s.ok() ? n : 0);
  return s;
}

struct PieceCase {
  const char* name;
  Bytes raw;
  Bytes coded;
};

void CheckPieces(const PieceCoder& coder, const std::vector<PieceCase>& cases) {
  for (const PieceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodePiece(coder, c.raw), c.coded);
    Bytes back;
    ASSERT_EQ(DecodePiece(coder, c.coded, back), Status::Ok());
    EXPECT_EQ(back, c.raw);
  }
}

struct RejectCase {
  const char* name;
  Bytes coded;
  std::uint32_t error;
};

void CheckRejects(const PieceCoder& coder, const std::vector<RejectCase>& cases) {
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes back;
    EXPECT_EQ(DecodePiece(coder, c.coded, back), Status::Msg(c.error));
  }
}

Bytes Compress(Method& m, const std::vector<Bytes>& records, SegmentHeader& header) {
  Bytes out;
  EXPECT_EQ(m.Compress(MakeSegment(records), out, header), Status::Ok());
  return out;
}

// Compresses, compares with the expected segment and decodes it back.
void CheckSegment(MethodCode code, Charset charset, const std::vector<Bytes>& records, const Bytes& expected,
                  bool expected_sorted) {
  auto m = Open(code, charset);
  ASSERT_TRUE(m);
  SegmentHeader header;
  EXPECT_EQ(Compress(*m, records, header), expected);
  EXPECT_EQ(header.count, records.size());
  EXPECT_EQ(header.sorted, expected_sorted);
  Segment back;
  ASSERT_EQ(m->Decompress(expected, header, back), Status::Ok());
  EXPECT_EQ(Records(back), records);
}

// ---- cx8 piece code ----

TEST(Cx8Piece, LiteralAndRunCodes) {
  auto ascii = MakeCx8Coder(Charset::kAscii);
  CheckPieces(*ascii, {
                          {"literal 1", Text("A"), Hex("00 41")},
                          {"literal 124", Letters(124), Concat({Hex("7B"), Letters(124)})},
                          {"literal 125", Letters(125), Concat({Hex("7D 7C"), Letters(125)})},
                          {"literal 256", Letters(256), Concat({Hex("7D FF"), Letters(256)})},
                          {"literal 257", Letters(257), Concat({Hex("7E 01 00"), Letters(257)})},
                          {"literal 2048", Letters(2048), Concat({Hex("7E 07 FF"), Letters(2048)})},
                          {"3 x", Repeat('x', 3), Hex("E2 78")},
                          {"32 x", Repeat('x', 32), Hex("FF 78")},
                          {"33 x", Repeat('x', 33), Hex("E0 20 78")},
                          {"256 x", Repeat('x', 256), Hex("E0 FF 78")},
                          {"300 x", Repeat('x', 300), Hex("E1 01 2B 78")},
                          {"2048 x", Repeat('x', 2048), Hex("E1 07 FF 78")},
                          {"33 blanks", Repeat(0x20, 33), Hex("A0 20")},
                          {"5 blanks", Repeat(0x20, 5), Hex("A4")},
                          {"300 blanks", Repeat(0x20, 300), Hex("A1 01 2B")},
                          {"4 zero bytes", Repeat(0x00, 4), Hex("83")},
                          {"32 zero bytes", Repeat(0x00, 32), Hex("9F")},
                          {"200 zero bytes", Repeat(0x00, 200), Hex("80 C7")},
                          {"6 zero characters", Repeat('0', 6), Hex("C5")},
                          {"40 zero characters", Repeat('0', 40), Hex("C0 27")},
                          {"EBCDIC blank is any byte in ASCII", Repeat(0x40, 33), Hex("E0 20 40")},
                          // Literal up to the next triple, then the run.
                          {"mixed", Concat({Text("AAB"), Repeat(' ', 4), Text("xy"), Repeat('x', 3)}),
                           Hex("02 41 41 42 A3 01 78 79 E2 78")},
                          {"pair before run", Text("aabbbcc"), Hex("01 61 61 E2 62 01 63 63")},
                      });
  auto ebcdic = MakeCx8Coder(Charset::kEbcdic);
  CheckPieces(*ebcdic, {
                           {"33 blanks", Repeat(0x40, 33), Hex("A0 20")},
                           {"6 zero characters", Repeat(0xF0, 6), Hex("C5")},
                           {"ASCII blank is any byte", Repeat(0x20, 3), Hex("E2 20")},
                           {"ASCII zero is any byte", Repeat(0x30, 3), Hex("E2 30")},
                           {"zero bytes", Repeat(0x00, 3), Hex("82")},
                       });
}

TEST(Cx8Piece, DecoderRejects) {
  auto coder = MakeCx8Coder(Charset::kAscii);
  CheckRejects(*coder, {
                           {"7C", Hex("7C"), 60},
                           {"7C after a literal", Hex("00 41 7C"), 60},
                           {"7F before the end", Hex("00 41 7F 00 41"), 62},
                           {"7F first", Hex("7F"), 62},
                           {"81 00 10: count 17 in the long form", Hex("81 00 10"), 60},
                           {"A1 01 00: count 257 is fine, 2049 is not", Hex("A1 08 00"), 60},
                           {"E1 00 FF 78: count 256 in the long form", Hex("E1 00 FF 78"), 60},
                           {"7E with k below 256", Hex("7E 00 FF"), 60},
                           {"7E with k above 2048", Hex("7E 08 01"), 60},
                           {"literal past the end", Hex("05 41 42"), 60},
                           {"7D without its count", Hex("7D"), 60},
                           {"7E without its count", Hex("7E 01"), 60},
                           {"E2 without its byte", Hex("E2"), 60},
                           {"E0 without its byte", Hex("E0 05"), 60},
                           {"81 without its count", Hex("81 01"), 60},
                           {"more than 2048 bytes", Hex("A1 07 FF 80 00"), 60},
                       });
  // Exactly 2048 bytes and an empty piece are fine.
  Bytes back;
  EXPECT_EQ(DecodePiece(*coder, Hex("A1 07 FE 80 00"), back), Status::Ok());
  EXPECT_EQ(back.size(), 2048u);
  EXPECT_EQ(DecodePiece(*coder, Bytes(), back), Status::Ok());
  EXPECT_TRUE(back.empty());
}

// ---- cx7 piece code ----

TEST(Cx7Piece, Codes) {
  auto ascii = MakeCx7Coder(Charset::kAscii);
  CheckPieces(*ascii, {
                          {"36 blanks", Repeat(0x20, 36), Hex("39 20 68 20")},
                          {"34 x", Repeat('x', 34), Hex("67 78 38 78")},
                          {"33 x", Repeat('x', 33), Hex("67 78 37 78")},
                          {"35 x", Repeat('x', 35), Hex("67 78 39 78")},
                          {"32 x", Repeat('x', 32), Hex("39 78")},
                          {"3 x", Repeat('x', 3), Hex("67 78")},
                          {"22 x", Repeat('x', 22), Hex("7A 78")},
                          {"23 x", Repeat('x', 23), Hex("30 78")},
                          {"100 x", Repeat('x', 100), Hex("39 78 39 78 39 78 68 78")},
                          {"literal 1", Text("q"), Hex("41 71")},
                          {"literal 26", Letters(26), Concat({Hex("5A"), Letters(26)})},
                          {"literal 27", Letters(27), Concat({Hex("61"), Letters(27)})},
                          {"literal 32", Letters(32), Concat({Hex("66"), Letters(32)})},
                          {"literal 100", Letters(100),
                           Concat({Hex("66"), Letters(32), Hex("66"), Letters(32, 32), Hex("66"), Letters(32, 64),
                                   Hex("44"), Letters(4, 96)})},
                      });
  auto ebcdic = MakeCx7Coder(Charset::kEbcdic);
  CheckPieces(*ebcdic, {
                           {"36 blanks", Repeat(0x40, 36), Hex("F9 40 88 40")},
                           {"literal 1", Hex("C1"), Hex("C1 C1")},
                           {"literal 10", Letters(10), Concat({Hex("D1"), Letters(10)})},
                           {"literal 19", Letters(19), Concat({Hex("E2"), Letters(19)})},
                           {"literal 27", Letters(27), Concat({Hex("81"), Letters(27)})},
                           {"run 12", Repeat('x', 12), Hex("97 78")},
                           {"run 23", Repeat('x', 23), Hex("F0 78")},
                       });
}

TEST(Cx7Piece, DecoderSkipsBlanksAndRejects) {
  auto ascii = MakeCx7Coder(Charset::kAscii);
  Bytes back;
  ASSERT_EQ(DecodePiece(*ascii, Hex("41 78 20 20 41 78"), back), Status::Ok());
  EXPECT_EQ(back, Hex("78 78"));
  ASSERT_EQ(DecodePiece(*ascii, Hex("20 20 20"), back), Status::Ok());
  EXPECT_TRUE(back.empty());
  CheckRejects(*ascii, {
                           {"7F before the end", Hex("41 78 7F 41 78"), 62},
                           {"21 in code position", Hex("21"), 60},
                           {"21 after a literal", Hex("41 78 21"), 60},
                           {"40 is no code in ASCII", Hex("40 78"), 60},
                           {"digits below the alphabet", Hex("2F 78"), 60},
                           {"literal past the end", Hex("43 78 78"), 60},
                           {"run without its byte", Hex("67"), 60},
                           {"byte above 7F", Hex("C1 78"), 60},
                       });
  // 64 x "39 78" is 2048 bytes exactly; one more code is too much.
  Bytes full;
  for (int i = 0; i < 64; ++i) AppendBytes(full, Hex("39 78"));
  ASSERT_EQ(DecodePiece(*ascii, full, back), Status::Ok());
  EXPECT_EQ(back, Repeat('x', 2048));
  AppendBytes(full, Hex("41 78"));
  EXPECT_EQ(DecodePiece(*ascii, full, back), Status::Msg(60));

  auto ebcdic = MakeCx7Coder(Charset::kEbcdic);
  ASSERT_EQ(DecodePiece(*ebcdic, Hex("C1 78 40 40 C1 78"), back), Status::Ok());
  EXPECT_EQ(back, Hex("78 78"));
  CheckRejects(*ebcdic, {
                            {"7F before the end", Hex("C1 78 7F C1 78"), 62},
                            {"CA is no letter", Hex("CA 78"), 60},
                            {"D0 is no letter", Hex("D0 78"), 60},
                            {"ASCII letter", Hex("41 78"), 60},
                            {"ASCII blank", Hex("20"), 60},
                        });
}

// ---- vr8 piece code ----

TEST(Vr8Piece, Codes) {
  auto ascii = MakeVr8Coder(Charset::kAscii);
  CheckPieces(*ascii,
              {
                  // One run token 11101 + 1961; the data stream is one byte, stored as it is.
                  {"2048 equal bytes", Repeat('x', 2048), Hex("8E FA 9F 78")},
                  // 1000, literal 00 + 0, run 01 + 0, 1111; data A, x.
                  {"literal 1 and run 3", Concat({Text("A"), Repeat('x', 3)}), Hex("80 4F 41 78")},
                  // 1000, literal 100 + 1010, 1111, fill 0; 15 data bytes as they are.
                  {"15 data bytes", Letters(15), Concat({Hex("89 5E"), Letters(15)})},
                  // 16 data bytes: coded. Differences T[A] ^ T[B] = D4 (squeezed class 10 + 11011 x 4),
                  // last group D4 D4 D4 + fill T[B] = 8C: class 001 with 6 bits per byte.
                  {"ABAB... 16", Text("ABABABABABABABAB"), Hex("89 7E 0B 08 56 F7 BD DB DE F7 6F 7B D9 D7 5D 63")},
                  // Differences T[A] ^ T[s] = 09 have bit 0 set: one raw run of four groups
                  // (00000 000 1) and 16 bytes; the last byte, fill only, is dropped.
                  {"AsAs... 16 raw groups", Text("AsAsAsAsAsAsAsAs"),
                   Hex("89 7E 0B 0E 60 10 90 90 90 90 90 90 90 90 90 90 90 90 90 90 95")},
                  // 26 bytes: 25 differences 09 in seven groups, the last 09 51 00 00. A raw run
                  // takes at most six groups (00000 00000 1), then one more (000001); of the last
                  // group's fill (3 x 8 bits) and the 4 free bits, three bytes are dropped.
                  {"AsAs... 26 raw runs of six and one", Text("AsAsAsAsAsAsAsAsAsAsAsAsAs"),
                   Concat({Hex("8C 17 C0 0B 0E 60 04"), Repeat(0x24, 24), Hex("10 95")})},
                  // 18 bytes ending in "00": the last group is D = 0 plus fill T['0'] = 0, 0, 0:
                  // a zero group on its own (11011); nothing is dropped.
                  {"ABAB...00 zero group", Text("ABABABABABABABAB00"),
                   Hex("89 BE 0B 06 16 F7 BD DB DE F7 6F 7B D9 D7 5D 63 D8")},
              });
}

TEST(Vr8Piece, CheckByteMismatchIs74) {
  auto coder = MakeVr8Coder(Charset::kAscii);
  // The golden ABAB piece with the check byte 42 changed to 43 (bit 18 of the data part).
  Bytes back;
  EXPECT_EQ(DecodePiece(*coder, Hex("89 7E 0B 08 76 F7 BD DB DE F7 6F 7B D9 D7 5D 63"), back), Status::Msg(74));
  // The first code changed instead: every rebuilt byte moves, the last one no longer
  // matches the check byte.
  EXPECT_EQ(DecodePiece(*coder, Hex("89 7E 0B 18 56 F7 BD DB DE F7 6F 7B D9 D7 5D 63"), back), Status::Msg(74));
}

TEST(Vr8Piece, DecoderRejects) {
  auto coder = MakeVr8Coder(Charset::kAscii);
  // The marker nibble, then 1027 literal-1 tokens (0000) and no end code.
  Bytes many_tokens = Hex("80");
  many_tokens.resize(1 + 1025 / 2 + 1, 0);
  CheckRejects(*coder,
               {
                   {"empty piece", Bytes(), 60},
                   {"marker bit 0", Hex("0F 41"), 60},
                   {"no end code", Hex("80 00"), 60},
                   {"1025 tokens", many_tokens, 61},
                   {"more than 2048 bytes", Hex("8E FA 9E FA 9F 78 79"), 60},
                   {"reserved bits", Hex("89 7E 2B 08 56 F7 BD DB DE F7 6F 7B D9 D7 5D 63"), 70},
                   {"raw data stream short", Concat({Hex("89 5E"), Letters(14)}), 73},
                   {"raw data stream long", Concat({Hex("89 5E"), Letters(16)}), 73},
                   {"coded data cut short", Hex("89 7E 0B 08 56 F7 BD DB DE F7 6F 7B D9 D7 5D"), 73},
                   {"coded data with a byte more", Hex("89 7E 0B 08 56 F7 BD DB DE F7 6F 7B D9 D7 5D 63 00"), 73},
                   // 00001 is no group code.
                   {"group code 00001", Hex("89 7E 0B 08 41 00 00 00 00 00 00 00 00 00 00 00"), 72},
                   // 00000 and six or more zeros: no group code.
                   {"raw run code too long", Concat({Hex("89 7E 0B 08 40 00 80"), Bytes(28, 0)}), 72},
                   // 1101 and seven zeros (eight zero groups): no group code.
                   {"zero run of eight", Hex("89 7E 0B 08 5A 02 00 00"), 72},
                   // Raw runs of six and five groups where four are needed.
                   {"raw run of six", Concat({Hex("89 7E 0B 08 40 04"), Bytes(24, 0)}), 73},
                   {"raw run of five", Concat({Hex("89 7E 0B 08 40 08"), Bytes(20, 0)}), 73},
               });
}

// A character has the same code in ASCII and EBCDIC: letters, digits and blanks code alike
// but for the check byte, which is the last byte unmapped.
TEST(Vr8Piece, CharsetsShareTheCodes) {
  auto ascii = MakeVr8Coder(Charset::kAscii);
  auto ebcdic = MakeVr8Coder(Charset::kEbcdic);
  const std::string text = "The 5 boxing wizards jump quickly 0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Bytes a = Text(text);
  Bytes e;
  for (std::uint8_t c : a) e.push_back(Latin1ToCp500()[c]);
  Bytes ca = EncodePiece(*ascii, a);
  Bytes ce = EncodePiece(*ebcdic, e);
  ASSERT_EQ(ca.size(), ce.size());
  // Control stream: 1000, literal 1100 + 6 bits (21..84 bytes), 1111, fill: 3 bytes; then
  // the check byte sits in bits 11..18 of the data part.
  ASSERT_TRUE(text.size() >= 21 && text.size() <= 84);
  auto clear_check = [](Bytes b) {
    for (std::size_t bit = 11; bit < 19; ++bit) b[3 + bit / 8] &= static_cast<std::uint8_t>(~(0x80u >> (bit % 8)));
    return b;
  };
  EXPECT_EQ(clear_check(ca), clear_check(ce));
}

// ---- the record-matrix frame ----

TEST(MatrixFrame, Cx7HelloSegment) {
  // Header 00 09 00 00 -> letters AAAAAJAA -> run of five A (69 41), literal of three
  // (43 4A 41 41); the record is a literal of five.
  CheckSegment(MethodCode::kCx7, Charset::kAscii, {Text("HELLO")},
               Hex("00 06 69 41 43 4A 41 41 00 06 45 48 45 4C 4C 4F"), false);
  // The same in EBCDIC: letters C1 and D1, run code C[36] = 89, literal codes C3, C5.
  CheckSegment(MethodCode::kCx7, Charset::kEbcdic, {Hex("C8 C5 D3 D3 D6")},
               Hex("00 06 89 C1 C3 D1 C1 C1 00 06 C5 C8 C5 D3 D3 D6"), false);
}

TEST(MatrixFrame, SingleRecordSegments) {
  // An empty record: only the coded header 00 04 00 00 (literal of four).
  CheckSegment(MethodCode::kCx8, Charset::kAscii, {Bytes()}, Hex("00 05 03 00 04 00 00"), false);
  // One byte is never cut.
  CheckSegment(MethodCode::kCx8, Charset::kAscii, {Text("A")}, Hex("00 05 03 00 05 00 00 00 02 00 41"), false);
  // "AA" is cut to "A" with trail byte 1.
  CheckSegment(MethodCode::kCx8, Charset::kAscii, {Text("AA")}, Hex("00 05 03 00 05 00 01 00 02 00 41"), false);
  // 3000 bytes ending in 300 blanks: the scan sees the last 255 bytes, so 254 blanks are
  // cut (cut length 2746 + 4 = 0ABE, trail FE); pieces of 2048 and 698 raw bytes.
  const Bytes record = Concat({Letters(2700), Repeat(' ', 300)});
  CheckSegment(MethodCode::kCx8, Charset::kAscii, {record},
               Concat({Hex("00 05 03 0A BE 00 FE"), Hex("08 03 7E 07 FF"), Letters(2048), Hex("02 91 7E 02 8B"),
                       Letters(652, 2048), Hex("A0 2D")}),
               false);
  // cx7 writes the record header as eight letters.
  // 00 04 00 00 -> AAAAAEAA: a run of five A, a literal of three.
  CheckSegment(MethodCode::kCx7, Charset::kAscii, {Bytes()}, Hex("00 06 69 41 43 45 41 41"), false);
}

TEST(MatrixFrame, SortByLengthBytes) {
  // Lengths 10, 300, 10: the spread is 290, the keys are the bytes of the cut lengths + 4
  // (0E, 0130, 0E); sorted: the 300-byte record, the third, the first (a later record
  // before an earlier one with equal keys).
  const Bytes first = Text("ABCDEFGHIJ");
  const Bytes second = [] {
    Bytes b;
    for (int i = 0; i < 30; ++i) AppendBytes(b, Text("abcdefghij"));
    return b;
  }();
  const Bytes third = Text("KLMNOPQRST");
  // Planes 01 00 00 | 30 0E 0E | 02 03 01 | 00 00 00: literal of nine, run of three 00.
  // Columns 0..9 hold three bytes (second, third, first), columns 10..299 one: 320 bytes
  // without a triple, one literal.
  Bytes columns;
  for (std::size_t k = 0; k < 10; ++k) {
    columns.push_back(second[k]);
    columns.push_back(third[k]);
    columns.push_back(first[k]);
  }
  columns.insert(columns.end(), second.begin() + 10, second.end());
  CheckSegment(MethodCode::kCx8, Charset::kAscii, {first, second, third},
               Concat({Hex("00 0B 08 01 00 00 30 0E 0E 02 03 01 82"), Hex("01 43 7E 01 3F"), columns}), true);
}

TEST(MatrixFrame, SortCases) {
  struct Case {
    const char* name;
    std::vector<Bytes> records;
    bool sorted;
    Bytes planes;  // expected raw header planes
  };
  const std::vector<Case> cases = {
      // Equal lengths, first and last bytes equal: no sort.
      {"equal keys", {Text("AxB"), Text("AyB")}, false, Hex("00 00 07 07 00 00 00 00")},
      // Equal lengths, all empty: no sort.
      {"all empty", {Bytes(), Bytes(), Bytes()}, false, Hex("00 00 00 04 04 04 00 00 00 00 00 00")},
      // Equal lengths, key 1 (first byte) varies: descending by it.
      {"first bytes", {Text("AxB"), Text("CxB"), Text("BxB")}, true, Hex("00 00 00 07 07 07 02 03 01 00 00 00")},
      // Equal lengths, key 2 (last byte) varies: descending by it.
      {"last bytes", {Text("AxB"), Text("AxD"), Text("AxC")}, true, Hex("00 00 00 07 07 07 02 03 01 00 00 00")},
      // Equal lengths, both vary: by the last byte, then the first.
      {"both keys",
       {Text("AxB"), Text("CxB"), Text("BxD"), Text("AxD")},
       true,
       Hex("00 00 00 00 07 07 07 07 03 04 02 01 00 00 00 00")},
      // Equal keys: a later record before an earlier one.
      {"ties", {Text("AxB"), Text("AyB"), Text("CxB")}, true, Hex("00 00 00 07 07 07 03 02 01 00 00 00")},
      // Spread 1..255: by length, then by the first byte (0 for an empty record).
      {"small spread",
       {Text("B"), Bytes(), Text("Axy"), Text("Cxy"), Text("A")},
       true,
       Hex("00 00 00 00 00 07 07 05 05 04 04 03 01 05 02 00 00 00 00 00")},
      // Trailing repetitions are cut first: "Bzzzz" has cut length 2 and trail 3 and
      // sorts as a record of length 2 beside "Az".
      {"cut before sort", {Text("Az"), Text("Bzzzz")}, true, Hex("00 00 06 06 02 01 03 00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = Open(MethodCode::kCx8, Charset::kAscii);
    ASSERT_TRUE(m);
    SegmentHeader header;
    const Bytes coded = Compress(*m, c.records, header);
    EXPECT_EQ(header.sorted, c.sorted);
    // Piece 1 decoded with the piece coder gives the planes.
    ASSERT_GE(coded.size(), 2u);
    const std::size_t m1 = ReadBe16(coded.data());
    ASSERT_GE(coded.size(), 2 + m1);
    Bytes planes;
    ASSERT_EQ(DecodePiece(*MakeCx8Coder(Charset::kAscii),
                          Bytes(coded.begin() + 2, coded.begin() + 2 + static_cast<std::ptrdiff_t>(m1)), planes),
              Status::Ok());
    EXPECT_EQ(planes, c.planes);
    Segment back;
    ASSERT_EQ(m->Decompress(coded, header, back), Status::Ok());
    EXPECT_EQ(Records(back), c.records);
  }
}

TEST(MatrixFrame, EqualLengthsWithoutSortWholeSegment) {
  // Planes 00 00 07 07 00 00 00 00: literal of four, run of four 00 (83).
  // Columns A A | x y | B B: a literal of six.
  CheckSegment(MethodCode::kCx8, Charset::kAscii, {Text("AxB"), Text("AyB")},
               Hex("00 06 03 00 00 07 07 83 00 07 05 41 41 78 79 42 42"), false);
}

// 255 records of 20 bytes: a piece holds at most eight whole columns (2040 bytes).
TEST(MatrixFrame, ColumnPiecesHoldWholeColumns) {
  std::vector<Bytes> records;
  for (std::size_t i = 0; i < 255; ++i) {
    Bytes r(20);
    for (std::size_t k = 0; k < 20; ++k) r[k] = static_cast<std::uint8_t>((i * 7 + k * 13) % 251);
    records.push_back(r);
  }
  for (MethodCode code : {MethodCode::kCx8, MethodCode::kCx7, MethodCode::kVr8}) {
    SCOPED_TRACE(testing::CodeName(code));
    auto m = Open(code, Charset::kAscii);
    ASSERT_TRUE(m);
    SegmentHeader header;
    const Bytes coded = Compress(*m, records, header);
    auto coder = code == MethodCode::kCx8   ? MakeCx8Coder(Charset::kAscii)
                 : code == MethodCode::kCx7 ? MakeCx7Coder(Charset::kAscii)
                                            : MakeVr8Coder(Charset::kAscii);
    std::vector<std::size_t> sizes;
    for (std::size_t at = 0; at < coded.size();) {
      const std::size_t n = ReadBe16(coded.data() + at);
      Bytes raw;
      ASSERT_EQ(DecodePiece(*coder,
                            Bytes(coded.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                  coded.begin() + static_cast<std::ptrdiff_t>(at + 2 + n)),
                            raw),
                Status::Ok());
      sizes.push_back(raw.size());
      at += 2 + n;
    }
    const std::size_t header_size = code == MethodCode::kCx7 ? 8 * 255 : 4 * 255;
    EXPECT_EQ(sizes, (std::vector<std::size_t>{header_size, 2040, 2040, 1020}));
  }
}

// A 2048-byte column stream is cut before the column that would reach 2048 bytes.
TEST(MatrixFrame, ColumnPieceStaysBelow2048) {
  // Two records of 1024 bytes: 1023 columns make 2046 bytes, the 1024th would make 2048.
  std::vector<Bytes> records = {Letters(1024), Letters(1024, 1)};
  auto m = Open(MethodCode::kCx8, Charset::kAscii);
  ASSERT_TRUE(m);
  SegmentHeader header;
  const Bytes coded = Compress(*m, records, header);
  auto coder = MakeCx8Coder(Charset::kAscii);
  std::vector<std::size_t> sizes;
  for (std::size_t at = 0; at < coded.size();) {
    const std::size_t n = ReadBe16(coded.data() + at);
    Bytes raw;
    ASSERT_EQ(DecodePiece(*coder,
                          Bytes(coded.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                coded.begin() + static_cast<std::ptrdiff_t>(at + 2 + n)),
                          raw),
              Status::Ok());
    sizes.push_back(raw.size());
    at += 2 + n;
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{8, 2046, 2}));
}

TEST(MatrixFrame, TrailingRunCut) {
  struct Case {
    const char* name;
    Bytes record;
    int trail;
  };
  const std::vector<Case> cases = {
      {"empty", Bytes(), 0},
      {"one byte", Text("A"), 0},
      {"two equal", Text("AA"), 1},
      {"two different", Text("AB"), 0},
      {"run of five", Text("xyzzzzz"), 4},
      {"all equal 255", Repeat('q', 255), 254},
      {"all equal 256", Repeat('q', 256), 254},
      {"all equal 1000", Repeat('q', 1000), 254},
      {"run of 254 behind one byte", Concat({Text("a"), Repeat(' ', 254)}), 253},
      {"run of 255 behind one byte", Concat({Text("a"), Repeat(' ', 255)}), 254},
      {"3000 bytes, 300 blanks", Concat({Letters(2700), Repeat(' ', 300)}), 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TrailingRun(c.record.data(), c.record.size()), c.trail);
  }
}

}  // namespace
}  // namespace vesk
