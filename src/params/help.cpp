// The help, the manual page and the bash completion of vesk4, made from the keyword tables.
#include "params/help.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "params/control_block.hpp"
#include "support/format.hpp"
#include "support/parameter_record.hpp"
#include "support/support_files.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

// Right margin for Wrap: a word that would pass column 79 moves to a new line, but a single word
// longer than the width is still written whole.
constexpr std::size_t kWidth = 79;

// Turns a keyword's side into the noun used in summaries; kNone and any value outside the cases
// fall back to "the file".
std::string FileOf(Side side) {
  switch (side) {
    case Side::kCompressed: return "the compressed file";
    case Side::kInput: return "the input file";
    case Side::kOutput: return "the output file";
    case Side::kNone: break;
  }
  return "the file";
}

// Prefix that makes a file keyword's site field name: kInput with "block_size" gives
// "i_block_size", the name SiteDefault later hands to FindParameterField; kNone gets no prefix.
std::string FieldPrefix(Side side) {
  switch (side) {
    case Side::kCompressed: return "k_";
    case Side::kInput: return "i_";
    case Side::kOutput: return "o_";
    case Side::kNone: break;
  }
  return "";
}

// The site field names which site default is shown for the keyword; an empty field makes
// SiteDefault report none. Flag sets only summary and field, and also serves as the "?" and
// "refused" fallback of the Doc functions.
KeywordDoc Flag(std::string summary, std::string field = {}) {
  KeywordDoc d;
  d.summary = std::move(summary);
  d.site_field = std::move(field);
  return d;
}

// The value table serves Placeholder and ValuesText, and lets SiteDefault turn a stored number
// back into its word.
KeywordDoc Word(std::string summary, ValueTable values, std::string field = {}) {
  KeywordDoc d;
  d.summary = std::move(summary);
  d.form = ValueForm::kWord;
  d.values = values;
  d.site_field = std::move(field);
  return d;
}

// low and high become the "low-high" range of ValuesText; Placeholder writes N for it.
KeywordDoc Number(std::string summary, std::int64_t low, std::int64_t high, std::string field = {}) {
  KeywordDoc d;
  d.summary = std::move(summary);
  d.form = ValueForm::kNumber;
  d.low = low;
  d.high = high;
  d.site_field = std::move(field);
  return d;
}

// More than one byte makes ValuesText offer 2 or 4 hexadecimal digits, one byte offers 2.
KeywordDoc Hex(std::string summary, std::size_t bytes, std::string field = {}) {
  KeywordDoc d;
  d.summary = std::move(summary);
  d.form = ValueForm::kHex;
  d.hex_bytes = bytes;
  d.site_field = std::move(field);
  return d;
}

// For names, texts and secrets: only a form and a summary, with no range or table.
KeywordDoc Of(ValueForm form, std::string summary, std::string field = {}) {
  KeywordDoc d;
  d.summary = std::move(summary);
  d.form = form;
  d.site_field = std::move(field);
  return d;
}

// Entries with these actions never become items in BuildItems; RefusedKeywords lists them apart,
// and DocOf maps them to "refused".
bool IsRefused(Action a) {
  return a == Action::kFormat || a == Action::kKeyLength || a == Action::kRejected || a == Action::kUnknown;
}

// What a flag (a keyword without a value) does.
KeywordDoc FlagDoc(const KeywordEntry& e) {
  // file and p are worked out for every flag, though only the delete and user I/O cases use them.
  const std::string file = FileOf(e.side);
  const std::string p = FieldPrefix(e.side);
  switch (e.action) {
    case Action::kCompress:
      return Flag("compress: read the input files (veskin=) into members of a compressed file (veskfile=)");
    case Action::kDecompress:
      return Flag("decompress: write the members of compressed files (veskfile=) out again (veskout=)");
    case Action::kModeFlag: {
      // WordOfValue gives null for a code not in the mode table, and the summary then ends in "?".
      const char* word = WordOfValue(values::kMode, e.code);
      return Flag(std::string("short for mode=") + (word != nullptr ? word : "?"));
    }
    case Action::kAdd:
      return Flag("add the members to an existing compressed file (not to one sealed by AES or secureinfo)", "add");
    case Action::kAppend: return Flag("write the output behind the end of an existing output file", "append");
    case Action::kCut:
      return Flag(
          "cut records longer than the fixed output record size (warning 111, the first of each member); "
          "without it such a record ends the job with 72",
          "cut");
    case Action::kNoCut: return Flag("a record longer than the fixed output record size ends the job (72)");
    case Action::kSuppress: return Flag("remove trailing blanks (or the trimchar=) from output text lines", "suppress");
    case Action::kNoSuppress: return Flag("keep the trailing blanks of output text lines");
    case Action::kNoPath: return Flag("store the member names without their directories", "no_path");
    case Action::kDeleteYes:
      // The site field takes the side's prefix, so the input side gives "i_delete".
      return Flag(std::string("delete ") + (e.side == Side::kInput ? "the input files" : "the compressed files read") +
                      " once the whole job has succeeded",
                  p + "delete");
    case Action::kDeleteNo:
      return Flag(std::string("keep ") + (e.side == Side::kInput ? "the input files" : "the compressed files read"));
    case Action::kFileInfoYes:
      return Flag("store the file information (format, attributes, times) with each member", "file_info");
    case Action::kFileInfoNo: return Flag("store no file information with the members");
    case Action::kHeaderYes: return Flag("write a file header (name and description) with each member", "header");
    case Action::kHeaderNo: return Flag("write no file headers");
    case Action::kUserIoYes:
      // No site field is given, so no default is shown for it.
      return Flag("user I/O for " + file + ": there is no user I/O exit, so the file cannot be opened");
    case Action::kDuplicateKeysYes:
    case Action::kDuplicateKeysNo:
    case Action::kNoTest: return Flag("accepted, without effect");
    case Action::kList: return Flag("list the site defaults (veskdef.dat) and end");
    // An action that is no flag lands here and its summary becomes "?".
    default: break;
  }
  return Flag("?");
}

