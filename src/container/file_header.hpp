// File header records: the description of one member of a container (its original file's
// name, organisation, record format, sizes and system of origin), with the file's attribute
// record, the user data and the security extension.
//
// Binary content of the control record (integers big-endian):
//   0   1  0x30                       16  8  0
//   1   1  code: 0x41 ASCII, 0xC5 EBCDIC    24  1  0x80
//   2   1  format level: 0xF2; 0xF3  25  3  0
//           for a member coded by zstd
//   3   1  0x1D                       28  1  4: distance from this byte to the name
//   4   2  system of origin (maker, system)   29  1  name length n
//   6   1  organisation letter        30  2  n + attribute length a
//   7   1  record format byte         32  n  name, in the code of byte 1
//   8   4  record size                32+n   a  attributes: none, 1..3 bytes, or the 44-byte record
//   12  4  block size                 then   2  user-data length u, u bytes of user data, and the
//                                            15-byte security extension when active
// The user-data length and what follows are present only once the header is complete.
// Character form (cx7): '0', the code byte, '2', bytes 3..31 as digit pairs (byte 24 as two
// zero digits), the name as it is, the attributes as digit pairs, u as four digits, the user
// data and the extension as digit pairs.
// Security extension: 00 0D, crypt code + 1 (01, 11, 21), member number (4), 00, the time
// of compression: 0xA and the thirteen digits of year, day of year, hour, minute, second.
// AES containers of this build carry a longer extension, 00 25 and the same 13 bytes
// followed by how the container key is derived (every member repeats the container's):
//   15  1  01: scrypt          17  1  r                19  16  salt
//   16  1  log2 N              18  1  p                35   4  key check value
// A reader that knows only the 15-byte extension refuses such a header (11) instead of
// misreading it.
// Format level 0xF3 marks a member whose segments are coded by zstd, a method of this
// build's own: a reader of the described format knows only 0xF2 and refuses the header
// (70) before it reads a record of the member; this build holds every segment of such a
// member to be zstd, and zstd segments to stand only in such members.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "container/character_set.hpp"
#include "container/container_types.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk::container {

// The description of a member's original file.
struct MemberDescription {
  std::string name;                // the original file name, in ASCII
  std::int32_t organisation = 0;   // 0 sequential, 1 indexed, 2 relative, ... (record layer codes)
  std::int32_t record_format = 0;  // record-format code of the record layer
  std::int32_t record_size = 0;
  std::int32_t block_size = 0;
  std::array<std::uint8_t, 2> origin{};  // system of origin: maker byte, system byte
};

// The salted key derivation of an AES container, as its headers carry it.
struct KeySalt {
  ScryptCost cost;
  std::array<std::uint8_t, kKdfSaltSize> salt{};
  std::array<std::uint8_t, kKeyCheckSize> key_check{};
  friend bool operator==(const KeySalt&, const KeySalt&) = default;
};

struct SecurityExtension {
  std::uint8_t crypt_code = 0;  // 0 none, 1 own cipher, 2 AES
  std::uint32_t member_number = 0;
  std::array<std::uint8_t, 7> time{};  // packed time of compression
  std::optional<KeySalt> key_salt;     // AES with a salted key (the long extension)
};

inline constexpr std::uint8_t kFormatLevel = 0xF2;
inline constexpr std::uint8_t kFormatLevelZstd = 0xF3;
inline constexpr std::size_t kFixedHeaderSize = 32;
inline constexpr std::size_t kFixedHeaderCharacters = 61;
inline constexpr std::size_t kExtensionSize = 15;
inline constexpr std::size_t kSaltedExtensionSize = 39;
inline constexpr std::uint8_t kKdfScrypt = 0x01;
inline constexpr std::size_t kFullAttributeSize = 44;
// Header, attributes, user data (and extension) of a binary header, at most.
inline constexpr std::size_t kMaxHeaderContent = 32763;
// An encoded header of the character representation, at most.
inline constexpr std::size_t kMaxHeaderCharacters = 4090;

