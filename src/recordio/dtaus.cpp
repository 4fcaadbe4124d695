// The DTAUS banking exchange formats (record-format codes 80 to 200): payment files made of
// groups, each a header record A, any number of payment records C and a trailer record E
// that carries control sums. A file may hold several groups.
//
// Disk layout, characters only. Every record starts with its length in four digits; the
// record letter is byte 4. A and E are 128 bytes. C is 187 + 29*n bytes for n extension
// parts (0..15, the digits of n in bytes 185-186) and is stored in whole 128-byte units:
// units 1 and 2 hold the constant part and up to 2 parts (from byte 187), every further
// unit up to 4 parts and 12 fill bytes. Stored sizes: 256 bytes for n 0-2, 384 for 3-6,
// 512 for 7-10, 640 for 11-14, 768 for 15.
// Tape layout: the letter is byte 0, numeric fields are packed decimal, there is no length
// field. A and E are 146 bytes; C is 146 + 29*n with n packed in bytes 144-145.
// Packed decimal P(k): k digits in (k+2)/2 bytes, the sign nibble F last and, for even k,
// a 0 nibble first; unpacking looks at neither the leading nibble nor the sign.
//
// Each code names a family and a translation:
//   disk  96 dtaus_d,  104 _d_ae,  112 _d_ea0,  120 _d_ea1   disk file, disk records
//   tape  152 dtaus_t, 160 _t_ae,  168 _t_ea0,  184 _t_ea1   tape file, tape records
//   dt    128 dtaus_dt, 88 _dt_ae, 136 _dt_ea0, 144 _dt_ea1  disk records become tape records
//   td    192 dtaus_td, 200 _td_ae, 80 _td_ea0, 176 _td_ea1  tape records become disk records
// dt reads a disk file and delivers tape records, and writes disk records given to it as a
// tape file; td does the reverse. _ae translates ASCII to EBCDIC, _ea1 EBCDIC to ASCII and
// _ea0 EBCDIC to the 7-bit German ASCII (umlauts on [ \ ] ~). Translated disk records are
// translated byte by byte, translated tape records in their character fields only. dtaus_dt
// and dtaus_td take the code of what they produce from the first A record (ASCII when it
// starts with the ASCII digit zero, or for tape with the ASCII letter A); dtaus_d and
// dtaus_t follow the letter of each A record.
//
// Records are checked for letter, order (A, then C records, then E) and length, and a record
// that breaks a rule is refused with 50 and left unread. Payment data is never changed on the
// way, so these checks go further than letter, order and length:
// - the length digits must be digits, a tape count two decimal digits of at most 15;
// - a conversion to tape refuses a numeric field that holds anything but digits after
//   leading blanks (blanks become zeros: packed decimal has no blank), and a customer number
//   (C bytes 31-43) whose 13th digit is not zero, which the tape layout has no room for; it
//   also needs the digits in C bytes 185-186 to give the n of the length digits;
// - a conversion to disk refuses a digit nibble above 9;
// - a tape C record given to a writer must carry the count of its extension parts.
// Filler that a conversion drops or rewrites (reserved bytes, unused extension slots) is not
// looked at.
//
// While reading, the control sums of each E record (count of C records, sums of the DM
// amounts, account numbers, bank codes and euro amounts) are compared with the C records of
// its group. A difference is reported as warning 1370 on the message stream, with the file
// name and the sums; the records themselves are delivered unchanged.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "messages/messages.hpp"
#include "recordio/format_codec.hpp"
#include "recordio/record_file.hpp"
#include "recordio/record_format.hpp"

