// File header records: building, the character form, parsing, and the value tables.
#include "container/file_header.hpp"

#include <algorithm>

#include "support/code_page.hpp"
#include "support/support_files.hpp"

namespace vesk::container {
namespace {

// Content byte 0 of every file header record; the container's record dispatch recognises a file
// header by this value.
constexpr std::uint8_t kHeaderKind = 0x30;
// Byte 1 names the header's character set: one of these two values, checked on parsing and copied
// unchanged into the character form.
constexpr std::uint8_t kCodeAscii = 0x41;
constexpr std::uint8_t kCodeEbcdic = 0xC5;
// Names longer than this are cut to it, so the one-byte name length at byte 29 cannot overflow.
constexpr std::size_t kMaxName = 255;

// Indexed by organisation number 0 to 6; OrganisationLetter writes the letter and
// OrganisationOfLetter turns it back into its index.
constexpr char kOrganisationLetters[] = "SIRDULP";

struct OriginName {
  std::uint8_t maker;
  std::uint8_t system;
  const char* name;
};

// Looked up by the exact pair of origin bytes (maker, system); a pair not listed yields "unknown",
// the same text as the first entry.
constexpr OriginName kOrigins[] = {
    {0x00, 0x00, "unknown"},
    {0x00, 0x80, "MS-DOS"},
    {0x00, 0xC0, "OS/2"},
    {0x00, 0xD0, "WINDOWS 3.x"},
    {0x00, 0xE0, "WINDOWS 9x/NT/200x/XP"},
    {0x01, 0x01, "IBM OS-MVS"},
    {0x01, 0x02, "IBM VSE/ESA"},
    {0x01, 0x03, "IBM VM"},
    {0x01, 0x04, "IBM DPPX/8100"},
    {0x01, 0x05, "IBM DPPX/370"},
    {0x01, 0x06, "IBM AIX"},
    {0x01, 0x07, "IBM OS/400"},
    {0x02, 0x01, "UNISYS OS1100"},
    {0x03, 0x01, "DEC VMS"},
    {0x03, 0x02, "DEC ULTRIX"},
    {0x03, 0x03, "DEC OSF/1"},
    {0x03, 0x04, "DEC UNIX"},
    {0x04, 0x01, "SIEMENS BS2000"},
    {0x04, 0x02, "SIEMENS SINIX"},
    {0x04, 0x03, "SIEMENS SYSTEM V"},
    {0x05, 0x01, "NIXDORF 886X"},
    {0x05, 0x02, "NIXDORF TARGON"},
    {0x06, 0x01, "WANG XENIX"},
    {0x06, 0x02, "WANG SYSTEM V"},
    {0x06, 0x03, "WANG OSF"},
    {0x06, 0x04, "WANG UNIX"},
    {0x07, 0x01, "PHILIPS XENIX"},
    {0x07, 0x02, "PHILIPS SYSTEM V"},
    {0x07, 0x03, "PHILIPS OSF"},
    {0x07, 0x04, "PHILIPS UNIX"},
    {0x08, 0x01, "OLIVETTI XENIX"},
    {0x08, 0x02, "OLIVETTI SYSTEM V"},
    {0x08, 0x03, "OLIVETTI OSF"},
    {0x08, 0x04, "OLIVETTI UNIX"},
    {0x09, 0x01, "TANDEM GUARDIAN"},
    {0x09, 0x02, "TANDEM UNIX"},
    {0x0A, 0x01, "PRIME XENIX"},
    {0x0A, 0x02, "PRIME SYSTEM V"},
    {0x0A, 0x03, "PRIME OSF"},
    {0x0A, 0x04, "PRIME UNIX"},
    {0x0B, 0x01, "STRATUS VOS"},
    {0x0B, 0x02, "STRATUS FTX"},
    {0x0C, 0x01, "Hewlett Packard HP-UX"},
    {0x0C, 0x02, "Hewlett Packard MPE"},
    {0x0D, 0x01, "BULL GCOS6"},
    {0x0D, 0x02, "BULL GCOS7"},
    {0x0D, 0x03, "BULL AIX"},
    {0x0D, 0x04, "BULL B.O.S."},
    {0x0E, 0x02, "APPLE A-UX"},
    {0x0F, 0x01, "SUN OS"},
    {0x0F, 0x02, "SUN SOLARIS"},
    {0x11, 0x01, "INTEL 80286 XENIX"},
    {0x11, 0x02, "INTEL 80286 SYSTEM V"},
    {0x11, 0x03, "INTEL 80286 OSF"},
    {0x11, 0x04, "INTEL 80286 UNIX"},
    {0x12, 0x01, "INTEL 80386 XENIX"},
    {0x12, 0x02, "INTEL 80386 SYSTEM V"},
    {0x12, 0x03, "INTEL 80386 OSF"},
    {0x12, 0x04, "INTEL 80386 UNIX"},
    {0x13, 0x01, "INTEL 80486 XENIX"},
    {0x13, 0x02, "INTEL 80486 SYSTEM V"},
    {0x13, 0x03, "INTEL 80486 OSF"},
    {0x13, 0x04, "INTEL 80486 UNIX"},
    {0x14, 0x01, "INTEL Pentium XENIX"},
    {0x14, 0x02, "INTEL Pentium SYSTEM V"},
    {0x14, 0x03, "INTEL Pentium OSF"},
    {0x14, 0x04, "INTEL Pentium UNIX"},
    {0x15, 0x01, "MOTOROLA 68000 XENIX"},
    {0x15, 0x02, "MOTOROLA 68000 SYSTEM V"},
    {0x15, 0x03, "MOTOROLA 68000 OSF"},
    {0x15, 0x04, "MOTOROLA 68000 UNIX"},
    {0x16, 0x01, "MOTOROLA 88000 XENIX"},
    {0x16, 0x02, "MOTOROLA 88000 SYSTEM V"},
    {0x16, 0x03, "MOTOROLA 88000 OSF"},
    {0x16, 0x04, "MOTOROLA 88000 UNIX"},
    {0x21, 0x01, "ICL VME"},
    {0x21, 0x02, "ICL UNIX (SPARC)"},
    {0x31, 0x10, "SEQUENT DYNIX/ptx"},
};

// Even nibble indexes are the high half of a byte, odd ones the low half. Digits are placed from
// the last nibble backwards, so the value reads left to right; for example 1234 with count 4 at
// nibble 1 gives nibbles 1,2,3,4, and digits beyond `count` are dropped. The other half of each
// byte is kept.
void PutDigits(std::uint8_t* p, int nibbles_first, std::uint32_t value, int count) {
  // Writes `count` decimal digits of value as nibbles starting at nibble index nibbles_first.
  for (int i = count - 1; i >= 0; --i) {
    const int nibble = nibbles_first + i;
    const auto digit = static_cast<std::uint8_t>(value % 10);
    value /= 10;
    std::uint8_t& b = p[nibble / 2];
    b = (nibble % 2 == 0) ? static_cast<std::uint8_t>((b & 0x0F) | (digit << 4))
                          : static_cast<std::uint8_t>((b & 0xF0) | digit);
  }
}

}  // namespace

// Uses the site's conversion tables when a definition has been loaded, else the fixed CP500 and
// Latin-1 tables; the result is a snapshot taken at this call.
CodeTables CodeTables::Current() {
  CodeTables t;
  if (DefinitionLoaded()) {
    t.ebcdic_to_ascii = SiteEbcdicToAscii();
    t.ascii_to_ebcdic = SiteAsciiToEbcdic();
  } else {
    t.ebcdic_to_ascii = Cp500ToLatin1();
    t.ascii_to_ebcdic = Latin1ToCp500();
  }
  return t;
}

std::uint8_t OrganisationLetter(std::int32_t organisation, Charset code) {
  // Any organisation outside 0 to 6 is stored as the letter of 0. The EBCDIC form always comes
  // from the fixed Latin-1 to CP500 table, not the site tables.
  const char letter = organisation >= 0 && organisation <= 6 ? kOrganisationLetters[organisation] : 'S';
  const auto ascii = static_cast<std::uint8_t>(letter);
  return code == Charset::kAscii ? ascii : Latin1ToCp500()[ascii];
}

std::int32_t OrganisationOfLetter(std::uint8_t letter) {
  // A letter is accepted in its ASCII or CP500 form whatever the header's code byte says; an
  // unknown letter reads as organisation 0.
  for (std::int32_t i = 0; i < 7; ++i) {
    const auto ascii = static_cast<std::uint8_t>(kOrganisationLetters[i]);
    if (letter == ascii || letter == Latin1ToCp500()[ascii]) return i;
  }
  return 0;
}

// 3, 11 and 19 share one byte, and RecordFormatOfByte reads that byte back as 3; an unlisted
// format is written like 0.
std::uint8_t RecordFormatByte(std::int32_t record_format) {
  switch (record_format) {
    case 0: return 0x80;
    case 1: return 0x40;
    case 2: return 0x20;
    case 3:
    case 11:
    case 19: return 0x88;
    case 8: return 0x81;
    case 9: return 0x41;
    case 16: return 0x91;
    case 17: return 0x71;
    case 18: return 0x30;
    case 24: return 0xC0;
    default: return 0x80;
  }
}

// Decodes by ranges and bits, with later tests overriding earlier ones. Traces: 0x71 lies in
// 0x40..0x7F, bit 0 gives 9, bit 4 adds 8, so 17; 0x91 gives 8 by bit 0 and 16 by bit 4; 0x30
// gives 2, then 18 by bit 4; 0xC0 gives 24 through bit 6.
std::int32_t RecordFormatOfByte(std::uint8_t b) {
  std::int32_t f = 0;
  if (b < 0x40) {
    if (b >= 0x20) f = 2;
    if (b & 0x10) f = 18;
  } else if (b < 0x80) {
    f = (b & 0x01) ? 9 : 1;
    if (b & 0x10) f += 8;
  } else {
    if (b & 0x01) f = 8;
    if (b & 0x10) f += 8;
    if (b & 0x08) f = 3;
    if (b & 0x40) f = 24;
  }
  return f;
}

// Seven bytes hold 14 nibbles: the 0xA marker, four year digits, three day-of-year digits (1 to
// 366), then two digits each of hour, minute and second.
std::array<std::uint8_t, 7> PackTime(const std::tm& local) {
  std::array<std::uint8_t, 7> t{};
  t[0] = 0xA0;
  // The year is cut to four digits; the second is kept to two digits even when it is above 59.
  PutDigits(t.data(), 1, static_cast<std::uint32_t>(local.tm_year + 1900) % 10000, 4);
  PutDigits(t.data(), 5, static_cast<std::uint32_t>(local.tm_yday + 1), 3);
  PutDigits(t.data(), 8, static_cast<std::uint32_t>(local.tm_hour), 2);
  PutDigits(t.data(), 10, static_cast<std::uint32_t>(local.tm_min), 2);
  PutDigits(t.data(), 12, static_cast<std::uint32_t>(local.tm_sec) % 100, 2);
  return t;
}

// Local time of the machine, so the bytes vary with the clock and time zone; PackTimeUtc is the
// reproducible alternative.
std::array<std::uint8_t, 7> PackTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return PackTime(local);
}

