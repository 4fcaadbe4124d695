// ParameterRecord: the fixed 3068-byte record of keyword values. The parameter parser
// collects a job's values in one; the definition file "veskdef.dat" carries the site
// defaults in the same layout.
//
// Layout (offsets in bytes, integers signed 32-bit little-endian, unlisted bytes zero):
//      0  magic "VDEF" (definition file only)       4  threads      8  zstd level (0: not given)
//     12  block mode          16  crypt mode          20  character set     24  header
//     28  file info           32  buffer size         36  mode              40  direction
//     44  max records         48  secure info         52  show              56  stream format
//     60  translate
//     64  compressed file: block size, close disposition, delete, device, organisation,
//         record format, record size, user I/O (8 x 4); 96 duplicate keys;
//    100  key description (136 bytes, unused); 236 record delimiter (packed)
//    240  input file: block size, close disposition, delete, device, organisation,
//         record format, record size, user I/O; 276 key description; 412 record delimiter
//    416  output file: block size, close disposition, device, organisation, record format,
//         record size, user I/O; 448 key description; 584 record delimiter
//    588  names of 260 bytes: code table, output, compressed file, log, input, output path,
//         parameter file (588, 848, 1108, 1368, 1628, 1888, 2148)
//   2408  exit names of 34 bytes: exd10, exd20, exk10, exk20
//   2544  EBCDIC-to-ASCII table (256)     2800  ASCII-to-EBCDIC table (256)
//   3056  pad character, pad character given, cut, suppress, no path, append, add, reserved
//   3064  CRC-32 of bytes 0 to 3063 (definition file only)
// Not given: 0x80000001 in integer fields, 0xFF in flag bytes, 0 in delimiters, empty names.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "support/names.hpp"
#include "support/status.hpp"

namespace vesk {

inline constexpr std::int32_t kNotGiven = static_cast<std::int32_t>(0x80000001u);
inline constexpr std::uint8_t kFlagNotGiven = 0xFF;
constexpr bool IsGiven(std::int32_t v) { return v != kNotGiven; }
constexpr bool IsGivenFlag(std::uint8_t f) { return f != kFlagNotGiven; }

// The unused key description: its first word not given and byte 101 a blank.
struct KeyDescription {
  static constexpr std::size_t kSize = 136;
  std::array<std::uint8_t, kSize> bytes = Initial();
  static constexpr std::array<std::uint8_t, kSize> Initial() {
    std::array<std::uint8_t, kSize> b{};
    b[0] = 0x01;
    b[3] = 0x80;
    b[101] = 0x20;
    return b;
  }
  friend bool operator==(const KeyDescription&, const KeyDescription&) = default;
};

// The description fields of one file side in the record.
struct SideFields {
  std::int32_t block_size = kNotGiven;
  std::int32_t close_disposition = kNotGiven;
  std::int32_t delete_file = kNotGiven;  // compressed and input side only
  std::int32_t device = kNotGiven;
  std::int32_t organisation = kNotGiven;
  std::int32_t record_format = kNotGiven;
  std::int32_t record_size = kNotGiven;
  std::int32_t user_io = kNotGiven;
  KeyDescription keys;
  std::uint32_t record_delimiter = 0;
  friend bool operator==(const SideFields&, const SideFields&) = default;
};

struct ParameterRecord {
  static constexpr std::size_t kSize = 3068;
  static constexpr std::size_t kChecksumOffset = 3064;
  static constexpr std::size_t kEbcdicAsciiOffset = 2544;
  static constexpr std::size_t kAsciiEbcdicOffset = 2800;

  std::array<std::uint8_t, 4> magic{};  // "VDEF" in the definition file
  // The zstd level, 1..19. 0 is "not given": the bytes were reserved, and zero, before.
  std::int32_t level = 0;
  std::int32_t block_mode = kNotGiven;
  std::int32_t crypt_mode = kNotGiven;
  std::int32_t character_set = kNotGiven;
  std::int32_t header = kNotGiven;
  std::int32_t file_info = kNotGiven;
  std::int32_t buffer_size = kNotGiven;
  std::int32_t mode = kNotGiven;
  std::int32_t direction = kNotGiven;
  std::int32_t max_records = kNotGiven;
  // Workers that code segments (0: one per core). Definition files of earlier builds hold 0
  // here, which is the default anyway.
  std::int32_t threads = kNotGiven;
  std::int32_t secure_info = kNotGiven;
  std::int32_t show = kNotGiven;
  std::int32_t stream_format = kNotGiven;
  std::int32_t translate = kNotGiven;
  std::int32_t duplicate_keys = kNotGiven;
  SideFields k;  // compressed file
  SideFields i;  // input file
  SideFields o;  // output file

  Name code_table_name;
  Name output_name;
  Name compressed_name;
  Name log_name;
  Name input_name;
  Name output_path;
  Name parameter_file_name;
  ExitName data_exit_1;  // exd10
  ExitName data_exit_2;  // exd20
  ExitName key_exit_1;   // exk10
  ExitName key_exit_2;   // exk20

  std::array<std::uint8_t, 256> ebcdic_ascii{};
  std::array<std::uint8_t, 256> ascii_ebcdic{};

  std::uint8_t pad_char = kFlagNotGiven;
  std::uint8_t pad_char_given = 0;
  std::uint8_t cut = kFlagNotGiven;
  std::uint8_t suppress = kFlagNotGiven;
  std::uint8_t no_path = kFlagNotGiven;
  std::uint8_t append = kFlagNotGiven;
  std::uint8_t add = kFlagNotGiven;

  // The 3068-byte image; bytes 3064..3067 hold the CRC-32 of bytes 0..3063.
  std::array<std::uint8_t, kSize> Serialise() const;
  // Reads an image of exactly kSize bytes; 47 when the size is wrong or a name slot is
  // malformed. Magic and checksum are the definition-file loader's checks.
  static Result<ParameterRecord> Parse(std::span<const std::uint8_t> image);

  friend bool operator==(const ParameterRecord&, const ParameterRecord&) = default;
};

// Named access to the integer fields (flags and delimiters included), by their offset in
// the record: used by the support-file generator and the site-defaults listing.
struct ParameterField {
  std::string_view name;
  std::size_t offset;
  std::size_t width;  // 4 for integers and delimiters, 1 for flag bytes
  std::int64_t (*get)(const ParameterRecord&);
  void (*set)(ParameterRecord&, std::int64_t);
};
std::span<const ParameterField> ParameterFields();
const ParameterField* FindParameterField(std::string_view name);

// Named access to the name slots.
struct ParameterNameField {
  std::string_view name;
  std::size_t offset;
  Name ParameterRecord::*member;
};
std::span<const ParameterNameField> ParameterNameFields();

}  // namespace vesk