namespace vesk::recordio {
namespace {

constexpr std::size_t kUnit = 128;
constexpr std::size_t kDiskHeader = 128;    // disk A and E records
constexpr std::size_t kDiskConstant = 187;  // disk C record without extension parts
constexpr std::size_t kPart = 29;           // one extension part
constexpr std::size_t kMaxParts = 15;
constexpr std::size_t kDiskMaxLength = kDiskConstant + kMaxParts * kPart;  // 622
constexpr std::size_t kTapeRecord = 146;                                   // tape A and E records, constant part of C
constexpr std::size_t kTapeMax = kTapeRecord + kMaxParts * kPart;          // 581
constexpr std::size_t kDiskCountAt = 185;                                  // disk C: the digits of n
constexpr std::size_t kTapeCountAt = 144;                                  // tape C: n packed

enum class Kind { kA = 0, kC = 1, kE = 2 };
enum class Family { kDisk, kTape, kDiskToTape, kTapeToDisk };
enum class Translation { kNone, kAsciiToEbcdic, kEbcdicToAscii7, kEbcdicToAscii };
// The A and C records end differently when read and when written.
enum class Direction { kReading, kWriting };
enum class State { kBeforeA, kInGroup, kAfterE };

struct CodeInfo {
  std::int32_t code;
  Family family;
  Translation translation;
};

constexpr CodeInfo kCodes[] = {
    {96, Family::kDisk, Translation::kNone},
    {104, Family::kDisk, Translation::kAsciiToEbcdic},
    {112, Family::kDisk, Translation::kEbcdicToAscii7},
    {120, Family::kDisk, Translation::kEbcdicToAscii},
    {152, Family::kTape, Translation::kNone},
    {160, Family::kTape, Translation::kAsciiToEbcdic},
    {168, Family::kTape, Translation::kEbcdicToAscii7},
    {184, Family::kTape, Translation::kEbcdicToAscii},
    {128, Family::kDiskToTape, Translation::kNone},
    {88, Family::kDiskToTape, Translation::kAsciiToEbcdic},
    {136, Family::kDiskToTape, Translation::kEbcdicToAscii7},
    {144, Family::kDiskToTape, Translation::kEbcdicToAscii},
    {192, Family::kTapeToDisk, Translation::kNone},
    {200, Family::kTapeToDisk, Translation::kAsciiToEbcdic},
    {80, Family::kTapeToDisk, Translation::kEbcdicToAscii7},
    {176, Family::kTapeToDisk, Translation::kEbcdicToAscii},
};

const CodeInfo* FindCode(std::int32_t code) {
  for (const CodeInfo& c : kCodes) {
    if (c.code == code) return &c;
  }
  return nullptr;
}

// ---- Translation tables (bytes not listed map to themselves) ----

using Table = std::array<std::uint8_t, 256>;

constexpr Table Identity() {
  Table t{};
  for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(i);
  return t;
}

constexpr void MapRun(Table& t, int from, int to, int first) {
  for (int i = from; i <= to; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + (i - from));
}

constexpr Table AsciiToEbcdic() {
  Table t = Identity();
  constexpr std::pair<int, int> kSingles[] = {{0x20, 0x40}, {0x24, 0x5B}, {0x25, 0x6C}, {0x26, 0x50}, {0x2A, 0x5C},
                                              {0x2B, 0x4E}, {0x2C, 0x6B}, {0x2D, 0x60}, {0x2E, 0x4B}, {0x2F, 0x61},
                                              {0x5B, 0x4A}, {0x5C, 0xE0}, {0x5D, 0x5A}, {0x7E, 0xA1}, {0x8E, 0x4A},
                                              {0x99, 0xE0}, {0x9A, 0x5A}, {0xE1, 0xA1}};
  for (const auto& [from, to] : kSingles) t[static_cast<std::size_t>(from)] = static_cast<std::uint8_t>(to);
  MapRun(t, 0x30, 0x39, 0xF0);
  MapRun(t, 0x41, 0x49, 0xC1);
  MapRun(t, 0x4A, 0x52, 0xD1);
  MapRun(t, 0x53, 0x5A, 0xE2);
  return t;
}

// seven_bit: the umlauts of German EBCDIC (4A, E0, 5A, A1) go to the 7-bit national
// positions 5B, 5C, 5D, 7E instead of their 8-bit codes.
constexpr Table EbcdicToAscii(bool seven_bit) {
  Table t = Identity();
  constexpr std::pair<int, int> kSingles[] = {{0x40, 0x20}, {0x4A, 0x8E}, {0x4B, 0x2E}, {0x4E, 0x2B}, {0x50, 0x26},
                                              {0x5A, 0x9A}, {0x5B, 0x24}, {0x5C, 0x2A}, {0x60, 0x2D}, {0x61, 0x2F},
                                              {0x6B, 0x2C}, {0x6C, 0x25}, {0xA1, 0xE1}, {0xE0, 0x99}};
  for (const auto& [from, to] : kSingles) t[static_cast<std::size_t>(from)] = static_cast<std::uint8_t>(to);
  MapRun(t, 0xC1, 0xC9, 0x41);
  MapRun(t, 0xCA, 0xCF, 0xBA);
  MapRun(t, 0xD1, 0xD9, 0x4A);
  MapRun(t, 0xE2, 0xE9, 0x53);
  MapRun(t, 0xF0, 0xF9, 0x30);
  if (seven_bit) {
    t[0x4A] = 0x5B;
    t[0xE0] = 0x5C;
    t[0x5A] = 0x5D;
    t[0xA1] = 0x7E;
  }
  return t;
}

constexpr Table kIdentity = Identity();
constexpr Table kAsciiToEbcdic = AsciiToEbcdic();
constexpr Table kEbcdicToAscii = EbcdicToAscii(false);
constexpr Table kEbcdicToAscii7 = EbcdicToAscii(true);

// ---- The code of blanks, zeros and record letters ----

using Letters = std::array<std::uint8_t, 3>;  // A, C, E
constexpr Letters kAsciiLetters = {0x41, 0x43, 0x45};
constexpr Letters kEbcdicLetters = {0xC1, 0xC3, 0xC5};

struct CodeSet {
  std::uint8_t blank = 0x20;
  std::uint8_t zero = 0x30;
  Letters out_letters = kAsciiLetters;  // as written or delivered
  Letters in_letters = kAsciiLetters;   // as read or taken
};
constexpr CodeSet kAsciiSet{0x20, 0x30, kAsciiLetters, kAsciiLetters};
constexpr CodeSet kEbcdicSet{0x40, 0xF0, kEbcdicLetters, kEbcdicLetters};

bool IsALetter(std::uint8_t c) { return c == 0x41 || c == 0xC1; }

// ---- Layout helpers ----

// Stored size of a disk C record with n extension parts.
std::size_t StoredSize(std::size_t n) { return n <= 2 ? 2 * kUnit : 2 * kUnit + kUnit * ((n - 2 + 3) / 4); }
// Offset of extension slot i in a disk C record.
std::size_t SlotOffset(std::size_t i) {
  if (i < 2) return kDiskConstant + kPart * i;
  return kUnit * (2 + (i - 2) / 4) + kPart * ((i - 2) % 4);
}
// Extension slots of a stored disk C record.
std::size_t SlotCount(std::size_t stored) { return 2 + 4 * (stored / kUnit - 2); }

// ---- Digits ----

bool IsDigitChar(std::uint8_t c) {
  const int high = c & 0xF0;
  return (high == 0x30 || high == 0xF0) && (c & 0x0F) <= 9;
}
bool IsBlankChar(std::uint8_t c) { return c == 0x20 || c == 0x40; }

// A numeric field in characters: digits of either code, possibly led by blanks (which then
// count as zeros, as their low four bits do).
bool IsNumericField(const std::uint8_t* p, std::size_t k) {
  std::size_t i = 0;
  while (i < k && IsBlankChar(p[i])) ++i;
  for (; i < k; ++i) {
    if (!IsDigitChar(p[i])) return false;
  }
  return true;
}

std::optional<std::uint64_t> CharValue(const std::uint8_t* p, std::size_t k) {
  if (!IsNumericField(p, k)) return std::nullopt;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < k; ++i) v = v * 10 + (p[i] & 0x0Fu);
  return v;
}

// The four length digits of a disk record: digits of either code, no blanks.
std::optional<std::size_t> LengthDigits(const std::uint8_t* p) {
  std::size_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!IsDigitChar(p[i])) return std::nullopt;
    v = v * 10 + (p[i] & 0x0Fu);
  }
  return v;
}