// A file header as read.
struct FileHeader {
  std::uint8_t format_level = kFormatLevel;  // kFormatLevelZstd: a zstd member
  Charset code = Charset::kAscii;
  MemberDescription description;
  Bytes attributes;
  bool has_user_data = false;
  Bytes user_data;
  std::optional<SecurityExtension> extension;
};

// The translation tables a container copies at open: the site's tables of the definition
// file when loaded, else the built-in code page 500 tables.
struct CodeTables {
  std::array<std::uint8_t, 256> ebcdic_to_ascii{};
  std::array<std::uint8_t, 256> ascii_to_ebcdic{};
  static CodeTables Current();
};

// Organisation letters: 0 S, 1 I, 2 R, 3 D, 4 U, 5 L, 6 P, others S; read back in either code,
// an unknown letter gives 0.
std::uint8_t OrganisationLetter(std::int32_t organisation, Charset code);
std::int32_t OrganisationOfLetter(std::uint8_t letter);
// Record format byte of a record-format code, and the code read back from a byte.
std::uint8_t RecordFormatByte(std::int32_t record_format);
std::int32_t RecordFormatOfByte(std::uint8_t byte);
// The time packed as 0xA and the digits of year (4), day of year 1..366 (3), hour, minute, second.
std::array<std::uint8_t, 7> PackTime(const std::tm& local);
// The clock's time, local.
std::array<std::uint8_t, 7> PackTimeNow();
// A given time (seconds since 1970-01-01 00:00:00 UTC, 0..kMaxSourceDateEpoch), in UTC, so
// that the bytes do not depend on the time zone of the run.
std::array<std::uint8_t, 7> PackTimeUtc(std::int64_t seconds);
// Whether the attribute record of a header from this system of origin is understood here.
bool AttributesUsable(std::array<std::uint8_t, 2> origin);
// The name of a system of origin for the listing ("unknown" for pairs without a name).
const char* OriginSystemName(std::array<std::uint8_t, 2> origin);

// Builds the header of one member part by part.
class FileHeaderBuilder {
 public:
  // Starts a header with its fixed part and the name (at most 255 bytes; translated to EBCDIC
  // with tables.ascii_to_ebcdic when code is EBCDIC).
  void Start(const MemberDescription& description, Charset code, const CodeTables& tables);
  // Adds the attribute record: 9 (and no attributes) for a length other than 0..3 or 44.
  Status AddAttributes(ByteSpan attributes);
  // Sets the format level byte of a started binary header (kFormatLevelZstd for zstd).
  void SetFormatLevel(std::uint8_t level) { content_[2] = level; }
  // Completes the header with the user data and the extension when given. Binary: 56 when
  // the header would exceed kMaxHeaderContent. Character: user data is cut so that the
  // encoded header stays within kMaxHeaderCharacters.
  Status Complete(ByteSpan user_data, const SecurityExtension* extension, Representation representation);

  bool started() const { return started_; }
  bool complete() const { return complete_; }
  // The header record content as it stands, binary form.
  const Bytes& binary() const { return content_; }
  // The same in the character form.
  Bytes Characters(const CharacterSet& chars) const;

 private:
  Bytes content_;
  std::size_t name_length_ = 0;
  std::size_t attribute_length_ = 0;
  std::size_t user_data_length_ = 0;
  bool has_extension_ = false;
  bool started_ = false;
  bool complete_ = false;
};

// Parses the binary content of a file header record. 9 for a header shorter than 32 bytes,
// 70 for a format level other than 0xF2, an unknown code byte or an unknown key derivation,
// 11 for parts that do not fit or anything after the user data other than nothing, the
// extension or the AES extension with its salted key.
Status ParseFileHeader(ByteSpan content, const CodeTables& tables, FileHeader& out);
// Turns the character form of a header (the record's content characters) into the binary
// content. 9 for fewer than 61 characters, 70 for a third character other than '2', 11 for a
// character that is no digit where one is due or parts that do not fit.
Status CharacterHeaderToBinary(ByteSpan characters, Bytes& out);

}  // namespace vesk::container
