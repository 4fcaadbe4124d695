// What the parameter layer shows: the echo of the parameter string at the start of a job,
// the display form of a parameter text (passwords masked), and the listing of the site
// defaults that the keyword list asks for.
#pragma once

#include <string>
#include <string_view>

#include "params/control_block.hpp"

namespace vesk {

enum class PasswordMask { kKeep, kMask };

// Whether an empty password value is shown as '*' too (an argument of the process list
// keeps it empty: its mask may not be longer than what it masks).
enum class EmptyPasswords : bool { kMask, kKeep };

// The text with every password value replaced by a single '*', whatever its length: the
// value of each item whose keyword, in any case and with a leading '-' or '+' as the
// command line allows, is a password keyword (password, paascii, paebcdic, paeword, paxword,
// pahexword, cryptkey and their abbreviations) or begins with "pa" and one of a, e, s, x,
// h. A quoted value is masked up to its closing quote, or to the end when it has none.
// Separators are kept.
std::string MaskPasswords(std::string_view text, EmptyPasswords empty = EmptyPasswords::kMask);
// The same in place: every value becomes a single '*' (the text gets shorter), and the
// bytes the text held before are cleared.
void MaskPasswordsInPlace(std::string& text);

// The display form of a parameter text: items separated by blanks instead of commas
// (commas inside parentheses or double quotes stay), passwords masked with kMask.
std::string DisplayForm(std::string text, PasswordMask mask);

// The echo of the parameters (show levels 1 to 3): version, system, ruler, the display
// form of the parameter copy, ruler.
void EchoParameters(const JobControlBlock& jcb);

// Lists the site defaults and their two translation tables; 0, or -1 when no definition
// file is loaded.
int ListSiteDefaults();

}  // namespace vesk
