// Registration: command link and profile script.
#include "support/registration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "support/system.hpp"

namespace vesk {
namespace {

std::string Below(const RegistrationPlaces& p, const std::string& rel) {
  std::string root = p.root;
  if (root.empty() || root.back() != '/') root.push_back('/');
  return root + rel;
}

// The script line that puts dir on the search path; its presence is what makes the
// registration idempotent.
std::string PathLine(const std::string& dir) {
  return "case \":$PATH:\" in *\":" + dir + ":\"*) ;; *) PATH=\"" + dir + ":$PATH\" ;; esac";
}

}  // namespace

int RegisterAppPath(const std::string& program_path, const RegistrationPlaces& places, std::FILE* out) {
  const std::string dir = Below(places, places.command_directory);
  (void)MakeDirectories(dir);  // IsDirectory below tells, errno why
  // The status of MakeDirectories is discarded, so the errno left by the last failing call is
  // returned instead, and ENOENT is returned when errno is 0.
  if (!IsDirectory(dir)) return errno != 0 ? errno : ENOENT;
  // The link takes the program's last path component as its name, so "/opt/v/vesk" gives
  // "<dir>/vesk".
  const std::string link = dir + "/" + std::string(NameOf(program_path));
  struct stat st {};
  // lstat examines an existing link itself rather than its target, so a link whose target is gone
  // is still found and replaced.
  if (lstat(link.c_str(), &st) == 0) {
    if (!S_ISLNK(st.st_mode)) return EEXIST;  // never replace a real file
    // The old link is removed first because symlink fails with EEXIST on an existing name; between
    // the two calls no link exists.
    if (unlink(link.c_str()) != 0) return errno;
  }
  // The link stores program_path exactly as given, so a relative path is resolved against the
  // link's directory when used.
  if (symlink(program_path.c_str(), link.c_str()) != 0) return errno;
  std::fprintf(out, "Command link set: %s\n", dir.c_str());
  std::fprintf(out, "%s=%s\n", link.c_str(), program_path.c_str());
  return 0;
}

int AddToSystemPath(const std::string& program_path, const RegistrationPlaces& places, std::FILE* out) {
  std::string dir = DirectoryOf(program_path);
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  const std::string script = Below(places, places.profile_script);
  (void)MakeDirectories(DirectoryOf(script));

  std::string content;
  {
    std::ifstream in(script, std::ios::binary);
    if (in) {
      std::ostringstream ss;
      ss << in.rdbuf();
      content = ss.str();
    } else if (errno != ENOENT && errno != 0) {
      return errno;
    }
  }
  const std::string line = PathLine(dir);
  // If the exact line already appears, the file is not rewritten, but the success lines below are
  // still printed.
  if (content.find(line) == std::string::npos) {
    std::string body = content.empty() ? "# Program directories added by registration (/reg).\n" : content;
    if (body.back() != '\n') body.push_back('\n');
    body += line + "\nexport PATH\n";
    // The body goes to a ".tmp" sibling that is then renamed over the script, so readers see
    // either the old file or the complete new one.
    const std::string tmp = script + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    const char* p = body.data();
    std::size_t left = body.size();
    // write may store fewer bytes than asked; the loop advances past what was written and retries
    // after EINTR.
    while (left > 0) {
      const ssize_t n = write(fd, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int e = errno;
        close(fd);
        unlink(tmp.c_str());
        return e;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    // close is checked because delayed write errors can surface there; on either failure the
    // temporary file is removed and that call's errno returned.
    if (close(fd) != 0 || rename(tmp.c_str(), script.c_str()) != 0) {
      const int e = errno;
      unlink(tmp.c_str());
      return e;
    }
  }
  std::fprintf(out, "Environment set: %s\n", script.c_str());
  std::fprintf(out, "%s: %s\n", script.c_str(), "PATH");
  return 0;
}

int RegisterProgram(const std::string& program_path, const RegistrationPlaces& places, std::FILE* out) {
  const int rc = RegisterAppPath(program_path, places, out);
  if (rc != 0) return rc;
  return AddToSystemPath(program_path, places, out);
}

}  // namespace vesk
