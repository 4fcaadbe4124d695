// The keyword and value tables. Their order is part of the language: the first entry that
// matches wins.
#include "params/keywords.hpp"

#include "params/control_block.hpp"

namespace vesk {
namespace {

using A = Action;
using S = Side;

// Builds one entry and takes its length from the text, so length always equals the word's size.
// The code decides between flag and value (below or from 90), and shortest sets the abbreviation
// floor: K(3, 2, "adc", ...) lets "ad" and "adc" match but not "a".
constexpr KeywordEntry K(std::uint8_t code, std::uint8_t shortest, std::string_view text, Action action,
                         Side side = Side::kNone) {
  return {code, shortest, static_cast<std::uint8_t>(text.size()), text, action, side};
}

// Order decides between words that share a prefix. "ad" fits adc (shortest 2) and is too short for
// add (shortest 3), so it selects adc. "add" passes over adc because "adc" does not begin with
// "add". A lone "a" matches nothing, since every entry here needs two letters.
constexpr KeywordEntry kGroupA[] = {
    K(121, 2, "attributes", A::kAttributes),
    K(145, 2, "ascii_ebcdic", A::kCodeTableChanges, S::kInput),
    K(3, 2, "adc", A::kModeFlag),
    K(5, 2, "aes", A::kModeFlag),
    K(40, 3, "add", A::kAdd),
    K(41, 3, "append", A::kAppend),
};

// Each spelling has its own entry with the same code and action. With shortest 4, "blk" and "blo"
// match nothing, "blks" gives blksize and "blkm" gives blkmode, while "bu" already selects
// buffer_size.
constexpr KeywordEntry kGroupB[] = {
    K(125, 4, "blkmode", A::kBlockMode),      K(104, 4, "blksize", A::kBlockSize, S::kCompressed),
    K(125, 4, "blockmode", A::kBlockMode),    K(104, 4, "blocksize", A::kBlockSize, S::kCompressed),
    K(170, 2, "buffer_size", A::kBufferSize),
};

// "com" selects compress, since comment needs four letters. "crypt" selects cryptmode (shortest
// 2), so the key needs at least "cryptk"; "cryk" passes the three mode spellings and reaches
// crykey. cx7 and cx8 are flags whose codes 1 and 0 become the mode through Action::kModeFlag.
constexpr KeywordEntry kGroupC[] = {
    K(160, 3, "code_table", A::kCodeTable),
    K(160, 3, "codetable", A::kCodeTable),
    K(149, 4, "comment", A::kComment),
    K(1, 3, "compress", A::kCompress),
    K(1, 2, "cut", A::kCut),
    K(122, 2, "character_set", A::kCharacterSet),
    K(1, 3, "cx7", A::kModeFlag),
    K(0, 3, "cx8", A::kModeFlag),
    K(133, 2, "closdisp", A::kCloseDisposition, S::kCompressed),
    K(133, 2, "closedisp", A::kCloseDisposition, S::kCompressed),
    K(146, 2, "crymode", A::kCryptMode),
    K(146, 2, "cryptmode", A::kCryptMode),
    K(146, 2, "cryptomode", A::kCryptMode),
    K(147, 4, "crykey", A::kCryptKey),
    K(147, 6, "cryptkey", A::kCryptKey),
    K(147, 7, "cryptokey", A::kCryptKey),
};

// The two duplicate_key entries must stay adjacent and in this order. The bare word finds the flag
// (code 1); with '=' ValueFormOf moves to the entry right behind it, whose kRejected action
// refuses the item. "de" fits nothing here, so "dec", "del", "def" and "dev" each need their third
// letter.
constexpr KeywordEntry kGroupD[] = {
    K(123, 3, "device", A::kDevice, S::kCompressed),
    K(1, 2, "duplicate_key", A::kDuplicateKeysYes),
    K(125, 2, "duplicate_key", A::kRejected),
    K(0, 3, "decompress", A::kDecompress),
    K(1, 3, "delete", A::kDeleteYes, S::kCompressed),
    K(90, 3, "defaults", A::kDefaults),
    K(8, 2, "dc8", A::kModeFlag),
};

// eight_bit has shortest 1, so a lone "e" is that flag. The exit keywords need four characters, so
// "exd1" already names the first data exit.
constexpr KeywordEntry kGroupE[] = {
    K(0, 1, "eight_bit", A::kModeFlag), K(151, 4, "exd10", A::kDataExit1),
    K(151, 4, "exk10", A::kKeyExit1),   K(151, 4, "exd20", A::kDataExit2),
    K(151, 4, "exk20", A::kKeyExit2),   K(145, 2, "ebcdic_ascii", A::kCodeTableChanges, S::kOutput),
    K(105, 2, "effort", A::kEffort),
};

// "fi" is too short for both file-info spellings. "fo" reaches format, whose action ParseText
// turns into an error with an internal status.
constexpr KeywordEntry kGroupF[] = {
    K(125, 3, "fileinfo", A::kFileInfo),
    K(1, 3, "finfo", A::kFileInfoYes),
    K(200, 2, "format", A::kFormat),
};

// Flag and value form of header: "h" selects the flag, and "h=no" or "header=yes" continue to the
// kHeader entry behind it.
constexpr KeywordEntry kGroupH[] = {
    K(1, 1, "header", A::kHeaderYes),
    K(125, 1, "header", A::kHeader),
};

// "inf" and "info" select info (shortest 3) before informat is reached, while "infor" is longer
// than "info" and falls through to informat. The key entries all lead to errors: kRejected refuses
// them, and kKeyLength always fails in ApplyText.
constexpr KeywordEntry kGroupI[] = {
    K(104, 2, "iblksize", A::kBlockSize, S::kInput),
    K(104, 2, "iblocksize", A::kBlockSize, S::kInput),
    K(133, 2, "iclosdisp", A::kCloseDisposition, S::kInput),
    K(1, 4, "idelete", A::kDeleteYes, S::kInput),
    K(123, 2, "idevice", A::kDevice, S::kInput),
    K(1, 3, "iduplicate_key", A::kDuplicateKeysYes),
    K(125, 3, "iduplicate_key", A::kRejected),
    K(101, 5, "ikeylength", A::kKeyLength),
    K(150, 5, "ikeyname", A::kRejected),
    K(102, 5, "ikeyposition", A::kRejected),
    K(101, 5, "ikeysize", A::kKeyLength),
    K(132, 5, "ikeytype", A::kRejected),
    K(200, 4, "in_format", A::kFormat),
    K(104, 3, "inblksize", A::kBlockSize, S::kInput),
    K(104, 3, "inblocksize", A::kBlockSize, S::kInput),
    K(133, 3, "inclosdisp", A::kCloseDisposition, S::kInput),
    K(1, 5, "indelete", A::kDeleteYes, S::kInput),
    K(140, 5, "indelim", A::kRecordDelimiter, S::kInput),
    K(123, 5, "indevice", A::kDevice, S::kInput),
    K(1, 4, "induplicate_key", A::kDuplicateKeysYes),
    K(125, 4, "induplicate_key", A::kRejected),
    K(124, 3, "info", A::kInfo),
    K(129, 5, "informat", A::kRecordFormat, S::kInput),
    K(101, 6, "inkeylength", A::kKeyLength),
    K(150, 6, "inkeyname", A::kRejected),
    K(102, 6, "inkeyposition", A::kRejected),
    K(101, 6, "inkeysize", A::kKeyLength),
    K(132, 6, "inkeytype", A::kRejected),
    K(128, 3, "inorganisation", A::kOrganisation, S::kInput),
    K(128, 3, "inorganization", A::kOrganisation, S::kInput),
    K(188, 3, "input_file", A::kNames, S::kInput),
    K(140, 6, "inrecdelim", A::kRecordDelimiter, S::kInput),
    K(129, 6, "inrecformat", A::kRecordFormat, S::kInput),
    K(102, 6, "inrecsize", A::kRecordSize, S::kInput),
    K(102, 3, "insize", A::kRecordSize, S::kInput),
    K(1, 3, "inuser_io", A::kUserIoYes, S::kInput),
    K(128, 2, "iorganisation", A::kOrganisation, S::kInput),
    K(128, 2, "iorganization", A::kOrganisation, S::kInput),
    K(140, 3, "irdelim", A::kRecordDelimiter, S::kInput),
    K(140, 5, "irecdelim", A::kRecordDelimiter, S::kInput),
    K(129, 5, "irecformat", A::kRecordFormat, S::kInput),
    K(102, 5, "irecsize", A::kRecordSize, S::kInput),
    K(129, 3, "irformat", A::kRecordFormat, S::kInput),
    K(102, 3, "irsize", A::kRecordSize, S::kInput),
    K(1, 2, "iuser_io", A::kUserIoYes, S::kInput),
};

// clang-format off
constexpr KeywordEntry kGroupK[] = {
    K(101, 4, "keylength", A::kKeyLength),
    K(150, 4, "keyname", A::kRejected),
    K(102, 4, "keyposition", A::kRejected),
    K(101, 4, "keysize", A::kKeyLength),
    K(132, 4, "keytype", A::kRejected),
    K(105, 3, "kdflimit", A::kKdfLimit),
    K(152, 3, "kmdll", A::kKmLibrary),
    K(153, 3, "kmexit", A::kKmExit),
    K(152, 3, "kmlib", A::kKmLibrary),
    K(154, 3, "kmparam", A::kKmParameter),
    K(154, 3, "kmparm", A::kKmParameter),
};
// clang-format on

constexpr KeywordEntry kGroupL[] = {
    K(149, 2, "label", A::kComment),   K(109, 2, "length", A::kUnknown), K(172, 3, "level", A::kLevel),
    K(184, 2, "logfile", A::kLogFile), K(30, 2, "list", A::kList),
};

// "ma" and "max" match nothing; "maxb", "maxr" and "maxs" choose among the max words. "me" selects
// messages before message_file, and "mo" is one letter short of mode.
constexpr KeywordEntry kGroupM[] = {
    K(170, 4, "maxbuffer", A::kBufferSize),
    K(104, 4, "maxrecords", A::kMaxRecords),
    K(103, 4, "maxsize", A::kRecordSize, S::kCompressed),
    K(184, 2, "messages", A::kLogFile),
    K(184, 2, "message_file", A::kLogFile),
    K(126, 3, "mode", A::kMode),
    K(184, 2, "msgfile", A::kLogFile),
};

// None of these flags has a value form. A flag followed by '=' takes the next entry only when it
// carries the same word, so "nocut=x" finds notruncate behind it and fails as an unknown keyword.
// ndc is a mode flag whose code 4 becomes the mode; "nod" and "not" fit nothing.
constexpr KeywordEntry kGroupN[] = {
    K(4, 2, "ndc", A::kModeFlag),
    K(0, 4, "noduplicate_key", A::kDuplicateKeysNo),
    K(0, 3, "nocut", A::kNoCut),
    K(0, 4, "notruncate", A::kNoCut),
    K(0, 3, "nosuppress", A::kNoSuppress),
    K(0, 3, "noheader", A::kHeaderNo),
    K(0, 3, "nofinfo", A::kFileInfoNo),
    K(0, 4, "nodelete", A::kDeleteNo, S::kCompressed),
    K(0, 3, "noindelete", A::kDeleteNo, S::kInput),
    K(0, 3, "noidelete", A::kDeleteNo, S::kInput),
    K(0, 3, "nopath", A::kNoPath),
    K(1, 4, "notest", A::kNoTest),
};

// "option" selects option, and only the full seven letters "options" reach the parameter-file
// entry, because option is six letters long. Bare "oduplicate_key" is refused by its action, but
// with '=' it looks at offset behind it, which differs, so it fails as an unknown keyword. offset
// itself carries kUnknown and is reported as unknown too.
constexpr KeywordEntry kGroupO[] = {
    K(104, 2, "oblksize", A::kBlockSize, S::kOutput),
    K(104, 2, "oblocksize", A::kBlockSize, S::kOutput),
    K(133, 2, "oclosdisp", A::kCloseDisposition, S::kOutput),
    K(123, 3, "odevice", A::kDevice, S::kOutput),
    K(125, 3, "oduplicate-key", A::kRejected),
    K(1, 3, "oduplicate_key", A::kRejected),
    K(108, 2, "offset", A::kUnknown),
    K(101, 5, "okeylength", A::kKeyLength),
    K(150, 5, "okeyname", A::kRejected),
    K(102, 6, "okeyposition", A::kRejected),
    K(101, 5, "okeysize", A::kKeyLength),
    K(132, 5, "okeytype", A::kRejected),
    K(128, 2, "oorganisation", A::kOrganisation, S::kOutput),
    K(128, 2, "oorganization", A::kOrganisation, S::kOutput),
    K(187, 3, "opath", A::kOutputPath),
    K(127, 3, "option", A::kOption),
    K(183, 7, "options", A::kParameterFile),
    K(140, 3, "ordelim", A::kRecordDelimiter, S::kOutput),
    K(140, 5, "orecdelim", A::kRecordDelimiter, S::kOutput),
    K(129, 5, "orecformat", A::kRecordFormat, S::kOutput),
    K(102, 5, "orecsize", A::kRecordSize, S::kOutput),
    K(129, 3, "orformat", A::kRecordFormat, S::kOutput),
    K(128, 3, "organisation", A::kOrganisation, S::kCompressed),
    K(128, 3, "organization", A::kOrganisation, S::kCompressed),
    K(102, 3, "orsize", A::kRecordSize, S::kOutput),
    K(1, 2, "ouser_io", A::kUserIoYes, S::kOutput),
    K(200, 5, "out_format", A::kFormat),
    K(104, 4, "outblksize", A::kBlockSize, S::kOutput),
    K(104, 4, "outblocksize", A::kBlockSize, S::kOutput),
    K(133, 4, "outclosdisp", A::kCloseDisposition, S::kOutput),
    K(140, 6, "outdelim", A::kRecordDelimiter, S::kOutput),
    K(123, 6, "outdevice", A::kDevice, S::kOutput),
    K(125, 5, "outduplicate-key", A::kRejected),
    K(1, 5, "outduplicate_key", A::kRejected),
    K(129, 4, "outformat", A::kRecordFormat, S::kOutput),
    K(101, 7, "outkeylength", A::kKeyLength),
    K(150, 7, "outkeyname", A::kRejected),
    K(102, 7, "outkeyposition", A::kRejected),
    K(101, 7, "outkeysize", A::kKeyLength),
    K(132, 7, "outkeytype", A::kRejected),
    K(128, 4, "outorganisation", A::kOrganisation, S::kOutput),
    K(128, 4, "outorganization", A::kOrganisation, S::kOutput),
    K(187, 5, "outpath", A::kOutputPath),
    K(189, 5, "output_file", A::kNames, S::kOutput),
    K(140, 7, "outrecdelim", A::kRecordDelimiter, S::kOutput),
    K(129, 7, "outrecformat", A::kRecordFormat, S::kOutput),
    K(102, 7, "outrecsize", A::kRecordSize, S::kOutput),
    K(102, 4, "outsize", A::kRecordSize, S::kOutput),
    K(1, 4, "outuser_io", A::kUserIoYes, S::kOutput),
};

// clang-format off
constexpr KeywordEntry kGroupP[] = {
    K(140, 3, "pad_char", A::kPadChar),
    K(140, 3, "pad-char", A::kPadChar),
    K(140, 3, "padchar", A::kPadChar),
    K(183, 3, "parameter_file", A::kParameterFile),
    K(183, 3, "parfile", A::kParameterFile),
    K(1, 4, "pos_over_error", A::kRejected),
    K(1, 4, "position_table", A::kRejected),
    K(141, 3, "password", A::kPassword),
    K(141, 3, "paascii", A::kPassword),
    K(142, 3, "paebcdic", A::kPasswordEbcdic),
    K(142, 3, "paeword", A::kPasswordEbcdic),
    K(143, 3, "paxword", A::kPasswordHex),
    K(143, 3, "pahexword", A::kPasswordHex),
    K(144, 3, "pafile", A::kPasswordFile),
    K(155, 3, "priority", A::kPriority),
    K(125, 3, "progress", A::kProgress),
};
// clang-format on

constexpr KeywordEntry kGroupR[] = {
    K(104, 4, "records_in_buffer", A::kMaxRecords),
    K(140, 4, "recdelim", A::kRecordDelimiter, S::kCompressed),
    K(129, 4, "recformat", A::kRecordFormat, S::kCompressed),
    K(103, 4, "recsize", A::kRecordSize, S::kCompressed),
};

// "s" matches nothing, and "se" fits neither secureinfo nor seven_bit, which need "sec" and "sev".
// "sh", "su", "st" and "sy" each suffice.
constexpr KeywordEntry kGroupS[] = {
    K(130, 2, "show", A::kShow),
    K(2, 2, "suppress", A::kSuppress),
    K(148, 3, "secureinfo", A::kSecureInfo),
    K(1, 3, "seven_bit", A::kModeFlag),
    K(131, 2, "streamformat", A::kStreamFormat),
    K(125, 2, "sync", A::kSync),
};

// "tr" matches nothing, since all three tr words need three letters. truncate is a second spelling
// of cut.
constexpr KeywordEntry kGroupT[] = {
    K(161, 3, "translate", A::kTranslate),
    K(1, 3, "truncate", A::kCut),
    K(139, 3, "trimchar", A::kTrimChar),
    K(104, 2, "threads", A::kThreads),
};

// A lone "u" is uncompress, so it means decompression; user_io needs "us".
constexpr KeywordEntry kGroupU[] = {
    K(0, 1, "uncompress", A::kDecompress),
    K(1, 2, "user_io", A::kUserIoYes, S::kCompressed),
};

// veskcode, veskin, veskout and veskfile begin with v and are looked up here, before vr8.
constexpr KeywordEntry kGroupV[] = {
    K(122, 5, "veskcode", A::kCharacterSet),
    K(181, 5, "veskin", A::kNames, S::kInput),
    K(182, 5, "veskout", A::kNames, S::kOutput),
    K(180, 5, "veskfile", A::kNames, S::kCompressed),
    K(2, 1, "vr8", A::kModeFlag),
};

// A single "z" sets the mode to the entry's code 6 through SetMode.
constexpr KeywordEntry kGroupZ[] = {
    K(6, 1, "zstd", A::kModeFlag),
};

// KeywordGroup scans this array linearly by letter. A letter without a group (g, j, q, w, x, y or
// any upper-case letter) yields an empty span, and FindKeyword then reports no match.
constexpr KeywordGroupEntry kGroups[] = {
    {'a', kGroupA}, {'b', kGroupB}, {'c', kGroupC}, {'d', kGroupD}, {'e', kGroupE}, {'f', kGroupF}, {'h', kGroupH},
    {'i', kGroupI}, {'k', kGroupK}, {'l', kGroupL}, {'m', kGroupM}, {'n', kGroupN}, {'o', kGroupO}, {'p', kGroupP},
    {'r', kGroupR}, {'s', kGroupS}, {'t', kGroupT}, {'u', kGroupU}, {'v', kGroupV}, {'z', kGroupZ},
};

// SetAttributes reads bit 0 of the value as header and bit 4 as file info. all is 17 and sets
// both, common is 1 and sets only the header, and none clears both.
constexpr ValueWord kAttributesData[] = {{1, "all", 17}, {1, "common", 1}, {1, "none", 0}};
// Both words have shortest 1, so "a" and "e" suffice.
constexpr ValueWord kCharacterSetData[] = {{1, "ascii", 1}, {1, "ebcdic", 0}};
// The words are in alphabetical order and each takes one letter: "d" gives disk, "t" gives tape.
constexpr ValueWord kDeviceData[] = {{1, "disk", 0}, {1, "floppy", 2}, {1, "streamer", 3}, {1, "tape", 1}};
// info writes the same field as show. yes and ja store 1, the value of show=all; hold stores 2,
// like show=attributes; no and nein store 0, like show=none. "n" reaches nein first, and both give
// 0.
constexpr ValueWord kInfoData[] = {{1, "error", 4}, {1, "hold", 2},      {1, "ja", 1}, {1, "nein", 0},
                                   {1, "no", 0},    {1, "statistic", 3}, {1, "yes", 1}};
// "n" matches nein before no, and "j" matches ja before yes. Duplicate meanings carry the same
// value, so the order does not change the result.
constexpr ValueWord kYesNoData[] = {{1, "ja", 1}, {1, "nein", 0}, {1, "no", 0}, {1, "yes", 1}};
// The values equal the codes of the mode flags in the keyword tables (adc 3, aes 5, cx7 1, ...),
// so mode=adc and the flag adc reach SetMode with the same number. A lone "a" is too short here;
// "ad" and "ae" decide.
constexpr ValueWord kModeData[] = {{2, "adc", 3}, {2, "aes", 5}, {3, "cx7", 1}, {3, "cx8", 0},
                                   {2, "dc8", 8}, {1, "ndc", 4}, {1, "vr8", 2}, {1, "zstd", 6}};
// With shortest 1, nocut catches "n" and "no", because noadd and noappend before it need four
// letters. "tru" gives cut, while "t" and "s" match nothing.
constexpr ValueWord kOptionData[] = {
    {2, "add", kOptionAdd},       {2, "append", kOptionAppend},         {1, "cut", kOptionCut},
    {4, "noadd", kOptionNoAdd},   {4, "noappend", kOptionNoAppend},     {1, "nocut", kOptionNoCut},
    {3, "nopath", kOptionNoPath}, {3, "nosuppress", kOptionNoSuppress}, {3, "notruncate", kOptionNoCut},
    {1, "path", kOptionPath},     {2, "suppress", kOptionSuppress},     {3, "truncate", kOptionCut},
};
// "i" gives indexed-sequential, and "is" does not fit that word, so it reaches the short form;
// both store 1. Exactly "unstructured" gives 4, while "unstructured_o" (14 characters) is longer
// than that word and reaches unstructured_odd with 12.
constexpr ValueWord kOrganisationData[] = {
    {1, "indexed-sequential", 1}, {1, "is", 1},           {1, "relative", 2},
    {1, "sequential", 0},         {1, "unstructured", 4}, {14, "unstructured_odd", 12},
};
// clang-format off
constexpr ValueWord kRecordFormatData[] = {
    {1, "fix", 1},           {1, "text", 3},           {1, "stream", 3},        {1, "undefined", 2},
    {5, "var_2b", 0},        {5, "var_intel", 56},     {5, "var_ascii", 40},    {5, "var_ebcdic", 48},
    {5, "var_4b", 32},       {7, "var_2b_in", 64},     {7, "var_4b_in", 72},    {4, "var2b_data", 16},
    {2, "variable", 0},      {1, "eaf", 18},           {7, "dtaus_d", 96},      {10, "dtaus_d_ae", 104},
    {11, "dtaus_d_ea0", 112}, {11, "dtaus_d_ea1", 120}, {8, "dtaus_dt", 128},   {11, "dtaus_dt_ae", 88},
    {12, "dtaus_dt_ea0", 136}, {12, "dtaus_dt_ea1", 144}, {7, "dtaus_t", 152},  {10, "dtaus_t_ae", 160},
    {11, "dtaus_t_ea0", 168}, {11, "dtaus_t_ea1", 184}, {8, "dtaus_td", 192},   {11, "dtaus_td_ae", 200},
    {12, "dtaus_td_ea0", 80}, {12, "dtaus_td_ea1", 176}, {5, "dtext", 12},      {1, "asn1", 208},
    {6, "asn1_blk", 216},    {6, "asn1_stream", 224},  {2, "vfc", 24},
};
// clang-format on
constexpr ValueWord kShowData[] = {
    {2, "all", 1}, {2, "attributes", 2}, {1, "error", 4}, {1, "none", 0}, {1, "statistic", 3}};
// Reordering kShowData or renumbering ShowLevel fails the build here, instead of storing wrong
// levels in the show field that info also writes.
static_assert(kShowData[0].value == static_cast<std::int32_t>(ShowLevel::kAll) &&
                  kShowData[1].value == static_cast<std::int32_t>(ShowLevel::kAttributes) &&
                  kShowData[2].value == static_cast<std::int32_t>(ShowLevel::kError) &&
                  kShowData[3].value == static_cast<std::int32_t>(ShowLevel::kNone) &&
                  kShowData[4].value == static_cast<std::int32_t>(ShowLevel::kStatistic),
              "the show words store the show levels");
// eaf, then the dtaus and asn1 words with their record-format values.
// clang-format off
constexpr ValueWord kStreamFormatData[] = {
    {1, "eaf", 1},
    {7, "dtaus_d", 96},      {10, "dtaus_d_ae", 104},  {11, "dtaus_d_ea0", 112}, {11, "dtaus_d_ea1", 120},
    {8, "dtaus_dt", 128},    {11, "dtaus_dt_ae", 88},  {12, "dtaus_dt_ea0", 136}, {12, "dtaus_dt_ea1", 144},
    {7, "dtaus_t", 152},     {10, "dtaus_t_ae", 160},  {11, "dtaus_t_ea0", 168}, {11, "dtaus_t_ea1", 184},
    {8, "dtaus_td", 192},    {11, "dtaus_td_ae", 200}, {12, "dtaus_td_ea0", 80}, {12, "dtaus_td_ea1", 176},
    {1, "asn1", 208},        {6, "asn1_blk", 216},     {6, "asn1_stream", 224},
};
// clang-format on
constexpr ValueWord kCloseDispositionData[] = {{3, "rewind", 0}, {1, "unload", 1}, {1, "dismount", 1},
                                               {1, "leave", 2},  {3, "retain", 2}, {1, "norewind", 2}};
// SetCryptMode stores the found value directly in the control block, where CheckEncryption and
// CheckMethod compare it with kCryptNone, kCryptOwn and kCryptAes. A single letter picks the word.
constexpr ValueWord kCryptModeData[] = {{1, "none", 0}, {1, "vesk", 16}, {1, "aes", 32}};
// Same words as kYesNo in another order: "n" finds no first, with the same value as nein.
constexpr ValueWord kSecureInfoData[] = {{1, "no", 0}, {1, "nein", 0}, {1, "ja", 1}, {1, "yes", 1}};
// Apply passes the value to SetPriority and ignores its result; "b" and "i" suffice.
constexpr ValueWord kPriorityData[] = {{1, "below", 1}, {1, "idle", 2}};
// SetTranslate does not parse with this table. "abc" is taken as ascii_ebcdic by its first letter,
// though FindValue here would refuse it. The table only feeds ValueWords for the accepted-values
// note.
constexpr ValueWord kTranslateData[] = {
    {1, "ascii_ebcdic", 1}, {1, "ebcdic_ascii", 2}, {1, "none", 0}, {4, "tab1", 3}, {4, "tab2", 4}};

}  // namespace

// A span over the static array, valid for the whole run, so callers may keep it.
std::span<const KeywordGroupEntry> KeywordGroups() { return kGroups; }

// The letter must already be lower case. The groups are compared one by one, at most twenty
// comparisons.
std::span<const KeywordEntry> KeywordGroup(char letter) {
  for (const auto& g : kGroups) {
    if (g.letter == letter) return g.entries;
  }
  return {};
}

// The empty check guards token[0]. Only the group of the first letter is searched, and the token
// must already be lowered by LowerAscii, as ParseText, Run and ReadPasswordFile do.
const KeywordEntry* FindKeyword(std::string_view token) {
  if (token.empty()) return nullptr;
  for (const auto& e : KeywordGroup(token[0])) {
    if (MatchesWord(token, e.shortest, e.text)) return &e;
  }
  return nullptr;
}

// The flag is found by address, so it must be an element of these tables, not a copy. The loop
// stops one short of the end, so the last entry of a group never has a value form. For header, the
// first entry of kGroupH, it returns the kHeader entry behind it.
const KeywordEntry* ValueFormOf(const KeywordEntry& flag) {
  const auto group = KeywordGroup(flag.text[0]);
  for (std::size_t n = 0; n + 1 < group.size(); ++n) {
    if (&group[n] == &flag) return group[n + 1].text == flag.text ? &group[n + 1] : nullptr;
  }
  return nullptr;
}

// An empty token matches no word, since every shortest here is at least 1. The first word in table
// order wins, as in FindKeyword.
std::optional<std::int32_t> FindValue(ValueTable table, std::string_view token) {
  for (const auto& w : table) {
    if (MatchesWord(token, w.shortest, w.text)) return w.value;
  }
  return std::nullopt;
}

namespace values {
// Each public table is a span over its array above, so its size follows the array and a new word
// needs no change here.
const ValueTable kAttributes = kAttributesData;
const ValueTable kCharacterSet = kCharacterSetData;
const ValueTable kDevice = kDeviceData;
const ValueTable kInfo = kInfoData;
const ValueTable kYesNo = kYesNoData;
const ValueTable kMode = kModeData;
const ValueTable kOption = kOptionData;
const ValueTable kOrganisation = kOrganisationData;
const ValueTable kRecordFormat = kRecordFormatData;
const ValueTable kShow = kShowData;
const ValueTable kStreamFormat = kStreamFormatData;
const ValueTable kCloseDisposition = kCloseDispositionData;
const ValueTable kCryptMode = kCryptModeData;
const ValueTable kSecureInfo = kSecureInfoData;
const ValueTable kPriority = kPriorityData;
const ValueTable kTranslate = kTranslateData;
}  // namespace values

// kDevice gives "disk, floppy, streamer, tape"; an empty table gives an empty string.
std::string ValueWords(ValueTable table) {
  std::string out;
  for (const auto& w : table) {
    if (!out.empty()) out += ", ";
    out += w.text;
  }
  return out;
}

// The first word with the value wins: value 0 in kInfo gives "nein", not "no". The pointer comes
// from a string literal, so it is a null-terminated C string for the whole run.
const char* WordOfValue(ValueTable table, std::int32_t value) {
  for (const auto& w : table) {
    if (w.value == value) return w.text.data();
  }
  return nullptr;
}

// The parser passes 1 for pad and trim characters and 2 for record delimiters; any count above 1
// gives the two-range text.
std::string HexValuesText(std::size_t bytes_max) { return bytes_max > 1 ? "00-FF, 0000-FFFF" : "00-FF"; }

// Only A to Z change. Bytes from 0x80 up stay as they are, so the result does not depend on a
// locale.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace vesk
