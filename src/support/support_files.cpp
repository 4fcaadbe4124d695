// Program path, definition file, code tables and system-log reports.
#include "support/support_files.hpp"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "support/bytes.hpp"
#include "support/checksum.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

// Module state: the path set by SetProgramPath, the directory derived from it, and the loaded
// definition and code table; ReleaseSupportData resets all four.
std::string g_program_path;
std::string g_program_directory;
std::optional<ParameterRecord> g_definition;
std::optional<CodeTable> g_code_table;

// Reads a whole regular file of at most max_size bytes. Status::Os with errno on failure,
// or with EFBIG when the file is larger than max_size.
Status ReadSmallFile(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Os(static_cast<std::uint32_t>(errno));
  // out is cleared only once the open succeeded; after a failed open it keeps its old contents.
  out.clear();
  std::uint8_t buf[4096];
  int rc = 0;
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      rc = errno;
      break;
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
    // Checked after each chunk, so reading stops at most 4096 bytes past max_size, and out keeps
    // what was read; LoadCodeTable relies on that when it sees EFBIG.
    if (out.size() > max_size) {
      rc = EFBIG;
      break;
    }
  }
  close(fd);
  return rc == 0 ? Status::Ok() : Status::Os(static_cast<std::uint32_t>(rc));
}

}  // namespace

Status SetProgramPath(std::string_view path, std::string* failed_name) {
  // Without a path the system names the running executable; this is also right when the
  // program was started through a symbolic link or the search path, where the support
  // files sit beside the real program, not beside the link.
  std::string p;
  if (path.empty()) {
    std::vector<char> buf(PATH_MAX + 1);
    // readlink writes no terminating null; n is the length, and the buffer is one larger than the
    // limit passed.
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) {
      const Status failed = Status::Os(static_cast<std::uint32_t>(errno));
      if (failed_name != nullptr) *failed_name = "ExeName";
      return failed;
    }
    p.assign(buf.data(), static_cast<std::size_t>(n));
  } else {
    const std::string given(path);
    char resolved[PATH_MAX];
    // realpath resolves links and relative parts; when it fails, FullPath still yields an absolute
    // path, which IsFile below rejects if nothing is there.
    p = realpath(given.c_str(), resolved) != nullptr ? std::string(resolved) : FullPath(given);
  }
  if (!IsFile(p)) {
    if (failed_name != nullptr) *failed_name = p;
    return Status::Os(ENOENT);
  }
  g_program_path = p;
  return Status::Ok();
}

const std::string& ProgramPath() { return g_program_path; }

std::string SetProgramDirectory(std::string_view path) {
  // Keeps everything up to and including the last '/': "/opt/v/vesk" gives "/opt/v/"; with no '/'
  // the directory is empty and support files are sought in the current directory.
  std::string p(path.empty() ? std::string_view(g_program_path) : path);
  const auto pos = p.rfind('/');
  g_program_directory = pos == std::string::npos ? std::string() : p.substr(0, pos + 1);
  return g_program_directory;
}

const std::string& ProgramDirectory() { return g_program_directory; }

Result<SupportFilePaths> LocateSupportFiles(std::string* failed_name) {
  // Recomputed from the stored program path, so SetProgramPath must run first.
  SetProgramDirectory();
  SupportFilePaths paths{g_program_directory + kMessageFileName, g_program_directory + kDefinitionFileName};
  // The definition file is checked first, so when both are missing failed_name names it.
  for (const std::string* p : {&paths.definition_file, &paths.message_file}) {
    if (!IsFile(*p)) {
      if (failed_name != nullptr) *failed_name = *p;
      return Status::Os(ENOENT);
    }
  }
  return paths;
}

