// The parameter parser: syntax, the effect of every keyword, parameter and password files,
// the merges and the final checks.
#include "params/parser.hpp"

#include <glob.h>
#include <string.h>  // explicit_bzero
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "messages/messages.hpp"
#include "messages/value_names.hpp"
#include "params/echo.hpp"
#include "params/keywords.hpp"
#include "params/line_source.hpp"
#include "support/buffer_sizes.hpp"
#include "support/code_page.hpp"
#include "support/hex_digits.hpp"
#include "support/message_numbers.hpp"
#include "support/support_files.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

// BoundedText and KmExit share this bound: comment, label, kmexit and kmparam values longer than
// it fail with kMalformedValue.
constexpr std::size_t kMaxValueLength = 511;  // what the 512-byte token buffer holds
// ReadParameterFile packs the items of file lines into chunks of at most this many bytes, and
// parses each chunk as one text at its own level.
constexpr std::size_t kChunkCapacity = 1700;
// Counted in bytes after conversion: 130 hex digits give 65 bytes and fail with kPasswordTooLong,
// while 128 digits give exactly 64 and pass.
constexpr std::size_t kMaxPassword = 64;
// Checked after SetExitName removes one pair of quotes, so an eight-character name in quotes
// passes.
constexpr std::size_t kMaxExitName = 8;
constexpr std::int64_t kMaxBlockSize = limits::kMaxBlockSize;
constexpr std::int64_t kMaxSegmentRecords = limits::kMaxSegmentRecords;
constexpr std::int64_t kMinCompressedRecordSize = limits::kMinCompressedRecordSize;
constexpr std::int64_t kMaxCompressedRecordSize = limits::kMaxCompressedRecordSize;
constexpr std::int64_t kMaxPlainRecordSize = limits::kMaxPlainRecordSize;
// 64 becomes 65536 bytes and 2560 becomes 2621440, while 2561 is already taken as bytes.
constexpr std::int64_t kKiloThreshold = 2561;  // buffer sizes below it are in KiB
// Applied after the KiB step, so buffer_size=0 becomes 0 and then 2048.
constexpr std::int64_t kMinBufferSize = 2048;
// Caps the level stored in the one-byte fields param_file_level and name_level; level_ itself
// keeps counting.
constexpr int kMaxLevel = 0x7E;

// Modes and crypt modes in the form the record and the control block hold them, for SetMode,
// CheckMethod, CheckEncryption and ApplyPasswordDefaults to compare against.
constexpr std::int32_t kModeAdc = StoredMethodCode(MethodCode::kAdc);
constexpr std::int32_t kModeNdc = StoredMethodCode(MethodCode::kNdc);
constexpr std::int32_t kModeAesWord = 5;  // the mode word aes: adc with AES
constexpr std::int32_t kModeZstd = StoredMethodCode(MethodCode::kZstd);
constexpr std::int32_t kCryptNone = StoredCryptMode(CryptMode::kNone);
constexpr std::int32_t kCryptOwn = StoredCryptMode(CryptMode::kOwn);
constexpr std::int32_t kCryptAes = StoredCryptMode(CryptMode::kAes);

// Clears a buffer that may have held a password, including the bytes past its end.
void Wipe(std::string& s) {
  // Resizing to the capacity does not reallocate, and it exposes bytes left by earlier, longer
  // contents, so explicit_bzero reaches them. clear keeps the capacity for the next use.
  s.resize(s.capacity());
  explicit_bzero(s.data(), s.size());
  s.clear();
}
// Clears only up to the size. StorePassword reserves room before filling, so its vector never
// reallocates and writes no byte beyond the size.
void Wipe(std::vector<std::uint8_t>& b) {
  if (!b.empty()) explicit_bzero(b.data(), b.size());
  b.clear();
}

// A decimal number; values too large for any range come back as the int64 maximum.
std::optional<std::int64_t> Decimal(std::string_view v) {
  // Empty text, a sign, a blank or any other non-digit gives nullopt. Leading zeros are allowed,
  // so "007" is 7.
  if (v.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once n reaches a hundredth of the maximum, it jumps to the maximum and stays there. Every
    // range checked here is far below that, so "99999999999999999999" fails as out of range rather
    // than wrapping.
    if (n < std::numeric_limits<std::int64_t>::max() / 100) n = n * 10 + (c - '0');
    else n = std::numeric_limits<std::int64_t>::max();
  }
  return n;
}

// One or two bytes written as 2 or 4 hexadecimal digits, optionally in double quotes.
std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view v) {
  // Quotes are removed only as a pair at both ends. "1020" gives the bytes 0x10 and 0x20, and
  // "\"20\"" gives one byte 0x20. Three digits, an empty pair of quotes or a non-hex digit give
  // nullopt.
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.size() != 2 && v.size() != 4) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < v.size(); i += 2) {
    const int byte = HexPairValue(v[i], v[i + 1]);
    if (byte < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(byte));
  }
  return out;
}

// Fails at the first ')' without an open partner, so "a)(" is rejected even though the counts
// match. "((a)" ends at depth 1 and fails too.
bool Balanced(std::string_view v) {
  int depth = 0;
  for (char c : v) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

// Removes a pair of parentheses that encloses the whole (balanced) value.
std::string StripOuterPair(std::string_view v) {
  // Strips only when the ')' closing the first '(' is the last character. "(a,b)" becomes "a,b";
  // "(a)(b)" and "x(a)" stay whole; "((a))" loses one pair and becomes "(a)". An unclosed value
  // comes back unchanged.
  if (v.size() < 2 || v.front() != '(') return std::string(v);
  int depth = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '(') ++depth;
    if (v[i] == ')' && --depth == 0) {
      return std::string(i + 1 == v.size() ? v.substr(1, v.size() - 2) : v);
    }
  }
  return std::string(v);
}

// The value forms of the syntax. Each starts at pos (just after '='), stops before the
// character that ends it and leaves pos there; nullopt when the form is broken.

// A plain value: up to ',' or ')' or the end; a value in parentheses is stripped of them.
std::optional<std::string> PlainValue(const std::string& text, std::size_t& pos, std::size_t end) {
  // A value in parentheses may hold ',' and ends after its matching ')', so "blksize=(100)" reads
  // "100". Text after the ')' is left for ParseText, which rejects anything but ','. An unclosed
  // '(' is broken.
  if (pos < end && text[pos] == '(') {
    int depth = 0;
    for (std::size_t p = pos; p < end; ++p) {
      if (text[p] == '(') ++depth;
      if (text[p] == ')' && --depth == 0) {
        std::string v = text.substr(pos + 1, p - pos - 1);
        pos = p + 1;
        return v;
      }
    }
    return std::nullopt;
  }
  // The plain form may be empty, as in "mode=,"; the callers reject it through Decimal, FindValue
  // or HexBytes.
  std::size_t p = pos;
  while (p < end && text[p] != ',' && text[p] != ')') ++p;
  std::string v = text.substr(pos, p - pos);
  pos = p;
  return v;
}

// Text that may hold parentheses (comment, label, kmexit, kmparam): up to the first ','
// outside all parentheses; an outer pair is removed; unbalanced parentheses are broken.
std::optional<std::string> BracketedText(const std::string& text, std::size_t& pos, std::size_t end) {
  // "comment=(a,b),x" yields "a,b" with pos on the ','. "comment=a(b,c)" keeps "a(b,c)", because
  // it does not start with '('. A ')' that closes nothing, or a '(' left open, makes the value
  // broken.
  int depth = 0;
  std::size_t p = pos;
  for (; p < end; ++p) {
    const char c = text[p];
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return std::nullopt;
    if (c == ',' && depth == 0) break;
  }
  if (depth != 0) return std::nullopt;
  const std::string_view v = std::string_view(text).substr(pos, p - pos);
  pos = p;
  return StripOuterPair(v);
}

// A password as typed: a value in double or single quotes runs to the closing quote (',' does
// not end it); otherwise to the next ','. An unclosed quote is broken (pos then at end).
std::optional<std::string> PasswordText(const std::string& text, std::size_t& pos, std::size_t end) {
  // A quoted password may hold ',' and the other kind of quote, as in 'a,"b'. The closing quote
  // must lie before end, and text after it is left for ParseText. Unlike PlainValue, the unquoted
  // form does not stop at ')'.
  if (pos < end && (text[pos] == '"' || text[pos] == '\'')) {
    const std::size_t close = text.find(text[pos], pos + 1);
    if (close == std::string::npos || close >= end) {
      pos = end;
      return std::nullopt;
    }
    std::string v = text.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    return v;
  }
  std::size_t p = pos;
  while (p < end && text[p] != ',') ++p;
  std::string v = text.substr(pos, p - pos);
  pos = p;
  return v;
}

// A name, or a list of names in parentheses (empty entries are skipped).
std::optional<std::vector<std::string>> NameValues(const std::string& text, std::size_t& pos, std::size_t end) {
  // "(a,,b)" yields a and b, and "()" yields an empty list, which Names and SingleName reject. A
  // list without ')' before end is broken, and a '(' inside a list stays part of a name. A single
  // name stops at ',' or ')' and may be empty.
  std::vector<std::string> names;
  if (pos < end && text[pos] == '(') {
    std::size_t p = pos + 1;
    std::string name;
    for (;;) {
      if (p >= end) return std::nullopt;
      const char c = text[p++];
      if (c == ',' || c == ')') {
        if (!name.empty()) names.push_back(name);
        name.clear();
        if (c == ')') break;
        continue;
      }
      name.push_back(c);
    }
    pos = p;
    return names;
  }
  std::size_t p = pos;
  while (p < end && text[p] != ',' && text[p] != ')') ++p;
  if (p > pos) names.push_back(text.substr(pos, p - pos));
  pos = p;
  return names;
}

// The items of one parameter-file line: from the first character above blank up to the next
// blank or '!' (the rest is a comment); nothing for an empty line or a line that begins with
// '!' or ';'.
std::string_view LineItems(std::string_view line) {
  // Only the first blank-delimited word of a line counts: "  mode=adc  rest ! note" yields
  // "mode=adc". Every byte up to ' ' counts as blank, tabs and control bytes too. A '!' inside a
  // value also ends the items there.
  std::size_t b = 0;
  while (b < line.size() && static_cast<unsigned char>(line[b]) <= ' ') ++b;
  if (b == line.size() || line[b] == '!' || line[b] == ';') return {};
  std::size_t e = b;
  while (e < line.size() && static_cast<unsigned char>(line[e]) > ' ' && line[e] != '!') ++e;
  return line.substr(b, e - b);
}