std::array<std::uint8_t, 7> PackTimeUtc(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  return PackTime(utc);
}

// Order matters: maker 0x0D is settled by its system byte before the general rule. For example
// origin {0x00, 0x80} is false (maker not above 1), and {0x02, 0x01} is false (system not above
// 1).
bool AttributesUsable(std::array<std::uint8_t, 2> origin) {
  const std::uint8_t maker = origin[0];
  const std::uint8_t system = origin[1];
  if (maker == 0x00 && system == 0xE0) return true;
  if (maker >= 0x11 && maker <= 0x1F) return true;
  if (maker == 0x0C || maker == 0x0F) return true;
  if (maker == 0x01 && system == 0x06) return true;
  if (maker == 0x0D) return system > 2;
  return maker > 1 && system > 1;
}

const char* OriginSystemName(std::array<std::uint8_t, 2> origin) {
  for (const OriginName& o : kOrigins) {
    if (o.maker == origin[0] && o.system == origin[1]) return o.name;
  }
  return "unknown";
}

// Resets the builder, discarding any previous header. It writes the fixed part and the name only;
// attributes and user data come later.
void FileHeaderBuilder::Start(const MemberDescription& d, Charset code, const CodeTables& tables) {
  content_.assign(kFixedHeaderSize, 0);
  std::uint8_t* h = content_.data();
  h[0] = kHeaderKind;
  h[1] = code == Charset::kAscii ? kCodeAscii : kCodeEbcdic;
  h[2] = kFormatLevel;
  // Byte 28 holds the offset from byte 28 to the name; the parser looks for the name at 28 plus
  // this value, here 32.
  h[3] = 0x1D;
  h[4] = d.origin[0];
  h[5] = d.origin[1];
  h[6] = OrganisationLetter(d.organisation, code);
  h[7] = RecordFormatByte(d.record_format);
  WriteBe32(h + 8, static_cast<std::uint32_t>(d.record_size));
  WriteBe32(h + 12, static_cast<std::uint32_t>(d.block_size));
  // The character form writes byte 24 as zero, and CharacterHeaderToBinary restores this value.
  h[24] = 0x80;
  h[28] = 4;
  name_length_ = std::min(d.name.size(), kMaxName);
  h[29] = static_cast<std::uint8_t>(name_length_);
  // Bytes 30 and 31 count the name and attributes together; AddAttributes rewrites them.
  WriteBe16(h + 30, static_cast<std::uint32_t>(name_length_));
  for (std::size_t i = 0; i < name_length_; ++i) {
    const auto c = static_cast<std::uint8_t>(d.name[i]);
    // A name must be ASCII text here. For EBCDIC headers it is converted with the caller's tables,
    // the same tables a reader's ParseFileHeader uses to convert it back.
    content_.push_back(code == Charset::kAscii ? c : tables.ascii_to_ebcdic[c]);
  }
  attribute_length_ = 0;
  user_data_length_ = 0;
  has_extension_ = false;
  started_ = true;
  complete_ = false;
}