Status LoadDefinitionFile(const std::string& path) {
  const auto size = FileSize(path);
  if (!size) {
    // errno here is the one left by the failed stat inside FileSize.
    if (errno == ENOENT || errno == ENOTDIR) return kFileMissingOrEmpty;
    return Status::Os(static_cast<std::uint32_t>(errno));
  }
  // The size is checked before reading, so a file of the wrong length is reported damaged without
  // being read.
  if (*size != ParameterRecord::kSize) return kDefinitionFileDamaged;
  std::vector<std::uint8_t> image;
  RETURN_IF_ERROR(ReadSmallFile(path, ParameterRecord::kSize, image));
  // The file can shrink between the stat and the read.
  if (image.size() != ParameterRecord::kSize) return Status::Os(EIO);
  // The CRC covers every byte before the checksum field and is compared with the little-endian
  // value stored there.
  if (std::memcmp(image.data(), "VDEF", 4) != 0 || Crc32(ByteSpan(image.data(), ParameterRecord::kChecksumOffset)) !=
                                                       ReadLe32(&image[ParameterRecord::kChecksumOffset])) {
    return kDefinitionFileDamaged;
  }
  auto record = ParameterRecord::Parse(image);
  if (!record.ok()) return kDefinitionFileDamaged;
  // The stored record is replaced only after all checks pass; a failed load keeps any earlier one.
  g_definition = std::move(record).value();
  return Status::Ok();
}

void InstallDefinitionRecord(const ParameterRecord& record) { g_definition = record; }
bool DefinitionLoaded() { return g_definition.has_value(); }
// These three dereference g_definition without a check; DefinitionLoaded() must be true first.
const ParameterRecord& SiteDefaults() { return *g_definition; }
const std::array<std::uint8_t, 256>& SiteEbcdicToAscii() { return g_definition->ebcdic_ascii; }
const std::array<std::uint8_t, 256>& SiteAsciiToEbcdic() { return g_definition->ascii_ebcdic; }

Status LoadCodeTable(const std::string& path) {
  const auto size = FileSize(path);
  // A missing file also lands here, as kCodeTableInvalid rather than kNoCodeTable.
  if (!size || (*size != 256 && *size != 512)) return kCodeTableInvalid;
  // The previous table is dropped once the size check passes, so a later failure leaves no table
  // loaded.
  g_code_table.reset();
  std::vector<std::uint8_t> bytes;
  // EFBIG means the file grew past 512 bytes during the read; the length check below then reports
  // it invalid.
  if (const Status read = ReadSmallFile(path, 512, bytes); !read.ok() && read != Status::Os(EFBIG)) {
    return kNoCodeTable;
  }
  if (bytes.size() != *size) return kCodeTableInvalid;  // changed while being read
  CodeTable t;
  t.file_size = bytes.size();
  std::copy_n(bytes.begin(), 256, t.first.begin());
  // For a 256-byte file the offset is 0, so both tables receive the same bytes.
  std::copy_n(bytes.begin() + (bytes.size() == 512 ? 256 : 0), 256, t.second.begin());
  g_code_table = t;
  return Status::Ok();
}

const std::optional<CodeTable>& LoadedCodeTable() { return g_code_table; }

void ReleaseSupportData() {
  g_definition.reset();
  g_code_table.reset();
  g_program_path.clear();
  g_program_directory.clear();
}

void ReportEvent(std::string_view text, int type, int category, int event_id) {
  // The function-local static runs openlog once, on the first report, and its initialisation is
  // thread-safe.
  static const bool opened = [] {
    openlog("VESK4", LOG_PID, LOG_USER);
    return true;
  }();
  (void)opened;
  // type 1 maps to LOG_ERR, 2 to LOG_WARNING, any other value to LOG_INFO.
  const int priority = type == 1 ? LOG_ERR : type == 2 ? LOG_WARNING : LOG_INFO;
  const std::string t(text);
  syslog(priority, "[%d/%d] %s", category, event_id, t.c_str());
}

void ReportSystemError(std::string_view what) {
  // errno is saved first because building the strings below may change it.
  const int e = errno;
  const std::string t(what);
  char msg[256];
  const std::string text =
      std::string(t) + " failed with error " + std::to_string(e) + ": " + strerror_r(e, msg, sizeof msg);
  // The errno also serves as the event id.
  ReportEvent(text, 1, 0, e);
}

}  // namespace vesk
