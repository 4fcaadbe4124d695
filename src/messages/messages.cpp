// Message output: prefix, severities, line counter, redirection and the helper forms.
#include "messages/messages.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "messages/message_file.hpp"
#include "support/code_page.hpp"

namespace vesk {
namespace {

// The running number of the next prefixed line. Each MessagePrefix call advances it, while
// PrintMessage and PrintText leave it alone. RedirectMessages sets it back to 1.
std::uint32_t g_line_counter = 1;
// Set by ShowStatusLine and cleared by ClearStatusLine, so the erase sequence is written only when
// something stands there.
bool g_status_line = false;  // a status line stands at the end of the terminal's last line

// Return to the start of the line, erase to its end.
constexpr char kEraseLine[] = "\r\x1b[K";

// One text for a number from 2000 up, found by linear search in MessageText.
struct BuiltIn {
  std::uint32_t number;
  const char* text;
};

// The keyword echo lines, searched in this order (it is not sorted).
constexpr BuiltIn kBuiltIn[] = {
    {kEchoAttributes, "attributes=%s"},
    {kEchoBlockSize, "blocksize=%d"},
    {kEchoCloseDisposition, "closedisposition=%s"},
    {kEchoCodeTable, "codetable=%s"},
    {kEchoText, "%s"},
    {kEchoCryptMode, "cryptmode=%s"},
    {kEchoDevice, "device=%s"},
    {kEchoDataExit1, "exitd10=%s"},
    {kEchoDataExit2, "exitd20=%s"},
    {kEchoKeyExit1, "exitk10=%s"},
    {kEchoKeyExit2, "exitk20=%s"},
    {kEchoCharacterSet, "veskcode=%s"},
    {kEchoCompressedFile, "veskfile=%s"},
    {kEchoInputFile, "veskin=%s"},
    {kEchoOutputFile, "veskout=%s"},
    {kEchoDirection, "%s"},
    {kEchoInBlockSize, "inblocksize=%d"},
    {kEchoInCloseDisposition, "inclosedisposition=%s"},
    {kEchoInDelete, "indelete=%s"},
    {kEchoInDevice, "indevice=%s"},
    {kEchoInOptions, "inoptions=%s"},
    {kEchoInOrganisation, "inorganization=%s"},
    {kEchoInDelimiter, "inrecdelim=%02x"},
    {kEchoInDelimiter + 1, "inrecdelim=%04x"},
    {kEchoInRecordFormat, "inrecformat=%s"},
    {kEchoInRecordSize, "inrecsize=%d"},
    {kEchoInUserIo, "inuserio=%s"},
    {kEchoBufferSize, "maxbuffer=%d"},
    {kEchoMaxRecords, "maxrecords=%d"},
    {kEchoMessageFile, "messagefiel=%s"},
    {kEchoMode, "mode=%s"},
    {kEchoOptions, "options=%s"},
    {kEchoOrganisation, "organization=%s"},
    {kEchoOutBlockSize, "outblocksize=%d"},
    {kEchoOutCloseDisposition, "outclosedisposition=%s"},
    {kEchoOutDevice, "outdevice=%s"},
    {kEchoOutPath, "outpath=%s"},
    {kEchoOutOptions, "outoptions=%s"},
    {kEchoOutOrganisation, "outorganization=%s"},
    {kEchoOutDelimiter, "outrecdelim=%02x"},
    {kEchoOutDelimiter + 1, "outrecdelim=%04x"},
    {kEchoOutRecordFormat, "outrecformat=%s"},
    {kEchoOutRecordSize, "outrecsize=%d"},
    {kEchoOutUserIo, "outuserio=%s"},
    {kEchoPadChar, "padchar=%02x"},
    {kEchoParameterFile, "paramfile=%s"},
    {kEchoDelimiter, "recdelim=%02x"},
    {kEchoDelimiter + 1, "recdelim=%04x"},
    {kEchoRecordFormat, "recformat=%s"},
    {kEchoRecordSize, "recsize=%d"},
    {kEchoShow, "show=%s"},
    {kEchoTranslate, "translate=%s"},
    {kEchoTrimChar, "trimchar=%02x"},
    {kEchoUserIo, "userio=%s"},
    {kEchoEffort, "effort=%d"},
    {kEchoKdfLimit, "kdflimit=%d"},
    {kEchoThreads, "threads=%d"},
    {kEchoSync, "sync=%s"},
};

// Writes the whole text to the message stream (descriptor 2), keeping errno as it was.
void WriteRaw(std::string_view text) {
  // errno is restored, so a caller that reports errno after issuing a message still sees the
  // original value.
  const int saved = errno;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Any error other than an interruption drops the rest of the text without a report.
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  errno = saved;
}

// A message line: the status line, if one stands, goes first.
void Emit(const std::string& text) {
  // Clearing first keeps a message from sharing the terminal line with the status text.
  ClearStatusLine();
  WriteRaw(text);
}

// Only ASCII 0x20 to 0x7E counts; DumpData shows every other byte as a dot.
bool Printable(std::uint8_t c) { return c >= 0x20 && c < 0x7F; }

// packed holds the first byte in bits 0-7, the second in bits 8-15 and the byte count in bits
// 24-31.
std::string DelimiterLine(std::uint32_t number, std::uint32_t packed) {
  std::uint8_t b0 = static_cast<std::uint8_t>(packed);
  std::uint8_t b1 = static_cast<std::uint8_t>(packed >> 8);
  std::uint8_t count = static_cast<std::uint8_t>(packed >> 24);
  if (packed == 0) {
    b0 = 0x0D;
    b1 = 0x0A;
    count = 2;
  }
  // With count 1, packed 0x01000025 formats 0x25 with the number's text. Any other count uses
  // number + 1 with both bytes: packed 0x02000A0D gives 0x0D0A.
  if (count == 1) return Format(MessageText(number), {b0});
  return Format(MessageText(number + 1), {(std::uint32_t{b0} << 8) | b1});
}

}  // namespace

// Numbers from 2000 up come from the built-in table even when no message file is loaded.
std::string MessageText(std::uint32_t number) {
  if (number >= 2000) {
    for (const auto& b : kBuiltIn) {
      if (b.number == number) return b.text;
    }
    return kUnknownText;
  }
  if (!MessageFileLoaded()) return kNoMessageTable;
  const char* t = CatalogText(number);
  return t ? t : kUnknownText;
}

std::string MessagePrefix(int severity, std::uint32_t number) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Only the low 16 bits of the thread id are kept, so the id prints in exactly four hexadecimal
  // digits; 0x12345 shows as 2345.
  const auto tid = static_cast<std::uint32_t>(syscall(SYS_gettid)) & 0xFFFFu;
  std::string tag;
  switch (severity) {
    case kNote: tag = " "; break;
    case kWarning: tag = Format(" *WARN* %4d: ", {number}); break;
    case kError: tag = Format(" *ERROR*%4d: ", {number}); break;
    default: tag = " ?? "; break;
  }
  // The shown number wraps while the counter itself keeps growing: counter 10003 prints as 0003.
  const std::uint32_t line = g_line_counter % 10000u;
  ++g_line_counter;
  return Format("%04d-%02d-%02d %02d:%02d:%02d %04x%04d%s",
                {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tid, line, tag});
}

