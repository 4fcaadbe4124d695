// The parameter echo, the display form with masked passwords, and the site-defaults listing.
#include "params/echo.hpp"

#include <string.h>  // explicit_bzero

#include <string_view>
#include <utility>
#include <vector>

#include "messages/messages.hpp"
#include "messages/value_names.hpp"
#include "params/keywords.hpp"
#include "support/parameter_record.hpp"
#include "support/support_files.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

// Label of the build-stamp line in the site-defaults listing, where the "%-14s" format pads it to
// 14 columns before the colon.
constexpr const char* kProgramName = "vesk4";

// Expects text already lowered to ASCII, as PasswordValues passes it. A keyword counts either by
// the "pa" prefix rule below or when FindKeyword resolves it to one of the four secret actions, so
// any abbreviation the keyword table accepts is masked too.
bool IsPasswordKeyword(std::string_view lowered) {
  // An argument of the command line may begin with a sign, which the program drops.
  if (!lowered.empty() && (lowered.front() == '-' || lowered.front() == '+')) lowered.remove_prefix(1);
  // The prefix rule runs before the table lookup and needs no table hit: "paxyz" is masked even if
  // FindKeyword knows no such word, while "pa" (too short) and "pat" (t not listed) fall through
  // to the lookup.
  constexpr std::string_view kPasswordLetters = "aesxh";  // pa + a, e, s, x, h: the password words
  if (lowered.size() >= 3 && lowered.substr(0, 2) == "pa" &&
      kPasswordLetters.find(lowered[2]) != std::string_view::npos) {
    return true;
  }
  const KeywordEntry* e = FindKeyword(lowered);
  return e != nullptr && (e->action == Action::kPassword || e->action == Action::kPasswordEbcdic ||
                          e->action == Action::kPasswordHex || e->action == Action::kCryptKey);
}

// Bytes after which a new item may begin; PasswordValues ends a keyword scan at them and sets
// word_start after them. A ')' also ends a keyword scan but is not listed here, so the text right
// after it is not taken as a keyword.
bool StartsWord(char c) { return c == ',' || c == ' ' || c == '\t' || c == '('; }

// IsGiven decides whether the site default holds a real number; otherwise the message gets the
// unknown text in place of the number.
void PrintNumber(std::uint32_t number, std::int32_t value) {
  if (IsGiven(value)) {
    PrintMessage(number, value);
  } else {
    PrintMessage(number, kUnknownText);
  }
}

}  // namespace

namespace {

// The [begin, end) ranges of the password values of a text.
std::vector<std::pair<std::size_t, std::size_t>> PasswordValues(std::string_view text) {
  // Ranges come out left to right and never overlap, so MaskPasswords can copy the gaps between
  // them in order. A range may be empty: "password=,mode=adc" gives [9, 9).
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t p = 0;
  bool word_start = true;
  while (p < text.size()) {
    if (word_start) {
      // From a word start, k runs to the first '=', separator or ')'; only an '=' there, after a
      // keyword of at least one byte (k > p), makes the word a keyword=value item.
      std::size_t k = p;
      while (k < text.size() && text[k] != '=' && !StartsWord(text[k]) && text[k] != ')') ++k;
      // Example "password=abc,mode=adc": at p = 0 the scan stops at k = 8, "password" is a
      // password keyword, and the value starts at 9.
      if (k < text.size() && text[k] == '=' && k > p && IsPasswordKeyword(LowerAscii(text.substr(p, k - p)))) {
        std::size_t v = k + 1;
        // A value opening with a quote runs to the same quote character, so commas inside it stay
        // in the value; the range then still extends to the next comma, taking in anything after
        // the closing quote.
        if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
          const std::size_t close = text.find(text[v], v + 1);
          v = close == std::string_view::npos ? text.size() : close + 1;
        }
        while (v < text.size() && text[v] != ',') ++v;
        // Example continued: v stops at the comma at 12, giving [9, 12) over "abc"; the comma
        // itself stays outside the range.
        ranges.emplace_back(k + 1, v);
        // Scanning resumes on the comma with word_start false; the general step below then reads
        // that comma and sets word_start again, so the following keyword is examined.
        p = v;
        word_start = false;
        continue;
      }
    }
    // Every byte not swallowed by a password value passes here; a word starts right after a comma,
    // blank, tab or '('.
    word_start = StartsWord(text[p++]);
  }
  return ranges;
}

}  // namespace

