// Start-up of vesk4.
#include "frame/startup.hpp"

#include <string.h>  // explicit_bzero
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame/job.hpp"
#include "messages/message_file.hpp"
#include "messages/messages.hpp"
#include "params/echo.hpp"
#include "params/help.hpp"
#include "support/registration.hpp"
#include "support/support_files.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

extern "C" void OnFatalSignal(int sig) {
  static const char kText[] = "*ERROR* unexpected fault, run ended\n";
  (void)sig;
  ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  _exit(-3 & 0xFF);
}

// Reports the failure of a support-file step on the named file and returns the program's
// exit code: the message number, or -1 for a failure of the system. Until the message file
// is loaded its texts are not available, so a built-in line names the file and the reason.
int ReportSupportFailure(Status failure, const std::string& name) {
  const int code = failure.is_os_error() || failure.internal() ? -1 : failure.code();
  if (MessageFileLoaded() && code > 0) {
    PrintMessage(failure.message(), name);
    return code;
  }
  char buf[256];
  const char* reason = failure.is_os_error() ? strerror_r(static_cast<int>(failure.os_error()), buf, sizeof buf)
                       : failure == kMessageFileDamaged ? "message file damaged"
                                                        : "cannot be used";
  std::fprintf(stderr, "*ERROR* support file %s: %s (%d)\n", name.c_str(), reason, code);
  return code;
}

// "help", "-help" or "--help" as the first argument, or "-h" alone: true, with the topic (a
// keyword, "all", or none) in topic.
bool IsHelpCall(int argc, const char* const* argv, std::string& topic) {
  if (argc < 2 || argv[1] == nullptr) return false;
  const std::string first = LowerAscii(argv[1]);
  const bool help = first == "help" || first == "-help" || first == "--help" || (argc == 2 && first == "-h");
  if (!help) return false;
  for (int n = 2; n < argc; ++n) topic += std::string(topic.empty() ? "" : " ") + (argv[n] != nullptr ? argv[n] : "");
  return true;
}

// The help on standard output; 81 for a topic that names no keyword.
int RunHelp(const std::string& topic) {
  std::string text;
  if (topic.empty()) {
    text = UsageText();
  } else if (LowerAscii(topic) == "all") {
    text = AllKeywordsText();
  } else {
    std::string keyword = topic.substr(0, topic.find('='));
    if (!keyword.empty() && (keyword[0] == '-' || keyword[0] == '+')) keyword.erase(0, 1);
    const auto items = ItemsFor(keyword);
    if (items.empty()) {
      IssueMessage(kError, kUnknownKeyword.message(), topic);
      IssueNote(kHelpNote);
      return kUnknownKeyword.code();
    }
    for (const KeywordItem* item : items) text += ItemText(*item);
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

void InstallFatalSignalHandlers() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(VESK_SANITIZED)
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(sig, &sa, nullptr);
#endif
}

std::string BuildParameterString(int argc, const char* const* argv) {
  // The room is taken once: a string that grew would leave the part built so far, passwords
  // and all, in the memory it gave back.
  std::size_t room = 0;
  for (int n = 1; n < argc; ++n) room += (argv[n] != nullptr ? std::strlen(argv[n]) : 0) + 1;
  std::string out;
  out.reserve(room);
  for (int n = 1; n < argc; ++n) {
    std::string_view arg = argv[n] != nullptr ? argv[n] : "";
    if (!arg.empty() && (arg[0] == '-' || arg[0] == '+')) arg.remove_prefix(1);
    if (arg.empty()) continue;
    // Every argument after the first is preceded by a comma, even when the first
    // contributed nothing.
    if (n > 1) out.push_back(',');
    out.append(arg);
  }
  return out;
}

void MaskPasswordArguments(int argc, char** argv) {
  if (argc < 2 || argv[0] == nullptr) return;
  // Each argument masked: a single '*' for each password value, whatever its length.
  std::vector<std::string> masked(static_cast<std::size_t>(argc));
  bool changed = false;
  bool contiguous = true;  // the arguments lie one behind the other, as the system passes them
  std::size_t area = 0;    // their bytes, each with its NUL
  std::size_t line = 0;    // the masked arguments joined by blanks
  for (int n = 0; n < argc; ++n) {
    if (argv[n] == nullptr) return;
    const std::size_t length = std::strlen(argv[n]);
    if (n > 0 && argv[n] != argv[n - 1] + std::strlen(argv[n - 1]) + 1) contiguous = false;
    std::string& m = masked[static_cast<std::size_t>(n)];
    m = n == 0 ? std::string(argv[0]) : MaskPasswords(argv[n], EmptyPasswords::kKeep);
    changed = changed || m != argv[n];
    area += length + 1;
    line += m.size() + (n > 0 ? 1 : 0);
  }
  if (!changed) return;
  if (contiguous && line + 1 < area) {
    // The process list shows one line: the masked arguments joined by blanks and ended by a
    // NUL, and the last byte of the arguments' area not NUL. The system then shows the line
    // up to that NUL and nothing of the room the masks freed, which would tell how long the
    // passwords are.
    char* p = argv[0];
    explicit_bzero(p, area);
    for (int n = 0; n < argc; ++n) {
      const std::string& m = masked[static_cast<std::size_t>(n)];
      if (n > 0) *p++ = ' ';
      std::memcpy(p, m.data(), m.size());
      p += m.size();
    }
    argv[0][area - 1] = ' ';
  } else {
    // Masks as long as the values (one byte each), or arguments the system did not pass one
    // behind the other: each argument in its own place, NULs behind it.
    for (int n = 1; n < argc; ++n) {
      const std::string& m = masked[static_cast<std::size_t>(n)];
      const std::size_t length = std::strlen(argv[n]);
      explicit_bzero(argv[n], length);
      std::memcpy(argv[n], m.data(), std::min(m.size(), length));
    }
  }
}

int RunProgram(int argc, char** argv) {
  (void)CheckByteOrder(true);  // ends the process on a big-endian machine

  std::string failed_name;
  if (Status s = SetProgramPath({}, &failed_name); !s.ok()) return ReportSupportFailure(s, failed_name);
  auto paths = LocateSupportFiles(&failed_name);
  if (!paths.ok()) return ReportSupportFailure(paths.status(), failed_name);
  if (Status s = LoadMessageFile(paths->message_file); !s.ok()) return ReportSupportFailure(s, paths->message_file);
  if (Status s = LoadDefinitionFile(paths->definition_file); !s.ok()) {
    return ReportSupportFailure(s, paths->definition_file);
  }

  if (argc <= 1) {
    std::fprintf(stderr, "VESK(R) Version %s %s\n", FileVersion().c_str(), BuildStamp().c_str());
    std::fprintf(stderr, "vesk4 help: how to use it\n");
    return 1;
  }
  if (std::string topic; IsHelpCall(argc, argv, topic)) return RunHelp(topic);
  if (argc == 2 && strcasecmp(argv[1], "/reg") == 0) {
    const int rc = RegisterProgram(ProgramPath());
    if (rc != 0) std::fprintf(stderr, "*ERROR* %d (%#x)\n", rc, static_cast<unsigned>(rc));
    return rc;
  }

  std::string parameters = BuildParameterString(argc, argv);
  MaskPasswordArguments(argc, argv);
  const std::int32_t status = RunJob(std::move(parameters));

  if (status >= 0) {
    UnloadMessageFile();
    ReleaseSupportData();
  }
  return status;
}

}  // namespace vesk