// What a keyword does whose value describes one of the files: the side says which.
KeywordDoc FileDoc(const KeywordEntry& e) {
  // As in FlagDoc, the side picks both the noun of the summary and the prefix of the site field.
  const std::string file = FileOf(e.side);
  const std::string p = FieldPrefix(e.side);
  switch (e.action) {
    case Action::kCodeTableChanges: {
      // Only the input side names the ASCII-to-EBCDIC table; every other side names the
      // EBCDIC-to-ASCII one.
      KeywordDoc d = Of(ValueForm::kText, std::string("change entries of the ") +
                                              (e.side == Side::kInput ? "ASCII-to-EBCDIC" : "EBCDIC-to-ASCII") +
                                              " table of translate=");
      d.values_note = "xx:yy, or a list (xx:yy,xx:yy,...) of hexadecimal bytes: entry xx becomes yy";
      return d;
    }
    case Action::kBlockSize:
      // The ASN.1 note is left off for the compressed side only; the range is 0 to
      // limits::kMaxBlockSize for every side.
      return Number("block size of " + file + (e.side == Side::kCompressed ? "" : " (ASN.1 blocks)"), 0,
                    limits::kMaxBlockSize, p + "block_size");
    case Action::kCloseDisposition:
      return Word("close disposition of " + file + " (listed; no effect on disk files)", values::kCloseDisposition,
                  p + "close_disposition");
    case Action::kDevice: return Word("device of " + file + " (listed)", values::kDevice, p + "device");
    case Action::kNames: {
      // Names get no site field, so DefaultText always falls back to the default_note set per side
      // here.
      KeywordDoc d;
      d.form = ValueForm::kNames;
      switch (e.side) {
        case Side::kInput:
          d.summary = "the input files: a name, a pattern (logs/*.log) or a list (a.txt,b.txt)";
          d.default_note = "standard input";
          break;
        case Side::kOutput:
          d.summary = "the output files: a name or a list; a name in brackets selects members and names their files";
          d.default_note = "standard output";
          break;
        default:
          d.summary =
              "the compressed files: a name, a pattern or a list; when compressing, [#] or [.txt=.vsk] "
              "gives each input its own";
          d.default_note = "standard output when compressing, standard input when decompressing";
          break;
      }
      return d;
    }
    case Action::kOrganisation:
      return Word("organisation of " + file + " (listed; files are read and written sequentially)",
                  values::kOrganisation, p + "organisation");
    case Action::kRecordFormat: {
      KeywordDoc d = Word("record format of " + file, values::kRecordFormat, p + "record_format");
      // Only input and output get a note; the compressed side's record format has none.
      if (e.side == Side::kOutput) d.values_note = "left at the site default, each member is written in its own format";
      if (e.side == Side::kInput) d.values_note = "text: lines ended by the record delimiter; undefined: any bytes";
      return d;
    }
    case Action::kRecordSize: {
      // The compressed side has its own bounds and no note; the others run from 1 to the plain
      // maximum.
      const bool compressed = e.side == Side::kCompressed;
      KeywordDoc d =
          Number("record size of " + file, compressed ? limits::kMinCompressedRecordSize : 1,
                 compressed ? limits::kMaxCompressedRecordSize : limits::kMaxPlainRecordSize, p + "record_size");
      if (!compressed) d.values_note = "the size of fix records and of undefined pieces; the longest record otherwise";
      return d;
    }
    case Action::kRecordDelimiter: {
      // Two bytes make ValuesText offer two or four hexadecimal digits, matching a one- or
      // two-byte delimiter such as "0d0a".
      KeywordDoc d = Hex("record delimiter of " + file, 2, p + "record_delimiter");
      d.values_note = "0a line feed, 0d0a carriage return and line feed, 25 the EBCDIC line feed";
      return d;
    }
    default: break;
  }
  return Flag("?");
}

// What a keyword does whose value is a number or a byte in hexadecimal digits.
KeywordDoc NumberDoc(const KeywordEntry& e) {
  switch (e.action) {
    case Action::kBufferSize: {
      // The upper bound is the largest int32 value, so the shown range sets no limit of its own;
      // the note tells how the number is read.
      KeywordDoc d = Number("size of the segment buffer", 0, std::numeric_limits<std::int32_t>::max(), "buffer_size");
      d.values_note = "bytes; a number below 2561 counts in KiB; at least 2048, rounded to a size class";
      return d;
    }
    case Action::kThreads: {
      KeywordDoc d = Number("workers that code segments at the same time", 0, limits::kMaxThreads, "threads");
      d.values_note =
          "0: one per available core, the job's own thread among them, which codes too; 1: none besides the job "
          "itself. The output is the same for every value";
      return d;
    }
    case Action::kEffort: {
      // Effort has no site field, so its default is always the fixed "2" of the note.
      KeywordDoc d = Number("how hard the adc and ndc coder looks for a shorter coding: 1 fastest, 3 smallest output",
                            kMinEffort, kMaxEffort);
      d.default_note = "2";
      return d;
    }
    case Action::kKdfLimit: {
      KeywordDoc d = Number(
          "decompressing: the most the key derivation of an AES compressed file may cost, in multiples of the "
          "default cost (memory and work each); a file that asks for more is refused (355) before anything is "
          "derived. Raise it only for files you trust",
          1, limits::kMaxKdfLimit);
      // The number in the note is built from limits::kDefaultKdfLimit, so it follows that
      // constant.
      d.default_note = std::to_string(limits::kDefaultKdfLimit) + " (256 MiB, about a second)";
      return d;
    }
    case Action::kMaxRecords:
      return Number(
          "records per segment at most; a larger value is taken as the most a method's segment counts: 255 cx8, "
          "cx7 and vr8, 4095 adc and ndc, 65535 dc8 (zstd makes segments of 4 MiB at level 1 to 64 MiB at level 17 "
          "and above and takes it from the job only, not from the site defaults)",
          0, limits::kMaxSegmentRecords, "max_records");
    case Action::kLevel:
      return Number("zstd level: 1 fastest, 19 smallest (default 3); other methods ignore it", limits::kMinZstdLevel,
                    limits::kMaxZstdLevel, "level");
    case Action::kPadChar: {
      KeywordDoc d = Hex("pad character of short fixed output records and of var_4b prefixes", 1, "pad_char");
      d.values_note = "20 a blank, 00 zero, 40 the EBCDIC blank";
      d.default_note = "FF";
      return d;
    }
    case Action::kTrimChar: {
      // No site field here: the shown default comes only from the note.
      KeywordDoc d = Hex("the character that suppress removes from the end of output text lines; sets suppress", 1);
      d.default_note = "20, or 40 with translate=ebcdic_ascii";
      return d;
    }
    default: break;
  }
  return Flag("?");
}

