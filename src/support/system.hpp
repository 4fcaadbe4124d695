// System services shared by both programs: byte order, language, machine values, the
// system's name, path and directory helpers, priority, process times, the file version
// and build stamp, the listing's banner and ruler lines, and number formatting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/status.hpp"

namespace vesk {

inline constexpr std::uint16_t kLanguageGerman = 1031;
inline constexpr std::uint16_t kLanguageEnglish = 1033;

// Ok on a little-endian machine. Otherwise, with fatal set, prints "Illegal Byte Sex: Machine
// not Little Endian" to standard error and ends the process with -2; without it returns
// Status::Internal().
Status CheckByteOrder(bool fatal);

// 1031 (German) when LC_ALL, else LC_MESSAGES, else LANG begins with "de"; else 1033.
std::uint16_t UserLanguage();

// Low 32 bits of the file-system id of "/", kNoMachineWord when not available.
inline constexpr std::uint32_t kNoMachineWord = 0xEFEFEFEFu;
std::uint32_t MachineWord();
// Low 32 bits of the monotonic clock in nanoseconds.
std::uint32_t TimerLow();

// The time a run is to stand for in what it writes, instead of the clock: the environment
// variable SOURCE_DATE_EPOCH of the reproducible-builds convention, a count of seconds since
// 1970-01-01 00:00:00 UTC in decimal digits. kMaxSourceDateEpoch is 9999-12-31 23:59:59 UTC,
// the last second a year of four digits holds.
inline constexpr const char* kSourceDateEpochName = "SOURCE_DATE_EPOCH";
inline constexpr std::int64_t kMaxSourceDateEpoch = 253402300799;
struct SourceDate {
  bool set = false;                     // the variable is in the environment (empty or not)
  std::optional<std::int64_t> seconds;  // its value, when ParseSourceDateEpoch takes it
  std::string text;                     // the value as it stands
};
// The value of a SOURCE_DATE_EPOCH text: decimal digits only (no sign, no blanks), at most
// kMaxSourceDateEpoch; nothing for any other text, the empty one included.
std::optional<std::int64_t> ParseSourceDateEpoch(std::string_view text);
// SOURCE_DATE_EPOCH of the environment.
SourceDate SourceDateFromEnvironment();
// "sysname release machine" of the running system, computed once.
const std::string& SystemName();

// The path up to, not including, its last '/'; the whole path when it has none.
std::string DirectoryOf(std::string_view path);
// The part after the last '/' or '\', else after a leading drive "X:", else the whole name.
// Both separators count because stored names may come from other systems.
std::string_view NameOf(std::string_view path);

bool IsDirectory(const std::string& path);
// The path exists and is not a directory.
bool IsFile(const std::string& path);
std::optional<std::uint64_t> FileSize(const std::string& path);

// Absolute, normalised form of a path (the file need not exist): relative paths are taken
// from the current directory, "." and ".." are resolved, and an existing directory part is
// resolved through its symbolic links.
std::string FullPath(std::string_view path);
// Creates the directory and its missing parents. Ok when it is a directory, else
// Status::Os with the errno of the level that failed (ENOTDIR when a file stands in the way).
Status MakeDirectories(std::string path);
// As MakeDirectories, for dir made absolute first.
Status MakeDirectoryFor(std::string_view dir);
// Makes a name usable as a file name: a separator followed by another becomes '_', a
// remaining '\' becomes '/', ':' anywhere but at index 1 and each of '<', '>', '|' become '_'.
std::string CleanFileName(std::string name);

// 1: below normal (nice 10); 2: idle (SCHED_IDLE and nice 19); other levels do nothing.
// Ok, or Status::Os with the errno of the failing call.
Status SetPriority(int level);

// "h:mm:ss.mmm", or ":mm:ss.mmm" when the hours are 0, of a count of 100 ns units.
std::string DurationText(std::uint64_t units100ns);
// Elapsed time since the process started and its processor time (user + system).
std::pair<std::string, std::string> ProcessTimes();

// The program's version, e.g. "4.1.0.0", and its build stamp "Mrz 30 2006 07:31:04".
const std::string& FileVersion();
const std::string& BuildStamp();

// Banner and ruler lines of the listing by number; an unknown number gives an empty text.
std::string ListingLine(int number, int member_number = 0);

// Decimal digits grouped by three with '.': 1234567 gives "1.234.567".
std::string Grouped64(std::int64_t value);
std::string Grouped32(std::int32_t value);
// Byte totals beyond 32 bits travel as quotient and remainder of a division by 2,000,000,000.
inline constexpr std::uint64_t kSplitUnit = 2000000000u;
std::string GroupedPair(std::uint32_t quotient, std::uint32_t remainder);
// 100 - 100 * x / y as "%4.2f"; empty when x or y is 0.
std::string SavedPercent(std::uint64_t x, std::uint64_t y);
std::string SavedPercentPair(std::uint32_t xq, std::uint32_t xr, std::uint32_t yq, std::uint32_t yr);

}  // namespace vesk