// True when a file name pattern matches at least one existing file.
bool MatchesAFile(const std::string& pattern) {
  // GLOB_NOSORT, because only the count matters. Any glob failure, no match included, yields
  // false, and globfree runs in every case.
  glob_t g{};
  const int rc = glob(pattern.c_str(), GLOB_NOSORT, nullptr, &g);
  const bool found = rc == 0 && g.gl_pathc > 0;
  globfree(&g);
  return found;
}

// errno of a failed stat, or the given code when the file exists but has the wrong type.
int StatError(const std::string& path, bool want_directory) {
  // Without want_directory only a regular file passes: a directory or any other kind of file gives
  // EISDIR. With it, anything but a directory gives ENOTDIR.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return errno;
  if (want_directory) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  return S_ISREG(st.st_mode) ? 0 : EISDIR;
}

// The minimum int32 is returned unchanged, since its negation does not fit.
std::int32_t Negated(std::int32_t v) { return v == std::numeric_limits<std::int32_t>::min() ? v : -v; }

// Fills only a target that is not yet given, so the first text to give a field keeps it. The
// parameter string merges before any parameter file, and both before the site defaults.
void MergeInt(std::int32_t& to, std::int32_t from) {
  if (!IsGiven(to) && IsGiven(from)) to = from;
}
// The same rule for one-byte flags, through IsGivenFlag.
void MergeFlag(std::uint8_t& to, std::uint8_t from) {
  if (!IsGivenFlag(to) && IsGivenFlag(from)) to = from;
}
// An empty name slot takes the source; a slot already set keeps its value.
template <std::size_t N>
void MergeName(NameSlot<N>& to, const NameSlot<N>& from) {
  if (to.empty() && !from.empty()) to = from;
}

enum class Negate { kNo, kYes };

// Each side field merges on its own, so a site may supply the record size when the job gave only
// the format. With Negate::kYes the source value is stored negated. The delimiter, where 0 means
// none, is never negated.
void MergeSide(FileDescription& to, const SideFields& from, Negate negate) {
  auto merge = [negate](std::int32_t& t, std::int32_t f) {
    if (!IsGiven(t) && IsGiven(f)) t = negate == Negate::kYes ? Negated(f) : f;
  };
  merge(to.block_size, from.block_size);
  merge(to.record_format, from.record_format);
  merge(to.record_size, from.record_size);
  merge(to.device, from.device);
  merge(to.delete_file, from.delete_file);
  merge(to.organisation, from.organisation);
  merge(to.user_io, from.user_io);
  merge(to.close_disposition, from.close_disposition);
  if (to.record_delimiter == 0) to.record_delimiter = from.record_delimiter;
}

// MergeSiteDefaults calls this before merging the site's values into a side, to note in
// defaults_overridden that the job itself gave something for that side.
bool AnyGiven(const FileDescription& d) {
  return IsGiven(d.block_size) || IsGiven(d.record_format) || IsGiven(d.record_size) || IsGiven(d.device) ||
         IsGiven(d.delete_file) || IsGiven(d.organisation) || IsGiven(d.user_io) || IsGiven(d.close_disposition) ||
         d.record_delimiter != 0;
}

// Returns s, so callers can write return Fail(...). Only an unknown keyword adds the help note.
Status Fail(Status s, std::string_view text) {
  IssueMessage(kError, s.message(), text);
  if (s == kUnknownKeyword) IssueNote(kHelpNote);
  return s;
}

// Error 90 or 82 for an item, followed by the values the keyword accepts.
Status FailAccepting(Status s, std::string_view item, std::string_view accepted) {
  // For "blksize=x" this reports the item and adds a note listing "0-65532".
  IssueMessage(kError, s.message(), item);
  IssueNote(kAcceptedValuesNote, accepted);
  return s;
}

// RangeText(0, 65532) gives "0-65532".
std::string RangeText(std::int64_t low, std::int64_t high) { return std::to_string(low) + "-" + std::to_string(high); }

// Reports the failure of a parameter or password file: its name, then the error.
Status FileFailure(const std::string& path, Status s) {
  // OS errors show their system text; the parser's own statuses show their message with the path.
  IssueMessage(kError, kEchoParameterFile, path);
  if (s.is_os_error()) {
    IssueSystemError(static_cast<int>(s.os_error()));
  } else {
    IssueMessage(kError, s.message(), path);
  }
  return s;
}

// Names given by one keyword for one side: a single name goes to the record's slot, a
// list stays here.
struct NameValue {
  // count 0 means the text named no file for that side. With 1 the name lives in the record's slot
  // and list stays empty.
  std::int32_t count = 0;
  std::vector<std::string> list;
};

enum SideIndex { kSideK = 0, kSideI = 1, kSideO = 2 };

// kNone and kCompressed both map to kSideK, matching RecordSide and RecordName.
SideIndex IndexOf(Side s) { return s == Side::kInput ? kSideI : s == Side::kOutput ? kSideO : kSideK; }

// Holds the state of one ParseParameters call. Run parses the parameter string and merges it,
// reads the parameter file chunk by chunk, merges the site defaults and the password file, then
// runs the checks. Fields written straight into the control block carry a level, so earlier texts
// win.
class Parser {
 public:
  // The tables are filled with -1 here because value-initialised entries would be 0, and
  // SetUpTranslation would then map every byte to 0.
  explicit Parser(JobControlBlock& jcb) : jcb_(jcb) {
    table_changes_[0].fill(-1);
    table_changes_[1].fill(-1);
    merged_changes_[0].fill(-1);
    merged_changes_[1].fill(-1);
  }

  Result<ParseOutcome> Run();

 private:
  // entry points into the static keyword tables, and start lets ItemText echo the item from its
  // keyword on.
  struct Item {
    const KeywordEntry* entry;
    std::string keyword;  // as typed
    std::size_t start;    // where the item begins in the text
  };

