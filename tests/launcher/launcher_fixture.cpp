// Helpers of the launcher's tests.
#include "launcher_fixture.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace vesk::launcher::test {
namespace {

constexpr auto kPatience = std::chrono::seconds(60);

std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

void ApplyEnvironment(const Env& env) {
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      unsetenv(name.c_str());
    } else {
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
}

}  // namespace

std::string ChildRecord::Field(const std::string& name) const {
  const auto it = fields.find(name);
  return it != fields.end() ? it->second : std::string("<missing>");
}

ChildRecord ReadRecord(const std::string& path) {
  ChildRecord record;
  if (!std::filesystem::exists(path)) return record;
  record.present = true;
  std::istringstream in(testing::ReadFileText(path));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "arg") {
      record.argv.push_back(Unhex(value));
    } else {
      record.fields[key] = value;
    }
  }
  return record;
}

void LinkFakeProgram(const std::string& path) {
  std::filesystem::create_symlink(FAKE_CHILD_PROGRAM, path);
}

LauncherDir::LauncherDir(Main main) {
  for (const std::string& d : {bin(), records(), work()}) std::filesystem::create_directory(d);
  std::filesystem::copy_file(VESKCMD_PROGRAM, veskcmd());
  if (main == Main::kBeside) LinkFakeProgram(bin() + "/vesk4");
}

ChildRecord LauncherDir::Record(const std::string& program_name) const {
  return ReadRecord(records() + "/" + program_name + ".rec");
}

Env LauncherDir::Environment(const Env& extra) const {
  Env env = {{"LC_ALL", ""},  {"LC_MESSAGES", ""},     {"LANG", "C"},
             {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"FAKE_RECORD_DIR", records()}};
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

testing::RunResult LauncherDir::Run(const std::vector<std::string>& args, const Env& extra) const {
  return testing::RunProgram(veskcmd(), args, {}, Environment(extra), work());
}

std::string ErrorLine(int code) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "*ERROR* %d (%#x)\n", code, static_cast<unsigned>(code));
  return buf;
}

PtySession::PtySession(const std::string& program, const std::vector<std::string>& args, const Env& env,
                       const std::string& cwd, const std::string& stdout_file) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) {
    ApplyEnvironment(env);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    if (!stdout_file.empty()) {
      const int fd = open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
      close(fd);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  if (pid_ < 0) ADD_FAILURE() << "forkpty failed: " << std::strerror(errno);
}

PtySession::~PtySession() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool PtySession::ReadSome(int timeout_ms) {
  if (eof_ || master_ < 0) return false;
  pollfd p{master_, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready < 0) return errno == EINTR;
  if (ready == 0) return true;
  char buf[4096];
  const ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) {
    raw_.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  if (n < 0 && errno == EINTR) return true;
  eof_ = true;  // EIO: the program's side of the terminal is closed
  return false;
}

bool PtySession::ReadUntil(const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (output().find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "no \"" << text << "\" on the terminal within a minute; it showed:\n" << output();
      return false;
    }
    if (!ReadSome(static_cast<int>(left.count()))) return output().find(text) != std::string::npos;
  }
  return true;
}

void PtySession::Send(const std::string& text) {
  const ssize_t n = write(master_, text.data(), text.size());
  EXPECT_EQ(n, static_cast<ssize_t>(text.size()));
}

int PtySession::WaitForExit() {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!eof_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ADD_FAILURE() << "the program did not end within a minute; the terminal showed:\n" << output();
      return -1;
    }
    ReadSome(static_cast<int>(left.count()));
  }
  int status = 0;
  const pid_t r = waitpid(pid_, &status, 0);
  pid_ = -1;
  if (r < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

termios PtySession::Mode() const {
  termios mode{};
  EXPECT_EQ(tcgetattr(master_, &mode), 0);
  return mode;
}

std::string PtySession::output() const {
  std::string out;
  for (const char c : raw_) {
    if (c != '\r') out.push_back(c);
  }
  return out;
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* e = readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = testing::ReadFileText("/proc/" + name + "/stat");
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 1));
    std::string state;
    long ppid = 0;
    if (rest >> state >> ppid && ppid == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  closedir(proc);
  return children;
}

}  // namespace vesk::launcher::test
