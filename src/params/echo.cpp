// The parameter echo, the display form with masked passwords, and the site-defaults listing.
#include "params/echo.hpp"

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

constexpr const char* kProgramName = "vesk4";

bool IsPasswordKeyword(std::string_view lowered) {
  constexpr std::string_view kPasswordLetters = "aesxh";  // pa + a, e, s, x, h: the password words
  if (lowered.size() >= 3 && lowered.substr(0, 2) == "pa" &&
      kPasswordLetters.find(lowered[2]) != std::string_view::npos) {
    return true;
  }
  const KeywordEntry* e = FindKeyword(lowered);
  return e != nullptr && (e->action == Action::kPassword || e->action == Action::kPasswordEbcdic ||
                          e->action == Action::kPasswordHex || e->action == Action::kCryptKey);
}

bool StartsWord(char c) { return c == ',' || c == ' ' || c == '\t' || c == '('; }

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
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t p = 0;
  bool word_start = true;
  while (p < text.size()) {
    if (word_start) {
      std::size_t k = p;
      while (k < text.size() && text[k] != '=' && !StartsWord(text[k]) && text[k] != ')') ++k;
      if (k < text.size() && text[k] == '=' && k > p && IsPasswordKeyword(LowerAscii(text.substr(p, k - p)))) {
        std::size_t v = k + 1;
        if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
          const std::size_t close = text.find(text[v], v + 1);
          v = close == std::string_view::npos ? text.size() : close + 1;
        }
        while (v < text.size() && text[v] != ',') ++v;
        ranges.emplace_back(k + 1, v);
        p = v;
        word_start = false;
        continue;
      }
    }
    word_start = StartsWord(text[p++]);
  }
  return ranges;
}

}  // namespace

std::string MaskPasswords(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (const auto& [begin, end] : PasswordValues(text)) {
    out.append(text.substr(done, begin - done));
    out.push_back('*');
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

void MaskPasswordsInPlace(std::string& text) {
  for (const auto& [begin, end] : PasswordValues(text)) {
    for (std::size_t p = begin; p < end; ++p) text[p] = p == begin ? '*' : ' ';
  }
}

std::string DisplayForm(std::string text, PasswordMask mask) {
  if (mask == PasswordMask::kMask) text = MaskPasswords(text);
  int depth = 0;
  bool quoted = false;
  for (char& c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '(') ++depth;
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
  PrintText("Parameter:%s\n", DisplayForm(jcb.parameter_copy, PasswordMask::kMask));
  PrintText("%s\n", ListingLine(5));
}

int ListSiteDefaults() {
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

  const char* attributes = !IsGiven(r.header)                  ? kUnknownText
                           : r.header == 0                     ? "none"
                           : r.header == 1 && r.file_info == 1 ? "all"
                                                               : "common";
  PrintMessage(2000, attributes);
  PrintNumber(2001, r.k.block_size);
  PrintMessage(2002, ValueName(names::kCloseDisposition, r.k.close_disposition));
  PrintMessage(2004, ValueName(names::kCryptMode, r.crypt_mode));
  PrintMessage(2005, ValueName(names::kDevice, r.k.device));
  PrintMessage(2006, r.data_exit_1.str());
  PrintMessage(2007, r.data_exit_2.str());
  PrintMessage(2008, r.key_exit_1.str());
  PrintMessage(2009, r.key_exit_2.str());
  PrintMessage(2010, ValueName(names::kCharacterSet, r.character_set));
  PrintMessage(2011, r.compressed_name.str());
  PrintMessage(2012, r.input_name.str());
  PrintMessage(2013, r.output_name.str());
  PrintMessage(2014, ValueName(names::kDirection, r.direction));
  PrintNumber(2015, r.i.block_size);
  PrintMessage(2016, ValueName(names::kCloseDisposition, r.i.close_disposition));
  PrintMessage(2017, ValueName(names::kYesNo, r.i.delete_file));
  PrintMessage(2018, ValueName(names::kDevice, r.i.device));
  PrintMessage(2020, ValueName(names::kOrganisation, r.i.organisation));
  PrintMessage(2023, ValueName(names::kRecordFormat, r.i.record_format));
  PrintNumber(2024, r.i.record_size);
  PrintDelimiter(2021, r.i.record_delimiter);
  PrintMessage(2025, ValueName(names::kYesNo, r.i.user_io));
  PrintNumber(2026, r.buffer_size);
  PrintNumber(2027, r.max_records);
  PrintNumber(2059, r.threads);
  PrintMessage(2029, ValueName(names::kMode, r.mode));
  PrintNumber(1150, r.level == 0 ? kNotGiven : r.level);
  PrintMessage(2031, ValueName(names::kOrganisation, r.k.organisation));
  PrintMessage(2033, ValueName(names::kCloseDisposition, r.o.close_disposition));
  PrintMessage(2034, ValueName(names::kDevice, r.o.device));
  PrintMessage(2036, ValueName(names::kOrganisation, r.o.organisation));
  PrintMessage(2040, ValueName(names::kRecordFormat, r.o.record_format));
  PrintNumber(2041, r.o.record_size);
  PrintDelimiter(2038, r.o.record_delimiter);
  PrintMessage(2042, ValueName(names::kYesNo, r.o.user_io));
  if (r.pad_char_given != 0) {
    PrintMessage(2043, r.pad_char);
  } else {
    PrintMessage(2043, kUnknownText);
  }
  PrintMessage(2044, r.parameter_file_name.str());
  PrintDelimiter(2045, r.k.record_delimiter);
  PrintMessage(2047, ValueName(names::kRecordFormat, r.k.record_format));
  PrintNumber(2048, r.k.record_size);
  PrintMessage(2049, ValueName(names::kShow, r.show));
  return 0;
}

}  // namespace vesk