  Status ParseText(std::string& text, std::size_t begin, std::size_t end);
  Status Apply(std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status ApplyText(std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status ApplyFlag(const Item& item);

  // Value helpers: each reports its own errors.
  // A decimal number in [low, high]; `out_of_range` is the error for a number outside.
  Result<std::int64_t> Number(const std::string& text, std::size_t& pos, std::size_t end, const Item& item,
                              std::int64_t low, std::int64_t high, Status out_of_range = kInvalidValue);
  Result<std::int32_t> Word(const std::string& text, std::size_t& pos, std::size_t end, const Item& item,
                            ValueTable table);
  Result<std::string> SingleName(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Result<std::vector<std::uint8_t>> Hex(const std::string& text, std::size_t& pos, std::size_t end, const Item& item,
                                        std::size_t bytes_max);
  Status Names(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status CodeTableChanges(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status KmExit(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);

  // Setters for one kind of value each: read the value, report its errors, store it.
  Status SetWord(const std::string& text, std::size_t& pos, std::size_t end, const Item& item, ValueTable table,
                 std::int32_t& field);
  // A word stored directly in the control block, when the current level may claim it.
  Status ClaimWord(const std::string& text, std::size_t& pos, std::size_t end, const Item& item, ValueTable table,
                   int& field_level, std::int32_t& field);
  Status SetNumber(const std::string& text, std::size_t& pos, std::size_t end, const Item& item, std::int64_t low,
                   std::int64_t high, std::int32_t& field, Status out_of_range = kInvalidValue);
  Status SetName(const std::string& text, std::size_t& pos, std::size_t end, const Item& item, Name& field);
  // A single name that must be an existing file or directory (error 90 and the OS error).
  enum class PathKind { kFile, kDirectory };
  Result<std::string> ExistingPath(const std::string& text, std::size_t& pos, std::size_t end, const Item& item,
                                   PathKind kind);
  // Text that may hold parentheses, at most kMaxValueLength bytes.
  Result<std::string> BoundedText(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Result<std::uint8_t> HexByte(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status SetAttributes(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status SetBufferSize(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status SetRecordSize(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status SetRecordDelimiter(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  // Masks the value in `text` first.
  Status SetPassword(std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status SetExitName(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  ExitName& ExitSlot(Action action);
  Status SetKmLibrary(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  void SetKmParameter(std::string_view parameter);
  Status SetLogFile(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);
  Status SetTranslate(const std::string& text, std::size_t& pos, std::size_t end, const Item& item);

  Status StorePassword(Action action, std::string_view keyword, std::string& value);
  Status SetCryptMode(std::string_view keyword, std::string_view value);
  void SetComment(std::string_view value);
  void SetMode(std::int32_t word);
  void ApplyOption(std::int32_t option);
  SideFields& RecordSide(Side s);
  Name& RecordName(Side s);

  // Claims a field written directly into the control block for the current level: false
  // when a text of an earlier level (the command line before a parameter file) set it.
  bool Claim(int& field_level) {
    // A password given on the command line claims level 0; a parameter-file chunk at level 1 then
    // gets false, and that password stays. A second claim at the same level succeeds, so within
    // one text the later item wins.
    if (field_level >= 0 && field_level < level_) return false;
    field_level = level_;
    return true;
  }

  // The echo runs from the item's start to pos and goes through MaskPasswords before it is shown.
  std::string ItemText(const std::string& text, const Item& item, std::size_t pos) const {
    return MaskPasswords(std::string_view(text).substr(item.start, pos - item.start));
  }
  Status FailItem(Status s, const std::string& text, const Item& item, std::size_t pos) const {
    return Fail(s, ItemText(text, item, pos));
  }
  // Adds the accepted range "low-high" as a note to the error.
  Status FailRange(Status s, const std::string& text, const Item& item, std::size_t pos, std::int64_t low,
                   std::int64_t high) const {
    return FailAccepting(s, ItemText(text, item, pos), RangeText(low, high));
  }

  Status ValidateDefaults();
  void MergeGiven();
  Status MergeSiteDefaults(const ParameterRecord& site);
  Status ReadParameterFile();
  Status ReadPasswordFile();
  Status CheckEncryption();
  Status SetUpTranslation();
  Status CheckMethod();

  JobControlBlock& jcb_;
  // rec_ is never reset, so each chunk adds to it. MergeGiven copies only fields the control block
  // does not hold yet, so values of earlier levels are not overwritten.
  ParameterRecord rec_;             // values given by the texts parsed so far
  std::array<NameValue, 3> names_;  // by SideIndex
  // -1 means not given. MergeGiven passes it on only while the control block still holds -1.
  std::int32_t trim_char_ = -1;
  // Kept outside rec_, and merged by MergeGiven like the other names.
  Name password_file_name_;
  // Changes of the two code tables (0 ASCII-to-EBCDIC, 1 EBCDIC-to-ASCII), -1 for none:
  // as given by the texts, and as merged level by level.
  std::array<std::array<std::int16_t, 256>, 2> table_changes_{};
  std::array<std::array<std::int16_t, 256>, 2> merged_changes_{};

  // Rises by one for each parameter-file chunk and once more for the password file.
  int level_ = 0;  // 0 the parameter string, then one per parameter-file chunk
  // Set by Run when the text starts with defaults. It lowers the plain record-size floor to 0,
  // rejects user_io and exit names, and requires names to match existing files.
  bool defaults_mode_ = false;
  // A list keyword stops ParseText at once and makes Run return kListDefaults without further
  // merging.
  bool list_requested_ = false;
  // Only one parameter file is read per run; the site's file is read only when the job named none.
  bool parameter_file_read_ = false;
  // Guards ReadPasswordFile against being entered while it reads.
  bool password_file_open_ = false;
  // Set by the first comment of any text. From then on, comments from a parameter file or the
  // password file are ignored.
  bool comment_set_ = false;
  // Each of these holds the level of the text that wrote its field directly into the control
  // block, or -1 while none has.
  int password_level_ = -1;
  int crypt_mode_level_ = -1;
  int secure_info_level_ = -1;
  int no_test_level_ = -1;
  int progress_level_ = -1;
  int kdf_limit_level_ = -1;
  int sync_level_ = -1;
  int km_library_level_ = -1;
  int km_procedure_level_ = -1;
  int km_parameter_level_ = -1;
};

// The parameter string is merged before any file is read, so its values win. Then come the
// parameter file, the site's parameter file, the site defaults and the password file. The checks
// that need the merged result run last, in an order noted below.
Result<ParseOutcome> Parser::Run() {
  // The copy is edited in place: SetPassword overwrites password values in it.
  std::string& text = jcb_.parameter_copy;
  std::size_t begin = 0;
  std::size_t end = text.size();

  // Defaults mode: "defaults" as the first keyword, an optional '=', then "(...)".
  if (!text.empty() && (text[0] == 'd' || text[0] == 'D')) {
    std::size_t kw_end = 0;
    while (kw_end < end && text[kw_end] != ',' && text[kw_end] != '=' && text[kw_end] != '(') ++kw_end;
    const KeywordEntry* e = FindKeyword(LowerAscii(std::string_view(text).substr(0, kw_end)));
    if (e != nullptr && e->action == Action::kDefaults) {
      defaults_mode_ = true;
      jcb_.parse.parse_phase = ParsePhase::kDefaultsMode;
      std::size_t p = kw_end;
      if (p < end && text[p] == '=') ++p;
      // p >= end covers "defaults" and "defaults=". end - 1 <= p rejects "defaults(", whose '(' is
      // also its last character.
      if (p >= end || text[p] != '(' || text[end - 1] != ')' || end - 1 <= p) {
        return Fail(kUnknownKeyword, MaskPasswords(std::string_view(text).substr(p)));
      }
      begin = p + 1;
      end = end - 1;
    }
  }

  RETURN_IF_ERROR(ParseText(text, begin, end));
  // A list request anywhere in the parameter string ends the run before anything is merged.
  if (list_requested_) return ParseOutcome::kListDefaults;
  if (defaults_mode_) {
    RETURN_IF_ERROR(ValidateDefaults());
    return ParseOutcome::kDefaultsChecked;
  }
  // MergeGiven at level 0 puts the parameter string's values into the control block before any
  // file is read, so the files fill only what it left open.
  MergeGiven();

  RETURN_IF_ERROR(ReadParameterFile());
  if (list_requested_) return ParseOutcome::kListDefaults;

  // Without a loaded definition the site record is empty, so the merges below add nothing.
  const ParameterRecord site = DefinitionLoaded() ? SiteDefaults() : ParameterRecord{};
  // A parameter file named by the site is read before the site defaults are merged, so that
  // its values beat the site defaults as every parameter file's do.
  if (jcb_.param_file_name.empty() && !site.parameter_file_name.empty()) {
    jcb_.param_file_name = site.parameter_file_name;
    RETURN_IF_ERROR(ReadParameterFile());
    if (list_requested_) return ParseOutcome::kListDefaults;
  }
  RETURN_IF_ERROR(MergeSiteDefaults(site));

  RETURN_IF_ERROR(ReadPasswordFile());
  RETURN_IF_ERROR(CheckEncryption());
  RETURN_IF_ERROR(SetUpTranslation());
  // Must come after SetUpTranslation, which may choose 0x40 only while trim_char is still -1.
  if (jcb_.trim_char == -1) jcb_.trim_char = 0x20;
  RETURN_IF_ERROR(CheckMethod());

  // Rounds the merged buffer size, a site's included, to the byte size of its class. SetBufferSize
  // already did so for the job's own value.
  if (IsGiven(jcb_.buffer_size)) {
    jcb_.buffer_class = BufferSizeClass(jcb_.buffer_size);
    jcb_.buffer_size = BufferClassBytes(jcb_.buffer_class);
  }
  return ParseOutcome::kReady;
}

// Items are separated by ','. Each is a keyword, optionally followed by '=' and a value whose form
// the action decides. Parsing stops at the first error, which each helper reports itself.
Status Parser::ParseText(std::string& text, std::size_t begin, std::size_t end) {
  std::size_t pos = begin;
  while (pos < end) {
    // Empty items are skipped, so ",compress,,mode=adc," parses like "compress,mode=adc".
    if (text[pos] == ',') {  // an empty item
      ++pos;
      continue;
    }
    Item item{nullptr, {}, pos};
    std::size_t kw_end = pos;
    while (kw_end < end && text[kw_end] != ',' && text[kw_end] != '=') ++kw_end;
    item.keyword = text.substr(pos, kw_end - pos);
    const std::string token = LowerAscii(item.keyword);
    // The token is empty only for an item that starts with '='. FindKeyword then finds nothing,
    // and the item is reported as unknown.
    const char letter = token.empty() ? ' ' : token[0];
    jcb_.parse.keyword_prefix = letter == 'i' ? 'i' : letter == 'o' ? 'o' : ' ';

    const KeywordEntry* entry = FindKeyword(token);
    const bool has_value = kw_end < end && text[kw_end] == '=';
    // A flag written with '=' uses its value form: "header=no" moves to the kHeader entry, while
    // "compress=x" finds cut behind compress and fails as an unknown keyword.
    if (entry != nullptr && has_value && !entry->takes_value()) entry = ValueFormOf(*entry);
    // The echo of an unknown keyword runs from the item to the end of the text, so the rest is
    // shown as well.
    if (entry == nullptr || entry->action == Action::kUnknown) {
      return Fail(kUnknownKeyword, MaskPasswords(std::string_view(text).substr(pos, end - pos)));
    }
    item.entry = entry;
    pos = kw_end;

    switch (entry->action) {
      // format is reported like a rejected keyword, but returns an internal status instead of
      // kInvalidValue.
      case Action::kFormat: (void)Fail(kInvalidValue, item.keyword); return Status::Internal();
      case Action::kDefaults:  // only as the first keyword
      case Action::kRejected: return Fail(kInvalidValue, item.keyword);
      default: break;
    }
    if (entry->takes_value()) {
      // A value keyword without '=', as in "mode" or "blksize", is an invalid value.
      if (!has_value) return Fail(kInvalidValue, item.keyword);
      ++pos;  // past '='
      RETURN_IF_ERROR(Apply(text, pos, end, item));
    } else {
      RETURN_IF_ERROR(ApplyFlag(item));
    }
    // After list the rest of the text is not parsed, valid or not.
    if (list_requested_) return Status::Ok();
    if (pos < end) {
      // "blksize=(100)x" leaves pos on 'x', and the item is echoed up to the end of the text.
      if (text[pos] != ',') return FailItem(kInvalidValue, text, item, end);
      ++pos;
    }
  }
  return Status::Ok();
}

// kNone falls to rec_.k, so Apply can take a side reference for every keyword, including those
// that never use it.
SideFields& Parser::RecordSide(Side s) { return s == Side::kInput ? rec_.i : s == Side::kOutput ? rec_.o : rec_.k; }

Name& Parser::RecordName(Side s) {
  return s == Side::kInput ? rec_.input_name : s == Side::kOutput ? rec_.output_name : rec_.compressed_name;
}

// SetMode writes rec_, while SetCryptMode and cryptkey write jcb_.crypt_mode directly. MergeGiven
// fills a crypt mode only when none is given, so "cryptmode=aes,mode=adc" keeps AES even though
// adc sets the record's crypt mode to none.
void Parser::SetMode(std::int32_t word) {
  if (word == kModeAesWord) {
    rec_.mode = kModeAdc;
    rec_.crypt_mode = kCryptAes;
  } else {
    rec_.mode = word;
    rec_.crypt_mode = kCryptNone;
  }
}

// Flags store into rec_ for MergeGiven, except notest, which claims its control-block field
// directly.
Status Parser::ApplyFlag(const Item& item) {
  const KeywordEntry& e = *item.entry;
  switch (e.action) {
    case Action::kCompress:
      rec_.direction = static_cast<std::int32_t>(JobDirection::kCompress);
      jcb_.parse.direction_letter = 'c';
      break;
    case Action::kDecompress:
      rec_.direction = static_cast<std::int32_t>(JobDirection::kDecompress);
      jcb_.parse.direction_letter = 'd';
      break;
    // The entry's code is the mode: "zstd" stores 6, and "aes" (code 5) becomes adc with AES in
    // SetMode.
    case Action::kModeFlag: SetMode(e.code); break;
    case Action::kAdd: rec_.add = 1; break;
    case Action::kAppend: rec_.append = 1; break;
    case Action::kCut: rec_.cut = 1; break;
    case Action::kNoCut: rec_.cut = 0; break;
    case Action::kSuppress: rec_.suppress = 1; break;
    case Action::kNoSuppress: rec_.suppress = 0; break;
    case Action::kNoPath: rec_.no_path = 1; break;
    case Action::kDeleteYes: RecordSide(e.side).delete_file = 1; break;
    case Action::kDeleteNo: RecordSide(e.side).delete_file = 0; break;
    case Action::kFileInfoYes: rec_.file_info = 1; break;
    case Action::kFileInfoNo: rec_.file_info = 0; break;
    case Action::kHeaderYes: rec_.header = 1; break;
    case Action::kHeaderNo: rec_.header = 0; break;
    case Action::kUserIoYes:
      // user_io is refused in defaults mode.
      if (defaults_mode_) return Fail(kInvalidValue, item.keyword);
      RecordSide(e.side).user_io = 1;
      break;
    case Action::kDuplicateKeysYes: rec_.duplicate_keys = 1; break;
    case Action::kDuplicateKeysNo: rec_.duplicate_keys = 0; break;
    case Action::kList: list_requested_ = true; break;
    case Action::kNoTest:
      if (Claim(no_test_level_)) jcb_.no_test = 1;
      break;
    default:
      // A value keyword cannot reach here; a table entry without a flag action is a bug.
      return Fail(kInvalidValue, item.keyword);
  }
  return Status::Ok();
}

// A broken value is echoed up to end, a readable one up to pos. A number outside [low, high]
// reports out_of_range with the range as a note, so "threads=300" gives the note "0-256".
Result<std::int64_t> Parser::Number(const std::string& text, std::size_t& pos, std::size_t end, const Item& item,
                                    std::int64_t low, std::int64_t high, Status out_of_range) {
  const auto v = PlainValue(text, pos, end);
  const auto n = v ? Decimal(*v) : std::nullopt;
  if (!n) return FailRange(kInvalidValue, text, item, v ? pos : end, low, high);
  if (*n < low || *n > high) return FailRange(out_of_range, text, item, pos, low, high);
  return *n;
}

// The value is lowered before the lookup, so "MODE=ADC" works. A miss lists every word of the
// table.
Result<std::int32_t> Parser::Word(const std::string& text, std::size_t& pos, std::size_t end, const Item& item,
                                  ValueTable table) {
  const auto v = PlainValue(text, pos, end);
  const auto w = v ? FindValue(table, LowerAscii(*v)) : std::nullopt;
  if (!w) return FailAccepting(kInvalidValue, ItemText(text, item, v ? pos : end), ValueWords(table));
  return *w;
}

// A one-name list "(a)" counts as a single name. "(a,b)" or an empty value is invalid, and an
// overlong name is echoed alone as malformed.
Result<std::string> Parser::SingleName(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  const auto names = NameValues(text, pos, end);
  if (!names || names->size() != 1) return FailItem(kInvalidValue, text, item, names ? pos : end);
  if (names->front().size() > kMaxNameLength) return Fail(kMalformedValue, names->front());
  return names->front();
}

// With bytes_max 1, four digits parse but are refused by the size check.
Result<std::vector<std::uint8_t>> Parser::Hex(const std::string& text, std::size_t& pos, std::size_t end,
                                              const Item& item, std::size_t bytes_max) {
  const auto v = PlainValue(text, pos, end);
  const auto bytes = v ? HexBytes(*v) : std::nullopt;
  if (!bytes || bytes->size() > bytes_max) {
    return FailAccepting(kInvalidValue, ItemText(text, item, v ? pos : end), HexValuesText(bytes_max));
  }
  return *bytes;
}

// The whole list is checked before anything is stored, so a failing name leaves the side as it
// was.
Status Parser::Names(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  auto names = NameValues(text, pos, end);
  if (!names || names->empty()) return FailItem(kInvalidValue, text, item, names ? pos : end);
  std::size_t list_bytes = 0;
  for (std::string& name : *names) {
    if (name.size() > kMaxNameLength) return Fail(kMalformedValue, name);
    // A member selection writes '|' where its items are separated by ','.
    if (name.front() == '[') {
      for (char& c : name) {
        if (c == '|') c = ',';
      }
    }
    // Each name counts two bytes more than its length, so three names of 10 bytes need 36. The
    // capacity applies only to lists; a single name is bounded by kMaxNameLength alone.
    list_bytes += name.size() + 2;
  }
  if (names->size() > 1 && list_bytes > kNameListCapacity) return FailItem(kMalformedValue, text, item, pos);
  // In defaults mode every name except a member selection must match at least one existing file.
  if (defaults_mode_) {
    for (const std::string& name : *names) {
      if (name.front() != '[' && !MatchesAFile(name)) return Fail(kMalformedValue, name);
    }
  }
  const Side side = item.entry->side;
  NameValue& nv = names_[IndexOf(side)];
  Name& slot = RecordName(side);
  // Within one text, a later names keyword for the same side replaces the earlier one. A single
  // name goes to the record's slot, and a list clears that slot.
  nv.count = static_cast<std::int32_t>(names->size());
  if (names->size() == 1) {
    slot.Set(names->front());
    nv.list.clear();
  } else {
    slot.Clear();
    nv.list = std::move(*names);
  }
  // Records the side letter of the names just given: k for the compressed file, otherwise the
  // letter currently assigned to the input or output side.
  jcb_.parse.name_side = side == Side::kCompressed ? 'k'
                         : side == Side::kInput    ? jcb_.parse.in_side_letter
                                                   : jcb_.parse.out_side_letter;
  return Status::Ok();
}

// Accepts "xx:yy" or a list "(xx:yy,...)" of hexadecimal byte pairs. "(41:81,10:25)" sets entry
// 0x41 to 0x81 and entry 0x10 to 0x25. kInput writes the ASCII-to-EBCDIC changes, any other side
// the EBCDIC-to-ASCII ones, and a later change of the same entry overwrites the earlier one.
Status Parser::CodeTableChanges(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  std::vector<std::string> items;
  if (pos < end && text[pos] == '(') {
    const auto list = NameValues(text, pos, end);
    if (!list) return FailItem(kInvalidValue, text, item, end);
    items = *list;
  } else {
    const auto v = PlainValue(text, pos, end);
    if (v && !v->empty()) items.push_back(*v);
  }
  if (items.empty()) return FailItem(kInvalidValue, text, item, pos);
  auto& changes = table_changes_[item.entry->side == Side::kInput ? 0 : 1];
  for (const std::string& change : items) {
    const bool pair = change.size() == 5 && change[2] == ':';  // xx:yy
    const int index = pair ? HexPairValue(change[0], change[1]) : -1;
    const int value = pair ? HexPairValue(change[3], change[4]) : -1;
    // An item that is not five characters long, lacks ':' in the middle or holds a non-hex digit
    // fails the keyword. Items before it keep their changes.
    if (index < 0 || value < 0) return FailItem(kInvalidValue, text, item, pos);
    changes[static_cast<std::size_t>(index)] = static_cast<std::int16_t>(value);
  }
  return Status::Ok();
}

// Splits "procedure(library)parameter" at the first '(' and the next ')': "p(l)x" gives p, l and
// x, and "(p)" is stripped to the procedure p. Each non-empty part is claimed on its own, so a
// parameter file may add the library to a procedure named on the command line.
Status Parser::KmExit(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  const auto v = BracketedText(text, pos, end);
  if (!v || v->empty()) return FailItem(kInvalidValue, text, item, v ? pos : end);
  if (v->size() > kMaxValueLength) return FailItem(kMalformedValue, text, item, pos);
  std::string procedure = *v;
  std::string library;
  std::string parameter;
  const std::size_t open = v->find('(');
  if (open != std::string::npos) {
    const std::size_t close = v->find(')', open + 1);
    if (close == std::string::npos) return FailItem(kMalformedValue, text, item, pos);
    procedure = v->substr(0, open);
    library = v->substr(open + 1, close - open - 1);
    parameter = v->substr(close + 1);
    if (library.size() > Name::kCapacity) return FailItem(kMalformedValue, text, item, pos);
  }
  if (procedure.size() > KeyExit::kMaxProcedureName) return FailItem(kMalformedValue, text, item, pos);
  if (!procedure.empty() && Claim(km_procedure_level_)) jcb_.km.procedure_name = procedure;
  if (!library.empty() && Claim(km_library_level_)) jcb_.km.dll_name.Set(library);
  if (!parameter.empty()) SetKmParameter(parameter);
  return Status::Ok();
}

// Hex values turn each digit pair into a byte. EBCDIC passwords go through the site's
// ASCII-to-EBCDIC table, or through Latin1ToCp500 without a definition. Plain passwords keep their
// bytes. Every path wipes value and bytes before returning, and errors show only "keyword=*".
Status Parser::StorePassword(Action action, std::string_view keyword, std::string& value) {
  const std::string shown = std::string(keyword) + "=*";
  // Room for every byte at once: a vector that grew would leave copies of a part behind.
  std::vector<std::uint8_t> bytes;
  bytes.reserve(value.size());
  if (action == Action::kPasswordHex) {
    if (value.size() % 2 != 0) {
      Wipe(value);
      return Fail(kMalformedValue, shown);
    }
    for (std::size_t i = 0; i < value.size(); i += 2) {
      const int byte = HexPairValue(value[i], value[i + 1]);
      if (byte < 0) {
        Wipe(bytes);
        Wipe(value);
        return Fail(kMalformedValue, shown);
      }
      bytes.push_back(static_cast<std::uint8_t>(byte));
    }
  } else {
    const auto& to_ebcdic = DefinitionLoaded() ? SiteAsciiToEbcdic() : Latin1ToCp500();
    for (char c : value) {
      const auto b = static_cast<std::uint8_t>(c);
      bytes.push_back(action == Action::kPasswordEbcdic ? to_ebcdic[b] : b);
    }
  }
  // "?" asks for the password at run time; for hex it is just a value of odd length.
  const bool ask = action != Action::kPasswordHex && value == "?";
  Wipe(value);
  // s stays Ok when the password is to be asked for, and when an earlier level already holds one.
  Status s;
  if (ask) {
    // password=?: the job asks on the terminal, so that the password shows nowhere.
    if (Claim(password_level_)) {
      jcb_.password.Clear();
      jcb_.password_prompt = JobControlBlock::PasswordPrompt::kAsk;
    }
  } else if (bytes.empty()) {
    // "password=" and "password=''" end here.
    s = Fail(kInvalidValue, shown);
  } else if (bytes.size() > kMaxPassword) {
    s = Fail(kPasswordTooLong, shown);
  } else if (Claim(password_level_)) {
    jcb_.password.Assign(bytes);
    jcb_.password_prompt = JobControlBlock::PasswordPrompt::kNo;
  }
  Wipe(bytes);
  return s;
}

// Unlike Word, an unknown mode is echoed as keyword=value without a list of accepted words.
// cryptmode=none also clears the password when this level may claim it.
Status Parser::SetCryptMode(std::string_view keyword, std::string_view value) {
  const auto mode = FindValue(values::kCryptMode, LowerAscii(value));
  if (!mode) return Fail(kInvalidValue, std::string(keyword) + "=" + std::string(value));
  if (Claim(crypt_mode_level_)) {
    jcb_.crypt_mode = *mode;
    if (*mode == kCryptNone && Claim(password_level_)) jcb_.password.Clear();
  }
  return Status::Ok();
}

// comment=a on the command line followed by comment=b in a parameter file keeps a. Two comments in
// the parameter string leave the later one. The password file checks comment_set_ itself before
// calling.
void Parser::SetComment(std::string_view value) {
  // A parameter file adds a comment only where none was given before.
  if (comment_set_ && jcb_.parse.param_file_active) return;
  jcb_.comment.assign(value.begin(), value.end());
  comment_set_ = true;
}

// Values outside the table are ignored, but Word only returns table values. path clears no_path,
// which no flag does.
void Parser::ApplyOption(std::int32_t option) {
  switch (option) {
    case kOptionAdd: rec_.add = 1; break;
    case kOptionAppend: rec_.append = 1; break;
    case kOptionCut: rec_.cut = 1; break;
    case kOptionNoAdd: rec_.add = 0; break;
    case kOptionNoAppend: rec_.append = 0; break;
    case kOptionNoCut: rec_.cut = 0; break;
    case kOptionNoPath: rec_.no_path = 1; break;
    case kOptionNoSuppress: rec_.suppress = 0; break;
    case kOptionPath: rec_.no_path = 0; break;
    case kOptionSuppress: rec_.suppress = 1; break;
    default: break;
  }
}

Status Parser::SetWord(const std::string& text, std::size_t& pos, std::size_t end, const Item& item, ValueTable table,
                       std::int32_t& field) {
  ASSIGN_OR_RETURN(field, Word(text, pos, end, item, table));
  return Status::Ok();
}

// The value is checked, and its errors reported, even when the level may not claim the field and
// the value is dropped.
Status Parser::ClaimWord(const std::string& text, std::size_t& pos, std::size_t end, const Item& item, ValueTable table,
                         int& field_level, std::int32_t& field) {
  ASSIGN_OR_RETURN(const std::int32_t v, Word(text, pos, end, item, table));
  if (Claim(field_level)) field = v;
  return Status::Ok();
}

// Every range passed here lies within int32, so the cast keeps the value.
Status Parser::SetNumber(const std::string& text, std::size_t& pos, std::size_t end, const Item& item, std::int64_t low,
                         std::int64_t high, std::int32_t& field, Status out_of_range) {
  ASSIGN_OR_RETURN(const std::int64_t n, Number(text, pos, end, item, low, high, out_of_range));
  field = static_cast<std::int32_t>(n);
  return Status::Ok();
}

Status Parser::SetName(const std::string& text, std::size_t& pos, std::size_t end, const Item& item, Name& field) {
  ASSIGN_OR_RETURN(const std::string name, SingleName(text, pos, end, item));
  field.Set(name);
  return Status::Ok();
}

// On failure the item is reported first, then the system text of the stat error.
Result<std::string> Parser::ExistingPath(const std::string& text, std::size_t& pos, std::size_t end, const Item& item,
                                         PathKind kind) {
  ASSIGN_OR_RETURN(std::string name, SingleName(text, pos, end, item));
  if (const int err = StatError(name, kind == PathKind::kDirectory); err != 0) {
    (void)Fail(kInvalidValue, ItemText(text, item, pos));
    IssueSystemError(err);
    return kInvalidValue;
  }
  return name;
}

// A broken value is echoed to end; one over kMaxValueLength bytes is malformed.
Result<std::string> Parser::BoundedText(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  const auto v = BracketedText(text, pos, end);
  if (!v) return FailItem(kInvalidValue, text, item, end);
  if (v->size() > kMaxValueLength) return FailItem(kMalformedValue, text, item, pos);
  return *v;
}

Result<std::uint8_t> Parser::HexByte(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  ASSIGN_OR_RETURN(const auto bytes, Hex(text, pos, end, item, 1));
  return bytes[0];
}

// header and file_info are written together, so a later header or fileinfo item in the same text
// overrides one of them.
Status Parser::SetAttributes(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  ASSIGN_OR_RETURN(const std::int32_t v, Word(text, pos, end, item, values::kAttributes));
  rec_.header = v & 1;
  rec_.file_info = (v >> 4) & 1;
  return Status::Ok();
}

// 64 becomes 65536 bytes and 0 becomes 2048, while 100000 stays as it is; each is then rounded to
// its class. The class goes to the control block at once, and the rounded size into rec_.
Status Parser::SetBufferSize(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  ASSIGN_OR_RETURN(std::int64_t n, Number(text, pos, end, item, 0, std::numeric_limits<std::int32_t>::max()));
  if (n < kKiloThreshold) n *= 1024;
  if (n < kMinBufferSize) n = kMinBufferSize;
  jcb_.buffer_class = BufferSizeClass(n);
  rec_.buffer_size = BufferClassBytes(jcb_.buffer_class);
  return Status::Ok();
}

// The compressed side takes 80 to 32768, the input and output sides 1 to 32767, or 0 to 32767 in
// defaults mode. maxsize and recsize name the compressed side.
Status Parser::SetRecordSize(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  const Side side = item.entry->side;
  const bool compressed = side == Side::kCompressed;
  const std::int64_t low = compressed ? kMinCompressedRecordSize : defaults_mode_ ? 0 : 1;
  const std::int64_t high = compressed ? kMaxCompressedRecordSize : kMaxPlainRecordSize;
  return SetNumber(text, pos, end, item, low, high, RecordSide(side).record_size);
}

// "10" gives a one-byte delimiter and "1020" a two-byte one. The packed form goes into the side's
// record_delimiter.
Status Parser::SetRecordDelimiter(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  ASSIGN_OR_RETURN(const auto bytes, Hex(text, pos, end, item, 2));
  const RecordDelimiter d =
      bytes.size() == 1 ? RecordDelimiter::One(bytes[0]) : RecordDelimiter::Two(bytes[0], bytes[1]);
  RecordSide(item.entry->side).record_delimiter = d.Packed();
  return Status::Ok();
}

// The value is overwritten even when it is broken: an unclosed quote moves pos to end, and the
// whole rest is masked. The first byte becomes '*' and the others blanks, so the text keeps its
// length and later items their positions: "password=abc,x" becomes "password=*  ,x".
Status Parser::SetPassword(std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  const Action action = item.entry->action;
  // The value is masked in the text before anything else happens to it.
  const std::size_t value_start = pos;
  auto v = PasswordText(text, pos, end);
  if (pos > value_start) {
    text[value_start] = '*';
    for (std::size_t p = value_start + 1; p < pos; ++p) text[p] = ' ';
  }
  const std::string shown = item.keyword + "=*";
  if (!v) return Fail(kInvalidValue, shown);
  // cryptkey is stored like a plain password, then claims AES as crypt mode. A password that fails
  // leaves the mode untouched.
  const Action kind = action == Action::kCryptKey ? Action::kPassword : action;
  RETURN_IF_ERROR(StorePassword(kind, item.keyword, *v));
  if (action == Action::kCryptKey && Claim(crypt_mode_level_)) jcb_.crypt_mode = kCryptAes;
  return Status::Ok();
}

// Only the four exit actions reach here; any action other than the first three falls to
// key_exit_2.
ExitName& Parser::ExitSlot(Action action) {
  return action == Action::kDataExit1   ? rec_.data_exit_1
         : action == Action::kDataExit2 ? rec_.data_exit_2
         : action == Action::kKeyExit1  ? rec_.key_exit_1
                                        : rec_.key_exit_2;
}

// Exit names are refused in defaults mode. One pair of matching quotes is removed before the empty
// and length checks, so "'EX1'" stores EX1.
Status Parser::SetExitName(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  if (defaults_mode_) return Fail(kInvalidValue, item.keyword);
  auto v = PlainValue(text, pos, end);
  if (!v) return FailItem(kInvalidValue, text, item, end);
  std::string name = *v;
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front()) {
    name = name.substr(1, name.size() - 2);
  }
  if (name.empty()) return FailItem(kInvalidValue, text, item, pos);
  if (name.size() > kMaxExitName) return FailItem(kMalformedValue, text, item, pos);
  ExitSlot(item.entry->action).Set(name);
  return Status::Ok();
}

// The library is checked against the capacity of Name, not kMaxNameLength. Like the other km
// fields, it is claimed per level.
Status Parser::SetKmLibrary(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  const auto v = PlainValue(text, pos, end);
  if (!v || v->empty()) return FailItem(kInvalidValue, text, item, v ? pos : end);
  if (v->size() > Name::kCapacity) return FailItem(kMalformedValue, text, item, pos);
  if (Claim(km_library_level_)) jcb_.km.dll_name.Set(*v);
  return Status::Ok();
}

// kmparam= with an empty value still marks the parameter as given; KmExit passes only a non-empty
// one.
void Parser::SetKmParameter(std::string_view parameter) {
  if (!Claim(km_parameter_level_)) return;
  jcb_.km.parameter.assign(parameter.begin(), parameter.end());
  jcb_.km.parameter_given = true;
}

// Messages are redirected at once, so later messages of this parse already go to the file. errno
// is read right after the failure, before Fail can change it.
Status Parser::SetLogFile(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  ASSIGN_OR_RETURN(const std::string name, SingleName(text, pos, end, item));
  if (!RedirectMessages(name)) {
    const int err = errno;
    (void)Fail(kInvalidValue, ItemText(text, item, pos));
    IssueSystemError(err);
    return kInvalidValue;
  }
  rec_.log_name.Set(name);
  return Status::Ok();
}

// "abc" and "ascii" both mean ASCII to EBCDIC, by their first letter. tab1 and tab2 must be
// written in full, so "tab" fails, and an empty value fails too.
Status Parser::SetTranslate(const std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  const auto v = PlainValue(text, pos, end);
  if (!v) return FailItem(kInvalidValue, text, item, end);
  const std::string w = LowerAscii(*v);
  if (w == "tab1") rec_.translate = StoredTranslation(Translation::kTable1);
  else if (w == "tab2") rec_.translate = StoredTranslation(Translation::kTable2);
  else if (!w.empty() && w[0] == 'a') rec_.translate = StoredTranslation(Translation::kAsciiToEbcdic);
  else if (!w.empty() && w[0] == 'e') rec_.translate = StoredTranslation(Translation::kEbcdicToAscii);
  else if (!w.empty() && w[0] == 'n') rec_.translate = StoredTranslation(Translation::kNone);
  else return FailAccepting(kInvalidValue, ItemText(text, item, pos), ValueWords(values::kTranslate));
  return Status::Ok();
}

// One case per keyword action: each reads its value with one of the helpers above, which
// report their own errors. Words, numbers and bytes here; the rest in ApplyText.
Status Parser::Apply(std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  // fields is looked up once for the side-bound keywords. Side-less keywords get the compressed
  // side, which they never write.
  const Side side = item.entry->side;
  SideFields& fields = RecordSide(side);
  switch (item.entry->action) {
    case Action::kAttributes: return SetAttributes(text, pos, end, item);
    case Action::kBlockMode: return SetWord(text, pos, end, item, values::kYesNo, rec_.block_mode);
    case Action::kFileInfo: return SetWord(text, pos, end, item, values::kYesNo, rec_.file_info);
    case Action::kHeader: return SetWord(text, pos, end, item, values::kYesNo, rec_.header);
    case Action::kCharacterSet: return SetWord(text, pos, end, item, values::kCharacterSet, rec_.character_set);
    case Action::kStreamFormat: return SetWord(text, pos, end, item, values::kStreamFormat, rec_.stream_format);
    // info and show write the same field, so the later of the two in a text wins.
    case Action::kInfo: return SetWord(text, pos, end, item, values::kInfo, rec_.show);
    case Action::kShow: return SetWord(text, pos, end, item, values::kShow, rec_.show);
    case Action::kCloseDisposition:
      return SetWord(text, pos, end, item, values::kCloseDisposition, fields.close_disposition);
    case Action::kDevice: return SetWord(text, pos, end, item, values::kDevice, fields.device);
    case Action::kOrganisation: return SetWord(text, pos, end, item, values::kOrganisation, fields.organisation);
    case Action::kRecordFormat: return SetWord(text, pos, end, item, values::kRecordFormat, fields.record_format);
    case Action::kProgress: return ClaimWord(text, pos, end, item, values::kYesNo, progress_level_, jcb_.progress);
    case Action::kSync: return ClaimWord(text, pos, end, item, values::kYesNo, sync_level_, jcb_.sync);
    case Action::kSecureInfo:
      return ClaimWord(text, pos, end, item, values::kSecureInfo, secure_info_level_, jcb_.secure_info);
    case Action::kMode: {
      ASSIGN_OR_RETURN(const std::int32_t v, Word(text, pos, end, item, values::kMode));
      SetMode(v);
      return Status::Ok();
    }
    case Action::kOption: {
      ASSIGN_OR_RETURN(const std::int32_t v, Word(text, pos, end, item, values::kOption));
      ApplyOption(v);
      return Status::Ok();
    }
    case Action::kPriority: {
      ASSIGN_OR_RETURN(const std::int32_t v, Word(text, pos, end, item, values::kPriority));
      (void)SetPriority(v);  // a priority that cannot be lowered does not stop the job
      return Status::Ok();
    }
    case Action::kBlockSize:
      // A compressed-side block size out of range is reported as malformed, an input or output one
      // as invalid.
      return SetNumber(text, pos, end, item, 0, kMaxBlockSize, fields.block_size,
                       side == Side::kCompressed ? kMalformedValue : kInvalidValue);
    case Action::kEffort: return SetNumber(text, pos, end, item, kMinEffort, kMaxEffort, jcb_.effort);
    // kdflimit bypasses rec_ and is claimed for the current level.
    case Action::kKdfLimit: {
      ASSIGN_OR_RETURN(const std::int64_t n, Number(text, pos, end, item, 1, limits::kMaxKdfLimit));
      if (Claim(kdf_limit_level_)) jcb_.kdf_limit = static_cast<std::int32_t>(n);
      return Status::Ok();
    }
    case Action::kMaxRecords: return SetNumber(text, pos, end, item, 0, kMaxSegmentRecords, rec_.max_records);
    case Action::kLevel:
      return SetNumber(text, pos, end, item, limits::kMinZstdLevel, limits::kMaxZstdLevel, rec_.level);
    case Action::kThreads: return SetNumber(text, pos, end, item, 0, limits::kMaxThreads, rec_.threads);
    case Action::kBufferSize: return SetBufferSize(text, pos, end, item);
    case Action::kRecordSize: return SetRecordSize(text, pos, end, item);
    case Action::kRecordDelimiter: return SetRecordDelimiter(text, pos, end, item);
    case Action::kPadChar: {
      ASSIGN_OR_RETURN(rec_.pad_char, HexByte(text, pos, end, item));
      rec_.pad_char_given = 1;
      return Status::Ok();
    }
    case Action::kTrimChar: {
      ASSIGN_OR_RETURN(trim_char_, HexByte(text, pos, end, item));
      // trimchar turns suppress on only when neither this text's record nor the control block
      // holds a suppress value.
      if (!IsGivenFlag(rec_.suppress) && !IsGivenFlag(jcb_.suppress)) rec_.suppress = 1;
      return Status::Ok();
    }
    default: return ApplyText(text, pos, end, item);
  }
}

// The keywords whose values are names, paths, texts, passwords or exit names.
Status Parser::ApplyText(std::string& text, std::size_t& pos, std::size_t end, const Item& item) {
  switch (item.entry->action) {
    case Action::kNames: return Names(text, pos, end, item);
    // The file named here is read after the parameter string is merged. Named inside a parameter
    // file it has no effect, because one file is read per run and the merge keeps the name already
    // set.
    case Action::kParameterFile: return SetName(text, pos, end, item, rec_.parameter_file_name);
    case Action::kPasswordFile: return SetName(text, pos, end, item, password_file_name_);
    case Action::kCodeTable: {
      ASSIGN_OR_RETURN(const std::string name, ExistingPath(text, pos, end, item, PathKind::kFile));
      rec_.code_table_name.Set(name);
      return Status::Ok();
    }
    case Action::kOutputPath: {
      ASSIGN_OR_RETURN(const std::string name, ExistingPath(text, pos, end, item, PathKind::kDirectory));
      // A path whose full form the slot does not take is reported as malformed.
      return rec_.output_path.Set(FullPath(name)) ? Status::Ok() : Fail(kMalformedValue, name);
    }
    case Action::kLogFile: return SetLogFile(text, pos, end, item);
    case Action::kCodeTableChanges: return CodeTableChanges(text, pos, end, item);
    case Action::kTranslate: return SetTranslate(text, pos, end, item);
    case Action::kComment: {
      ASSIGN_OR_RETURN(const std::string comment, BoundedText(text, pos, end, item));
      SetComment(comment);
      return Status::Ok();
    }
    case Action::kCryptMode: {
      const auto v = PlainValue(text, pos, end);
      return v ? SetCryptMode(item.keyword, *v) : FailItem(kInvalidValue, text, item, end);
    }
    case Action::kPassword:
    case Action::kPasswordEbcdic:
    case Action::kPasswordHex:
    case Action::kCryptKey: return SetPassword(text, pos, end, item);
    case Action::kDataExit1:
    case Action::kDataExit2:
    case Action::kKeyExit1:
    case Action::kKeyExit2: return SetExitName(text, pos, end, item);
    case Action::kKmLibrary: return SetKmLibrary(text, pos, end, item);
    case Action::kKmExit: return KmExit(text, pos, end, item);
    case Action::kKmParameter: {
      ASSIGN_OR_RETURN(const std::string parameter, BoundedText(text, pos, end, item));
      SetKmParameter(parameter);
      return Status::Ok();
    }
    // keylength always fails: with kMalformedValue for 1 to 255, with kInvalidValue otherwise.
    case Action::kKeyLength: {
      const auto v = PlainValue(text, pos, end);
      const auto n = v ? Decimal(*v) : std::nullopt;
      return FailItem(n && *n >= 1 && *n <= 255 ? kMalformedValue : kInvalidValue, text, item, v ? pos : end);
    }
    // Actions that neither this switch nor Apply handles end here as an invalid value.
    default: return Fail(kInvalidValue, item.keyword);
  }
}

// The compressed side must be sequential (organisation 0), with record format 0, 1 or 3 (variable,
// fix, text/stream). A fixed format then needs a positive record size on every side, and undefined
// (2) needs one on the input and output sides. Sides are checked in the order k, o, i, and only
// the first failure is reported.
Status Parser::ValidateDefaults() {
  const SideFields& k = rec_.k;
  if (IsGiven(k.organisation) && k.organisation != 0) {
    const char* name = ValueName(names::kOrganisation, k.organisation);
    IssueMessage(kError, kNotSequential.message(), name);
    PrintMessage(kEchoOrganisation, name);
    return kNotSequential;
  }
  const bool k_format_ok =
      !IsGiven(k.record_format) || k.record_format == 0 || k.record_format == 1 || k.record_format == 3;
  if (!k_format_ok) {
    const char* name = ValueName(names::kRecordFormat, k.record_format);
    IssueMessage(kError, kRecordFormatNotSupported.message(), name);
    PrintMessage(kEchoOrganisation, ValueName(names::kOrganisation, IsGiven(k.organisation) ? k.organisation : 0));
    PrintMessage(kEchoRecordFormat, name);
    return kRecordFormatNotSupported;
  }
  auto size_missing = [](const SideFields& s, bool undefined_too) {
    const bool needs = s.record_format == 1 || (undefined_too && s.record_format == 2);
    return needs && (!IsGiven(s.record_size) || s.record_size <= 0);
  };
  struct Check {
    const SideFields& side;
    bool undefined_too;
    std::uint32_t line;
  };
  const Check checks[] = {
      {rec_.k, false, kEchoRecordSize}, {rec_.o, true, kEchoOutRecordSize}, {rec_.i, true, kEchoInRecordSize}};
  for (const Check& c : checks) {
    if (size_missing(c.side, c.undefined_too)) {
      const char* name = ValueName(names::kRecordFormat, c.side.record_format);
      IssueMessage(kError, kRecordSizeMissing.message(), name);
      if (IsGiven(c.side.record_size)) {
        PrintMessage(c.line, c.side.record_size);
      } else {
        PrintMessage(c.line, kUnknownText);
      }
      return kRecordSizeMissing;
    }
  }
  return Status::Ok();
}

// Runs after each text and takes a field only where the control block has none, so the first level
// to give a value keeps it. Within one chunk, later items overwrite earlier ones in rec_. Across
// chunks the earlier merge has already fixed the value, so "mode=adc" in one chunk and "mode=zstd"
// in a later one leave adc.
void Parser::MergeGiven() {
  const int level = level_ < kMaxLevel ? level_ : kMaxLevel;
  const ParameterRecord& r = rec_;
  MergeInt(jcb_.block_mode, r.block_mode);
  MergeInt(jcb_.crypt_mode, r.crypt_mode);
  MergeInt(jcb_.character_set, r.character_set);
  MergeInt(jcb_.header, r.header);
  MergeInt(jcb_.file_info, r.file_info);
  MergeInt(jcb_.buffer_size, r.buffer_size);
  MergeInt(jcb_.mode, r.mode);
  MergeInt(jcb_.direction, r.direction);
  MergeInt(jcb_.max_records, r.max_records);
  // A level of 0 in the record is passed on as not given.
  MergeInt(jcb_.level, r.level == 0 ? kNotGiven : r.level);
  MergeInt(jcb_.threads, r.threads);
  MergeInt(jcb_.secure_info, r.secure_info);
  MergeInt(jcb_.show, r.show);
  MergeInt(jcb_.stream_format, r.stream_format);
  MergeInt(jcb_.translate, r.translate);
  MergeFlag(jcb_.cut, r.cut);
  MergeFlag(jcb_.suppress, r.suppress);
  MergeFlag(jcb_.no_path, r.no_path);
  MergeFlag(jcb_.append, r.append);
  MergeFlag(jcb_.add, r.add);
  if (jcb_.pad_char_given == 0 && r.pad_char_given != 0) {
    jcb_.pad_char = r.pad_char;
    jcb_.pad_char_given = 1;
  }
  MergeSide(jcb_.k, r.k, Negate::kNo);
  MergeSide(jcb_.i, r.i, Negate::kNo);
  MergeSide(jcb_.o, r.o, Negate::kNo);
  MergeName(jcb_.code_table_name, r.code_table_name);
  MergeName(jcb_.log_name, r.log_name);
  MergeName(jcb_.param_file_name, r.parameter_file_name);
  MergeName(jcb_.output_path, r.output_path);
  MergeName(jcb_.data_exit_1, r.data_exit_1);
  MergeName(jcb_.data_exit_2, r.data_exit_2);
  MergeName(jcb_.key_exit_1, r.key_exit_1);
  MergeName(jcb_.key_exit_2, r.key_exit_2);
  MergeName(jcb_.password_file_name, password_file_name_);
  if (jcb_.trim_char == -1) jcb_.trim_char = trim_char_;

  struct NameMerge {
    NameSide& to;
    const Name& single;
    const NameValue& given;
  };
  const NameMerge merges[] = {{jcb_.k_names, rec_.compressed_name, names_[kSideK]},
                              {jcb_.i_names, rec_.input_name, names_[kSideI]},
                              {jcb_.o_names, rec_.output_name, names_[kSideO]}};
  for (const NameMerge& m : merges) {
    // A side that received names from an earlier level keeps them. name_level records the capped
    // level that gave them.
    if (m.given.count == 0 || m.to.name_count != 0) continue;
    m.to.name_count = m.given.count;
    m.to.names_left = m.given.count;
    if (m.given.count == 1) {
      m.to.name = m.single;
    } else {
      m.to.list = m.given.list;
    }
    m.to.name_level = static_cast<std::uint8_t>(level);
  }
  // For each entry, the first level to change a byte wins. table_changes_ keeps earlier changes,
  // which merge again without effect.
  for (std::size_t t = 0; t < 2; ++t) {
    for (std::size_t n = 0; n < 256; ++n) {
      if (merged_changes_[t][n] < 0) merged_changes_[t][n] = table_changes_[t][n];
    }
  }
}

// Runs after every text is merged: the site's values fill what is still open, and then the
// direction decides which site side feeds which job side. The site gives names only as single
// names.
Status Parser::MergeSiteDefaults(const ParameterRecord& site) {
  jcb_.parse.parse_phase = ParsePhase::kSiteDefaultsMerged;
  MergeInt(jcb_.block_mode, site.block_mode);
  MergeInt(jcb_.crypt_mode, site.crypt_mode);
  MergeInt(jcb_.character_set, site.character_set);
  MergeInt(jcb_.header, site.header);
  MergeInt(jcb_.file_info, site.file_info);
  MergeInt(jcb_.buffer_size, site.buffer_size);
  MergeInt(jcb_.mode, site.mode);
  MergeInt(jcb_.direction, site.direction);
  // zstd sizes its segments by bytes; a max_records of the site (meant for the other
  // methods) does not bound them, one of the job does.
  jcb_.max_records_from_site = !IsGiven(jcb_.max_records) && IsGiven(site.max_records);
  MergeInt(jcb_.max_records, site.max_records);
  // 0 is "not given" (bytes reserved in earlier definition files); a site value outside
  // 1..19 is taken as not given too, and the job uses the default.
  if (site.level >= limits::kMinZstdLevel && site.level <= limits::kMaxZstdLevel) MergeInt(jcb_.level, site.level);
  MergeInt(jcb_.threads, site.threads);
  MergeInt(jcb_.secure_info, site.secure_info);
  MergeInt(jcb_.show, site.show);
  MergeInt(jcb_.stream_format, site.stream_format);
  MergeInt(jcb_.translate, site.translate);
  MergeName(jcb_.output_path, site.output_path);
  MergeName(jcb_.code_table_name, site.code_table_name);
  struct NameMerge {
    NameSide& to;
    const Name& single;
  };
  const NameMerge site_names[] = {
      {jcb_.k_names, site.compressed_name}, {jcb_.i_names, site.input_name}, {jcb_.o_names, site.output_name}};
  for (const NameMerge& m : site_names) {
    if (m.to.name_count != 0 || m.single.empty()) continue;
    m.to.name = m.single;
    m.to.name_count = 1;
    m.to.names_left = 1;
  }

  const std::int32_t direction = jcb_.direction;
  constexpr auto kCompress = static_cast<std::int32_t>(JobDirection::kCompress);
  constexpr auto kDecompress = static_cast<std::int32_t>(JobDirection::kDecompress);
  // Without a direction from the job or the site the run fails. The error shows the value when one
  // was given, else nothing.
  if (direction != kDecompress && direction != kCompress) {
    return Fail(kInvalidDirection, IsGiven(direction) ? std::to_string(direction) : std::string());
  }
  jcb_.compressing = direction;
  // Compressing reads side i and writes side k: the site's input values merge as they are, and its
  // compressed-side values merge negated. Decompressing reads k and writes o, with the output
  // values negated. defaults_overridden notes that the job itself described the written side.
  if (direction == kCompress) {
    jcb_.parse.in_side_letter = 'i';
    jcb_.parse.out_side_letter = 'k';
    MergeSide(jcb_.i, site.i, Negate::kNo);
    if (AnyGiven(jcb_.k)) jcb_.parse.defaults_overridden = 'k';
    MergeSide(jcb_.k, site.k, Negate::kYes);
  } else {
    jcb_.parse.in_side_letter = 'k';
    jcb_.parse.out_side_letter = 'o';
    MergeSide(jcb_.k, site.k, Negate::kNo);
    if (AnyGiven(jcb_.o)) jcb_.parse.defaults_overridden = 'd';
    MergeSide(jcb_.o, site.o, Negate::kYes);
  }
  MergeName(jcb_.data_exit_1, site.data_exit_1);
  MergeName(jcb_.data_exit_2, site.data_exit_2);
  MergeName(jcb_.key_exit_1, site.key_exit_1);
  MergeName(jcb_.key_exit_2, site.key_exit_2);
  if (jcb_.pad_char_given == 0 && site.pad_char_given != 0) {
    jcb_.pad_char = site.pad_char;
    jcb_.pad_char_given = 1;
  }
  MergeFlag(jcb_.cut, site.cut);
  MergeFlag(jcb_.suppress, site.suppress);
  MergeFlag(jcb_.no_path, site.no_path);
  MergeFlag(jcb_.append, site.append);
  MergeFlag(jcb_.add, site.add);
  return Status::Ok();
}

// Lines are reduced to their items and joined with ',' into chunks of up to kChunkCapacity bytes.
// Each chunk is parsed at the next level and merged at once, and empty or comment lines add
// nothing. A line that would overflow a chunk starts the next one.
Status Parser::ReadParameterFile() {
  if (parameter_file_read_ || jcb_.param_file_name.empty()) return Status::Ok();
  parameter_file_read_ = true;
  const std::string path = jcb_.param_file_name.str();
  auto source = OpenTextLines(path);
  if (!source.ok()) return FileFailure(path, source.status());
  jcb_.parse.param_file_active = true;
  jcb_.parse.param_file_path.Set(path);

  std::string line;
  std::string chunk;
  std::string carried;  // the items of a line that no longer fitted the last chunk
  // Their room is taken once: a string that grew would leave what it held, passwords given
  // in the file too, in the memory it gave back.
  line.reserve(2 * kMaxParameterLine);
  chunk.reserve(kChunkCapacity + 2 * kMaxParameterLine);
  carried.reserve(2 * kMaxParameterLine);
  bool at_end = false;
  Status status;
  while (!at_end && status.ok()) {
    chunk.assign(carried);
    Wipe(carried);
    for (;;) {
      auto more = (*source)->Next(line);
      if (!more.ok()) {
        status = FileFailure(path, more.status());
        break;
      }
      if (!*more) {
        at_end = true;
        break;
      }
      const std::string_view items = LineItems(line);
      if (items.empty()) continue;
      // The items of one line never exceed kMaxParameterLine, so a carried line always fits the
      // next, empty chunk, and no line is split between chunks.
      if (chunk.size() + items.size() + 1 > kChunkCapacity) {
        carried.assign(items);
        carried.push_back(',');
        break;
      }
      chunk.append(items);
      chunk.push_back(',');
    }
    if (status.ok() && !chunk.empty()) {
      chunk.pop_back();  // the ',' after the last item
      // Each chunk is a level of its own, so fields that an earlier chunk claimed or merged stay.
      ++level_;
      jcb_.parse.param_file_level = static_cast<std::uint8_t>(level_ < kMaxLevel ? level_ : kMaxLevel);
      status = ParseText(chunk, 0, chunk.size());
      // No merge after an error; after list, Run returns kListDefaults.
      if (status.ok() && !list_requested_) MergeGiven();
      if (list_requested_) break;
    }
    // The chunk may hold passwords from the file, masked or not, so it is wiped before the next
    // one is built.
    Wipe(chunk);
  }
  Wipe(line);
  Wipe(chunk);
  Wipe(carried);
  jcb_.parse.param_file_active = false;
  return status;
}

// Lines have the form keyword = value; blanks around '=' and at the end are ignored. Only password
// keywords, cryptmode and comment are taken, and the first other line ends the reading without
// error. Only the first password counts, and a password already given on the command line or in a
// parameter file skips the file entirely.
Status Parser::ReadPasswordFile() {
  if (jcb_.password_file_name.empty() || !jcb_.password.empty()) return Status::Ok();
  if (password_file_open_) {
    IssueText("%s\n", "Internal Errror Open PasswordFile");
    return Status::Internal();
  }
  const std::string path = jcb_.password_file_name.str();
  auto source = OpenTextLines(path);
  if (!source.ok()) return FileFailure(path, source.status());
  // A password file that others may read is no better than the password on the command line;
  // one that others may write holds whatever password they put in it.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRGRP | S_IROTH | S_IWGRP | S_IWOTH)) != 0) {
    IssueMessage(kWarning, kPasswordFileReadable.message(), path);
  }
  password_file_open_ = true;
  ++level_;  // after the parameter texts: their values stay

  std::string line;
  std::string value;
  line.reserve(2 * kMaxParameterLine);
  value.reserve(2 * kMaxParameterLine);
  Status status;
  for (;;) {
    auto more = (*source)->Next(line);
    if (!more.ok()) {
      status = FileFailure(path, more.status());
      break;
    }
    if (!*more) break;
    std::size_t b = 0;
    while (b < line.size() && static_cast<unsigned char>(line[b]) <= ' ') ++b;
    // Unlike in parameter files, a '!' inside a value is not a comment here; only lines starting
    // with '!' or ';' are skipped.
    if (b == line.size() || line[b] == '!' || line[b] == ';') continue;
    const std::size_t eq = line.find('=', b);
    if (eq == std::string::npos) break;
    std::size_t kw_end = eq;
    while (kw_end > b && static_cast<unsigned char>(line[kw_end - 1]) <= ' ') --kw_end;
    const std::string keyword = line.substr(b, kw_end - b);
    const KeywordEntry* entry = FindKeyword(LowerAscii(keyword));
    if (entry == nullptr) break;
    std::size_t v_end = line.size();
    while (v_end > eq + 1 && static_cast<unsigned char>(line[v_end - 1]) <= ' ') --v_end;
    value.assign(line, eq + 1, v_end - eq - 1);
    const Action action = entry->action;
    if (action == Action::kPassword || action == Action::kPasswordEbcdic || action == Action::kPasswordHex ||
        action == Action::kCryptKey) {
      if (jcb_.password.empty()) {
        // Quotes are stripped as one matching pair around the whole value, and a single unmatched
        // quote is invalid. Hex passwords keep their quotes and then fail as non-hex.
        if (action != Action::kPasswordHex && !value.empty() && (value.front() == '"' || value.front() == '\'')) {
          if (value.size() < 2 || value.back() != value.front()) {
            status = Fail(kInvalidValue, keyword + "=*");
            break;
          }
          value.erase(0, 1);
          value.pop_back();
        }
        const Action kind = action == Action::kCryptKey ? Action::kPassword : action;
        status = StorePassword(kind, keyword, value);
        if (!status.ok()) break;
        if (action == Action::kCryptKey && Claim(crypt_mode_level_)) jcb_.crypt_mode = kCryptAes;
      }
    } else if (action == Action::kCryptMode) {
      status = SetCryptMode(keyword, value);
      if (!status.ok()) break;
    } else if (action == Action::kComment) {
      // The comment must have balanced parentheses, and an outer pair is removed as in
      // BracketedText.
      if (!Balanced(value)) {
        status = Fail(kInvalidValue, keyword + "=" + value);
        break;
      }
      if (!comment_set_) SetComment(StripOuterPair(value));
    } else {
      break;
    }
  }
  Wipe(value);
  Wipe(line);
  password_file_open_ = false;
  // A password file is named to give the password: without one the job would run
  // unencrypted, or fail later for want of a key.
  if (status.ok() && jcb_.password.empty() && !jcb_.km.named()) return Fail(kNoPasswordInFile, path);
  return status;
}

// A password present at this point decides the crypt mode through ApplyPasswordDefaults. Without
// one, a pending prompt is enough. Otherwise AES prompts at the terminal, the own cipher fails,
// and a named key manager needs neither.
Status Parser::CheckEncryption() {
  const std::int32_t crypt = IsGiven(jcb_.crypt_mode) ? jcb_.crypt_mode : kCryptNone;
  if (!jcb_.password.empty()) {
    ApplyPasswordDefaults(jcb_);
    return Status::Ok();
  }
  if (jcb_.password_prompt != JobControlBlock::PasswordPrompt::kNo) return Status::Ok();
  if (crypt != kCryptNone && !jcb_.km.named()) {
    // AES without a password: the job asks for it when a user sits at a terminal.
    if (crypt == kCryptAes) {
      jcb_.password_prompt = JobControlBlock::PasswordPrompt::kAskOnTerminal;
      return Status::Ok();
    }
    return Fail(kKeyCheckFailed,
                MessageText(kTextPasswordMissing) + " (cryptmode=" + ValueName(names::kCryptMode, crypt) + ")");
  }
  return Status::Ok();
}

Status Parser::SetUpTranslation() {
  const std::int32_t translate = IsGiven(jcb_.translate) ? jcb_.translate : StoredTranslation(Translation::kNone);
  // A code-table file serves only a translation: without one it is neither loaded nor checked.
  if (translate == StoredTranslation(Translation::kNone)) return Status::Ok();
  // The ASCII-to-EBCDIC table is the code-table file's second half, the EBCDIC-to-ASCII table
  // its first; without a code-table file, the site's.
  const bool to_ebcdic = TranslatesToEbcdic(translate);
  // The optional holds its own array, so the changes below alter neither the loaded file nor the
  // site tables.
  std::optional<std::array<std::uint8_t, 256>> table;
  if (!jcb_.code_table_name.empty()) {
    const std::string name = jcb_.code_table_name.str();
    if (Status s = LoadCodeTable(name); !s.ok()) {
      IssueMessage(kError, kEchoCodeTable, name);
      IssueMessage(kError, s.message(), name);
      return s;
    }
    const auto& file = LoadedCodeTable();
    table = to_ebcdic ? file->second : file->first;
  } else if (DefinitionLoaded()) {
    table = to_ebcdic ? SiteAsciiToEbcdic() : SiteEbcdicToAscii();
  }
  if (!table) return Fail(kNoCodeTable, ValueName(names::kTranslate, translate));

  // Changes apply only to a translation in their own direction: the ascii_ebcdic changes are used
  // only when translating to EBCDIC.
  const auto& changes = merged_changes_[to_ebcdic ? 0 : 1];
  for (std::size_t n = 0; n < 256; ++n) {
    if (changes[n] >= 0) (*table)[n] = static_cast<std::uint8_t>(changes[n]);
  }
  // When translating to ASCII and byte 0x40 maps to a blank, 0x40 becomes the trim character,
  // unless one was given.
  if (!to_ebcdic && jcb_.trim_char == -1 && (*table)[0x40] == ' ') jcb_.trim_char = 0x40;
  if (Compressing(jcb_)) {
    // Only when compressing is the comment passed through the final table, changes included.
    for (std::uint8_t& b : jcb_.comment) b = (*table)[b];
  }
  jcb_.translate_table = table;
  return Status::Ok();
}

// The checks run in this order, so when secureinfo=yes and add are both given, the add conflict is
// reported first.
Status Parser::CheckMethod() {
  // The method and crypt mode of a decompression come from the compressed file.
  if (!Compressing(jcb_)) return Status::Ok();
  // The methods in the adc frame, which carries encryption and the security extension.
  const bool adc_family = jcb_.mode == kModeAdc || jcb_.mode == kModeNdc || jcb_.mode == kModeZstd;
  if (IsGiven(jcb_.secure_info) && jcb_.secure_info == 1) {
    if (jcb_.add == 1) return Fail(kSecureWithAdd, "secureinfo=yes");
    if (!adc_family) return Fail(kSecureNeedsAdc, ValueName(names::kMode, jcb_.mode));
  }
  // AES always writes the security extension, whose file trailer seals the compressed file:
  // members added behind it could never be read, and would make the file unreadable.
  if (jcb_.add == 1 && IsGiven(jcb_.crypt_mode) && jcb_.crypt_mode == kCryptAes) {
    return Fail(kSecureWithAdd, "cryptmode=aes");
  }
  // A pending password prompt counts as encrypting even without a crypt mode.
  const bool encrypting = (IsGiven(jcb_.crypt_mode) && jcb_.crypt_mode != kCryptNone) ||
                          jcb_.password_prompt != JobControlBlock::PasswordPrompt::kNo;
  if (encrypting && !adc_family) return Fail(kMethodNotSupported, ValueName(names::kMode, jcb_.mode));
  // zstd is encrypted with AES only: the own cipher authenticates nothing.
  if (jcb_.mode == kModeZstd && IsGiven(jcb_.crypt_mode) && jcb_.crypt_mode == kCryptOwn) {
    return Fail(kMethodNotSupported, "mode=zstd,cryptmode=vesk");
  }
  return Status::Ok();
}

}  // namespace

// Replaces only a missing or none crypt mode: AES when a key manager is named or the mode is zstd,
// otherwise the own cipher. An explicit cryptmode=vesk stays, and CheckMethod then rejects it with
// zstd.
void ApplyPasswordDefaults(JobControlBlock& jcb) {
  if (jcb.password.empty() || !Compressing(jcb)) return;
  if (!IsGiven(jcb.crypt_mode) || jcb.crypt_mode == kCryptNone) {
    // zstd knows AES only.
    jcb.crypt_mode = jcb.km.named() || jcb.mode == kModeZstd ? kCryptAes : kCryptOwn;
  }
}

// A new Parser per call, so levels and claims start afresh each time.
Result<ParseOutcome> ParseParameters(JobControlBlock& jcb) {
  Parser parser(jcb);
  auto outcome = parser.Run();
  // Values behind an error were never reached by the parse: mask them too.
  MaskPasswordsInPlace(jcb.parameter_copy);
  return outcome;
}

}  // namespace vesk
