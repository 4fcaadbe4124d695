// The vocabulary of the parameter language: the keyword tables, grouped by first letter, and
// the value tables of the keywords that take a word as their value.
//
// Matching rule (keywords and value words alike): a lower-cased token matches an entry when
// its length lies between the entry's shortest abbreviation and the word's own length and
// the word begins with it. The first matching entry in table order wins, so an abbreviation
// that fits two words selects the earlier one.
//
// Codes below 90 are flags, written without a value; 90 and above need "=value". A flag
// followed by '=' takes the value form of the entry directly after it, which must carry the
// same word (header, duplicate_key, ...); otherwise the keyword is invalid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vesk {

inline constexpr std::uint8_t kFirstValueCode = 90;

// The ranges of numeric values, as the parser checks them.
namespace limits {
inline constexpr std::int64_t kMaxBlockSize = 65532;
inline constexpr std::int64_t kMaxSegmentRecords = 65535;
inline constexpr std::int64_t kMaxThreads = 256;
// kdflimit: the key derivation cost a reader spends, in multiples of the default cost.
inline constexpr std::int64_t kMaxKdfLimit = 1024;
inline constexpr std::int64_t kDefaultKdfLimit = 8;
inline constexpr std::int64_t kMinCompressedRecordSize = 80;
inline constexpr std::int64_t kMaxCompressedRecordSize = 32768;
inline constexpr std::int64_t kMaxPlainRecordSize = 32767;
inline constexpr std::int64_t kMinZstdLevel = 1;  // level (zstd)
inline constexpr std::int64_t kMaxZstdLevel = 19;
inline constexpr std::int64_t kDefaultZstdLevel = 3;
}  // namespace limits

// What a keyword does; the parser applies it. Rejected keywords have actions of their own.
enum class Action : std::uint8_t {
  // Flags.
  kCompress,
  kDecompress,
  kModeFlag,  // mode = the entry's code (aes: adc with AES)
  kAdd,
  kAppend,
  kCut,
  kNoCut,
  kSuppress,
  kNoSuppress,
  kNoPath,
  kDeleteYes,  // side: compressed file or input
  kDeleteNo,
  kFileInfoYes,
  kFileInfoNo,
  kHeaderYes,
  kHeaderNo,
  kUserIoYes,  // side: compressed file, input or output
  kDuplicateKeysYes,
  kDuplicateKeysNo,
  kList,
  kNoTest,
  // Values.
  kAttributes,
  kCodeTableChanges,  // side: kInput = ASCII-to-EBCDIC table, kOutput = EBCDIC-to-ASCII table
  kBlockMode,
  kFileInfo,
  kHeader,
  kBlockSize,  // side
  kBufferSize,
  kMaxRecords,
  kLevel,  // zstd level 1..19
  kEffort,
  kKdfLimit,
  kThreads,
  kCodeTable,
  kComment,
  kCharacterSet,
  kCloseDisposition,  // side
  kCryptMode,
  kCryptKey,
  kDevice,  // side
  kDefaults,
  kDataExit1,
  kDataExit2,
  kKeyExit1,
  kKeyExit2,
  kNames,  // side: which name list
  kInfo,
  kShow,
  kOrganisation,     // side
  kRecordFormat,     // side
  kRecordSize,       // side
  kRecordDelimiter,  // side
  kPadChar,
  kTrimChar,
  kKmLibrary,
  kKmExit,
  kKmParameter,
  kLogFile,
  kMode,
  kOption,
  kOutputPath,
  kParameterFile,
  kPassword,        // as typed
  kPasswordEbcdic,  // typed in ASCII, stored in EBCDIC
  kPasswordHex,
  kPasswordFile,
  kPriority,
  kProgress,  // the status line on a terminal
  kSecureInfo,
  kStreamFormat,
  kSync,  // written files on disk before they count
  kTranslate,
  // Rejected.
  kFormat,     // 90, and the job ends with -1
  kKeyLength,  // 82 for a value 1 to 255, else 90
  kRejected,   // 90
  kUnknown,    // 81, although the table lists it
};

// The file side a keyword describes.
enum class Side : std::uint8_t { kNone, kCompressed, kInput, kOutput };

struct KeywordEntry {
  std::uint8_t code;
  std::uint8_t shortest;  // shortest accepted abbreviation
  std::uint8_t length;    // the keyword's own length
  std::string_view text;
  Action action;
  Side side;

  constexpr bool takes_value() const { return code >= kFirstValueCode; }
};

struct KeywordGroupEntry {
  char letter;
  std::span<const KeywordEntry> entries;
};
// The groups in the order of their letters (a b c d e f h i k l m n o p r s t u v z).
std::span<const KeywordGroupEntry> KeywordGroups();
// The group of a first letter (lower case); empty when no keyword starts with it.
std::span<const KeywordEntry> KeywordGroup(char letter);

// The abbreviation rule for one word.
constexpr bool MatchesWord(std::string_view token, std::size_t shortest, std::string_view word) {
  return token.size() >= shortest && token.size() <= word.size() && word.substr(0, token.size()) == token;
}

// The first entry of the token's group that the token (lower case) matches; nullptr when
// none does.
const KeywordEntry* FindKeyword(std::string_view token);
// The value form of a flag entry: the entry directly after it when that carries the same
// word, else nullptr.
const KeywordEntry* ValueFormOf(const KeywordEntry& flag);

struct ValueWord {
  std::uint8_t shortest;
  std::string_view text;
  std::int32_t value;
};
using ValueTable = std::span<const ValueWord>;

// The value of the first word of the table that the token (lower case) matches.
std::optional<std::int32_t> FindValue(ValueTable table, std::string_view token);
// The words of a table in table order, separated by ", ".
std::string ValueWords(ValueTable table);
// The first word of a table with the value, or nullptr.
const char* WordOfValue(ValueTable table, std::int32_t value);
// What a hexadecimal byte value accepts: "00-FF", with two bytes "00-FF, 0000-FFFF".
std::string HexValuesText(std::size_t bytes_max);

namespace values {
extern const ValueTable kAttributes;
extern const ValueTable kCharacterSet;
extern const ValueTable kDevice;
extern const ValueTable kInfo;
extern const ValueTable kYesNo;
extern const ValueTable kMode;
extern const ValueTable kOption;
extern const ValueTable kOrganisation;
extern const ValueTable kRecordFormat;
extern const ValueTable kShow;
extern const ValueTable kStreamFormat;
extern const ValueTable kCloseDisposition;
extern const ValueTable kCryptMode;
extern const ValueTable kSecureInfo;
extern const ValueTable kPriority;
// The words of translate. The parser takes a value by its own rule (its first letter a, e or
// n, or exactly tab1 or tab2); this table names the values for the help and the messages.
extern const ValueTable kTranslate;
}  // namespace values

// Option values (option=...).
enum OptionValue : std::int32_t {
  kOptionAdd = 1,
  kOptionAppend = 2,
  kOptionCut = 3,
  kOptionNoAdd = 4,
  kOptionNoAppend = 5,
  kOptionNoCut = 6,
  kOptionNoPath = 7,
  kOptionNoSuppress = 8,
  kOptionPath = 9,
  kOptionSuppress = 10,
};

// ASCII lower case; other bytes unchanged.
std::string LowerAscii(std::string_view text);

}  // namespace vesk