void IssueMessageList(int severity, std::uint32_t number, std::initializer_list<FormatArg> args) {
  std::string line = MessagePrefix(severity, number);
  line += FormatList(MessageText(number), args.begin(), args.size());
  line.push_back('\n');
  Emit(line);
}

// No newline is added here, unlike IssueMessageList; the format must carry one.
void IssueTextList(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string line = MessagePrefix(kNote, 0);
  line += FormatList(format, args.begin(), args.size());
  Emit(line);
}

// Without a prefix, the line counter does not advance.
void PrintMessage(std::uint32_t number, const FormatArg& arg) { Emit(FormatList(MessageText(number), &arg, 1) + "\n"); }

void PrintMessage(std::uint32_t number) { Emit(FormatList(MessageText(number), nullptr, 0) + "\n"); }

void PrintTextList(std::string_view format, std::initializer_list<FormatArg> args) {
  Emit(FormatList(format, args.begin(), args.size()));
}

void IssueSystemError(int code) {
  const int saved = errno;
  // A code of -1 means the errno value as it stood on entry.
  const int e = code == -1 ? saved : code;
  char buf[256];
  std::string text = e == 0 ? std::string(strerror_r(0, buf, sizeof buf)) : std::string(strerror_r(e, buf, sizeof buf));
  while (!text.empty() && static_cast<unsigned char>(text.back()) < 0x20) text.pop_back();
  if (text.empty()) text = "unkown error";
  std::string line = MessagePrefix(e == 0 ? kNote : kError, static_cast<std::uint32_t>(e));
  line += text;
  line.push_back('\n');
  Emit(line);
  errno = saved;
}