// What a keyword does whose value is a word of a value table.
KeywordDoc WordDoc(const KeywordEntry& e) {
  switch (e.action) {
    case Action::kAttributes:
      // "attributes" is no field of the record; SiteDefault works it out from header and
      // file_info.
      return Word("file headers and file information: all (both), common (headers only), none", values::kAttributes,
                  "attributes");
    case Action::kBlockMode: return Word("write the compressed file in fixed blocks", values::kYesNo, "block_mode");
    case Action::kFileInfo: return Word("store the file information with each member", values::kYesNo, "file_info");
    case Action::kHeader: return Word("write a file header with each member", values::kYesNo, "header");
    case Action::kCharacterSet:
      return Word(
          "character set of the data, for the methods (the blank and zero of cx8, the letters of cx7); "
          "it converts nothing: translate= does",
          values::kCharacterSet, "character_set");
    case Action::kCryptMode:
      return Word(
          "encryption (adc and ndc): aes authenticates every segment; vesk is the own cipher, kept for "
          "old files, without integrity check",
          values::kCryptMode, "crypt_mode");
    case Action::kInfo:
      // kInfo shares the site field "show" with kShow, so both items show the same default, each
      // looked up in its own value table.
      return Word("listing level as show=, where yes is all and hold is attributes", values::kInfo, "show");
    case Action::kShow:
      return Word(
          "what the listing on standard error shows: all, attributes (the members, nothing written), "
          "statistic (settings, files, counts, times), error (error lines), none",
          values::kShow, "show");
    case Action::kMode:
      return Word(
          "compression method: adc (dictionary coder: prose and records), ndc, dc8 (stream coder), cx8 "
          "(fast: fixed records), cx7 (printable result), vr8; aes is adc with cryptmode=aes; zstd "
          "(this build's own, for your own archives: better and faster, but only vesk4 reads it)",
          values::kMode, "mode");
    case Action::kOption:
      // Option, priority and progress have no site field; progress tells its default through the
      // note.
      return Word("an option by its word: add, append, cut, nopath, suppress and their negations", values::kOption);
    case Action::kPriority: return Word("lower the priority of the process", values::kPriority);
    case Action::kProgress: {
      KeywordDoc d =
          Word("a status line on a terminal during long jobs: file, bytes, percent, time left, speed", values::kYesNo);
      d.default_note = "yes (never with show=none, nor when standard error is not a terminal)";
      return d;
    }
    case Action::kSecureInfo:
      return Word("member numbers and authenticated trailers (adc and ndc; always with cryptmode=aes)",
                  values::kSecureInfo, "secure_info");
    case Action::kStreamFormat:
      return Word("a stream format, listed beside the input's record format (the reading follows inrecformat=)",
                  values::kStreamFormat, "stream_format");
    case Action::kSync: {
      KeywordDoc d = Word(
          "put every file written on disk (fsync) before it takes its name or counts as done; no leaves that "
          "to the system, faster for many small files, but a power cut may then lose them",
          values::kYesNo);
      // Sync has no site field either, so this note is the default shown.
      d.default_note = "yes (and always before indelete or delete removes an input)";
      return d;
    }
    case Action::kTranslate:
      return Word(
          "translate the bytes of the records: ascii_ebcdic, ebcdic_ascii (the site tables, code page "
          "500), tab1 and tab2 (code_table=), none",
          values::kTranslate, "translate");
    default: break;
  }
  return Flag("?");
}

// What a keyword does whose value is a file name, a text or a secret.
KeywordDoc TextDoc(const KeywordEntry& e) {
  switch (e.action) {
    case Action::kCodeTable:
      // The name form makes the completion offer file names after this keyword.
      return Of(ValueForm::kName,
                "a code-table file for translate=: 256 bytes, or 512 (EBCDIC-to-ASCII, then ASCII-to-EBCDIC)");
    case Action::kComment: return Of(ValueForm::kText, "a comment stored with the first member, and listed");
    // The secret form gives ValuesText its hint about quoting a value with a comma.
    case Action::kCryptKey: return Of(ValueForm::kSecret, "a password, and cryptmode=aes");
    case Action::kDefaults:
      return Of(ValueForm::kText, "as the first keyword: check a text of site defaults, defaults=(...), and end");
    case Action::kDataExit1:
      return Of(ValueForm::kText, "name of data exit 1, up to 8 characters (stored, not called)");
    case Action::kDataExit2:
      return Of(ValueForm::kText, "name of data exit 2, up to 8 characters (stored, not called)");
    case Action::kKeyExit1: return Of(ValueForm::kText, "name of key exit 1, up to 8 characters (stored, not called)");
    case Action::kKeyExit2: return Of(ValueForm::kText, "name of key exit 2, up to 8 characters (stored, not called)");
    case Action::kKmLibrary: return Of(ValueForm::kName, "library of the key-management exit");
    case Action::kKmExit: return Of(ValueForm::kText, "key-management exit: procedure, or procedure(library)parameter");
    case Action::kKmParameter: return Of(ValueForm::kText, "parameter passed to the key-management exit");
    case Action::kLogFile:
      return Of(ValueForm::kName,
                "write the listing and the messages into this file (appended), not on standard error");
    case Action::kOutputPath:
      return Of(ValueForm::kName, "the directory of the output files, which must exist", "output_path");
    case Action::kParameterFile: {
      KeywordDoc d = Of(ValueForm::kName, "a file of further parameters", "parameter_file_name");
      // For a name, ValuesText writes "a file name" and then this note, joined by "; ".
      d.values_note = "each line holds items up to its first blank; lines beginning with ! or ; are comments";
      return d;
    }
    case Action::kPassword:
      return Of(ValueForm::kSecret, "password as typed (the process list shows it: prefer pafile=)");
    case Action::kPasswordEbcdic: return Of(ValueForm::kSecret, "password typed in ASCII, used in EBCDIC");
    case Action::kPasswordHex: {
      // With the note set, ValuesText drops its generic text for secrets and shows only the note.
      KeywordDoc d = Of(ValueForm::kSecret, "password in hexadecimal digits");
      d.values_note = "two hexadecimal digits a byte, up to 64 bytes";
      return d;
    }
    case Action::kPasswordFile:
      return Of(ValueForm::kName, "a password file: a line password=... in a file readable only by you");
    default: break;
  }
  return Flag("?");
}

