// Helpers of the launcher's tests.
#include "launcher_fixture.hpp"

#include <dirent.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace vesk::launcher::test {
namespace {

// Reverses the fake program's hex encoding two digits at a time, so "6162" gives "ab" and any
// byte, including '\n' or '=', comes back intact. The i + 1 bound drops an odd trailing digit, and
// a pair that starts with a non-hex character makes std::stoi throw, so a damaged record fails the
// test.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace

// An absent key gives "<missing>" rather than an empty string, so an expectation such as
// Field("nice") == "19" fails and shows that the line was never written, not that it was empty.
std::string ChildRecord::Field(const std::string& name) const {
  const auto it = fields.find(name);
  return it != fields.end() ? it->second : std::string("<missing>");
}

// A file that does not exist yields present == false and nothing else, which the tests use to
// prove that a program was never started. Each line splits at its first '=', so a value may itself
// hold '='. Lines without '=' are skipped, a repeated key keeps its last value, and every "arg"
// line is appended in order to rebuild argv.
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

void LinkFakeProgram(const std::string& path) { std::filesystem::create_symlink(FAKE_CHILD_PROGRAM, path); }

LauncherDir::LauncherDir(Main main) {
  // These three directories sit below the fresh temporary directory, so create_directory always
  // makes them here.
  for (const std::string& d : {bin(), records(), work()}) std::filesystem::create_directory(d);
  // The copy goes to bin/veskcmd, so the launcher's own directory is bin/, where it looks for
  // vesk4.
  std::filesystem::copy_file(VESKCMD_PROGRAM, veskcmd());
  if (main == Main::kBeside) LinkFakeProgram(bin() + "/vesk4");
}

ChildRecord LauncherDir::Record(const std::string& program_name) const {
  return ReadRecord(records() + "/" + program_name + ".rec");
}

// The map starts from these six entries and extra replaces them by key. For example, extra
// {{"LANG", "de_DE"}} turns LANG into de_DE while LC_ALL and LC_MESSAGES stay empty, so LANG alone
// decides the language.
Env LauncherDir::Environment(const Env& extra) const {
  Env env = {{"LC_ALL", ""},  {"LC_MESSAGES", ""},     {"LANG", "C"},
             {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"FAKE_RECORD_DIR", records()}};
  for (const auto& [name, value] : extra) env[name] = value;
  return env;
}

// The run takes place in work/, so a "vesk" that a test links into work/ is the one found in the
// current directory.
testing::RunResult LauncherDir::Run(const std::vector<std::string>& args, const Env& extra) const {
  return testing::RunProgram(veskcmd(), args, {}, Environment(extra), work());
}

// For code 231 this gives "*ERROR* 231 (0xe7)\n". The cast to unsigned makes a negative code print
// as its 32-bit pattern in the hex part.
std::string ErrorLine(int code) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "*ERROR* %d (%#x)\n", code, static_cast<unsigned>(code));
  return buf;
}

// Every all-digit entry of /proc is a process, and the fourth field of its stat line is its
// parent's pid. Processes can start or end during the scan, so the result holds each process as it
// was when its entry was read.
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
    // Only the text after the last ')' is parsed. For "12 (a) b) S 99 ..." this is " S 99 ...",
    // which gives state "S" and ppid 99.
    std::istringstream rest(stat.substr(close_paren + 1));
    std::string state;
    long ppid = 0;
    if (rest >> state >> ppid && ppid == pid) children.push_back(static_cast<pid_t>(std::stol(name)));
  }
  closedir(proc);
  return children;
}

}  // namespace vesk::launcher::test