// Tries the bytes as they are, then through Cp500ToLatin1, and falls back to hexadecimal. The
// first rendering with fewer dots than limit wins; with 100 bytes, up to 9 dots pass.
void DumpData(std::span<const std::uint8_t> data) {
  const std::size_t n = data.size() < 199 ? data.size() : 199;
  const std::size_t limit = n / 10;
  auto render = [&](const std::array<std::uint8_t, 256>* table, std::string& out) {
    std::size_t bad = 0;
    out.clear();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t c = table ? (*table)[data[i]] : data[i];
      if (Printable(c)) {
        out.push_back(static_cast<char>(c));
      } else {
        out.push_back('.');
        ++bad;
      }
    }
    return bad < limit;
  };
  std::string text;
  // The table rendering is tried only if the raw one fails, and each rendering clears text before
  // it starts.
  if (!render(nullptr, text) && !render(&Cp500ToLatin1(), text)) {
    text.clear();
    static constexpr char kHex[] = "0123456789ABCDEF";
    // The hexadecimal form has two characters per byte, so 199 bytes give 398 characters.
    for (std::size_t i = 0; i < n; ++i) {
      text.push_back(kHex[data[i] >> 4]);
      text.push_back(kHex[data[i] & 15]);
    }
  }
  IssueText("%s\n", text);
}

void PrintCodeTable(std::string_view title, const std::array<std::uint8_t, 256>& table) {
  std::string out(title);
  out.push_back('\n');
  // 32 rows of 8 pairs cover all 256 indexes; row r shows indexes 8r to 8r + 7.
  for (std::size_t row = 0; row < 32; ++row) {
    out += "     ";
    for (std::size_t k = 0; k < 8; ++k) {
      const std::size_t i = row * 8 + k;
      out += Format(" %02x:%02x", {i, table[i]});
    }
    out.push_back('\n');
  }
  Emit(out);
}

void PrintDelimiter(std::uint32_t number, std::uint32_t packed) { Emit(DelimiterLine(number, packed) + "\n"); }

void IssueDelimiter(std::uint32_t number, std::uint32_t packed) {
  std::string line = MessagePrefix(kNote, number);
  line += DelimiterLine(number, packed);
  line.push_back('\n');
  Emit(line);
}

bool RedirectMessages(const std::string& path) {
  // O_APPEND keeps an existing log and adds to its end.
  const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  if (dup2(fd, STDERR_FILENO) < 0) {
    close(fd);
    return false;
  }
  // After dup2, descriptor 2 refers to the file, so the temporary descriptor can be closed.
  close(fd);
  g_line_counter = 1;
  return true;
}

void ShowStatusLine(std::string_view text) {
  std::string line = "\r";
  line += text;
  // Skipping the carriage return leaves only the erase-to-end sequence, placed after the text. The
  // leading carriage return lets the new line overwrite the old one.
  line += kEraseLine + 1;  // erase what a longer line before left behind
  WriteRaw(line);
  g_status_line = true;
}

void ClearStatusLine() {
  if (!g_status_line) return;
  // Returns the cursor to the line start and erases the line, so the next output begins on a blank
  // line.
  WriteRaw(kEraseLine);
  g_status_line = false;
}

std::uint32_t MessageLineCounter() { return g_line_counter; }
void SetMessageLineCounter(std::uint32_t value) { g_line_counter = value; }

}  // namespace vesk