// What the keywords of an entry's action do: the kind of value picks the function that
// describes it. A new action makes the compiler ask for its kind here (the switch has no
// default), and the function of that kind then needs its description.
KeywordDoc DocOf(const KeywordEntry& e) {
  switch (e.action) {
    case Action::kCompress:
    case Action::kDecompress:
    case Action::kModeFlag:
    case Action::kAdd:
    case Action::kAppend:
    case Action::kCut:
    case Action::kNoCut:
    case Action::kSuppress:
    case Action::kNoSuppress:
    case Action::kNoPath:
    case Action::kDeleteYes:
    case Action::kDeleteNo:
    case Action::kFileInfoYes:
    case Action::kFileInfoNo:
    case Action::kHeaderYes:
    case Action::kHeaderNo:
    case Action::kUserIoYes:
    case Action::kDuplicateKeysYes:
    case Action::kDuplicateKeysNo:
    case Action::kList:
    case Action::kNoTest: return FlagDoc(e);
    case Action::kCodeTableChanges:
    case Action::kBlockSize:
    case Action::kCloseDisposition:
    case Action::kDevice:
    case Action::kNames:
    case Action::kOrganisation:
    case Action::kRecordFormat:
    case Action::kRecordSize:
    case Action::kRecordDelimiter: return FileDoc(e);
    case Action::kBufferSize:
    case Action::kThreads:
    case Action::kEffort:
    case Action::kKdfLimit:
    case Action::kMaxRecords:
    case Action::kLevel:
    case Action::kPadChar:
    case Action::kTrimChar: return NumberDoc(e);
    case Action::kAttributes:
    case Action::kBlockMode:
    case Action::kFileInfo:
    case Action::kHeader:
    case Action::kCharacterSet:
    case Action::kCryptMode:
    case Action::kInfo:
    case Action::kShow:
    case Action::kMode:
    case Action::kOption:
    case Action::kPriority:
    case Action::kProgress:
    case Action::kSecureInfo:
    case Action::kStreamFormat:
    case Action::kSync:
    case Action::kTranslate: return WordDoc(e);
    case Action::kCodeTable:
    case Action::kComment:
    case Action::kCryptKey:
    case Action::kDefaults:
    case Action::kDataExit1:
    case Action::kDataExit2:
    case Action::kKeyExit1:
    case Action::kKeyExit2:
    case Action::kKmLibrary:
    case Action::kKmExit:
    case Action::kKmParameter:
    case Action::kLogFile:
    case Action::kOutputPath:
    case Action::kParameterFile:
    case Action::kPassword:
    case Action::kPasswordEbcdic:
    case Action::kPasswordHex:
    case Action::kPasswordFile: return TextDoc(e);
    case Action::kFormat:
    case Action::kKeyLength:
    case Action::kRejected:
    case Action::kUnknown: return Flag("refused");
  }
  // Reached only for a value outside the listed enumerators.
  return Flag("?");
}

// Names shown first among keywords that do the same, where the first in table order is a
// rarer spelling. Any other order is the tables'.
constexpr std::string_view kPreferredNames[] = {
    "veskcode",   "cryptmode",  "cryptkey",    "inrecformat",    "outrecformat",    "inrecsize",
    "outrecsize", "inrecdelim", "outrecdelim", "blocksize",      "inblocksize",     "outblocksize",
    "closedisp",  "inclosdisp", "outclosdisp", "maxbuffer",      "padchar",         "codetable",
    "logfile",    "parfile",    "outpath",     "inorganization", "outorganization", "organization",
    "password",   "veskin",     "veskout",     "veskfile",       "recsize",
};

// Example: two kModeFlag entries with different codes stay separate items, one per mode, while
// entries of any other action merge whenever action and side agree, whatever their codes.
bool SameItem(const KeywordEntry& a, const KeywordEntry& b) {
  if (a.action != b.action || a.side != b.side) return false;
  // Flags that set a mode by their code: only those of the same code are the same.
  return a.action != Action::kModeFlag || a.code == b.code;
}

// Walks every group in table order; each entry that is not refused joins the first item that
// matches it, or starts a new item documented by DocOf of that first entry. The search is linear
// over the items found so far; afterwards each item's preferred spelling is moved to the front.
std::vector<KeywordItem> BuildItems() {
  std::vector<KeywordItem> items;
  for (const KeywordGroupEntry& group : KeywordGroups()) {
    for (const KeywordEntry& e : group.entries) {
      if (IsRefused(e.action)) continue;
      auto same = std::find_if(items.begin(), items.end(), [&](const KeywordItem& i) {
        // Taking a value is part of the match, so a flag and a keyword=value form of the same
        // action and side become two items.
        return SameItem(i.primary(), e) && i.takes_value() == e.takes_value();
      });
      if (same == items.end()) {
        // The doc comes from the first entry met, so later entries of the same item never change
        // the summary.
        items.push_back(KeywordItem{{&e}, DocOf(e)});
      } else {
        same->names.push_back(&e);
      }
    }
  }
  for (KeywordItem& item : items) {
    // kPreferredNames is scanned in its own order and the first name found in the item wins, so
    // when an item holds two preferred names the one listed earlier leads.
    for (std::string_view preferred : kPreferredNames) {
      auto it = std::find_if(item.names.begin(), item.names.end(),
                             [&](const KeywordEntry* e) { return e->text == preferred; });
      if (it != item.names.end()) {
        // rotate moves only the found entry to the front and keeps the others in table order:
        // names a, b, P, c become P, a, b, c.
        std::rotate(item.names.begin(), it, it + 1);
        break;
      }
    }
  }
  return items;
}

// The word of a value, preferring the English one: the German yes and no come first in
// their tables.
std::optional<std::string> WordOf(ValueTable table, std::int32_t value) {
  const char* first = nullptr;
  for (const ValueWord& w : table) {
    if (w.value != value) continue;
    if (first == nullptr) first = w.text.data();
    if (w.text != "ja" && w.text != "nein") return std::string(w.text);
  }
  if (first != nullptr) return std::string(first);
  return std::nullopt;
}

