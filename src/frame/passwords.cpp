// The terminal prompt for the password and the texts of message 29.
#include "frame/passwords.hpp"

#include <string.h>  // explicit_bzero
#include <unistd.h>
#include <algorithm>
#include <array>

#include "messages/messages.hpp"
#include "params/keywords.hpp"
#include "params/parser.hpp"
#include "support/message_numbers.hpp"
#include "support/terminal_secret.hpp"

namespace vesk {
namespace {

// Size of each entry buffer and the longest accepted entry; a longer one comes back from
// ReadSecretLine as too_long.
constexpr std::size_t kMaxPassword = 64;

// Every refused entry returns this same status and differs only in the insert left in
// run.status_text.
Status KeyProblem(JobRun& run, std::uint32_t text) {
  run.status_text = MessageText(text);
  return kKeyCheckFailed;
}

// One entry: at most kMaxPassword bytes into `out`.
Status ReadEntry(JobRun& run, std::uint32_t prompt, std::array<std::uint8_t, kMaxPassword>& out, std::size_t& length) {
  SecretLine line;
  const Status s = ReadSecretLine(MessageText(prompt) + ": ", out, line);
  // Copied before any check, so the caller holds the entry's length even when the entry is
  // refused.
  length = line.length;
  if (s.is_os_error()) return KeyProblem(run, kTextNoTerminal);
  if (!s.ok() || line.length == 0) return KeyProblem(run, kTextPasswordMissing);
  if (line.too_long) {
    // The insert names the parameter with '*' instead of any typed text.
    run.status_text = "password=*";
    return kPasswordTooLong;
  }
  return Status::Ok();
}

}  // namespace

std::string KeyFailureText(KeyFailure why) {
  switch (why) {
    case KeyFailure::kMissing: return MessageText(kTextPasswordMissing);
    case KeyFailure::kWrong: return MessageText(kTextPasswordWrong);
    case KeyFailure::kNotEncrypted: return MessageText(kTextNotEncrypted);
    case KeyFailure::kChanged: return MessageText(kTextDataChanged);
    case KeyFailure::kWrongOrChanged: return MessageText(kTextWrongOrChanged);
    case KeyFailure::kMixed: return MessageText(kTextCryptModesMixed);
    case KeyFailure::kNone: break;
  }
  // kNone, and any value outside the listed cases, gives the empty insert.
  return {};
}

std::uint32_t KdfLimitOf(const JobControlBlock& jcb) {
  static_assert(limits::kDefaultKdfLimit == kDefaultKdfLimit && limits::kMaxKdfLimit == kMaxKdfLimit,
                "the keyword's limits and the reader's");
  // A given kdf_limit is used as it stands; only an unset one falls back to the default.
  return static_cast<std::uint32_t>(IsGiven(jcb.kdf_limit) ? jcb.kdf_limit : limits::kDefaultKdfLimit);
}

std::string KdfCostText(const container::ScryptCost& cost, std::uint32_t limit) {
  const std::uint64_t memory = ScryptMemory(cost);
  const std::uint64_t work = ScryptWork(cost);
  const std::uint64_t default_memory = ScryptMemory(kDefaultScryptCost);
  const std::uint64_t default_work = ScryptWork(kDefaultScryptCost);
  // The larger of the two, rounded up: what the limit is weighed against.
  auto ceil = [](std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0 ? 1 : 0); };
  // Each ratio is rounded up, so memory 1.5 times the default with work equal to it gives max(2,
  // 1) = 2.
  const std::uint64_t times = std::max(ceil(memory, default_memory), ceil(work, default_work));
  // The MiB figure is truncated by the shift, so a memory cost under 1 MiB shows as 0.
  return "scrypt N=2^" + std::to_string(cost.log2_n) + ", r=" + std::to_string(cost.r) +
         ", p=" + std::to_string(cost.p) + " asks " + std::to_string(times) + " times the default cost (memory " +
         std::to_string(memory >> 20) + " MiB); this job spends at most " + std::to_string(limit) +
         " times (kdflimit=" + std::to_string(limit) + ")";
}

Status AskForPassword(JobControlBlock& jcb, JobRun& run) {
  using Prompt = JobControlBlock::PasswordPrompt;
  const Prompt prompt = jcb.password_prompt;
  // Cleared before anything else, so each request prompts at most once, even when this call fails.
  jcb.password_prompt = Prompt::kNo;
  if (prompt == Prompt::kNo) return Status::Ok();
  // cryptmode=aes without a password asks only a user at a terminal; a job run by a script
  // ends as it always did.
  if (prompt == Prompt::kAskOnTerminal && isatty(STDIN_FILENO) != 1) {
    run.status_text = MessageText(kTextPasswordMissing) + " (cryptmode=aes)";
    return kKeyCheckFailed;
  }
  std::array<std::uint8_t, kMaxPassword> first{};
  std::array<std::uint8_t, kMaxPassword> again{};
  std::size_t first_length = 0;
  std::size_t again_length = 0;
  Status s = ReadEntry(run, kTextPasswordPrompt, first, first_length);
  // Compressing, a mistyped password would make the data unreadable: it is typed twice.
  if (s.ok() && Compressing(jcb)) {
    s = ReadEntry(run, kTextPasswordAgain, again, again_length);
    // Lengths are compared first, so std::equal only compares bytes when both entries have the
    // same length.
    if (s.ok() &&
        (again_length != first_length ||
         !std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first_length), again.begin()))) {
      s = KeyProblem(run, kTextPasswordsDiffer);
    }
  }
  if (s.ok()) {
    // Only the typed bytes are assigned, and the password defaults are applied only on success.
    jcb.password.Assign(std::span<const std::uint8_t>(first.data(), first_length));
    ApplyPasswordDefaults(jcb);
  }
  // Both buffers are wiped on every path that reaches here, after a refused entry as after
  // success.
  explicit_bzero(first.data(), first.size());
  explicit_bzero(again.data(), again.size());
  return s;
}

}  // namespace vesk