std::size_t PackedSize(std::size_t k) { return (k + 2) / 2; }

std::uint8_t Nibble(const std::uint8_t* p, std::size_t i) {
  return static_cast<std::uint8_t>(i % 2 == 0 ? p[i / 2] >> 4 : p[i / 2] & 0x0F);
}
void SetNibble(std::uint8_t* p, std::size_t i, std::uint8_t v) {
  std::uint8_t& b = p[i / 2];
  b = static_cast<std::uint8_t>(i % 2 == 0 ? (b & 0x0F) | (v << 4) : (b & 0xF0) | (v & 0x0F));
}
// Nibble of the first digit of a packed field of k digits.
std::size_t FirstDigitNibble(std::size_t k) { return k % 2 == 0 ? 1 : 0; }

// P(k): the low four bits of k characters, sign nibble F.
void Pack(const std::uint8_t* chars, std::size_t k, std::uint8_t* out) {
  std::memset(out, 0, PackedSize(k));
  std::size_t nibble = FirstDigitNibble(k);
  for (std::size_t i = 0; i < k; ++i) SetNibble(out, nibble++, static_cast<std::uint8_t>(chars[i] & 0x0F));
  SetNibble(out, nibble, 0x0F);
}

// U(k): k digits as characters (digit | zero); false when a digit nibble is above 9.
bool Unpack(const std::uint8_t* packed, std::size_t k, std::uint8_t zero, std::uint8_t* out) {
  const std::size_t first = FirstDigitNibble(k);
  for (std::size_t i = 0; i < k; ++i) {
    const std::uint8_t d = Nibble(packed, first + i);
    if (d > 9) return false;
    out[i] = static_cast<std::uint8_t>(zero | d);
  }
  return true;
}