// Only the low byte is kept, in two lower-case digits: 0x1A5 gives "a5", 10 gives "0a".
std::string HexByte(std::uint32_t b) { return Format("%02x", {b & 0xFFu}); }

// The shortest beginning of a keyword that selects it: at least its shortest abbreviation,
// and long enough that no earlier keyword of its group takes it (the first match wins).
std::string ShortestForm(const KeywordEntry& e) {
  // Tries each prefix from the entry's shortest length up to one byte short of the whole word and
  // keeps the first that FindKeyword resolves to the same item; the whole word is the fallback.
  // Example: a six-letter keyword with shortest 3 tries prefixes of 3, 4 and 5 letters.
  for (std::size_t n = e.shortest; n < e.text.size(); ++n) {
    const std::string_view token = e.text.substr(0, n);
    const KeywordEntry* found = FindKeyword(token);
    // A value keyword's prefix may hit the flag of the same spelling; ValueFormOf maps that hit to
    // the value form so it can still count, and a null result just fails the test below.
    if (found != nullptr && e.takes_value() && !found->takes_value()) found = ValueFormOf(*found);
    if (found != nullptr && SameItem(*found, e) && found->takes_value() == e.takes_value()) {
      return std::string(token);
    }
  }
  return std::string(e.text);
}

// The value as written after '=' in a synopsis.
std::string Placeholder(const KeywordDoc& d) {
  switch (d.form) {
    case ValueForm::kNone: return "";
    case ValueForm::kWord: {
      std::string out;
      for (const ValueWord& w : d.values) {
        if (w.text == "ja" || w.text == "nein") continue;
        if (!out.empty()) out += "|";
        out += w.text;
      }
      // Word tables give their words joined by '|', German yes and no left out, as in "a|b|c"; a
      // list longer than 40 characters shows as WORD instead.
      return out.size() <= 40 ? out : "WORD";
    }
    case ValueForm::kNumber: return "N";
    case ValueForm::kHex: return "HEX";
    case ValueForm::kName: return "NAME";
    case ValueForm::kNames: return "NAME";
    case ValueForm::kText: return "TEXT";
    case ValueForm::kSecret: return "TEXT";
  }
  return "";
}

std::string Synopsis(const KeywordItem& item) {
  std::string s(item.primary().text);
  // Only an item that takes a value gets "=" and a placeholder, as in "inrecsize=N"; a flag shows
  // its name alone.
  if (item.takes_value()) s += "=" + Placeholder(item.doc);
  return s;
}

// What the values are, in one sentence.
std::string ValuesText(const KeywordDoc& d) {
  std::string out;
  // Text and secret forms with a note show only the note; every other form puts the note after its
  // own words with "; ". Example: a number from 0 to 16 with a note gives "0-16; " followed by the
  // note.
  switch (d.form) {
    case ValueForm::kNone: break;
    case ValueForm::kWord: out = ValueWords(d.values); break;
    case ValueForm::kNumber: out = std::to_string(d.low) + "-" + std::to_string(d.high); break;
    case ValueForm::kHex:
      out = d.hex_bytes > 1 ? "2 or 4 hexadecimal digits (" + HexValuesText(2) + ")"
                            : "2 hexadecimal digits (" + HexValuesText(1) + ")";
      break;
    case ValueForm::kName: out = "a file name"; break;
    case ValueForm::kNames: out = "a name, a pattern, or a list in parentheses"; break;
    case ValueForm::kText: out = d.values_note.empty() ? "text" : ""; break;
    case ValueForm::kSecret: out = d.values_note.empty() ? "text, in quotes when it holds a comma" : ""; break;
  }
  if (!d.values_note.empty()) out += out.empty() ? d.values_note : "; " + d.values_note;
  return out;
}

// The default told for an item: the site default, else what happens without a value.
std::string DefaultText(const KeywordItem& item) {
  // A site default takes precedence over the note; with neither the result is empty and callers
  // print no default line.
  if (auto site = SiteDefault(item)) return *site;
  return item.doc.default_note;
}

// Words of text wrapped to the width: the first line after first_indent blanks, at the
// column start (where the caller's text ends), the others after indent blanks.
std::string Wrap(const std::string& text, std::size_t indent, std::size_t first_indent, std::size_t start = 0) {
  std::string out(first_indent, ' ');
  // start counts the columns the caller has already written on the line, so the first line breaks
  // at the same margin as the others.
  std::size_t column = start + first_indent;
  std::size_t pos = 0;
  bool first_word = true;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    // The first word is never moved, so it can overrun the width.
    if (!first_word && column + 1 + word.size() > kWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first_word) {
      out += " ";
      ++column;
    }
    out += word;
    column += word.size();
    first_word = false;
  }
  // Every result ends in a newline; empty text gives first_indent blanks and a newline.
  return out + "\n";
}

// The items of the short usage, in this order.
constexpr std::string_view kMainKeywords[] = {
    "veskin",  "veskfile", "veskout",   "mode",   "inrecformat", "inrecsize", "outrecformat", "outrecsize",
    "padchar", "veskcode", "translate", "pafile", "cryptmode",   "show",      "progress",
};

// Returns the first item, in item order, that holds the name and takes a value; a flag spelled the
// same is passed over, and a name in no item gives null, which UsageText skips.
const KeywordItem* ValueItemOf(std::string_view name) {
  for (const KeywordItem& item : KeywordItems()) {
    for (const KeywordEntry* e : item.names) {
      if (e->text == name && item.takes_value()) return &item;
    }
  }
  return nullptr;
}

// Troff: backslashes and minus signs escaped; a line must not begin with a dot.
std::string Troff(std::string_view text) {
  // Example: "-x" becomes "\-x", "a\b" becomes "a\eb", and ".5" becomes "\&.5"; only the start of
  // the whole text is checked for a dot or apostrophe.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string Sentence(std::string text) {
  // Upper-cases the first byte through unsigned char, as std::toupper requires, and adds a full
  // stop: "block size of the input file" gives "Block size of the input file.".
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text + ".";
}

// The words the completion offers before a '=': every keyword, with '=' where it takes a
// value, each once, in the order of the items.
std::string CompletionWords() {
  // A spelling held by several items is offered once, where it first appears; "name" and "name="
  // count as different words.
  std::vector<std::string> seen;
  std::string words;
  for (const KeywordItem& item : KeywordItems()) {
    for (const KeywordEntry* e : item.names) {
      const std::string word = std::string(e->text) + (item.takes_value() ? "=" : "");
      if (std::find(seen.begin(), seen.end(), word) != seen.end()) continue;
      seen.push_back(word);
      words += (words.empty() ? "" : " ") + word;
    }
  }
  return words;
}