Status FileHeaderBuilder::AddAttributes(ByteSpan attributes) {
  // Lengths 0 to 3 and the full size are allowed; anything else leaves the header unchanged.
  if (attributes.size() >= 4 && attributes.size() != kFullAttributeSize) return kNoMemberData;
  // Cutting back to the end of the name drops earlier attributes and any user data or extension,
  // so a repeated call replaces them.
  content_.resize(kFixedHeaderSize + name_length_);
  AppendBytes(content_, attributes);
  attribute_length_ = attributes.size();
  WriteBe16(content_.data() + 30, static_cast<std::uint32_t>(name_length_ + attribute_length_));
  return Status::Ok();
}

Status FileHeaderBuilder::Complete(ByteSpan user_data, const SecurityExtension* extension,
                                   Representation representation) {
  const std::size_t extension_size = extension == nullptr  ? 0
                                     : extension->key_salt ? kSaltedExtensionSize
                                                           : kExtensionSize;
  // Everything before the user data length; resizing to it below lets Complete be repeated with
  // other user data.
  const std::size_t head = kFixedHeaderSize + name_length_ + attribute_length_;
  if (representation == Representation::kCharacter) {
    // In the character form each attribute and extension byte becomes two characters and the user
    // data count four digits. User data is cut to fit, not refused: for example, 20 characters
    // left gives room for 10 user bytes.
    const std::size_t fixed_chars =
        kFixedHeaderCharacters + name_length_ + 2 * attribute_length_ + 4 + 2 * extension_size;
    const std::size_t room = fixed_chars < kMaxHeaderCharacters ? (kMaxHeaderCharacters - fixed_chars) / 2 : 0;
    if (user_data.size() > room) user_data = user_data.first(room);
  } else if (head + 2 + user_data.size() + extension_size > kMaxHeaderContent) {
    return kHeaderTooLong;
  }
  content_.resize(head);
  AppendBe16(content_, static_cast<std::uint32_t>(user_data.size()));
  AppendBytes(content_, user_data);
  user_data_length_ = user_data.size();
  has_extension_ = extension != nullptr;
  if (has_extension_) {
    content_.push_back(0x00);
    // The length byte counts what follows it; the parser checks that it equals the extension size
    // minus 2.
    content_.push_back(static_cast<std::uint8_t>(extension_size - 2));
    // Crypt code in the high nibble, 1 in the low; for example crypt code 2 gives 0x21. The parser
    // requires the low nibble to be 1.
    content_.push_back(static_cast<std::uint8_t>((extension->crypt_code << 4) + 1));
    AppendBe32(content_, extension->member_number);
    content_.push_back(0x00);
    AppendBytes(content_, extension->time);
    if (const auto& k = extension->key_salt) {
      // The salted form adds the derivation id, the three scrypt cost bytes, the salt and the key
      // check value, in the order ParseFileHeader reads them back.
      content_.push_back(kKdfScrypt);
      content_.push_back(k->cost.log2_n);
      content_.push_back(k->cost.r);
      content_.push_back(k->cost.p);
      AppendBytes(content_, k->salt);
      AppendBytes(content_, k->key_check);
    }
  }
  complete_ = true;
  return Status::Ok();
}