std::optional<std::uint64_t> PackedValue(const std::uint8_t* packed, std::size_t k) {
  const std::size_t first = FirstDigitNibble(k);
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < k; ++i) {
    const std::uint8_t d = Nibble(packed, first + i);
    if (d > 9) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// ---- Field maps between the layouts ----

enum class Op : std::uint8_t {
  kChars,      // len bytes, translated; disk <-> tape
  kDigits,     // len digits: disk characters <-> packed on tape
  kTapeFill,   // towards tape len bytes of `value` (kBlank: the blank); towards disk not read
  kDiskBlank,  // towards disk len blanks; towards tape not read
  kTextKey,    // C: disk 44-45 <-> tape 30, two digits in one byte without sign
  kCustomer,   // C: disk 31-43 <-> tape 17-22, 13 digits of which the tape keeps 12
};
constexpr int kBlank = -1;

struct FieldOp {
  Op op;
  std::uint16_t disk;
  std::uint16_t tape;
  std::uint16_t len;
  int value = 0;
};

// Letter and length digits are set apart; these are the other fields, by record and direction.
// The A record has one map for both directions: disk 70-126 <-> tape 54-110, tape 111-144
// blank, and the currency code at disk 127 <-> tape 145, where tape files carry it. (A
// reading map that put disk 70-127 at tape 54-111 would lose the currency on the way back.)
constexpr FieldOp kAFields[] = {
    {Op::kChars, 5, 1, 2},     {Op::kDigits, 7, 3, 8},
    {Op::kDigits, 15, 8, 8},   {Op::kChars, 23, 13, 27},
    {Op::kDigits, 50, 40, 6},  {Op::kTapeFill, 0, 44, 1, 0},
    {Op::kDigits, 56, 45, 4},  {Op::kDigits, 60, 48, 10},
    {Op::kChars, 70, 54, 57},  {Op::kTapeFill, 0, 111, 34, kBlank},
    {Op::kChars, 127, 145, 1},
};
constexpr FieldOp kCReading[] = {
    {Op::kDigits, 5, 1, 8},      {Op::kDigits, 13, 6, 8},      {Op::kDigits, 21, 11, 10},
    {Op::kCustomer, 31, 17, 13}, {Op::kTapeFill, 0, 23, 6, 0}, {Op::kTapeFill, 0, 29, 1, 0x0F},
    {Op::kTextKey, 44, 30, 2},   {Op::kDigits, 46, 31, 3},     {Op::kChars, 49, 33, 1},
    {Op::kDigits, 50, 34, 11},   {Op::kDigits, 61, 40, 8},     {Op::kDigits, 69, 45, 10},
    {Op::kDigits, 79, 51, 11},   {Op::kChars, 90, 57, 30},     {Op::kDiskBlank, 120, 0, 8},
    {Op::kChars, 128, 87, 57},   {Op::kDigits, 185, 144, 2},
};
constexpr FieldOp kCWriting[] = {
    {Op::kDigits, 5, 1, 8},      {Op::kDigits, 13, 6, 8},           {Op::kDigits, 21, 11, 10},
    {Op::kCustomer, 31, 17, 13}, {Op::kTapeFill, 0, 23, 6, 0},      {Op::kTapeFill, 0, 29, 1, 0x0F},
    {Op::kTextKey, 44, 30, 2},   {Op::kDigits, 46, 31, 3},          {Op::kChars, 49, 33, 1},
    {Op::kDigits, 50, 34, 11},   {Op::kDigits, 61, 40, 8},          {Op::kDigits, 69, 45, 10},
    {Op::kDigits, 79, 51, 11},   {Op::kTapeFill, 0, 57, 3, kBlank}, {Op::kDiskBlank, 90, 0, 3},
    {Op::kChars, 93, 60, 27},    {Op::kDiskBlank, 120, 0, 8},       {Op::kChars, 128, 87, 57},
    {Op::kDigits, 185, 144, 2},
};
constexpr FieldOp kE[] = {
    {Op::kChars, 5, 1, 5},     {Op::kDigits, 10, 6, 7},   {Op::kDigits, 17, 10, 13}, {Op::kDigits, 30, 17, 17},
    {Op::kDigits, 47, 26, 17}, {Op::kDigits, 64, 35, 13}, {Op::kChars, 77, 42, 51},  {Op::kTapeFill, 0, 93, 53, kBlank},
};

std::span<const FieldOp> FieldMap(Kind kind, Direction dir) {
  switch (kind) {
    case Kind::kA: return std::span<const FieldOp>(kAFields);
    case Kind::kC:
      return dir == Direction::kReading ? std::span<const FieldOp>(kCReading) : std::span<const FieldOp>(kCWriting);
    case Kind::kE: break;
  }
  return kE;
}

// The character fields of tape records, translated by the translated tape codes.
struct Range {
  std::uint16_t start;
  std::uint16_t len;
};
constexpr Range kTapeCharsA[] = {{0, 3}, {13, 27}, {54, 92}};
constexpr Range kTapeCharsC[] = {{0, 1}, {33, 1}, {57, 87}};  // and the extension parts
constexpr Range kTapeCharsE[] = {{0, 6}, {42, 104}};

std::span<const Range> TapeChars(Kind kind) {
  switch (kind) {
    case Kind::kA: return kTapeCharsA;
    case Kind::kC: return kTapeCharsC;
    case Kind::kE: break;
  }
  return kTapeCharsE;
}

// ---- Control sums ----

struct SumField {
  std::uint16_t disk;
  std::uint16_t tape;
  std::uint16_t digits;
};
constexpr std::size_t kSums = 5;  // C records, DM amounts, account numbers, bank codes, euro amounts
// The fields of a C record summed into sums 1 to 4.
constexpr SumField kCSummed[kSums - 1] = {{50, 34, 11}, {21, 11, 10}, {13, 6, 8}, {79, 51, 11}};
// The five sums of an E record.
constexpr SumField kESums[kSums] = {{10, 6, 7}, {17, 10, 13}, {30, 17, 17}, {47, 26, 17}, {64, 35, 13}};

std::optional<std::uint64_t> FieldValue(ByteSpan rec, bool disk, const SumField& f) {
  return disk ? CharValue(rec.data() + f.disk, f.digits) : PackedValue(rec.data() + f.tape, f.digits);
}

// The field as the file has it: its digits, a blank as blank, anything else as '?'.
std::string FieldText(ByteSpan rec, bool disk, const SumField& f) {
  std::string s;
  for (std::size_t i = 0; i < f.digits; ++i) {
    if (disk) {
      const std::uint8_t c = rec[f.disk + i];
      s += IsDigitChar(c) ? static_cast<char>('0' + (c & 0x0F)) : IsBlankChar(c) ? ' ' : '?';
    } else {
      const std::uint8_t d = Nibble(rec.data() + f.tape, FirstDigitNibble(f.digits) + i);
      s += d <= 9 ? static_cast<char>('0' + d) : '?';
    }
  }
  return s;
}

std::string SumText(const std::optional<std::uint64_t>& v, std::size_t width) {
  if (!v) return "?";
  std::string s = std::to_string(*v);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

class ControlSums {
 public:
  void Reset() { sums_.fill(std::uint64_t{0}); }
  void AddC(ByteSpan rec, bool disk) {
    Add(0, std::uint64_t{1});
    for (std::size_t i = 0; i + 1 < kSums; ++i) Add(i + 1, FieldValue(rec, disk, kCSummed[i]));
  }
  // The sums of the E record against those counted: empty when they agree, else the list
  // "E/read" for each sum that differs and the value for each that agrees.
  std::string Compare(ByteSpan rec, bool disk) const {
    std::string text;
    bool differ = false;
    for (std::size_t i = 0; i < kSums; ++i) {
      const SumField& f = kESums[i];
      const std::optional<std::uint64_t> stated = FieldValue(rec, disk, f);
      const std::string stated_text = FieldText(rec, disk, f);
      if (!text.empty()) text += ", ";
      if (stated && sums_[i] && *stated == *sums_[i]) {
        text += stated_text;
      } else {
        differ = true;
        text += stated_text + "/" + SumText(sums_[i], f.digits);
      }
    }
    return differ ? text : std::string();
  }

 private:
  void Add(std::size_t i, std::optional<std::uint64_t> v) {
    if (!sums_[i] || !v || *sums_[i] + *v < *sums_[i]) {
      sums_[i].reset();
      return;
    }
    *sums_[i] += *v;
  }
  std::array<std::optional<std::uint64_t>, kSums> sums_{};
};

// ---- The rules and conversions shared by reader and writer ----
//
// Both work on a source record, in the layout of the family's input side (disk for the
// disk and dt families, tape for the tape and td families), read from the file or given by
// the caller, and turn it into the target record that is delivered or written.
class DtausCodec {
 public:
  explicit DtausCodec(const CodeInfo& info) : family_(info.family), translation_(info.translation) {
    switch (translation_) {
      case Translation::kNone:
        // dtaus_dt and dtaus_td decide the code at the first A record.
        decided_ = family_ == Family::kDisk || family_ == Family::kTape;
        break;
      case Translation::kAsciiToEbcdic:
        xlate_ = &kAsciiToEbcdic;
        code_.blank = 0x40;
        code_.zero = 0xF0;
        code_.out_letters = kEbcdicLetters;
        break;
      case Translation::kEbcdicToAscii7:
      case Translation::kEbcdicToAscii:
        xlate_ = translation_ == Translation::kEbcdicToAscii7 ? &kEbcdicToAscii7 : &kEbcdicToAscii;
        code_.in_letters = kEbcdicLetters;
        break;
    }
  }

  bool source_disk() const { return family_ == Family::kDisk || family_ == Family::kDiskToTape; }
  std::size_t letter_at() const { return source_disk() ? 4 : 0; }
  State state() const { return state_; }

  // The kind of the record from its letter (head holds at least letter_at() + 1 bytes) and
  // the code to convert it with; 50 for a letter out of place.
  Status Classify(ByteSpan head, Kind& kind, CodeSet& code) const {
    const std::uint8_t letter = head[letter_at()];
    code = code_;
    if (IsALetter(letter)) {
      if (state_ == State::kInGroup) return kRecordFormatViolation;
      kind = Kind::kA;
      if (translation_ != Translation::kNone) {
        if (family_ == Family::kDisk || family_ == Family::kTape) {
          if (letter != code_.in_letters[0]) return kRecordFormatViolation;
        }
      } else if (family_ == Family::kDisk || family_ == Family::kTape) {
        code = letter == 0xC1 ? kEbcdicSet : kAsciiSet;
      } else if (!decided_) {
        const bool ascii = family_ == Family::kDiskToTape ? head[0] == 0x30 : head[0] == 0x41;
        code = ascii ? kAsciiSet : kEbcdicSet;
      }
      return Status::Ok();
    }
    if (state_ != State::kInGroup) return kRecordFormatViolation;
    if (letter == code_.in_letters[1]) {
      kind = Kind::kC;
    } else if (letter == code_.in_letters[2]) {
      kind = Kind::kE;
    } else {
      return kRecordFormatViolation;
    }
    return Status::Ok();
  }

  // Disk source: from the length digits (head holds at least 4 bytes). Tape source: A and
  // E are fixed; for C head must hold the constant part. n receives the extension parts of
  // a C record, size the source record's size.
  Status Measure(ByteSpan head, Kind kind, std::size_t& n, std::size_t& size) const {
    n = 0;
    if (source_disk()) {
      const std::optional<std::size_t> length = LengthDigits(head.data());
      if (!length) return kRecordFormatViolation;
      if (kind != Kind::kC) {
        size = kDiskHeader;
        return *length == kDiskHeader ? Status::Ok() : kRecordFormatViolation;
      }
      if (*length < kDiskConstant || *length > kDiskMaxLength || (*length - kDiskConstant) % kPart != 0) {
        return kRecordFormatViolation;
      }
      n = (*length - kDiskConstant) / kPart;
      size = StoredSize(n);
      return Status::Ok();
    }
    size = kTapeRecord;
    if (kind != Kind::kC) return Status::Ok();
    const std::optional<std::uint64_t> count = PackedValue(head.data() + kTapeCountAt, 2);
    if (!count || *count > kMaxParts) return kRecordFormatViolation;
    n = static_cast<std::size_t>(*count);
    size += n * kPart;
    return Status::Ok();
  }

  // Turns the complete source record into the target record. target points at out, or at
  // src when the record passes unchanged. 50 when a field cannot be converted faithfully.
  Status Convert(ByteSpan src, Kind kind, std::size_t n, Direction dir, const CodeSet& code, Bytes& out,
                 ByteSpan& target) const {
    switch (family_) {
      case Family::kDisk:
        if (translation_ == Translation::kNone) {
          target = src;
        } else {
          out.resize(src.size());
          for (std::size_t i = 0; i < src.size(); ++i) out[i] = (*xlate_)[src[i]];
          target = out;
        }
        return Status::Ok();
      case Family::kTape:
        if (translation_ == Translation::kNone) {
          target = src;
        } else {
          out.assign(src.begin(), src.end());
          TranslateTape(kind, n, out);
          target = out;
        }
        return Status::Ok();
      case Family::kDiskToTape:
        if (kind == Kind::kC) {
          const std::optional<std::uint64_t> count = CharValue(src.data() + kDiskCountAt, 2);
          if (!count || *count != n) return kRecordFormatViolation;
        }
        if (!DiskToTape(src, kind, n, dir, code, out)) return kRecordFormatViolation;
        target = out;
        return Status::Ok();
      case Family::kTapeToDisk:
        if (!TapeToDisk(src, kind, n, dir, code, out)) return kRecordFormatViolation;
        target = out;
        return Status::Ok();
    }
    return Status::Internal();
  }

  // The record is taken: the state moves on and a code decided by it stays.
  void Accept(Kind kind, const CodeSet& code) {
    if (kind == Kind::kA) {
      code_ = code;
      decided_ = true;
      state_ = State::kInGroup;
    } else if (kind == Kind::kE) {
      state_ = State::kAfterE;
    }
  }

 private:
  void TranslateTape(Kind kind, std::size_t n, Bytes& rec) const {
    for (const Range& r : TapeChars(kind)) {
      for (std::size_t i = r.start; i < r.start + r.len; ++i) rec[i] = (*xlate_)[rec[i]];
    }
    if (kind == Kind::kC) {
      for (std::size_t i = kTapeRecord; i < kTapeRecord + n * kPart; ++i) rec[i] = (*xlate_)[rec[i]];
    }
  }

  bool DiskToTape(ByteSpan d, Kind kind, std::size_t n, Direction dir, const CodeSet& code, Bytes& t) const {
    const Table& x = *xlate_;
    t.assign(kTapeRecord + n * kPart, 0);
    t[0] = code.out_letters[static_cast<std::size_t>(kind)];
    for (const FieldOp& f : FieldMap(kind, dir)) {
      const std::uint8_t* from = d.data() + f.disk;
      std::uint8_t* to = t.data() + f.tape;
      switch (f.op) {
        case Op::kChars:
          for (std::size_t i = 0; i < f.len; ++i) to[i] = x[from[i]];
          break;
        case Op::kDigits:
          if (!IsNumericField(from, f.len)) return false;
          Pack(from, f.len, to);
          break;
        case Op::kTapeFill: std::memset(to, f.value == kBlank ? code.blank : f.value, f.len); break;
        case Op::kDiskBlank: break;
        case Op::kTextKey:
          if (!IsNumericField(from, 2)) return false;
          to[0] = static_cast<std::uint8_t>(((from[0] & 0x0F) << 4) | (from[1] & 0x0F));
          break;
        case Op::kCustomer:
          if (!IsNumericField(from, f.len) || (from[f.len - 1] & 0x0F) != 0) return false;
          for (std::size_t i = 0; i + 1 < f.len; ++i) SetNibble(to, i, static_cast<std::uint8_t>(from[i] & 0x0F));
          break;
      }
    }
    for (std::size_t p = 0; p < n; ++p) {
      const std::uint8_t* from = d.data() + SlotOffset(p);
      std::uint8_t* to = t.data() + kTapeRecord + p * kPart;
      for (std::size_t i = 0; i < kPart; ++i) to[i] = x[from[i]];
    }
    return true;
  }

  bool TapeToDisk(ByteSpan t, Kind kind, std::size_t n, Direction dir, const CodeSet& code, Bytes& d) const {
    const Table& x = *xlate_;
    const std::size_t size = kind == Kind::kC ? StoredSize(n) : kDiskHeader;
    d.assign(size, code.blank);
    std::size_t length = kind == Kind::kC ? kDiskConstant + n * kPart : kDiskHeader;
    for (std::size_t i = 4; i-- > 0;) {
      d[i] = static_cast<std::uint8_t>(code.zero | (length % 10));
      length /= 10;
    }
    d[4] = code.out_letters[static_cast<std::size_t>(kind)];
    for (const FieldOp& f : FieldMap(kind, dir)) {
      const std::uint8_t* from = t.data() + f.tape;
      std::uint8_t* to = d.data() + f.disk;
      switch (f.op) {
        case Op::kChars:
          for (std::size_t i = 0; i < f.len; ++i) to[i] = x[from[i]];
          break;
        case Op::kDigits:
          if (!Unpack(from, f.len, code.zero, to)) return false;
          break;
        case Op::kTapeFill: break;
        case Op::kDiskBlank: std::memset(to, code.blank, f.len); break;
        case Op::kTextKey: {
          const int high = from[0] >> 4;
          const int low = from[0] & 0x0F;
          if (high > 9 || low > 9) return false;
          to[0] = static_cast<std::uint8_t>(code.zero | high);
          to[1] = static_cast<std::uint8_t>(code.zero | low);
          break;
        }
        case Op::kCustomer:
          for (std::size_t i = 0; i + 1 < f.len; ++i) {
            const std::uint8_t digit = Nibble(from, i);
            if (digit > 9) return false;
            to[i] = static_cast<std::uint8_t>(code.zero | digit);
          }
          to[f.len - 1] = code.zero;
          break;
      }
    }
    if (kind == Kind::kC) {
      // Unused slots of the last unit start with the digits 00.
      for (std::size_t s = n; s < SlotCount(size); ++s) d[SlotOffset(s)] = d[SlotOffset(s) + 1] = code.zero;
      for (std::size_t p = 0; p < n; ++p) {
        const std::uint8_t* from = t.data() + kTapeRecord + p * kPart;
        std::uint8_t* to = d.data() + SlotOffset(p);
        for (std::size_t i = 0; i < kPart; ++i) to[i] = x[from[i]];
      }
    }
    return true;
  }

  Family family_;
  Translation translation_;
  const Table* xlate_ = &kIdentity;
  CodeSet code_;
  bool decided_ = true;
  State state_ = State::kBeforeA;
};

// ---- Reader ----

class DtausReader final : public FormatReader {
 public:
  DtausReader(const CodeInfo& info, const FormatSetup& setup, FileReader& in)
      : in_(in), codec_(info), name_(setup.name) {}

  Status Get(std::span<std::uint8_t> buffer, std::size_t& length) override {
    length = 0;
    ByteSpan rec;
    Kind kind = Kind::kA;
    std::size_t n = 0;
    CodeSet code;
    ByteSpan target;
    const Status s = Take(rec, kind, n, code, target);
    if (!s.ok()) {
      in_.Unread();  // a refused record stays unread
      return s;
    }
    if (kind == Kind::kA) sums_.Reset();
    if (kind == Kind::kC) sums_.AddC(rec, codec_.source_disk());
    if (kind == Kind::kE) {
      const std::string differences = sums_.Compare(rec, codec_.source_disk());
      if (!differences.empty()) IssueMessage(kWarning, kDtausControlSumsDiffer, name_, differences);
    }
    codec_.Accept(kind, code);
    length = std::min(target.size(), buffer.size());
    std::memcpy(buffer.data(), target.data(), length);
    return length < target.size() ? kRecordCut : Status::Ok();
  }

  Status Finish() override { return codec_.state() == State::kAfterE ? Status::Ok() : kRecordFormatViolation; }

 private:
  // Reads the next record (rec, as in the file) and converts it; on failure the caller
  // gives the bytes back. Read errors pass through.
  Status Take(ByteSpan& rec, Kind& kind, std::size_t& n, CodeSet& code, ByteSpan& target) {
    const bool disk = codec_.source_disk();
    RETURN_IF_ERROR(in_.Read(codec_.letter_at() + 1, rec));
    if (rec.empty()) return codec_.state() == State::kAfterE ? kEndOfData : kRecordFormatViolation;
    if (rec.size() < codec_.letter_at() + 1) return kRecordFormatViolation;
    RETURN_IF_ERROR(codec_.Classify(rec, kind, code));
    if (!disk && kind == Kind::kC) {
      RETURN_IF_ERROR(in_.Reread(kTapeRecord, rec));
      if (rec.size() < kTapeRecord) return kRecordFormatViolation;
    }
    std::size_t size = 0;
    RETURN_IF_ERROR(codec_.Measure(rec, kind, n, size));
    RETURN_IF_ERROR(in_.Reread(size, rec));
    if (rec.size() < size) return kRecordFormatViolation;
    return codec_.Convert(rec, kind, n, Direction::kReading, code, out_, target);
  }

  FileReader& in_;
  DtausCodec codec_;
  ControlSums sums_;
  Bytes out_;
  std::string name_;
};

// ---- Writer ----

class DtausWriter final : public FormatWriter {
 public:
  DtausWriter(const CodeInfo& info, FileWriter& out) : out_(out), codec_(info) {}

  Status Put(ByteSpan record) override {
    if (record.size() < codec_.letter_at() + 1) return kRecordFormatViolation;
    Kind kind = Kind::kA;
    CodeSet code;
    RETURN_IF_ERROR(codec_.Classify(record, kind, code));
    std::size_t n = 0;
    std::size_t size = 0;
    if (codec_.source_disk()) {
      RETURN_IF_ERROR(codec_.Measure(record, kind, n, size));
    } else {
      if (kind == Kind::kC) {
        if (record.size() < kTapeRecord || record.size() > kTapeMax || (record.size() - kTapeRecord) % kPart != 0) {
          return kRecordFormatViolation;
        }
      }
      RETURN_IF_ERROR(codec_.Measure(record, kind, n, size));
    }
    if (record.size() != size) return kRecordFormatViolation;
    ByteSpan target;
    RETURN_IF_ERROR(codec_.Convert(record, kind, n, Direction::kWriting, code, work_, target));
    RETURN_IF_ERROR(out_.Write(target));
    codec_.Accept(kind, code);
    return Status::Ok();
  }

  Status Finish() override { return codec_.state() == State::kAfterE ? Status::Ok() : kRecordFormatViolation; }

 private:
  FileWriter& out_;
  DtausCodec codec_;
  Bytes work_;
};

}  // namespace

std::unique_ptr<FormatReader> MakeDtausReader(const FormatSetup& setup, FileReader& in) {
  const CodeInfo* info = FindCode(setup.format);
  if (info == nullptr) return nullptr;
  return std::make_unique<DtausReader>(*info, setup, in);
}

std::unique_ptr<FormatWriter> MakeDtausWriter(const FormatSetup& setup, FileWriter& out) {
  const CodeInfo* info = FindCode(setup.format);
  if (info == nullptr) return nullptr;
  return std::make_unique<DtausWriter>(*info, out);
}

}  // namespace vesk::recordio
