// Hand-made DTAUS records of both layouts for the DTAUS tests: one payment group (A, C with
// n extension parts, E) in the disk layout and the same group in the tape layout, derived
// by hand field by field, and the ASCII-to-EBCDIC code of these records.
#pragma once

#include <string>

#include "record_test_util.hpp"

namespace vesk::recordio::testing {

// The sixteen record-format codes.
inline constexpr std::int32_t kDtausD = 96;
inline constexpr std::int32_t kDtausDAe = 104;
inline constexpr std::int32_t kDtausDEa0 = 112;
inline constexpr std::int32_t kDtausDEa1 = 120;
inline constexpr std::int32_t kDtausT = 152;
inline constexpr std::int32_t kDtausTAe = 160;
inline constexpr std::int32_t kDtausTEa0 = 168;
inline constexpr std::int32_t kDtausTEa1 = 184;
inline constexpr std::int32_t kDtausDt = 128;
inline constexpr std::int32_t kDtausDtAe = 88;
inline constexpr std::int32_t kDtausDtEa0 = 136;
inline constexpr std::int32_t kDtausDtEa1 = 144;
inline constexpr std::int32_t kDtausTd = 192;
inline constexpr std::int32_t kDtausTdAe = 200;
inline constexpr std::int32_t kDtausTdEa0 = 80;
inline constexpr std::int32_t kDtausTdEa1 = 176;

// Characters padded with blanks to a width.
inline Bytes Text(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return T(s);
}
inline Bytes Blanks(std::size_t n) { return Repeat(' ', n); }
// v in decimal digits, with leading zeros to the width.
inline Bytes ZeroPadded(unsigned long long v, std::size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return T(s);
}
inline Bytes Digits4(int v) { return ZeroPadded(static_cast<unsigned long long>(v), 4); }

// ---- Disk layout (ASCII) ----

// A: 0-3 length, 4 letter, 5-6 "LK", 7-14 bank code, 15-22 zeros, 23-49 name, 50-55 date,
// 56-59 reserved digits, 60-69 account, 70-126 reference and execution date, 127 currency.
inline Bytes DiskA() {
  return Cat({T("0128A"), T("LK"), T("12345678"), T("00000000"), Text("MUSTER GMBH", 27), T("150103"), T("0000"),
              T("0987654321"), Text("REF0000001", 25), T("15012003"), Blanks(24), T("1")});
}

// Extension part i: type 02 and 27 characters of purpose; an unused slot starts with 00.
inline Bytes Part(int i) { return Cat({T("02"), Text("VERWENDUNG " + std::to_string(i), 27)}); }
inline Bytes EmptySlot() { return Cat({T("00"), Blanks(27)}); }

// The first 187 bytes of a disk C record with n extension parts: bank codes, account,
// customer number (13 digits, the last zero), text key 05, amounts DM 0 and EUR 123.45,
// names, purpose, currency, and the digits of n in 185-186.
inline Bytes DiskCConstant(int n) {
  // clang-format off
  return Cat({Digits4(187 + 29 * n), T("C"), T("11111111"), T("22222222"), T("3333333333"), T("0444444444440"),
              T("05"), T("000"), T(" "), T("00000000000"), T("55555555"), T("6666666666"), T("00000012345"),
              Blanks(3), Text("EMPFAENGER", 27), Blanks(8), Text("AUFTRAGGEBER", 27), Text("RECHNUNG 4711", 27),
              T("1"), Blanks(2), ZeroPadded(static_cast<unsigned long long>(n), 2)});
  // clang-format on
}

// Whole disk C records as stored, for the counts the tests use.
inline Bytes DiskC(int n) {
  switch (n) {
    case 0:
      return Cat({DiskCConstant(0), EmptySlot(), EmptySlot(), Blanks(11)});
    case 1:
      return Cat({DiskCConstant(1), Part(1), EmptySlot(), Blanks(11)});
    case 2:
      return Cat({DiskCConstant(2), Part(1), Part(2), Blanks(11)});
    case 3:
      return Cat({DiskCConstant(3), Part(1), Part(2), Blanks(11), Part(3), EmptySlot(), EmptySlot(), EmptySlot(),
                  Blanks(12)});
    case 5:
      return Cat({DiskCConstant(5), Part(1), Part(2), Blanks(11), Part(3), Part(4), Part(5), EmptySlot(),
                  Blanks(12)});
    case 7:
      return Cat({DiskCConstant(7), Part(1), Part(2), Blanks(11), Part(3), Part(4), Part(5), Part(6), Blanks(12),
                  Part(7), EmptySlot(), EmptySlot(), EmptySlot(), Blanks(12)});
    default:
      ADD_FAILURE() << "no disk C record with " << n << " parts";
      return {};
  }
}

// E for `count` C records as above: count, DM sum 0, the sums of accounts, bank codes and
// euro amounts.
inline Bytes DiskE(unsigned long long count = 1) {
  return Cat({T("0128E"), Blanks(5), ZeroPadded(count, 7), ZeroPadded(0, 13), ZeroPadded(count * 3333333333ULL, 17),
              ZeroPadded(count * 22222222ULL, 17), ZeroPadded(count * 12345ULL, 13), Blanks(51)});
}

// ---- Tape layout (ASCII characters, packed numbers) ----

// A on tape: disk 70-126 at 54-110, blanks 111-144, the currency at 145.
inline Bytes TapeAHead() {
  return Cat({T("A"), T("LK"), B({0x01, 0x23, 0x45, 0x67, 0x8F}), B({0x00, 0x00, 0x00, 0x00, 0x0F}),
              Text("MUSTER GMBH", 27), B({0x01, 0x50, 0x10, 0x3F}), B({0x00}), B({0x00, 0x00, 0x0F}),
              B({0x00, 0x98, 0x76, 0x54, 0x32, 0x1F})});
}
inline Bytes TapeAWrite() {
  return Cat({TapeAHead(), Text("REF0000001", 25), T("15012003"), Blanks(24), Blanks(34), T("1")});
}
// Reading and writing convert the A record alike.
inline Bytes TapeARead() { return TapeAWrite(); }

// Tape C with n extension parts: count packed in 144-145.
inline Bytes TapeC(int n) {
  // clang-format off
  Bytes r = Cat({T("C"), B({0x01, 0x11, 0x11, 0x11, 0x1F}), B({0x02, 0x22, 0x22, 0x22, 0x2F}),
                 B({0x03, 0x33, 0x33, 0x33, 0x33, 0x3F}), B({0x04, 0x44, 0x44, 0x44, 0x44, 0x44}),
                 B({0, 0, 0, 0, 0, 0}), B({0x0F}), B({0x05}), B({0x00, 0x0F}), T(" "), B({0, 0, 0, 0, 0, 0x0F}),
                 B({0x05, 0x55, 0x55, 0x55, 0x5F}), B({0x06, 0x66, 0x66, 0x66, 0x66, 0x6F}),
                 B({0x00, 0x00, 0x00, 0x12, 0x34, 0x5F}), Blanks(3), Text("EMPFAENGER", 27),
                 Text("AUFTRAGGEBER", 27), Text("RECHNUNG 4711", 27), T("1"), Blanks(2),
                 B({(n / 10), ((n % 10) << 4) | 0x0F})});
  // clang-format on
  for (int i = 1; i <= n; ++i) r = Cat({r, Part(i)});
  return r;
}

inline Bytes TapeE() {
  return Cat({T("E"), Blanks(5), B({0x00, 0x00, 0x00, 0x1F}), B({0, 0, 0, 0, 0, 0, 0x0F}),
              B({0x00, 0x00, 0x00, 0x03, 0x33, 0x33, 0x33, 0x33, 0x3F}),
              B({0x00, 0x00, 0x00, 0x00, 0x02, 0x22, 0x22, 0x22, 0x2F}), B({0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x5F}),
              Blanks(51), Blanks(53)});
}

// E for a group without C records: every sum zero.
inline Bytes TapeE0() {
  return Cat({T("E"), Blanks(5), B({0x00, 0x00, 0x00, 0x0F}), B({0, 0, 0, 0, 0, 0, 0x0F}),
              B({0, 0, 0, 0, 0, 0, 0, 0, 0x0F}), B({0, 0, 0, 0, 0, 0, 0, 0, 0x0F}), B({0, 0, 0, 0, 0, 0, 0x0F}),
              Blanks(51), Blanks(53)});
}

// A whole group in either layout (the tape A record as the reader converts it).
inline Bytes Group(int n) { return Cat({DiskA(), DiskC(n), DiskE()}); }
inline Bytes TapeGroup(int n) { return Cat({TapeARead(), TapeC(n), TapeE()}); }

// ---- The DTAUS ASCII-to-EBCDIC table, for the characters of these records ----

inline std::uint8_t ToEbcdic(std::uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(0xF0 + (c - '0'));
  if (c >= 'A' && c <= 'I') return static_cast<std::uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<std::uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<std::uint8_t>(0xE2 + (c - 'S'));
  if (c == ' ') return 0x40;
  ADD_FAILURE() << "no EBCDIC code for " << int{c};
  return c;
}

// Every byte (disk records).
inline Bytes AllToEbcdic(const Bytes& r) {
  Bytes out;
  for (std::uint8_t c : r) out.push_back(ToEbcdic(c));
  return out;
}

// The character fields of a tape record: A 0-2, 13-39, 54-145; C 0, 33, 57-143 and the
// extension parts; E 0-5, 42-145.
inline Bytes TapeToEbcdic(const Bytes& r) {
  Bytes out = r;
  auto range = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i <= to && i < out.size(); ++i) out[i] = ToEbcdic(out[i]);
  };
  switch (r[0]) {
    case 'A':
      range(0, 2), range(13, 39), range(54, 145);
      break;
    case 'C':
      range(0, 0), range(33, 33), range(57, 143), range(146, out.size() - 1);
      break;
    default:
      range(0, 5), range(42, 145);
      break;
  }
  return out;
}

}  // namespace vesk::recordio::testing