// The name is copied as it stands because it is already in the header's character set. The user
// data count goes out as four digits, and everything after it (user data and extension) as pairs.
// Before Complete, only the fixed part, name and attributes are produced.
Bytes FileHeaderBuilder::Characters(const CharacterSet& cs) const {
  Bytes out;
  out.push_back(cs.zero);
  out.push_back(content_[1]);
  out.push_back(cs.two);
  for (std::size_t i = 3; i < kFixedHeaderSize; ++i) {
    const std::uint8_t b = i == 24 ? std::uint8_t{0} : content_[i];
    cs.AppendPairs(out, ByteSpan(&b, 1));
  }
  const ByteSpan body(content_.data() + kFixedHeaderSize, content_.size() - kFixedHeaderSize);
  AppendBytes(out, body.first(name_length_));
  cs.AppendPairs(out, body.subspan(name_length_, attribute_length_));
  if (complete_) {
    cs.AppendNumber(out, static_cast<std::uint32_t>(user_data_length_), 4);
    cs.AppendPairs(out, body.subspan(name_length_ + attribute_length_ + 2));
  }
  return out;
}

Status CharacterHeaderToBinary(ByteSpan chars, Bytes& out) {
  out.clear();
  if (chars.size() < kFixedHeaderCharacters) return kNoMemberData;
  // The character set is picked before byte 1 is validated; an unknown code byte returns on the
  // next line before the set is used.
  const Charset code = chars[1] == kCodeEbcdic ? Charset::kEbcdic : Charset::kAscii;
  const CharacterSet& cs = CharacterSet::For(code);
  if (chars[1] != kCodeAscii && chars[1] != kCodeEbcdic) return kUnsupportedFormatBits;
  if (chars[0] != cs.zero) return kContainerFormatError;
  if (chars[2] != cs.two) return kUnsupportedFormatBits;
  out.assign(kFixedHeaderSize, 0);
  out[0] = kHeaderKind;
  out[1] = chars[1];
  out[2] = kFormatLevel;
  for (std::size_t i = 3; i < kFixedHeaderSize; ++i) {
    // Binary byte i sits at characters 3 + 2(i - 3); for example byte 10 is read from characters
    // 17 and 18.
    if (!cs.PairAt(chars, 3 + 2 * (i - 3), out[i])) return kContainerFormatError;
  }
  out[24] = 0x80;
  const std::size_t n = out[29];
  const std::size_t na = ReadBe16(&out[30]);
  if (na < n) return kContainerFormatError;
  const std::size_t a = na - n;
  std::size_t at = kFixedHeaderCharacters;
  if (at + n + 2 * a > chars.size()) return kContainerFormatError;
  AppendBytes(out, chars.subspan(at, n));
  at += n;
  for (std::size_t i = 0; i < a; ++i, at += 2) {
    std::uint8_t b = 0;
    if (!cs.PairAt(chars, at, b)) return kContainerFormatError;
    out.push_back(b);
  }
  // A header that ends after its attributes has no user data, and none is appended.
  if (at == chars.size()) return Status::Ok();
  if (at + 4 > chars.size()) return kContainerFormatError;
  std::size_t u = 0;
  if (!cs.NumberOf(chars.subspan(at, 4), u)) return kContainerFormatError;
  at += 4;
  const std::size_t rest = chars.size() - at;
  // The remaining characters must be pairs, at least enough for u bytes. All of them are
  // converted, so extension bytes after the user data come through for ParseFileHeader.
  if ((rest % 2) != 0 || rest / 2 < u) return kContainerFormatError;
  AppendBe16(out, static_cast<std::uint32_t>(u));
  return cs.AppendBytesOfPairs(chars.subspan(at), out) ? Status::Ok() : kContainerFormatError;
}

