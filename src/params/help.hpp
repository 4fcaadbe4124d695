// The help of vesk4, its manual page and its bash completion, all made from the keyword and
// value tables: the keywords that do the same (same action and file side) form one item with
// its names; what an item does and what its value is comes from a description of each
// action; its values from its value table or its range; its default from the site defaults
// of the loaded definition file.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "params/keywords.hpp"

namespace vesk {

// What an item's value is.
enum class ValueForm : std::uint8_t {
  kNone,    // a flag, written without a value
  kWord,    // a word of the item's value table
  kNumber,  // a decimal number in [low, high]
  kHex,     // hexadecimal bytes (one, or one or two)
  kName,    // one file or directory name
  kNames,   // a name, a pattern, or a list (name,name,...)
  kText,    // free text
  kSecret,  // a password
};

// The description of what the keywords of one action (on one file side) do.
struct KeywordDoc {
  std::string summary;  // one line, without a final full stop
  ValueForm form = ValueForm::kNone;
  ValueTable values;     // kWord
  std::int64_t low = 0;  // kNumber
  std::int64_t high = 0;
  std::size_t hex_bytes = 1;  // kHex
  std::string values_note;    // what else is to know about the values
  std::string site_field;     // the definition-file field of its site default, if any
  std::string default_note;   // what happens when it is not given (no site default)
};

// One item: the keywords that do the same, in table order, and their description.
struct KeywordItem {
  std::vector<const KeywordEntry*> names;  // the first is the one shown first
  KeywordDoc doc;
  bool takes_value() const { return names.front()->takes_value(); }
  const KeywordEntry& primary() const { return *names.front(); }
};

// Every item that does something, in the order of the tables.
const std::vector<KeywordItem>& KeywordItems();
// The keywords that are accepted only to be refused (90, 81, 82), in table order.
std::vector<const KeywordEntry*> RefusedKeywords();
// The items a keyword (any accepted abbreviation, any case) names: its own, and for a flag
// that has a value form the value form's too. Empty when the token names no keyword.
std::vector<const KeywordItem*> ItemsFor(std::string_view token);

// The site default of an item, as the user would write it ("adc", "text", "0a", "32768",
// "on"); nullopt when the definition file sets none (or is not loaded).
std::optional<std::string> SiteDefault(const KeywordItem& item);

// `vesk4 help`: the two directions, the main keywords, where the rest is told.
std::string UsageText();
// `vesk4 help KEYWORD`: the item's names and shortest forms, what it does, its values and
// its default.
std::string ItemText(const KeywordItem& item);
// `vesk4 help all`: every item, then the refused keywords.
std::string AllKeywordsText();

// The manual page vesk4(1) in troff.
std::string ManPage();
// A bash completion script for vesk4 (and for veskcmd, whose switches are given): keywords,
// and after "keyword=" the words of its value table or file names.
std::string BashCompletion(std::span<const std::string> launcher_switches);

}  // namespace vesk
