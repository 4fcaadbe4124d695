// The status line of a long job on a terminal: the file being read, the bytes done, and when
// the file's size is known the percentage and the time left, and the speed. It appears once
// the job has run for a second, is renewed a few times a second and is erased at the end of
// each file and before every message line.
//
// The cost per record is an addition and a countdown: the clock is read only when the
// countdown runs out, which is set from the records of the last stretch so that it comes
// about ten times a second.
//
// At the same pace it asks the job's interrupt check, where the caller gave one (the library
// does for a host that wants to stop a job, the Python module for Ctrl-C): once that answers
// true, interrupted() stays true and the loops end the job as a failed one. The program
// itself is ended by the signal instead, which removes its temporary files.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "params/control_block.hpp"

namespace vesk {

// The text of the status line: "vesk4: NAME  12.3 MB  45%  0:12 left  34.5 MB/s", without
// the percentage and the time left when the size is unknown (total <= 0). The name is
// shortened from the left so that the line fits the width.
std::string StatusText(std::string_view name, std::uint64_t bytes_done, std::int64_t position, std::int64_t total,
                       double seconds, std::size_t width = 79);

class Progress {
 public:
  using Clock = std::chrono::steady_clock;

  // Shown when standard error is a terminal, the show level is not none and progress=no
  // was not given.
  static bool Wanted(const JobControlBlock& jcb);

  Progress() = default;
  // Starts the job's clock; a disabled progress never shows anything. `interrupt`, if set,
  // is asked on the job's thread whether the job is to stop.
  void Start(bool enabled, std::function<bool()> interrupt = {});

  // A file begins: its name, its size (<= 0 unknown) and how far it has been read.
  void Begin(std::string_view name, std::int64_t total, std::function<std::int64_t()> position);
  // A record of `bytes` bytes was done.
  void Add(std::uint64_t bytes) {
    done_ += bytes;
    if (--countdown_ == 0) Check();
  }
  // The file ends: the line goes.
  void End();
  // Whether the interrupt check has asked the job to stop.
  bool interrupted() const { return interrupted_; }

 private:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  void Check();

  bool enabled_ = false;
  std::function<bool()> interrupt_;
  bool interrupted_ = false;
  Clock::time_point job_start_{};
  Clock::time_point file_start_{};
  Clock::time_point last_check_{};
  Clock::time_point last_shown_{};
  Clock::time_point last_asked_{};  // the interrupt check
  std::string name_;
  std::int64_t total_ = 0;
  std::function<std::int64_t()> position_;
  std::uint64_t done_ = 0;
  std::uint64_t countdown_ = kNever;
  std::uint64_t stretch_ = 0;  // records between two looks at the clock
};

// Begins a file on a progress, and ends it when it goes out of scope.
class ProgressFile {
 public:
  ProgressFile(Progress& progress, std::string_view name, std::int64_t total, std::function<std::int64_t()> position)
      : progress_(progress) {
    progress_.Begin(name, total, std::move(position));
  }
  ~ProgressFile() { progress_.End(); }
  ProgressFile(const ProgressFile&) = delete;
  ProgressFile& operator=(const ProgressFile&) = delete;

 private:
  Progress& progress_;
};

}  // namespace vesk
