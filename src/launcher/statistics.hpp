// Run statistics of the child: the block that "/stat" prints, and the reading of the
// kernel's I/O counters of a process.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "launcher/texts.hpp"

namespace vesk::launcher {

struct IoCounters {
  std::uint64_t read_ops = 0;     // read system calls (syscr)
  std::uint64_t write_ops = 0;    // write system calls (syscw)
  std::uint64_t read_bytes = 0;   // bytes passed to read calls (rchar)
  std::uint64_t write_bytes = 0;  // bytes passed to write calls (wchar)
};

struct ChildStatistics {
  std::time_t started = 0;  // wall clock when the child was started
  std::time_t ended = 0;    // wall clock when its end was seen
  std::uint64_t run_ms = 0;
  std::uint64_t kernel_ms = 0;
  std::uint64_t user_ms = 0;
  IoCounters io;
  // Linux keeps no counters of other operations and no working-set minimum; the block
  // shows these figures as 0.
  std::uint64_t other_ops = 0;
  std::uint64_t other_bytes = 0;
  std::uint64_t minimum_memory = 0;
  std::uint64_t maximum_memory = 0;  // bytes, the peak resident set size
};

// "Thursday, 30. Mar 2006 07:31:04" in local time, with the day and month names of texts.
std::string DateTimeText(std::time_t t, const LauncherTexts& texts);

// The statistics block, one line per figure, each figure grouped by '.' and right-aligned
// in 23 characters.
std::string StatisticsText(const ChildStatistics& stats, const LauncherTexts& texts);

// Parses the text of /proc/<pid>/io; fields that are missing stay 0.
IoCounters ParseIoCounters(std::string_view text);
// The I/O counters of a process, or nullopt when they cannot be read.
std::optional<IoCounters> ReadIoCounters(int pid);

}  // namespace vesk::launcher
