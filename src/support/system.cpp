// System services on Linux.
#include "support/system.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "support/build_info.hpp"
#include "support/format.hpp"

namespace vesk {
namespace {

// Taken during static initialisation of this file, so ProcessTimes measures from then.
const auto g_process_start = std::chrono::steady_clock::now();

// Only the first two characters count: "de_DE.UTF-8" and "de" match, "en_US" does not.
bool BeginsWithDe(const char* v) { return v != nullptr && v[0] == 'd' && v[1] == 'e'; }

std::string TimevalText(const timeval& a, const timeval& b) {
  // User and system time are summed, then made 100 ns units: 1.5 s user plus 0.25 s system is
  // 1750000 us, or 17500000 units, which gives minutes 0, seconds 1 and 750 ms.
  const std::uint64_t us =
      static_cast<std::uint64_t>(a.tv_sec + b.tv_sec) * 1000000u + static_cast<std::uint64_t>(a.tv_usec + b.tv_usec);
  return DurationText(us * 10u);
}

}  // namespace

Status CheckByteOrder(bool fatal) {
  // Stored little-endian, the bytes are 0x34 0x33 0x32 0x31, the text "4321"; a big-endian machine
  // gives "1234".
  const std::uint32_t probe = 0x31323334u;
  unsigned char bytes[4];
  std::memcpy(bytes, &probe, 4);
  if (std::memcmp(bytes, "4321", 4) == 0) return Status::Ok();
  if (fatal) {
    std::fputs("Illegal Byte Sex: Machine not Little Endian", stderr);
    // exit(-2) reaches the parent as status 254.
    std::exit(-2);
  }
  return Status::Internal();
}

std::uint16_t UserLanguage() {
  // Same precedence as POSIX locales; the first non-empty variable decides, even when it names
  // neither language.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return BeginsWithDe(v) ? kLanguageGerman : kLanguageEnglish;
  }
  return kLanguageEnglish;
}

std::uint32_t MachineWord() {
  struct statvfs sv {};
  if (statvfs("/", &sv) != 0) return kNoMachineWord;
  // The file-system id of the root is cut to 32 bits; kNoMachineWord is returned only when statvfs
  // fails.
  return static_cast<std::uint32_t>(sv.f_fsid);
}

std::uint32_t TimerLow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const auto ns = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000u + static_cast<std::uint64_t>(ts.tv_nsec);
  // Only the low 32 bits of the monotonic nanosecond count are kept, so the value wraps about
  // every 4.3 seconds.
  return static_cast<std::uint32_t>(ns);
}

std::optional<std::int64_t> ParseSourceDateEpoch(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Rejected as soon as the value passes the limit, so each multiplication starts from at most
    // kMaxSourceDateEpoch; signs, spaces and empty text also give nullopt.
    if (v > kMaxSourceDateEpoch) return std::nullopt;  // before it could overflow
  }
  return v;
}

SourceDate SourceDateFromEnvironment() {
  SourceDate d;
  const char* v = std::getenv(kSourceDateEpochName);
  // An unset variable leaves set false; a set but unparsable one gives set true with no seconds.
  if (v == nullptr) return d;
  d.set = true;
  d.text = v;
  d.seconds = ParseSourceDateEpoch(d.text);
  return d;
}

const std::string& SystemName() {
  // Computed once; later calls return the same string.
  static const std::string name = [] {
    utsname u{};
    if (uname(&u) != 0) return std::string("LINUX ??.??");
    return std::string(u.sysname) + " " + u.release + " " + u.machine;
  }();
  return name;
}

std::string DirectoryOf(std::string_view path) {
  const auto pos = path.rfind('/');
  // Without a '/' the path comes back whole, unlike SetProgramDirectory; "/vesk" gives an empty
  // string.
  if (pos == std::string_view::npos) return std::string(path);
  return std::string(path.substr(0, pos));
}

std::string_view NameOf(std::string_view path) {
  // Both separators count, so "a\\b" gives "b"; a drive prefix such as "C:vesk" is dropped below.
  const auto pos = path.find_last_of("/\\");
  if (pos != std::string_view::npos) return path.substr(pos + 1);
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return path.substr(2);
  }
  return path;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  // Anything that is not a directory counts, devices and pipes included; stat follows links, so a
  // dangling link is false.
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<std::uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

