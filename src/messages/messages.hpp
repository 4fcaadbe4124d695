// The message stream: every diagnostic and listing line of the program goes through these
// operations onto the standard error stream, which a log file can replace.
//
// Issued lines carry the prefix "YYYY-MM-DD hh:mm:ss TTTTNNNN" (date, time, thread id in
// four hexadecimal digits, running line number modulo 10000) and a severity tag: " " for
// notes, " *WARN* %4d: " for warnings and " *ERROR*%4d: " for errors. Texts of numbers
// below 2000 come from the message file, from 2000 up from the built-in table.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "support/format.hpp"

namespace vesk {

enum Severity : int { kNote = 0, kWarning = 1, kError = 2 };

inline constexpr const char* kNoMessageTable = "*ERROR* No MsgTab loaded***";
inline constexpr const char* kUnknownText = "***unknown***";

// The text of a message number (see above); kNoMessageTable below 2000 while no message
// file is loaded, kUnknownText for a number that has no text.
std::string MessageText(std::uint32_t number);

// Writes one prefixed line: the number's text formatted with args.
void IssueMessageList(int severity, std::uint32_t number, std::initializer_list<FormatArg> args);
template <class... A>
void IssueMessage(int severity, std::uint32_t number, const A&... args) {
  IssueMessageList(severity, number, {FormatArg(args)...});
}
template <class... A>
void IssueNote(std::uint32_t number, const A&... args) {
  IssueMessageList(kNote, number, {FormatArg(args)...});
}
// A prefixed line (severity 0) with a format of the program's own; the caller supplies
// the newline.
void IssueTextList(std::string_view format, std::initializer_list<FormatArg> args);
template <class... A>
void IssueText(std::string_view format, const A&... args) {
  IssueTextList(format, {FormatArg(args)...});
}
// The number's text with one argument and a newline, without prefix.
void PrintMessage(std::uint32_t number, const FormatArg& arg);
void PrintMessage(std::uint32_t number);
// A formatted text without prefix and without added newline.
void PrintTextList(std::string_view format, std::initializer_list<FormatArg> args);
template <class... A>
void PrintText(std::string_view format, const A&... args) {
  PrintTextList(format, {FormatArg(args)...});
}
// A prefixed error line with the system's text for an errno value (-1: the current errno),
// severity 0 when the code is 0.
void IssueSystemError(int code);

// One line showing up to 199 bytes: as text when fewer than a tenth are unprintable, else
// through the EBCDIC-to-ASCII table when that is printable, else in hexadecimal.
void DumpData(std::span<const std::uint8_t> data);
// The title line, then 32 lines of index:value pairs.
void PrintCodeTable(std::string_view title, const std::array<std::uint8_t, 256>& table);
// PrintMessage of number with the delimiter's byte (one byte), or of number + 1 with both
// bytes as one 16-bit value (two bytes). A packed 0 stands for 0x0D 0x0A.
void PrintDelimiter(std::uint32_t number, std::uint32_t packed);
// As PrintDelimiter, but issued with the prefix.
void IssueDelimiter(std::uint32_t number, std::uint32_t packed);

// A status line below the message lines of a terminal: ShowStatusLine writes it over the
// one shown before; the next line issued or printed, and ClearStatusLine, erase it first.
void ShowStatusLine(std::string_view text);
void ClearStatusLine();

// Re-opens the message stream (standard error) in append mode onto the file; false, and
// the stream unchanged, when it cannot be opened. Sets the line counter back to 1.
bool RedirectMessages(const std::string& path);

// The running line number of the next issued line (starts at 1).
std::uint32_t MessageLineCounter();
void SetMessageLineCounter(std::uint32_t value);

// The line prefix for a given severity and number (exposed for tests).
std::string MessagePrefix(int severity, std::uint32_t number);

}  // namespace vesk