Status ParseFileHeader(ByteSpan c, const CodeTables& tables, FileHeader& out) {
  // Fields are filled as they are parsed, so after a failing check `out` may already hold the
  // fixed-part values.
  out = FileHeader();
  if (c.size() < kFixedHeaderSize) return kNoMemberData;
  if (c[0] != kHeaderKind) return kContainerFormatError;
  if ((c[2] != kFormatLevel && c[2] != kFormatLevelZstd) || (c[1] != kCodeAscii && c[1] != kCodeEbcdic)) {
    return kUnsupportedFormatBits;
  }
  out.format_level = c[2];
  out.code = c[1] == kCodeAscii ? Charset::kAscii : Charset::kEbcdic;
  MemberDescription& d = out.description;
  d.origin = {c[4], c[5]};
  d.organisation = OrganisationOfLetter(c[6]);
  d.record_format = RecordFormatOfByte(c[7]);
  d.record_size = static_cast<std::int32_t>(ReadBe32(&c[8]));
  d.block_size = static_cast<std::int32_t>(ReadBe32(&c[12]));
  const std::size_t name_at = 28 + std::size_t{c[28]};
  const std::size_t n = c[29];
  const std::size_t na = ReadBe16(&c[30]);
  // The name offset must point past the fixed part, and the name and attributes must lie inside
  // the record.
  if (name_at < kFixedHeaderSize || na < n || name_at + na > c.size()) return kContainerFormatError;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t ch = c[name_at + i];
    d.name.push_back(static_cast<char>(out.code == Charset::kAscii ? ch : tables.ebcdic_to_ascii[ch]));
  }
  const ByteSpan attributes = c.subspan(name_at + n, na - n);
  out.attributes.assign(attributes.begin(), attributes.end());
  std::size_t at = name_at + na;
  const std::size_t rest = c.size() - at;
  // No bytes after the attributes means no user data: has_user_data stays false. A single stray
  // byte is an error.
  if (rest == 0) return Status::Ok();
  if (rest < 2) return kContainerFormatError;
  const std::size_t u = ReadBe16(&c[at]);
  at += 2;
  if (u > rest - 2) return kContainerFormatError;
  out.has_user_data = true;
  out.user_data.assign(c.begin() + static_cast<std::ptrdiff_t>(at), c.begin() + static_cast<std::ptrdiff_t>(at + u));
  at += u;
  const std::size_t after = c.size() - at;
  if (after == 0) return Status::Ok();
  // After the user data only nothing, the plain extension or the salted extension may follow; any
  // other length is a format error.
  if (after != kExtensionSize && after != kSaltedExtensionSize) return kContainerFormatError;
  const ByteSpan e = c.subspan(at);
  if (e[0] != 0x00 || e[1] != after - 2 || (e[2] & 0x0F) != 1 || e[7] != 0x00) return kContainerFormatError;
  SecurityExtension ext;
  ext.crypt_code = static_cast<std::uint8_t>(e[2] >> 4);
  ext.member_number = ReadBe32(&e[3]);
  std::copy(e.begin() + 8, e.begin() + 15, ext.time.begin());
  if (after == kSaltedExtensionSize) {
    // Only AES derives its key from a salt.
    if (ext.crypt_code != CryptCode(CryptMode::kAes)) return kContainerFormatError;
    if (e[15] != kKdfScrypt) return kUnsupportedFormatBits;
    KeySalt k;
    k.cost = ScryptCost{e[16], e[17], e[18]};
    // Salt from extension byte 19 to 35; the key check value takes the rest, up to the record's
    // end.
    std::copy(e.begin() + 19, e.begin() + 35, k.salt.begin());
    std::copy(e.begin() + 35, e.end(), k.key_check.begin());
    ext.key_salt = k;
  }
  out.extension = ext;
  return Status::Ok();
}

}  // namespace vesk::container