namespace {

// Lexical normalisation of an absolute path.
std::string Normalise(std::string_view abs) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  // Repeated slashes and "." vanish, ".." removes the previous part and is ignored at the top:
  // "/a//b/./../c" gives "/a/c".
  while (i < abs.size()) {
    while (i < abs.size() && abs[i] == '/') ++i;
    std::size_t j = i;
    while (j < abs.size() && abs[j] != '/') ++j;
    std::string_view part = abs.substr(i, j - i);
    if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(part);
    }
    i = j;
  }
  std::string out;
  for (auto p : parts) {
    out.push_back('/');
    out.append(p);
  }
  return out.empty() ? std::string("/") : out;
}

std::string CurrentDirectory() {
  std::vector<char> buf(PATH_MAX);
  // The buffer doubles on ERANGE; any other failure, such as a removed working directory, yields
  // "/".
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "/";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

}  // namespace

std::string FullPath(std::string_view path) {
  std::string abs =
      (!path.empty() && path[0] == '/') ? std::string(path) : CurrentDirectory() + "/" + std::string(path);
  // ".." is applied lexically before links are resolved; only the directory part then goes through
  // realpath, so the last component need not exist. With current directory "/home/u", "bin/../x"
  // gives "/home/u/x".
  std::string norm = Normalise(abs);
  if (norm == "/") return norm;
  const auto slash = norm.rfind('/');
  const std::string dir = slash == 0 ? std::string("/") : norm.substr(0, slash);
  char resolved[PATH_MAX];
  if (realpath(dir.c_str(), resolved) != nullptr) {
    std::string r = resolved;
    // realpath returns "/" for the root, so the slash is added only when missing.
    if (r.back() != '/') r.push_back('/');
    return r + norm.substr(slash + 1);
  }
  // When the directory cannot be resolved, the lexical form is returned.
  return norm;
}

Status MakeDirectories(std::string path) {
  // The trailing slash is dropped so that rfind finds the parent's separator.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  if (path.empty() || IsDirectory(path)) return Status::Ok();
  const auto pos = path.rfind('/');
  // Parents are created first, recursively; pos 0 means the parent is the root, which is not
  // created.
  if (pos != std::string::npos && pos > 0) {
    std::string parent = path.substr(0, pos);
    if (parent != path) RETURN_IF_ERROR(MakeDirectories(parent));
  }
  // The mode is reduced by the process umask.
  if (mkdir(path.c_str(), 0777) == 0) return Status::Ok();
  const int e = errno;
  // Something of that name exists: a directory made meanwhile will do, a file is in the way.
  if (e == EEXIST) return IsDirectory(path) ? Status::Ok() : Status::Os(ENOTDIR);
  return Status::Os(static_cast<std::uint32_t>(e));
}

// A relative dir is resolved against the current directory first.
Status MakeDirectoryFor(std::string_view dir) { return MakeDirectories(FullPath(dir)); }

std::string CleanFileName(std::string name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    char& c = name[i];
    const bool sep = c == '/' || c == '\\';
    // The first of two adjacent separators becomes '_': "a//b" gives "a_/b", and two backslashes
    // then "srv" give "_/srv".
    if (sep && i + 1 < name.size() && (name[i + 1] == '/' || name[i + 1] == '\\')) {
      c = '_';
    } else if (c == '\\') {
      c = '/';
    } else if ((c == ':' && i != 1) || c == '<' || c == '>' || c == '|') {
      c = '_';
    }
  }
  return name;
}

Status SetPriority(int level) {
  // Level 1 sets nice 10; level 2 the idle scheduling class plus nice 19; any other level changes
  // nothing.
  if (level == 1) {
    return setpriority(PRIO_PROCESS, 0, 10) == 0 ? Status::Ok() : Status::Os(static_cast<std::uint32_t>(errno));
  }
  if (level == 2) {
    sched_param sp{};
    sp.sched_priority = 0;
    // SCHED_IDLE requires sched_priority 0.
    int rc = sched_setscheduler(0, SCHED_IDLE, &sp) == 0 ? 0 : errno;
    // The setpriority error is kept only when the scheduler call succeeded, so the first error
    // wins.
    if (setpriority(PRIO_PROCESS, 0, 19) != 0 && rc == 0) rc = errno;
    return rc == 0 ? Status::Ok() : Status::Os(static_cast<std::uint32_t>(rc));
  }
  return Status::Ok();
}

