// RunJob: runs one job from a parameter string and returns its final status, which the
// program returns as its exit code. The program and the library (src/api) run their jobs
// through it alike.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vesk {

// What a job moved: the records and bytes of the plain data and of the compressed files,
// summed over the compressed files it wrote or read.
struct JobTotals {
  std::uint64_t plain_records = 0;
  std::uint64_t plain_bytes = 0;
  std::uint64_t compressed_blocks = 0;
  std::uint64_t compressed_bytes = 0;
};

// The job takes the parameter string over: it is moved into the job, whose parser masks
// every password value in it, and nothing else keeps a copy. `interrupt`, when given, is
// asked about ten times a second while records are moved: when it answers true the job ends
// with the system error EINTR, and the files it was writing are removed as after any other
// failure.
std::int32_t RunJob(std::string parameters, JobTotals* totals = nullptr, std::function<bool()> interrupt = {});

}  // namespace vesk
