// The launcher's course: help, registration, the search for the main program, the switch
// checks, and the run in this terminal, without one, or in a new terminal window.
#include "launcher/launcher.hpp"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include "launcher/child_process.hpp"
#include "launcher/command_line.hpp"
#include "launcher/console.hpp"
#include "launcher/statistics.hpp"
#include "launcher/texts.hpp"
#include "support/format.hpp"
#include "support/system.hpp"

namespace vesk::launcher {
namespace {

constexpr const char* kTerminalEmulator = "x-terminal-emulator";

std::string ErrorLine(int result, int system_error) {
  if (system_error != 0) {
    return Format("*SYSERROR* %d (%#x)\n", {system_error, static_cast<std::uint32_t>(system_error)});
  }
  return Format("*ERROR* %d (%#x)\n", {result & 0x0FFFFFFF, static_cast<std::uint32_t>(result)});
}

// A child ended by the terminal (interrupt, quit, hang-up) counts as aborted from the console.
const char* AbortText(int signal_number) {
  const bool console = signal_number == SIGINT || signal_number == SIGQUIT || signal_number == SIGHUP;
  return console ? "*Process Console aborted: " : "*Process aborted: ";
}

class Launcher {
 public:
  Launcher(const std::vector<std::string>& args, const LauncherSetup& setup)
      : args_(args), setup_(setup), texts_(TextsFor(UserLanguage())) {}

  int Run() {
    if (args_.empty()) {
      Out(HelpText(texts_));
      Pause("\n...");
      return 0;
    }
    console_ = IsTerminal(setup_.out);

    if (IsRegistrationCall(args_)) {
      const int rc = RegisterProgram(setup_.own_path, setup_.places, setup_.out);
      if (rc != 0) Err(ErrorLine(rc, 0));
      return rc;
    }

    const std::optional<std::string> program = FindMainProgram(setup_.own_path);
    if (!program) {
      Err(texts_.not_found);
      Pause("...");
      return kMainProgramMissing;
    }

    const ScannedArguments scan = ScanArguments(args_);
    const Switches& s = scan.switches;
    if (s.nocon && s.newcon) return Fail(-1, kInvalidParameter);
    if (s.newcon && !s.nopause) return RunInNewWindow(scan);
    return RunMainProgram(*program, scan);
  }

 private:
  void Out(std::string_view text) { Write(setup_.out, text); }
  void Err(std::string_view text) { Write(setup_.err, text); }
  static void Write(std::FILE* f, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fflush(f);
  }

  // Prints the prompt and waits for a key; on a terminal the line is ended afterwards.
  void Pause(std::string_view prompt) {
    {
      KeyWait key(setup_.in_fd);
      Out(prompt);
      key.Wait();
    }
    if (IsTerminal(setup_.out)) Out("\n");
  }

  // The failure report: a system error is shown and returned in place of the result.
  int Fail(int result, int system_error) {
    Err(ErrorLine(result, system_error));
    return system_error != 0 ? system_error : result;
  }

  // The title a run starts from: the launcher's command line, as a terminal shows a
  // running command. (A terminal's current title cannot be read back.)
  std::string BaseTitle() const {
    std::string title(NameOf(setup_.called_as.empty() ? "veskcmd" : setup_.called_as));
    for (const std::string& a : args_) title += " " + a;
    return title;
  }

  // A request for a new terminal window that runs this launcher with inner_args; false with
  // the system error set when no window can be opened.
  bool NewWindowRequest(const std::vector<std::string>& inner_args, bool wait, ChildRequest& request,
                        int& system_error) const {
    if (!DisplayAvailable()) {
      system_error = kInvalidParameter;
      return false;
    }
    const std::optional<std::string> terminal = FindInSearchPath(kTerminalEmulator);
    if (!terminal) {
      system_error = ENOENT;
      return false;
    }
    request.program = *terminal;
    request.argv = {kTerminalEmulator, "-e", setup_.own_path};
    request.argv.insert(request.argv.end(), inner_args.begin(), inner_args.end());
    request.new_session = true;
    request.wait = wait;
    return true;
  }

  // "/newcon" without "/nopause": the launcher again, without switches, in a new window; it
  // runs the main program there and pauses at the end.
  int RunInNewWindow(const ScannedArguments& scan) {
    ChildRequest request;
    int system_error = 0;
    ChildOutcome outcome;
    if (NewWindowRequest(scan.pass_through, !scan.switches.nowait, request, system_error)) {
      outcome = RunChild(request);
      system_error = outcome.system_error;
    }
    if (!outcome.started) {
      Err("CreateProcess failed\n");
      return Fail(-1, system_error);
    }
    if (scan.switches.nowait) return 0;
    if (outcome.signal != 0) {
      Err(AbortText(outcome.signal));
      Err(ErrorLine(outcome.exit_code, 0));
    }
    if (outcome.system_error != 0) {
      Err("*ERROR* GetExitCodeProcess\n");
      return Fail(outcome.exit_code, outcome.system_error);
    }
    return outcome.exit_code;
  }

  // The main program, here or without a terminal; with "/newcon" (and "/nopause") in a new
  // window through the launcher, which sets the priority whatever process of the terminal
  // emulator starts it.
  int RunMainProgram(const std::string& program, const ScannedArguments& scan) {
    const Switches& s = scan.switches;
    ChildRequest request;
    if (s.newcon) {
      std::vector<std::string> inner = {"/nopause"};
      inner.insert(inner.end(), scan.pass_through.begin(), scan.pass_through.end());
      int system_error = 0;
      if (!NewWindowRequest(inner, !s.nowait, request, system_error)) return Fail(-1, system_error);
    } else {
      request.program = program;
      request.argv = {program};
      request.argv.insert(request.argv.end(), scan.pass_through.begin(), scan.pass_through.end());
      request.idle_priority = true;
      request.new_session = s.nocon;
      request.null_streams = s.nocon;
      request.wait = !s.nowait;
    }
    request.collect_io = s.stat;

    const ChildOutcome outcome = RunChild(request);
    if (!outcome.started) return Fail(-1, outcome.system_error);

    const bool success = outcome.system_error == 0 && outcome.exit_code == 0;
    // The title goes first, so that its sequence never splits a line of the report.
    if (console_) Out(TitleSequence(ComposeTitle(BaseTitle(), success, texts_)));
    if (outcome.signal != 0) Err(AbortText(outcome.signal));
    if (outcome.system_error != 0) Err("*ERROR* GetExitCodeProcess\n");
    if (success) {
      Out(texts_.success);
    } else {
      Err(ErrorLine(outcome.exit_code, outcome.system_error));
    }
    if (s.stat) Out(StatisticsText(outcome.stats, texts_));
    if (!s.nopause && console_) Pause("...");
    return outcome.system_error != 0 ? outcome.system_error : outcome.exit_code;
  }

  const std::vector<std::string>& args_;
  const LauncherSetup& setup_;
  const LauncherTexts& texts_;
  bool console_ = false;
};

}  // namespace

std::optional<std::string> FindMainProgram(const std::string& own_path) {
  std::string dir = DirectoryOf(own_path);
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  if (std::string beside = dir + "vesk4"; IsFile(beside)) return beside;
  if (IsFile("vesk")) return std::string("vesk");
  return std::nullopt;
}

int RunLauncher(const std::vector<std::string>& args, const LauncherSetup& setup) {
  return Launcher(args, setup).Run();
}

}  // namespace vesk::launcher