std::string DurationText(std::uint64_t units100ns) {
  // Truncated to whole milliseconds: 372345670000 units are 37234567 ms, giving h 10, m 20, s 34,
  // f 567.
  const std::uint64_t ms = units100ns / 10000u;
  const std::uint64_t h = ms / 3600000u;
  const std::uint64_t m = ms / 60000u % 60u;
  const std::uint64_t s = ms / 1000u % 60u;
  const std::uint64_t f = ms % 1000u;
  // Below one hour the hours field is left out and the text starts with ':'.
  if (h == 0) return Format(":%2.2d:%2.2d.%03.3d", {m, s, f});
  return Format("%d:%2.2d:%2.2d.%03.3d", {h, m, s, f});
}

std::pair<std::string, std::string> ProcessTimes() {
  const auto elapsed = std::chrono::steady_clock::now() - g_process_start;
  const auto units =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 100);
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  // First the wall time since start, then the CPU time of user plus system.
  return {DurationText(units), TimevalText(ru.ru_utime, ru.ru_stime)};
}

const std::string& FileVersion() {
  static const std::string version = kVersionText;
  return version;
}

const std::string& BuildStamp() {
  static const std::string stamp = [] {
    // __DATE__ is "Mmm dd yyyy" with English month names; the stamp uses German ones.
    static constexpr const char* kEnglish[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static constexpr const char* kGerman[] = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                              "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    std::string date = kBuildDate;
    for (int i = 0; i < 12; ++i) {
      // All twelve names are checked without stopping; each replacement keeps three letters, for
      // example "Mar" becomes "Mrz".
      if (date.compare(0, 3, kEnglish[i]) == 0) date.replace(0, 3, kGerman[i]);
    }
    return date + " " + kBuildTime;
  }();
  return stamp;
}

std::string ListingLine(int number, int member_number) {
  switch (number) {
    case 0: return Format("VESK(R) Version %s %s", {FileVersion(), BuildStamp()});
    case 1: return "Record file compression and encryption";
    case 2: return "Licensed under the terms shipped with this program";
    case 3: return SystemName();
    case 4: return std::string(70, '+');
    case 5: return std::string(70, '-');
    case 6: return std::string(70, '=');
    // Cases 7 and 8 pad the member number to four digits; the other rules are 70 or 41 characters
    // wide.
    case 7: return Format("---------------------------- Member #%04d ----------------------------", {member_number});
    case 8: return Format("------------- Member #%04d --------------", {member_number});
    case 9: return std::string(41, '-');
    case 10: return std::string(41, '+');
    case 11: return std::string(41, '=');
    default: return {};
  }
}

std::string Grouped64(std::int64_t value) {
  const bool negative = value < 0;
  // Negation is done in unsigned arithmetic, so the most negative int64 still yields its
  // magnitude.
  std::uint64_t v = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::string digits = std::to_string(v);
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // A dot goes before each group of three counted from the right: 1234567 gives "1.234.567", 999
    // stays "999".
    if (i > 0 && (n - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  return negative ? "-" + out : out;
}

std::string Grouped32(std::int32_t value) { return Grouped64(value); }

std::string GroupedPair(std::uint32_t quotient, std::uint32_t remainder) {
  // Recombines a value split into quotient and remainder of kSplitUnit before grouping.
  return Grouped64(static_cast<std::int64_t>(quotient * kSplitUnit + remainder));
}

std::string SavedPercent(std::uint64_t x, std::uint64_t y) {
  if (x == 0 || y == 0) return {};
  // The share of y saved by x: x 25 and y 100 give 75.00; x larger than y gives a negative rate,
  // and either being zero gives empty text.
  const double rate = 100.0 - 100.0 * static_cast<double>(x) / static_cast<double>(y);
  return Format("%4.2f", {rate});
}

std::string SavedPercentPair(std::uint32_t xq, std::uint32_t xr, std::uint32_t yq, std::uint32_t yr) {
  // Both values are recombined from their quotient and remainder of kSplitUnit as in GroupedPair.
  return SavedPercent(xq * kSplitUnit + xr, yq * kSplitUnit + yr);
}

}  // namespace vesk