// The branches of _vesk4_values: the names of a keyword that takes a word of a value table,
// and its words; or of one that takes file names, and "@files".
std::string CompletionValueCases() {
  // Each branch reads like "    a|b) echo \"w1 w2\" ;;". Items with number, hex, text or secret
  // values get no branch, so _vesk4_values prints nothing and compgen offers nothing after them.
  std::string cases;
  for (const KeywordItem& item : KeywordItems()) {
    if (!item.takes_value()) continue;
    std::string names;
    for (const KeywordEntry* e : item.names) names += (names.empty() ? "" : "|") + std::string(e->text);
    std::string values;
    if (item.doc.form == ValueForm::kWord) {
      // Unlike Placeholder, this keeps the German words, so they complete as well.
      for (const ValueWord& w : item.doc.values) values += (values.empty() ? "" : " ") + std::string(w.text);
    } else if (item.doc.form == ValueForm::kName || item.doc.form == ValueForm::kNames) {
      values = "@files";
    } else {
      continue;
    }
    cases += "    " + names + ") echo \"" + values + "\" ;;\n";
  }
  return cases;
}

}  // namespace

// Built on the first call and kept for the rest of the run; C++ runs a function-local static's
// initialisation once, even when several threads call first. The items hold pointers into the
// entries of KeywordGroups.
const std::vector<KeywordItem>& KeywordItems() {
  static const std::vector<KeywordItem> items = BuildItems();
  return items;
}

// Keeps the first entry of each refused spelling in group order; a spelling found in several
// groups is listed once.
std::vector<const KeywordEntry*> RefusedKeywords() {
  std::vector<const KeywordEntry*> out;
  for (const KeywordGroupEntry& group : KeywordGroups()) {
    for (const KeywordEntry& e : group.entries) {
      if (!IsRefused(e.action)) continue;
      const bool seen = std::any_of(out.begin(), out.end(), [&](const KeywordEntry* o) { return o->text == e.text; });
      if (!seen) out.push_back(&e);
    }
  }
  return out;
}

// Lowers the token and lets FindKeyword resolve it, abbreviations included; then collects the
// items holding that entry or, for a flag, its value form. This can give two items, a flag and a
// value form, or none for an unknown token.
std::vector<const KeywordItem*> ItemsFor(std::string_view token) {
  std::vector<const KeywordItem*> out;
  const KeywordEntry* entry = FindKeyword(LowerAscii(token));
  if (entry == nullptr) return out;
  const KeywordEntry* value_form = entry->takes_value() ? nullptr : ValueFormOf(*entry);
  for (const KeywordItem& item : KeywordItems()) {
    for (const KeywordEntry* e : item.names) {
      if (e == entry || e == value_form) out.push_back(&item);
    }
  }
  return out;
}

// Lookups in order: the derived attributes value, then name fields reached by pointer-to-member,
// then numeric fields through FindParameterField; nullopt when nothing is set, no field matches,
// or no definition file is loaded.
std::optional<std::string> SiteDefault(const KeywordItem& item) {
  const KeywordDoc& d = item.doc;
  if (d.site_field.empty() || !DefinitionLoaded()) return std::nullopt;
  const ParameterRecord& r = SiteDefaults();
  if (d.site_field == "attributes") {
    if (!IsGiven(r.header) || !IsGiven(r.file_info)) return std::nullopt;
    // Example: header 1 and file_info 1 give 17, header 1 and file_info 0 give 1, header 0 gives
    // 0; WordOf then finds that value's word in the attributes table.
    const std::int32_t v = r.header == 0 ? 0 : r.file_info != 0 ? 17 : 1;
    return WordOf(values::kAttributes, v);
  }
  for (const ParameterNameField& f : ParameterNameFields()) {
    if (f.name != d.site_field) continue;
    const Name& name = r.*(f.member);
    // An empty name counts as not given.
    if (name.empty()) return std::nullopt;
    return name.str();
  }
  const ParameterField* f = FindParameterField(d.site_field);
  if (f == nullptr) return std::nullopt;
  const std::int64_t v = f->get(r);
  // A level of 0 stands for not given, so no default is shown.
  if (d.site_field == "level" && v == 0) return std::nullopt;  // 0: not given
  // Checked before the general not-given tests below, because the pad character's given state
  // lives in pad_char_given; its byte prints as two hexadecimal digits.
  if (d.site_field == "pad_char") {
    if (r.pad_char_given == 0) return std::nullopt;
    return HexByte(static_cast<std::uint32_t>(v));
  }
  // Fields one byte wide mark "not given" with kFlagNotGiven, wider ones through IsGiven; hex
  // fields skip that test and are judged by their delimiter count below.
  if (f->width == 1) {
    if (v == kFlagNotGiven) return std::nullopt;
  } else if (d.form != ValueForm::kHex && !IsGiven(static_cast<std::int32_t>(v))) {
    return std::nullopt;
  }
  switch (d.form) {
    // A flag's field prints as on or off: any nonzero value is on.
    case ValueForm::kNone: return std::string(v != 0 ? "on" : "off");
    case ValueForm::kWord: {
      // A number missing from the table prints as the number itself.
      if (auto w = WordOf(d.values, static_cast<std::int32_t>(v))) return w;
      return std::to_string(v);
    }
    case ValueForm::kHex: {
      // Example: a delimiter of count 2 with bytes 0x0d and 0x0a prints "0d0a"; count 1 prints the
      // first byte only, and count 0 gives no default.
      const RecordDelimiter delimiter = RecordDelimiter::FromPacked(static_cast<std::uint32_t>(v));
      if (delimiter.count == 0) return std::nullopt;
      return HexByte(delimiter.first) + (delimiter.count == 2 ? HexByte(delimiter.second) : std::string());
    }
    default: return std::to_string(v);
  }
}

