// JobControlBlock: the one control block of a job. The parser fills its parameter fields
// by merging the values given by keywords and the site defaults; every subsystem reads it.
//
// The block is split into typed sub-records. The description fields of the four file sides
// form one FileDescription each, named by the side: `i` (input file), `o` (output file),
// `k` (compressed file) and `cur` (the plain file of the current step), so `i.record_format`
// is the record format of the input file.
//
// Conventions: integer fields hold kNotGiven (0x80000001) until set; flag bytes 0xFF (not
// given), 0 (no), 1 (yes). A negated value in a description field of the written side (the
// compressed file when compressing, the output file when decompressing) marks a site
// default; consumers use its absolute value. Record delimiters are never negated.
//
// The parser's scan positions and token buffer are its own locals, not fields of this block:
// nothing after the parse reads them, and a token may hold a password.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/crypt_mode.hpp"
#include "support/method_code.hpp"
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

// The description of one file side. On the written side a negative value is a site default
// (see above).
struct FileDescription {
  std::int32_t block_size = kNotGiven;
  std::int32_t record_format = kNotGiven;
  std::int32_t record_size = kNotGiven;
  std::int32_t device = kNotGiven;
  std::int32_t delete_file = kNotGiven;  // i and k only
  std::int32_t organisation = kNotGiven;
  std::int32_t user_io = kNotGiven;
  std::int32_t close_disposition = kNotGiven;
  std::uint32_t record_delimiter = 0;  // packed, see RecordDelimiter; 0 not given
  FileKeys keys;
};

// A name list holds its entries in at most this many bytes, each entry taking its length
// plus 2 (length byte and NUL).
inline constexpr std::size_t kNameListCapacity = 1024;
// Longest name a name keyword accepts.
inline constexpr std::size_t kMaxNameLength = 255;
// param_file_level / name_level value for "not given".
inline constexpr std::uint8_t kLevelNotGiven = 0x7F;

// The names of one side: a single name, or a list of names with a cursor.
struct NameSide {
  Name name;                                 // i_name, o_name, k_name: the name when only one is given
  std::vector<std::string> list;             // the names when more than one is given (name_count > 1)
  std::size_t cursor = 0;                    // next entry of list
  std::int32_t names_left = 0;               // set to name_count by the parser; the driver counts down
  std::int32_t name_count = 0;               // names given, 0 none
  std::uint8_t name_level = kLevelNotGiven;  // param_file_level at which the names were taken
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

// Where the parse stands, by the letters the parse state keeps.
enum class ParsePhase : char {
  kParsing = ' ',
  kSiteDefaultsMerged = 'g',  // the site defaults were merged over the parameters given
  kDefaultsMode = 'd',        // the parameter string began with the defaults keyword
};

// Parse state written by the parser and kept for the run.
struct ParseState {
  char keyword_prefix = ' ';    // side letter of the last keyword group: ' ', 'i', 'o'
  char name_side = ' ';         // side of the last name parsed: 'k', or the side letters below
  char direction_letter = ' ';  // 'c' or 'd' when compress or decompress was named
  char in_side_letter = 'i';    // compress: 'i' and 'k'; decompress: 'k' and 'o'
  char out_side_letter = 'o';
  ParsePhase parse_phase = ParsePhase::kParsing;
  char defaults_overridden = ' ';     // 'k' or 'd' when the user gave a field of the written side
  std::uint8_t param_file_level = 0;  // parameter-file chunks parsed (saturates at 0x7E)
  bool param_file_active = false;     // a parameter file is being read
  Name param_file_path;               // the parameter file read, when one was
};

// The key-management exit. The parser fills the names and the parameter; the driver binds
// the library and owns the buffers.
struct KeyExit {
  static constexpr std::size_t kMaxProcedureName = 33;  // 34 bytes with the NUL

