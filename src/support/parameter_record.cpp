// Serialisation of the parameter record and its table of named fields.
#include "support/parameter_record.hpp"

#include <algorithm>

#include "support/bytes.hpp"
#include "support/checksum.hpp"

namespace vesk {
namespace {

// Builds a 4-byte ParameterField from a member expression. The lambdas capture nothing, so they
// convert to the plain function pointers ParameterField holds. The getter widens to int64, and the
// setter narrows back to int32.
#define VESK_INT_FIELD(name, off, expr)                                                   \
  ParameterField {                                                                        \
    name, off, 4, [](const ParameterRecord& r) -> std::int64_t { return r.expr; },        \
        [](ParameterRecord& r, std::int64_t v) { r.expr = static_cast<std::int32_t>(v); } \
  }
// Like the integer form, but the setter casts to uint32, so all 32 bits of the packed delimiter,
// including the count in byte 3, survive a round trip.
#define VESK_DELIM_FIELD(name, off, expr)                                                  \
  ParameterField {                                                                         \
    name, off, 4, [](const ParameterRecord& r) -> std::int64_t { return r.expr; },         \
        [](ParameterRecord& r, std::int64_t v) { r.expr = static_cast<std::uint32_t>(v); } \
  }
#define VESK_BYTE_FIELD(name, off, expr)                                                  \
  ParameterField {                                                                        \
    name, off, 1, [](const ParameterRecord& r) -> std::int64_t { return r.expr; },        \
        [](ParameterRecord& r, std::int64_t v) { r.expr = static_cast<std::uint8_t>(v); } \
  }

// Each entry writes at its own offset, so table order does not affect the image; threads at offset
// 4 can sit after max_records. Offsets must not overlap the key, name, exit or table regions,
// which are written separately.
constexpr ParameterField kFields[] = {
    VESK_INT_FIELD("level", 8, level),
    VESK_INT_FIELD("block_mode", 12, block_mode),
    VESK_INT_FIELD("crypt_mode", 16, crypt_mode),
    VESK_INT_FIELD("character_set", 20, character_set),
    VESK_INT_FIELD("header", 24, header),
    VESK_INT_FIELD("file_info", 28, file_info),
    VESK_INT_FIELD("buffer_size", 32, buffer_size),
    VESK_INT_FIELD("mode", 36, mode),
    VESK_INT_FIELD("direction", 40, direction),
    VESK_INT_FIELD("max_records", 44, max_records),
    VESK_INT_FIELD("threads", 4, threads),
    VESK_INT_FIELD("secure_info", 48, secure_info),
    VESK_INT_FIELD("show", 52, show),
    VESK_INT_FIELD("stream_format", 56, stream_format),
    VESK_INT_FIELD("translate", 60, translate),
    VESK_INT_FIELD("k_block_size", 64, k.block_size),
    VESK_INT_FIELD("k_close_disposition", 68, k.close_disposition),
    VESK_INT_FIELD("k_delete", 72, k.delete_file),
    VESK_INT_FIELD("k_device", 76, k.device),
    VESK_INT_FIELD("k_organisation", 80, k.organisation),
    VESK_INT_FIELD("k_record_format", 84, k.record_format),
    VESK_INT_FIELD("k_record_size", 88, k.record_size),
    VESK_INT_FIELD("k_user_io", 92, k.user_io),
    VESK_INT_FIELD("duplicate_keys", 96, duplicate_keys),
    VESK_DELIM_FIELD("k_record_delimiter", 236, k.record_delimiter),
    VESK_INT_FIELD("i_block_size", 240, i.block_size),
    VESK_INT_FIELD("i_close_disposition", 244, i.close_disposition),
    VESK_INT_FIELD("i_delete", 248, i.delete_file),
    VESK_INT_FIELD("i_device", 252, i.device),
    VESK_INT_FIELD("i_organisation", 256, i.organisation),
    VESK_INT_FIELD("i_record_format", 260, i.record_format),
    VESK_INT_FIELD("i_record_size", 264, i.record_size),
    VESK_INT_FIELD("i_user_io", 268, i.user_io),
    VESK_DELIM_FIELD("i_record_delimiter", 412, i.record_delimiter),
    VESK_INT_FIELD("o_block_size", 416, o.block_size),
    VESK_INT_FIELD("o_close_disposition", 420, o.close_disposition),
    VESK_INT_FIELD("o_device", 424, o.device),
    VESK_INT_FIELD("o_organisation", 428, o.organisation),
    VESK_INT_FIELD("o_record_format", 432, o.record_format),
    VESK_INT_FIELD("o_record_size", 436, o.record_size),
    VESK_INT_FIELD("o_user_io", 440, o.user_io),
    VESK_DELIM_FIELD("o_record_delimiter", 584, o.record_delimiter),
    VESK_BYTE_FIELD("pad_char", 3056, pad_char),
    VESK_BYTE_FIELD("pad_char_given", 3057, pad_char_given),
    VESK_BYTE_FIELD("cut", 3058, cut),
    VESK_BYTE_FIELD("suppress", 3059, suppress),
    VESK_BYTE_FIELD("no_path", 3060, no_path),
    VESK_BYTE_FIELD("append", 3061, append),
    VESK_BYTE_FIELD("add", 3062, add),
};

#undef VESK_INT_FIELD
#undef VESK_DELIM_FIELD
#undef VESK_BYTE_FIELD

// Slots sit 260 bytes apart, the size of a Name, for example 588 + 260 = 848.
const ParameterNameField kNameFields[] = {
    {"code_table_name", 588, &ParameterRecord::code_table_name},
    {"output_name", 848, &ParameterRecord::output_name},
    {"compressed_name", 1108, &ParameterRecord::compressed_name},
    {"log_name", 1368, &ParameterRecord::log_name},
    {"input_name", 1628, &ParameterRecord::input_name},
    {"output_path", 1888, &ParameterRecord::output_path},
    {"parameter_file_name", 2148, &ParameterRecord::parameter_file_name},
};

struct ExitField {
  std::size_t offset;
  ExitName ParameterRecord::*member;
};
// Exit slots sit 34 bytes apart, the size of an ExitName; the last one ends at 2544, where the
// EBCDIC-to-ASCII table starts.
const ExitField kExitFields[] = {
    {2408, &ParameterRecord::data_exit_1},
    {2442, &ParameterRecord::data_exit_2},
    {2476, &ParameterRecord::key_exit_1},
    {2510, &ParameterRecord::key_exit_2},
};

struct KeyField {
  std::size_t offset;
  SideFields ParameterRecord::*side;
};
// Each key description is 136 raw bytes, so the compressed side's region at 100 ends at 236, where
// its delimiter starts.
const KeyField kKeyFields[] = {
    {100, &ParameterRecord::k},
    {276, &ParameterRecord::i},
    {448, &ParameterRecord::o},
};

}  // namespace

std::span<const ParameterField> ParameterFields() { return kFields; }

// Linear search with exact, case-sensitive comparison, returning the first match. It returns
// nullptr for an unknown or empty name.
const ParameterField* FindParameterField(std::string_view name) {
  for (const auto& f : kFields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::span<const ParameterNameField> ParameterNameFields() { return kNameFields; }

// Writes the parts in a fixed order: magic, integer and flag fields, key descriptions, name slots,
// exit slots, the two code tables, then the checksum. Bytes covered by none of these stay zero
// from the value-initialised array. The CRC has to come last because it covers bytes 0..3063,
// which must all be in place first.
std::array<std::uint8_t, ParameterRecord::kSize> ParameterRecord::Serialise() const {
  std::array<std::uint8_t, kSize> out{};
  std::copy(magic.begin(), magic.end(), out.begin());
  for (const auto& f : kFields) {
    const std::int64_t v = f.get(*this);
    // A width-4 value goes out as its low 32 bits, little-endian, so kNotGiven is stored as
    // 0x80000001. A width-1 value keeps only its low byte.
    if (f.width == 4) {
      WriteLe32(&out[f.offset], static_cast<std::uint32_t>(v));
    } else {
      out[f.offset] = static_cast<std::uint8_t>(v);
    }
  }
  for (const auto& kf : kKeyFields) {
    const auto& bytes = (this->*kf.side).keys.bytes;
    std::copy(bytes.begin(), bytes.end(), out.begin() + static_cast<std::ptrdiff_t>(kf.offset));
  }
  for (const auto& n : kNameFields) (this->*n.member).Serialise(&out[n.offset]);
  for (const auto& e : kExitFields) (this->*e.member).Serialise(&out[e.offset]);
  std::copy(ebcdic_ascii.begin(), ebcdic_ascii.end(), out.begin() + kEbcdicAsciiOffset);
  std::copy(ascii_ebcdic.begin(), ascii_ebcdic.end(), out.begin() + kAsciiEbcdicOffset);
  // The CRC is computed over everything before the checksum slot, including the magic and both
  // tables. Any field written after this line would not be covered by it.
  WriteLe32(&out[kChecksumOffset], Crc32(ByteSpan(out.data(), kChecksumOffset)));
  return out;
}

// Only the size and the name slots are checked here. A bad magic or a bad CRC still parses, and
// nothing written to bytes outside the listed regions is read back.
Result<ParameterRecord> ParameterRecord::Parse(std::span<const std::uint8_t> image) {
  if (image.size() != kSize) return kDefinitionFileDamaged;
  ParameterRecord r;
  std::copy(image.begin(), image.begin() + 4, r.magic.begin());
  for (const auto& f : kFields) {
    if (f.width == 4) {
      // The word is read as unsigned and reinterpreted as int32 before the setter narrows it
      // again. A packed delimiter therefore comes back with the same bits, for example 0x02000A0D
      // for carriage return then line feed.
      f.set(r, static_cast<std::int32_t>(ReadLe32(&image[f.offset])));
    } else {
      // Flag bytes are copied as they are, so 0xFF stays "not given" and any other value counts as
      // given.
      f.set(r, image[f.offset]);
    }
  }
  // Key descriptions are copied without any check, so a damaged key region is accepted.
  for (const auto& kf : kKeyFields) {
    auto& bytes = (r.*kf.side).keys.bytes;
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(kf.offset), bytes.size(), bytes.begin());
  }
  // Name slots fail on a length byte above 258 or a nonzero byte right after the characters. One
  // bad slot makes the whole parse fail and discards the partly filled record.
  for (const auto& n : kNameFields) {
    if (!(r.*n.member).Parse(&image[n.offset])) return kDefinitionFileDamaged;
  }
  for (const auto& e : kExitFields) {
    if (!(r.*e.member).Parse(&image[e.offset])) return kDefinitionFileDamaged;
  }
  // Both 256-byte tables are taken verbatim, and nothing checks that one is the inverse of the
  // other.
  std::copy_n(image.begin() + kEbcdicAsciiOffset, 256, r.ebcdic_ascii.begin());
  std::copy_n(image.begin() + kAsciiEbcdicOffset, 256, r.ascii_ebcdic.begin());
  return r;
}

}  // namespace vesk
