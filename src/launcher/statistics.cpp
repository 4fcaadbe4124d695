// Statistics block of the launcher.
#include "launcher/statistics.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/format.hpp"
#include "support/system.hpp"

namespace vesk::launcher {
namespace {

// Grouped64 takes a signed value, so anything above INT64_MAX is clamped to it. A counter
// saturated at UINT64_MAX by ParseIoCounters therefore prints as INT64_MAX, not as a negative
// number.
std::string Figure(std::uint64_t value) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  return Grouped64(static_cast<std::int64_t>(value > kMax ? kMax : value));
}

}  // namespace

std::string DateTimeText(std::time_t t, const LauncherTexts& texts) {
  std::tm tm{};
  // When the time cannot be converted, "?" stands in the statistics line.
  if (localtime_r(&t, &tm) == nullptr) return "?";
  // The modulo keeps the indexes within the seven weekday and twelve month names of texts.
  const auto wday = static_cast<std::size_t>(tm.tm_wday) % 7u;
  const auto mon = static_cast<std::size_t>(tm.tm_mon) % 12u;
  // tm_year counts from 1900, so 106 prints as 2006.
  return Format("%s, %02d. %s %04d %02d:%02d:%02d", {texts.weekdays[wday], tm.tm_mday, texts.months[mon],
                                                     tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

std::string StatisticsText(const ChildStatistics& s, const LauncherTexts& texts) {
  std::string out;
  out += Format("Started: %s\n", {DateTimeText(s.started, texts)});
  out += Format("Ended  : %s\n", {DateTimeText(s.ended, texts)});
  const struct {
    const char* format;
    std::uint64_t value;
  } lines[] = {
      {"RunTime     ms :%23s\n", s.run_ms},         {"KernelTime  ms :%23s\n", s.kernel_ms},
      {"UserTime    ms :%23s\n", s.user_ms},        {"ReadOps        :%23s\n", s.io.read_ops},
      {"WriteOps       :%23s\n", s.io.write_ops},   {"ReadBytes      :%23s\n", s.io.read_bytes},
      {"WriteBytes     :%23s\n", s.io.write_bytes}, {"OtherOps       :%23s\n", s.other_ops},
      {"OtherBytes     :%23s\n", s.other_bytes},    {"Minimum Memory :%23s\n", s.minimum_memory},
      {"Maximum Memory :%23s\n", s.maximum_memory},
  };
  // Each format's %23s receives the already grouped figure as a string.
  for (const auto& line : lines) out += Format(line.format, {Figure(line.value)});
  return out;
}

// A last line without '\n' is still parsed. Keys are compared exactly, including case and any
// blanks before the colon.
IoCounters ParseIoCounters(std::string_view text) {
  IoCounters io;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    const std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, colon);
    std::uint64_t value = 0;
    bool digits = false;
    // Blanks before the digits are skipped, and the first blank after them ends the number. Any
    // other character discards the line: "rchar: 1234" gives 1234, while "rchar: 12x" leaves
    // read_bytes unchanged.
    for (const char c : line.substr(colon + 1)) {
      if (c == ' ' || c == '\t') {
        if (digits) break;
        continue;
      }
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // value * 10 + digit exceeds UINT64_MAX exactly when value > (UINT64_MAX - digit) / 10. The
      // value then saturates and stays at UINT64_MAX for any further digits.
      value = value > (UINT64_MAX - digit) / 10u ? UINT64_MAX : value * 10u + digit;
      digits = true;
    }
    // A line with no digits after the colon, such as "rchar:", changes nothing.
    if (!digits) continue;
    if (key == "syscr") io.read_ops = value;
    if (key == "syscw") io.write_ops = value;
    if (key == "rchar") io.read_bytes = value;
    if (key == "wchar") io.write_bytes = value;
  }
  return io;
}

std::optional<IoCounters> ReadIoCounters(int pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/io";
  // O_CLOEXEC keeps the descriptor from being inherited by a program executed meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[512];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    // An interrupted read is retried. End of file or an error ends the loop with the text read so
    // far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  // An empty read gives nullopt, so an unreadable file is not reported as all-zero counters.
  if (text.empty()) return std::nullopt;
  return ParseIoCounters(text);
}

}  // namespace vesk::launcher
