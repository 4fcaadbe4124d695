// The status line of a long job on a terminal.
#include "frame/progress.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "messages/messages.hpp"
#include "support/format.hpp"

namespace vesk {
namespace {

constexpr std::int32_t kProgressNo = 0;
constexpr auto kQuiet = std::chrono::seconds(1);           // a job shorter than this shows nothing
constexpr auto kRenewal = std::chrono::milliseconds(250);  // the line is renewed at most this often
constexpr auto kLook = std::chrono::milliseconds(100);     // the clock is read about this often
constexpr std::uint64_t kFirstStretch = 64;
constexpr std::uint64_t kLongestStretch = std::uint64_t{1} << 20;
// With an interrupt check, the clock is read at least this often, so that a flow of records
// that slows down (a pipe, a slow disk) is still looked at about ten times a second.
constexpr std::uint64_t kLongestCheckedStretch = 1024;
constexpr std::size_t kDefaultWidth = 79;

std::string Amount(double n) {
  if (n >= 1e9) return Format("%.2f GB", {n / 1e9});
  if (n >= 1e6) return Format("%.1f MB", {n / 1e6});
  return Format("%.0f kB", {n / 1e3});
}

std::string Duration(double seconds) {
  const auto s = static_cast<std::uint64_t>(seconds + 0.5);
  if (s >= 3600) return Format("%u:%02u:%02u", {s / 3600, s / 60 % 60, s % 60});
  return Format("%u:%02u", {s / 60, s % 60});
}

// The width of standard error's terminal, less one column, so that the line never wraps.
std::size_t TerminalWidth() {
  winsize ws{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20) return ws.ws_col - 1u;
  return kDefaultWidth;
}

}  // namespace

std::string StatusText(std::string_view name, std::uint64_t bytes_done, std::int64_t position, std::int64_t total,
                       double seconds, std::size_t width) {
  std::string rest = "  " + Amount(static_cast<double>(bytes_done));
  if (total > 0 && position >= 0) {
    const double part = std::min(1.0, static_cast<double>(position) / static_cast<double>(total));
    rest += Format("  %d%%", {static_cast<int>(part * 100)});
    if (part > 0 && seconds > 0) rest += "  " + Duration(seconds * (1 - part) / part) + " left";
  }
  if (seconds > 0) rest += "  " + Amount(static_cast<double>(bytes_done) / seconds) + "/s";
  std::string head = "vesk4: ";
  std::string shown(name.empty() ? std::string_view("STDIN$") : name);
  const std::size_t room = width > head.size() + rest.size() ? width - head.size() - rest.size() : 0;
  if (shown.size() > room) shown = room > 3 ? "..." + shown.substr(shown.size() - (room - 3)) : std::string();
  return head + shown + rest;
}

bool Progress::Wanted(const JobControlBlock& jcb) {
  if (!ShowsNotes(jcb)) return false;
  if (IsGiven(jcb.progress) && jcb.progress == kProgressNo) return false;
  return isatty(STDERR_FILENO) == 1;
}

void Progress::Start(bool enabled, std::function<bool()> interrupt) {
  enabled_ = enabled;
  interrupt_ = std::move(interrupt);
  interrupted_ = false;
  job_start_ = Clock::now();
  last_asked_ = Clock::time_point{};
  countdown_ = kNever;
}

void Progress::Begin(std::string_view name, std::int64_t total, std::function<std::int64_t()> position) {
  if (!enabled_ && !interrupt_) return;
  name_.assign(name);
  total_ = total;
  position_ = std::move(position);
  done_ = 0;
  file_start_ = last_check_ = Clock::now();
  stretch_ = kFirstStretch;
  countdown_ = stretch_;
}

void Progress::Check() {
  if (!enabled_ && !interrupt_) {
    countdown_ = kNever;
    return;
  }
  const Clock::time_point now = Clock::now();
  // The next look after about a tenth of a second, at the pace of the last stretch.
  const auto took = now - last_check_;
  if (took > Clock::duration::zero()) {
    const double scale = std::chrono::duration<double>(kLook) / std::chrono::duration<double>(took);
    stretch_ = static_cast<std::uint64_t>(
        std::clamp(static_cast<double>(stretch_) * scale, 1.0, static_cast<double>(kLongestStretch)));
  } else {
    stretch_ = std::min(stretch_ * 2, kLongestStretch);
  }
  if (interrupt_) stretch_ = std::min(stretch_, kLongestCheckedStretch);
  countdown_ = stretch_;
  last_check_ = now;
  if (interrupt_ && !interrupted_ && now - last_asked_ >= kLook) {
    last_asked_ = now;
    interrupted_ = interrupt_();
  }
  if (!enabled_ || now - job_start_ < kQuiet || now - last_shown_ < kRenewal) return;
  last_shown_ = now;
  const double seconds = std::chrono::duration<double>(now - file_start_).count();
  ShowStatusLine(StatusText(name_, done_, position_ ? position_() : -1, total_, seconds, TerminalWidth()));
}

void Progress::End() {
  if (enabled_) ClearStatusLine();
  position_ = nullptr;
  countdown_ = kNever;
}

}  // namespace vesk