// Copies the text between ranges unchanged and writes one '*' per range; an empty range gets its
// '*' only with kMask. Example: "password=,mode=adc" gives "password=*,mode=adc" with kMask and
// stays unchanged with kKeep.
std::string MaskPasswords(std::string_view text, EmptyPasswords empty) {
  std::string out;
  // The extra byte leaves room for one '*' put in for an empty value; more of them only make the
  // string grow.
  out.reserve(text.size() + 1);
  std::size_t done = 0;
  for (const auto& [begin, end] : PasswordValues(text)) {
    out.append(text.substr(done, begin - done));
    if (end > begin || empty == EmptyPasswords::kMask) out.push_back('*');
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

void MaskPasswordsInPlace(std::string& text) {
  // The masked copy is made first, since MaskPasswords reads from the very buffer that is cleared
  // next.
  std::string masked = MaskPasswords(text);
  // Growing to the capacity makes the size cover the whole allocation, so explicit_bzero also
  // clears bytes past the old length; explicit_bzero, unlike memset, is not dropped as a dead
  // store.
  text.resize(text.capacity());
  explicit_bzero(text.data(), text.size());
  text.assign(masked);
}

// Masking comes first because PasswordValues needs the commas to see where each value ends.
// Example: "mode=adc,veskin=(a.txt,b.txt)" becomes "mode=adc veskin=(a.txt,b.txt)".
std::string DisplayForm(std::string text, PasswordMask mask) {
  if (mask == PasswordMask::kMask) text = MaskPasswords(text);
  int depth = 0;
  bool quoted = false;
  for (char& c : text) {
    // Only double quotes toggle the quoted state; a comma inside single quotes at depth 0 still
    // becomes a blank.
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '(') ++depth;
      // A ')' without an open '(' leaves depth at 0, so later commas still turn into blanks.
      if (c == ')' && depth > 0) --depth;
      if (c == ',' && depth == 0) c = ' ';
    }
  }
  return text;
}

void EchoParameters(const JobControlBlock& jcb) {
  PrintText("%s\n", ListingLine(0));
  PrintText("%s\n", ListingLine(3));
  PrintText("%s\n", ListingLine(5));
  // The kMask choice of EmptyPasswords applies by default here, so an empty password shows as '*'
  // as well.
  PrintText("Parameter:%s\n", DisplayForm(jcb.parameter_copy, PasswordMask::kMask));
  PrintText("%s\n", ListingLine(5));
}