// Fixed text except the main keyword lines, which follow kMainKeywords in its order, each with its
// site default in brackets when one exists.
std::string UsageText() {
  std::string out =
      "vesk4 compresses record files into a compressed file, and restores them.\n"
      "\n"
      "Usage:\n"
      "  vesk4 compress veskin=FILE veskfile=FILE [KEYWORD=VALUE ...]\n"
      "  vesk4 decompress veskfile=FILE veskout=FILE [KEYWORD=VALUE ...]\n"
      "\n";
  out += Wrap(
      "Each argument is one item, a KEYWORD or a KEYWORD=VALUE; items may also be joined by commas. A keyword "
      "may be shortened as long as it stays unique. Without veskin, veskfile or veskout the standard streams "
      "are read and written. Input is read as text lines unless inrecformat= says otherwise; "
      "inrecformat=undefined copies any file byte for byte.",
      0, 0);
  out += "\nMain keywords (the site default in brackets):\n";
  for (std::string_view name : kMainKeywords) {
    const KeywordItem* item = ValueItemOf(name);
    if (item == nullptr) continue;
    // The synopsis in a column of 22, or alone on its line when it is longer.
    std::string line = Synopsis(*item);
    // "  " plus a 22-character field puts the summary at column 24, the start handed to Wrap; a
    // synopsis of 21 characters or more gets its own line, and the summary follows on the next
    // after 24 blanks.
    if (line.size() >= 21) {
      line += "\n" + std::string(24, ' ');
    } else {
      line.resize(22, ' ');
    }
    // The summary up to its first colon, parenthesis or semicolon.
    std::string text = item->doc.summary;
    // Starting at 10 keeps a separator among the first ten characters from cutting the summary to
    // almost nothing. Example: "block size of the input file (ASN.1 blocks)" is cut at " (" to
    // "block size of the input file".
    for (std::size_t p = 10; p < text.size(); ++p) {
      if (text.compare(p, 2, ": ") == 0 || text.compare(p, 2, " (") == 0 || text.compare(p, 2, "; ") == 0 ||
          text.compare(p, 2, ", ") == 0) {
        text.erase(p);
        break;
      }
    }
    // The site default is added after the cut, so it is never cut off.
    if (auto site = SiteDefault(*item)) text += " [" + *site + "]";
    // Continuation lines start after 24 blanks, under the summary column.
    out += "  " + line + Wrap(text, 24, 0, 24);
  }
  out +=
      "\n"
      "  vesk4 help KEYWORD    a keyword's values, its shortest form and its default\n"
      "  vesk4 help all        every keyword\n"
      "  man vesk4             the manual\n";
  return out;
}

std::string ItemText(const KeywordItem& item) {
  std::string out = Synopsis(item) + "\n";
  // Each line is wrapped on its own: names and summary at indent 4, values and default starting at
  // 4 and continuing at 6 under their label.
  std::string names = "shortest: " + ShortestForm(item.primary());
  if (item.names.size() > 1) {
    names += "; the same:";
    for (std::size_t n = 1; n < item.names.size(); ++n) {
      // Each further spelling gets its own shortest form in brackets, commas from the second on:
      // "; the same: a (ab), b (bc)".
      names += std::string(n > 1 ? "," : "") + " " + std::string(item.names[n]->text) + " (" +
               ShortestForm(*item.names[n]) + ")";
    }
  }
  out += Wrap(names, 4, 4);
  out += Wrap(item.doc.summary, 4, 4);
  if (const std::string values = ValuesText(item.doc); !values.empty()) out += Wrap("values: " + values, 6, 4);
  if (const std::string d = DefaultText(item); !d.empty()) out += Wrap("default: " + d, 6, 4);
  return out;
}

std::string AllKeywordsText() {
  // Every item in table order, then one wrapped line of the refused spellings.
  std::string out = "The keywords of vesk4, with their site defaults (vesk4 help KEYWORD tells one):\n\n";
  for (const KeywordItem& item : KeywordItems()) out += ItemText(item);
  std::string refused = "Accepted only to be refused:";
  for (const KeywordEntry* e : RefusedKeywords()) refused += " " + std::string(e->text);
  out += "\n" + Wrap(refused, 2, 0);
  return out;
}