  Name dll_name;                        // km_dll_name, empty when not given
  std::string procedure_name;           // km_procedure_name, empty when not given
  std::vector<std::uint8_t> parameter;  // km_parameter (its size is km_parameter_length)
  bool parameter_given = false;
  std::vector<std::uint8_t> key;  // km_key, capacity km_key_capacity
  std::int32_t key_length = 0;
  std::vector<std::uint8_t> message;  // km_message, capacity km_message_capacity
  std::int32_t message_length = 0;

  // True when any exit item (library, procedure or parameter) was given.
  bool named() const { return !dll_name.empty() || !procedure_name.empty() || parameter_given; }
};

// The levels of the keyword effort: how hard the adc coder works (methods/lz_coder.hpp).
inline constexpr std::int32_t kMinEffort = 1;
inline constexpr std::int32_t kMaxEffort = 3;

// What a job shows (the show keyword), as the show field and the parameter record store it.
enum class ShowLevel : std::int32_t { kNone = 0, kAll = 1, kAttributes = 2, kStatistic = 3, kError = 4 };

// What a job does (the keywords compress and decompress), as the direction field, its copy
// made at the merge (compressing) and the parameter record store it.
enum class JobDirection : std::int32_t { kDecompress = 0, kCompress = 1 };

// The translate keyword's selections, as the translate field and the parameter record store
// them. a/e and tab2 translate with an ASCII-to-EBCDIC table, e/a and tab1 with an
// EBCDIC-to-ASCII table.
enum class Translation : std::int32_t {
  kNone = 0,
  kAsciiToEbcdic = 1,  // a/e
  kEbcdicToAscii = 2,  // e/a
  kTable1 = 3,         // tab1
  kTable2 = 4,         // tab2
};
constexpr std::int32_t StoredTranslation(Translation t) { return static_cast<std::int32_t>(t); }
// Whether a stored selection (1 to 4) translates with an ASCII-to-EBCDIC table.
constexpr bool TranslatesToEbcdic(std::int32_t translate) {
  return translate == StoredTranslation(Translation::kAsciiToEbcdic) ||
         translate == StoredTranslation(Translation::kTable2);
}

struct JobControlBlock {
  ParseState parse;

  // Effective parameters.
  std::int32_t block_mode = kNotGiven;
  std::int32_t crypt_mode = kNotGiven;     // 0 none, 16 own cipher, 32 AES
  std::int32_t character_set = kNotGiven;  // 1 ASCII, 0 EBCDIC
  std::int32_t header = kNotGiven;
  std::int32_t file_info = kNotGiven;
  std::int32_t buffer_size = kNotGiven;   // bytes, rounded to a size class
  std::int32_t buffer_class = kNotGiven;  // index of that class (0..31) when buffer_size is given
  std::int32_t mode = kNotGiven;          // a MethodCode: 0 cx8, 1 cx7, 2 vr8, 3 adc, 4 ndc, 6 zstd, 8 dc8
  std::int32_t level = kNotGiven;         // zstd level 1..19
  std::int32_t direction = kNotGiven;     // a JobDirection
  std::int32_t compressing = kNotGiven;   // copy of the direction made at the merge
  std::int32_t max_records = kNotGiven;
  bool max_records_from_site = false;  // max_records came from the site defaults
  std::int32_t effort = kNotGiven;     // the adc coder's effort, kMinEffort..kMaxEffort
  std::int32_t threads = kNotGiven;    // workers that code segments; 0 one per core
  // Run, compressing: the time of compression the container stores instead of the clock's
  // (SOURCE_DATE_EPOCH, seconds since 1970-01-01 00:00:00 UTC).
  std::optional<std::int64_t> source_date;
  // kdflimit: the key derivation cost a reader spends at most, in multiples of the default
  // (not given: limits::kDefaultKdfLimit).
  std::int32_t kdf_limit = kNotGiven;
  std::int32_t secure_info = kNotGiven;  // yes/no
  std::int32_t show = kNotGiven;         // a ShowLevel
  std::int32_t stream_format = kNotGiven;
  std::int32_t translate = kNotGiven;  // a Translation
  std::int32_t no_test = kNotGiven;    // 1 after the keyword notest
  std::int32_t progress = kNotGiven;   // progress=no: no status line on a terminal
  std::int32_t sync = kNotGiven;       // sync=no: written files are not synced, unless inputs are deleted
  std::int32_t trim_char = -1;         // -1 until given; the parser defaults it (0x20)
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
  Name output_path;  // full path, when given
  Name log_name;
  Name param_file_name;
  Name password_file_name;
  Name code_table_name;
  ExitName key_exit_1, data_exit_1, key_exit_2, data_exit_2;  // at most 8 characters