int ListSiteDefaults() {
  // Returns before printing anything, so no partial listing appears without a definition file.
  if (!DefinitionLoaded()) return -1;
  const ParameterRecord& r = SiteDefaults();

  PrintText("%s\n", ListingLine(5));
  PrintText("%s\n", ListingLine(0));
  PrintText("%s\n", ListingLine(3));
  PrintText("%s\n", ListingLine(5));
  PrintText("%-14s : %s\n", kProgramName, BuildStamp());
  PrintText("\n");
  PrintCodeTable("Default Code Table ascii_ebcic:", SiteAsciiToEbcdic());
  PrintText("\n");
  PrintCodeTable("Default Code Table ebcic_ ascii:", SiteEbcdicToAscii());
  PrintText("\n");

  // Example: header 1 and file_info 1 give "all"; header 0 gives "none" whatever file_info holds;
  // header 1 with file_info 0, or any other given header value, gives "common".
  const char* attributes = !IsGiven(r.header)                  ? kUnknownText
                           : r.header == 0                     ? "none"
                           : r.header == 1 && r.file_info == 1 ? "all"
                                                               : "common";
  PrintMessage(kEchoAttributes, attributes);
  PrintNumber(kEchoBlockSize, r.k.block_size);
  PrintMessage(kEchoCloseDisposition, ValueName(names::kCloseDisposition, r.k.close_disposition));
  PrintMessage(kEchoCryptMode, ValueName(names::kCryptMode, r.crypt_mode));
  PrintMessage(kEchoDevice, ValueName(names::kDevice, r.k.device));
  PrintMessage(kEchoDataExit1, r.data_exit_1.str());
  PrintMessage(kEchoDataExit2, r.data_exit_2.str());
  PrintMessage(kEchoKeyExit1, r.key_exit_1.str());
  PrintMessage(kEchoKeyExit2, r.key_exit_2.str());
  PrintMessage(kEchoCharacterSet, ValueName(names::kCharacterSet, r.character_set));
  PrintMessage(kEchoCompressedFile, r.compressed_name.str());
  PrintMessage(kEchoInputFile, r.input_name.str());
  PrintMessage(kEchoOutputFile, r.output_name.str());
  PrintMessage(kEchoDirection, ValueName(names::kDirection, r.direction));
  PrintNumber(kEchoInBlockSize, r.i.block_size);
  PrintMessage(kEchoInCloseDisposition, ValueName(names::kCloseDisposition, r.i.close_disposition));
  PrintMessage(kEchoInDelete, ValueName(names::kYesNo, r.i.delete_file));
  PrintMessage(kEchoInDevice, ValueName(names::kDevice, r.i.device));
  PrintMessage(kEchoInOrganisation, ValueName(names::kOrganisation, r.i.organisation));
  PrintMessage(kEchoInRecordFormat, ValueName(names::kRecordFormat, r.i.record_format));
  PrintNumber(kEchoInRecordSize, r.i.record_size);
  PrintDelimiter(kEchoInDelimiter, r.i.record_delimiter);
  PrintMessage(kEchoInUserIo, ValueName(names::kYesNo, r.i.user_io));
  PrintNumber(kEchoBufferSize, r.buffer_size);
  PrintNumber(kEchoMaxRecords, r.max_records);
  PrintNumber(kEchoThreads, r.threads);
  PrintMessage(kEchoMode, ValueName(names::kMode, r.mode));
  // A level of 0 counts as not given and prints as the unknown text.
  PrintNumber(kEchoLevel, r.level == 0 ? kNotGiven : r.level);
  PrintMessage(kEchoOrganisation, ValueName(names::kOrganisation, r.k.organisation));
  PrintMessage(kEchoOutCloseDisposition, ValueName(names::kCloseDisposition, r.o.close_disposition));
  PrintMessage(kEchoOutDevice, ValueName(names::kDevice, r.o.device));
  PrintMessage(kEchoOutOrganisation, ValueName(names::kOrganisation, r.o.organisation));
  PrintMessage(kEchoOutRecordFormat, ValueName(names::kRecordFormat, r.o.record_format));
  PrintNumber(kEchoOutRecordSize, r.o.record_size);
  PrintDelimiter(kEchoOutDelimiter, r.o.record_delimiter);
  PrintMessage(kEchoOutUserIo, ValueName(names::kYesNo, r.o.user_io));
  // Whether a pad character is set lives in pad_char_given, not in pad_char, so the byte is
  // printed only when that flag is nonzero.
  if (r.pad_char_given != 0) {
    PrintMessage(kEchoPadChar, r.pad_char);
  } else {
    PrintMessage(kEchoPadChar, kUnknownText);
  }
  PrintMessage(kEchoParameterFile, r.parameter_file_name.str());
  PrintDelimiter(kEchoDelimiter, r.k.record_delimiter);
  PrintMessage(kEchoRecordFormat, ValueName(names::kRecordFormat, r.k.record_format));
  PrintNumber(kEchoRecordSize, r.k.record_size);
  PrintMessage(kEchoShow, ValueName(names::kShow, r.show));
  return 0;
}

}  // namespace vesk