std::string ManPage() {
  // Text taken from the tables goes through Troff; the fixed text is written already escaped, with
  // \- and font changes such as \fB.
  std::string page = ".TH VESK4 1 \"\" \"vesk4 " + FileVersion() + "\" \"User Commands\"\n";
  page +=
      ".SH NAME\n"
      "vesk4 \\- compress and encrypt record files into a container, and restore them\n"
      ".SH SYNOPSIS\n"
      ".B vesk4 compress\n[\\fIKEYWORD\\fR[=\\fIVALUE\\fR] ...]\n.br\n"
      ".B vesk4 decompress\n[\\fIKEYWORD\\fR[=\\fIVALUE\\fR] ...]\n.br\n"
      ".B vesk4 help\n[\\fIKEYWORD\\fR | \\fBall\\fR]\n"
      ".SH DESCRIPTION\n"
      "\\fBvesk4\\fR compresses record files as mainframe and banking systems exchange them (text lines, "
      "fixed records, variable records with length prefixes, DTAUS payment files, ASN.1 BER streams; ASCII or "
      "EBCDIC) into a compressed file with one member per input file, and restores them, converting record "
      "format, delimiters, padding and character set on the way.\n"
      ".PP\n"
      "Every argument is one item of the parameters, \\fIKEYWORD\\fR or \\fIKEYWORD\\fR=\\fIVALUE\\fR; items may "
      "also be joined by commas, so that \\fBvesk4 compress,mode=adc\\fR and \\fBvesk4 compress mode=adc\\fR are "
      "the same. One leading \\- or + of an argument is dropped. Keywords and value words may be written in "
      "any case and shortened as long as they stay unique; the shortest form of each is given below.\n"
      ".PP\n"
      "Without \\fBveskin\\fR, \\fBveskfile\\fR or \\fBveskout\\fR the standard streams are read and written; a "
      "compressed file is never written to a terminal nor read from one. Input is read as text lines unless "
      "\\fBinrecformat\\fR says otherwise: a last line without its delimiter gets one (warning 105); "
      "\\fBinrecformat=undefined\\fR copies any file byte for byte.\n"
      ".PP\n"
      "What is not given comes from the site defaults in \\fBveskdef.dat\\fR beside the program; "
      "\\fBvesk4 list\\fR shows them. The defaults named below are the ones shipped.\n"
      ".SH KEYWORDS\n";
  for (const KeywordItem& item : KeywordItems()) {
    // .TP starts a tagged paragraph: the bold synopsis is the tag and the following lines form the
    // indented body.
    page += ".TP\n.B " + Troff(Synopsis(item)) + "\n";
    page += Troff(Sentence(item.doc.summary)) + "\n";
    if (const std::string values = ValuesText(item.doc); !values.empty()) {
      page += ".br\nValues: " + Troff(values) + ".\n";
    }
    // Values, default and names each start on a new line with .br and end with their own full
    // stop.
    if (const std::string d = DefaultText(item); !d.empty()) page += ".br\nDefault: " + Troff(d) + ".\n";
    std::string names = "Shortest: " + ShortestForm(item.primary());
    if (item.names.size() > 1) {
      names += "; the same:";
      for (std::size_t n = 1; n < item.names.size(); ++n) {
        names += std::string(n > 1 ? "," : "") + " " + std::string(item.names[n]->text) + " (" +
                 ShortestForm(*item.names[n]) + ")";
      }
    }
    page += ".br\n" + Troff(names) + ".\n";
  }
  std::string refused;
  // Refused spellings are joined with commas in the order RefusedKeywords gives.
  for (const KeywordEntry* e : RefusedKeywords()) refused += (refused.empty() ? "" : ", ") + std::string(e->text);
  page += ".SS Refused keywords\nThese are accepted only to be refused: " + Troff(refused) + ".\n";
  page +=
      ".SH EXIT STATUS\n"
      "0 when the job succeeded; otherwise the number of the message reported last (its low byte), for example "
      "31 (no file matches a name), 72 (a record too long for the output record size), 81 (unknown keyword), "
      "90 (invalid value), 93 and 94 (a compressed file and a terminal), or the system's error number. "
      "Without arguments \\fBvesk4\\fR prints its version and ends with 1.\n"
      ".SH FILES\n.TP\n.B veskmsg.dat\nThe message texts, English and German, beside the program.\n"
      ".TP\n.B veskdef.dat\nThe site defaults and the EBCDIC/ASCII tables, beside the program.\n"
      ".SH ENVIRONMENT\n.TP\n.B LANG\nA German locale (de_...) selects the German messages.\n"
      ".TP\n.B SOURCE_DATE_EPOCH\nWhen compressing: seconds since 1970-01-01 00:00:00 UTC, in decimal digits, that "
      "stand for the time of compression. The compressed file then holds no time of the clock and no value of the "
      "timer or the machine, so that with \\fBnofinfo\\fR the same input and keywords give the same bytes on every "
      "run, for every \\fBthreads\\fR (an AES container still differs by its random salt). Any other value ends the "
      "job with 90.\n"
      ".SH SEE ALSO\n.BR veskcmd (1)\n";
  return page;
}

// The script embeds CompletionValueCases and CompletionWords, so what it offers follows the
// keyword tables; launcher_switches are offered only for veskcmd and only while the argument holds
// one item.
std::string BashCompletion(std::span<const std::string> launcher_switches) {
  const std::string cases = CompletionValueCases();
  const std::string words = CompletionWords();
  std::string switches;
  for (const std::string& s : launcher_switches) switches += (switches.empty() ? "" : " ") + s;

  // Bash replaces only the text after the last COMP_WORDBREAKS character, so each candidate is
  // built whole as prefix plus word and then cut by strip bytes. Example: token "mode=a" with '='
  // a break gives cur "a", strip 5 and prefix "mode=", so "adc" becomes "mode=adc" and then "adc".
  std::string script =
      "# bash completion for vesk4 and veskcmd, made from vesk4's keyword and value tables.\n"
      "# Completes keywords, and after keyword= the words of its value table or file names. An\n"
      "# argument may hold several items joined by commas: the last one is completed.\n"
      "\n"
      "_vesk4_values() {\n"
      "  case \"$1\" in\n" +
      cases +
      "  esac\n"
      "}\n"
      "\n"
      "_vesk4() {\n"
      "  local line=${COMP_LINE:0:COMP_POINT}\n"
      "  local token=${line##*[[:space:]]}   # the argument being written\n"
      "  local item=${token##*,}              # its last item\n"
      "  # What bash replaces: the text after the last word-break character.\n"
      "  local breaks=${COMP_WORDBREAKS// /}\n"
      "  local cur=$token i\n"
      "  for (( i = ${#token} - 1; i >= 0; i-- )); do\n"
      "    if [[ $breaks == *\"${token:i:1}\"* ]]; then cur=${token:i+1}; break; fi\n"
      "  done\n"
      "  local candidates=() prefix\n"
      "  if [[ $item == *=* ]]; then\n"
      "    local key=${item%%=*} value=${item#*=}\n"
      "    key=${key#[-+]}\n"
      "    local values\n"
      "    values=$(_vesk4_values \"${key,,}\")\n"
      "    if [[ $values == @files ]]; then\n"
      "      mapfile -t candidates < <(compgen -f -- \"$value\")\n"
      "    else\n"
      "      mapfile -t candidates < <(compgen -W \"$values\" -- \"${value,,}\")\n"
      "    fi\n"
      "    prefix=${token:0:${#token}-${#value}}\n"
      "  else\n"
      "    local words=\"" +
      words +
      "\"\n"
      "    [[ ${COMP_WORDS[0]##*/} == veskcmd && $token == \"$item\" ]] && words=\"$words " +
      switches +
      "\"\n"
      "    [[ $COMP_CWORD == 1 && $token == \"$item\" ]] && words=\"help $words\"\n"
      "    local bare=${item#[-+]}\n"
      "    mapfile -t candidates < <(compgen -W \"$words\" -- \"${bare,,}\")\n"
      "    prefix=${token:0:${#token}-${#bare}}\n"
      "  fi\n"
      "  local strip=$(( ${#token} - ${#cur} )) c full\n"
      "  COMPREPLY=()\n"
      "  for c in \"${candidates[@]}\"; do\n"
      "    full=$prefix$c\n"
      "    COMPREPLY+=(\"${full:strip}\")\n"
      "  done\n"
      "  if [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *= ]]; then compopt -o nospace 2>/dev/null; fi\n"
      "  return 0\n"
      "}\n"
      "complete -o default -F _vesk4 vesk4 veskcmd\n";
  return script;
}

}  // namespace vesk