  // Secrets and user data.
  SecretBuffer<66> password;  // password bytes (at most 64); size() is password_length
  // Whether the job asks for the password on the terminal before it begins: password=?
  // (kAsk), or cryptmode=aes without a password or exit (kAskOnTerminal: when standard input
  // is a terminal; otherwise the password is missing, 29).
  enum class PasswordPrompt : std::uint8_t { kNo, kAsk, kAskOnTerminal };
  PasswordPrompt password_prompt = PasswordPrompt::kNo;
  std::vector<std::uint8_t> comment;  // comment or label; size() is comment_length
  KeyExit km;
  // The translation table in effect (translate 1 to 4), a copy of the chosen table.
  std::optional<std::array<std::uint8_t, 256>> translate_table;

  // Run state.
  std::int32_t status = 0;
  std::int32_t pending_warning = 0;
  std::int32_t member_number = 0;
  std::uint8_t origin_system[2] = {0, 0};  // maker byte, system byte of a member
  CounterTriple k_counts, plain_totals, block_counts, member_counts, record_counts, compress_counts;
  // The driver's copy of the parameter string; the parser masks every password value in
  // it ('*' and blanks), so it may be shown.
  std::string parameter_copy;
};

// Whether the job compresses. It reads the merge's copy of the direction: false before the
// site defaults were merged.
inline bool Compressing(const JobControlBlock& jcb) {
  return jcb.compressing == static_cast<std::int32_t>(JobDirection::kCompress);
}

// Whether the translation selected is `t` (false when none was given).
inline bool TranslateIs(const JobControlBlock& jcb, Translation t) { return jcb.translate == StoredTranslation(t); }
// Whether records are translated: a selection other than none, its table set up.
inline bool Translates(const JobControlBlock& jcb) {
  return jcb.translate > StoredTranslation(Translation::kNone) && jcb.translate_table.has_value();
}

// Whether the crypt mode given is `mode` (false when none was given).
inline bool CryptModeIs(const JobControlBlock& jcb, CryptMode mode) { return jcb.crypt_mode == StoredCryptMode(mode); }

// The show level's predicates. A level not given shows notes (it is not kNone) but neither
// the settings, the files nor the members.
inline bool ShowIs(const JobControlBlock& jcb, ShowLevel level) { return jcb.show == static_cast<std::int32_t>(level); }
// Notes on the files and members worked on: every level but none.
inline bool ShowsNotes(const JobControlBlock& jcb) { return !ShowIs(jcb, ShowLevel::kNone); }
// The echo of the settings (and the crypt mode of a member read): all, attributes, statistic.
inline bool ShowsSettings(const JobControlBlock& jcb) {
  return ShowIs(jcb, ShowLevel::kAll) || ShowIs(jcb, ShowLevel::kAttributes) || ShowIs(jcb, ShowLevel::kStatistic);
}
// The files' statistics: all, statistic.
inline bool ShowsFiles(const JobControlBlock& jcb) {
  return ShowIs(jcb, ShowLevel::kAll) || ShowIs(jcb, ShowLevel::kStatistic);
}
// The members' attributes: all, attributes.
inline bool ShowsMembers(const JobControlBlock& jcb) {
  return ShowIs(jcb, ShowLevel::kAll) || ShowIs(jcb, ShowLevel::kAttributes);
}

}  // namespace vesk
