// JobControlBlock: the one control block of a job. The parser fills its parameter fields
// by merging the values given by keywords and the site defaults; every subsystem reads it.
//
// The block is split into typed sub-records. The description fields of the four file sides
// keep the documented prefixes as sub-record names: `i` (input file), `o` (output file),
// `k` (compressed file) and `cur` (the plain file of the current step), so `i.record_format`
// is the field known as i_record_format.
//
// Conventions: integer fields hold kNotGiven (0x80000001) until set; flag bytes 0xFF (not
// given), 0 (no), 1 (yes). A negated value in a description field of the written side (the
// compressed file when compressing, the output file when decompressing) marks a site
// default; consumers use its absolute value.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "support/names.hpp"
#include "support/parameter_record.hpp"
#include "support/secret.hpp"

namespace vesk {

// Key description of a file (140 bytes), filled and read by the record and container
// layers; the parser only marks it not given.
struct FileKeys {
  std::array<std::uint8_t, 140> bytes = Initial();
  static constexpr std::array<std::uint8_t, 140> Initial() {
    std::array<std::uint8_t, 140> b{};
    b[0] = 0x01;
    b[3] = 0x80;
    return b;
  }
};

// The description of one file side.
struct FileDescription {
  std::int32_t block_size = kNotGiven;
  std::int32_t record_format = kNotGiven;
  std::int32_t record_size = kNotGiven;
  std::int32_t device = kNotGiven;
  std::int32_t delete_file = kNotGiven;  // i and k only
  std::int32_t organisation = kNotGiven;
  std::int32_t user_io = kNotGiven;
  std::int32_t close_disposition = kNotGiven;
  std::uint32_t record_delimiter = 0;    // packed, see RecordDelimiter
  FileKeys keys;
};

// The names of one side: a single name, or a list of names with a cursor.
struct NameSide {
  Name name;                      // i_name, o_name, k_name: the name when only one is given
  std::vector<std::string> list;  // the names when more than one is given
  std::size_t cursor = 0;         // next entry of list
  std::int32_t names_left = 0;
  std::int32_t name_count = 0;
  std::uint8_t name_level = 0x7F;  // parameter-file level at which the name was given
};

// A counter triple: records, and bytes kept as remainder and quotient of a division by
// 2,000,000,000 so that totals beyond 32 bits fit two 32-bit words.
struct CounterTriple {
  std::uint32_t records = 0;
  std::uint32_t bytes_low = 0;   // bytes modulo 2,000,000,000
  std::uint32_t bytes_high = 0;  // bytes divided by 2,000,000,000

  void Add(std::uint32_t record_count, std::uint64_t byte_count) {
    records += record_count;
    const std::uint64_t total = bytes_low + byte_count;
    bytes_high += static_cast<std::uint32_t>(total / 2000000000u);
    bytes_low = static_cast<std::uint32_t>(total % 2000000000u);
  }
  std::uint64_t bytes() const { return std::uint64_t{bytes_high} * 2000000000u + bytes_low; }
};

// Parse state, used by the parser; several buffers serve the run afterwards.
struct ParseState {
  char keyword_prefix = ' ';   // side letter of the keyword group: ' ', 'i', 'o'
  char name_side = ' ';        // 'k' compressed file, 'i' input, 'o' output
  char direction_letter = ' '; // 'c' or 'd' when compress or decompress was named
  char in_side_letter = 'i';   // compress: 'i' and 'k'; decompress: 'k' and 'o'
  char out_side_letter = 'o';
  char parse_phase = ' ';      // ' ' parsing, 'g' site defaults merged, 'd' defaults mode
  char defaults_overridden = ' ';  // 'k' or 'd' when the user gave a field of the written side
  std::uint8_t param_file_level = 0;
  bool param_file_active = false;
  Name param_file_path;        // the open parameter file
  std::string token;           // the current keyword or value
};

// The key-management exit.
struct KeyExit {
  Name dll_name;                        // km_dll_name
  ExitName procedure_name;              // km_procedure_name
  std::vector<std::uint8_t> parameter;  // km_parameter
  bool parameter_given = false;
  std::vector<std::uint8_t> key;        // km_key, capacity km_key_capacity
  std::int32_t key_length = 0;
  std::vector<std::uint8_t> message;    // km_message, capacity km_message_capacity
  std::int32_t message_length = 0;
};

struct JobControlBlock {
  ParseState parse;

  // Effective parameters.
  std::int32_t block_mode = kNotGiven;
  std::int32_t crypt_mode = kNotGiven;     // 0 none, 16 own cipher, 32 AES
  std::int32_t character_set = kNotGiven;  // 1 ASCII, 0 EBCDIC
  std::int32_t header = kNotGiven;
  std::int32_t file_info = kNotGiven;
  std::int32_t buffer_size = kNotGiven;
  std::int32_t buffer_class = kNotGiven;   // size class the buffer size was rounded to
  std::int32_t mode = kNotGiven;           // 0 cx8, 1 cx7, 2 vr8, 3 adc, 4 ndc, 8 dc8
  std::int32_t direction = kNotGiven;      // 1 compress, 0 decompress
  std::int32_t compressing = kNotGiven;    // copy of the direction made at the merge
  std::int32_t max_records = kNotGiven;
  std::int32_t secure_info = kNotGiven;
  std::int32_t show = kNotGiven;           // 0 none, 1 all, 2 attributes, 3 statistic, 4 error
  std::int32_t stream_format = kNotGiven;
  std::int32_t translate = kNotGiven;      // 0 none .. 4 second code table
  std::int32_t no_test = kNotGiven;
  std::int32_t trim_char = -1;
  std::uint8_t pad_char = kFlagNotGiven;
  std::uint8_t pad_char_given = 0;
  std::uint8_t cur_pad_char = kFlagNotGiven;
  std::uint8_t cur_pad_char_given = 0;
  // Option flags.
  std::uint8_t cut = kFlagNotGiven;
  std::uint8_t suppress = kFlagNotGiven;
  std::uint8_t no_path = kFlagNotGiven;
  std::uint8_t append = kFlagNotGiven;
  std::uint8_t add = kFlagNotGiven;

  // File descriptions and names.
  FileDescription i, o, k, cur;
  NameSide i_names, o_names, k_names;
  Name output_path;                 // full path, when given
  Name log_name;
  Name param_file_name;
  Name password_file_name;
  Name code_table_name;
  ExitName key_exit_1, data_exit_1, key_exit_2, data_exit_2;

  // Secrets and user data.
  SecretBuffer<66> password;        // at most 64 bytes are used
  std::vector<std::uint8_t> comment;
  KeyExit km;
  const std::array<std::uint8_t, 256>* translate_table = nullptr;

  // Run state.
  std::int32_t status = 0;
  std::int32_t pending_warning = 0;
  std::int32_t member_number = 0;
  std::uint8_t origin_system[2] = {0, 0};  // maker byte, system byte of a member
  CounterTriple k_counts, plain_totals, block_counts, member_counts, record_counts, compress_counts;
  std::string parameter_copy;       // the parameter string, password values masked
};

}  // namespace vesk
