// Reading and writing the message file.
#include "messages/message_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "support/bytes.hpp"
#include "support/hex_digits.hpp"
#include "support/support_files.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

// The installed catalog. It stays empty until LoadMessageFile succeeds or InstallMessageCatalog is
// called. CatalogText and MessageFileLoaded read it, and UnloadMessageFile empties it.
std::optional<MessageCatalog> g_catalog;

}  // namespace

// Picks a section by the language byte at offset 7 and checks the section's size against the
// image. It then copies each entry's text, NUL-terminated, into text_ and records its number and
// offset in entries_.
Result<MessageCatalog> MessageCatalog::FromFileImage(std::span<const std::uint8_t> file, std::uint16_t language) {
  if (file.size() < 8) return kMessageFileDamaged;
  std::size_t base = 0;
  // The language byte is compared as a signed byte with the low byte of the identifier.
  if (static_cast<std::int8_t>(file[7]) != static_cast<std::int8_t>(language & 0xFF)) {
    // For the identifier 1031 (0x0407), the low byte 0x07 matches a German first section. On a
    // mismatch, the first section's size, read here, is where the second section starts.
    base = ReadLe16(&file[0]);  // the second section, used whatever its language
    if (base + 8 > file.size()) return kMessageFileDamaged;
  }
  const std::size_t size = ReadLe16(&file[base]);
  const std::size_t count = ReadLe16(&file[base + 2]);
  // The size includes the 8-byte header, so a section needs at least 8 bytes and must lie wholly
  // inside the image.
  if (size < 8 || base + size > file.size()) return kMessageFileDamaged;
  ByteSpan entries = file.subspan(base + 8, size - 8);

  MessageCatalog cat;
  cat.language_ = file[base + 7];
  // Each entry takes 1 + L + 1 bytes and yields L - 5 + 1 characters, so the entry bytes plus one
  // bound the text size.
  cat.text_.reserve(entries.size() + 1);
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count; ++n) {
    if (pos >= entries.size()) return kMessageFileDamaged;
    const auto len = static_cast<std::int8_t>(entries[pos]);
    // The length byte is signed, so L lies between 5 and 127, and a byte of 0x80 or more reads as
    // negative and fails. The entry must also leave room for its trailing NUL.
    if (len < 5 || pos + 1 + static_cast<std::size_t>(len) + 1 > entries.size()) return kMessageFileDamaged;
    const char* text = reinterpret_cast<const char*>(&entries[pos + 1]);  // NOLINT
    const auto l = static_cast<std::size_t>(len);
    if (n == 0 && (l < 9 || std::memcmp(text, "0000:VESK", 9) != 0)) return kMessageFileDamaged;
    std::uint32_t number = 0;
    std::size_t digits = 0;
    // Reads up to four leading hexadecimal digits and stops at the colon; "00A3:..." gives 0xA3 =
    // 163.
    while (digits < 4 && HexDigitValue(text[digits]) >= 0) {
      number = number * 16 + static_cast<std::uint32_t>(HexDigitValue(text[digits]));
      ++digits;
    }
    if (digits == 0) return kMessageFileDamaged;
    cat.entries_.push_back({number, cat.text_.size()});
    // The text starts at the entry's sixth byte, after "HHHH:".
    cat.text_.insert(cat.text_.end(), text + 5, text + l);
    cat.text_.push_back('\0');
    pos += 1 + l + 1;
  }
  // The end entry must come last; Find stops on it.
  if (cat.entries_.empty() || cat.entries_.back().number != 0xFFFF) return kMessageFileDamaged;
  return cat;
}

const char* MessageCatalog::Find(std::uint32_t number) const {
  for (const auto& e : entries_) {
    // FFFF marks the end, so it is never returned as a text.
    if (e.number == 0xFFFF) break;
    if (e.number == number) return &text_[e.offset];
  }
  return nullptr;
}

Status LoadMessageFile(const std::string& path) { return LoadMessageFile(path, UserLanguage()); }

Status LoadMessageFile(const std::string& path, std::uint16_t language) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::Os(static_cast<std::uint32_t>(errno));
  std::vector<std::uint8_t> image;
  std::uint8_t buf[8192];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is taken before close, which may change it.
      const Status failed = Status::Os(static_cast<std::uint32_t>(errno));
      close(fd);
      return failed;
    }
    if (n == 0) break;
    image.insert(image.end(), buf, buf + n);
    // Stops once the image exceeds 128 KiB. Each section's size is a 16-bit field, so two sections
    // fit within that.
    if (image.size() > 2 * 65536) break;  // two sections of at most 64 KiB each
  }
  close(fd);
  auto cat = MessageCatalog::FromFileImage(image, language);
  if (!cat.ok()) return cat.status();
  // The previous catalog is replaced only on success, so a failed load leaves it in place.
  g_catalog = std::move(cat).value();
  return Status::Ok();
}

void InstallMessageCatalog(MessageCatalog catalog) { g_catalog = std::move(catalog); }
void UnloadMessageFile() { g_catalog.reset(); }
bool MessageFileLoaded() { return g_catalog.has_value(); }

const char* CatalogText(std::uint32_t number) {
  return g_catalog ? g_catalog->Find(number) : nullptr;
}

std::vector<std::uint8_t> BuildMessageFile(const std::vector<MessageSection>& sections) {
  std::vector<std::uint8_t> file;
  for (const auto& s : sections) {
    std::vector<std::uint8_t> body;
    std::size_t count = 0;
    auto add = [&](std::uint32_t number, const std::string& text) {
      char head[8];
      // The number is masked to 16 bits and written as four uppercase hexadecimal digits and a
      // colon, five bytes in all.
      std::snprintf(head, sizeof head, "%04X:", number & 0xFFFFu);
      const std::string entry = std::string(head) + text;
      // 127 is the largest length the reader accepts as a signed byte: a 122-character text with
      // its five-byte head fits, and 123 characters do not.
      if (entry.size() > 127) return false;
      body.push_back(static_cast<std::uint8_t>(entry.size()));
      body.insert(body.end(), entry.begin(), entry.end());
      body.push_back(0);
      ++count;
      return true;
    };
    if (!add(0, s.head)) return {};
    for (const auto& [n, t] : s.messages) {
      if (!add(n, t)) return {};
    }
    // The end entry has an empty text, so its length is 5, the smallest the reader allows.
    if (!add(0xFFFF, "")) return {};
    const std::size_t size = body.size() + 8;
    if (size > 0xFFFF) return {};
    std::uint8_t header[8] = {};
    WriteLe16(header, static_cast<std::uint32_t>(size));
    WriteLe16(header + 2, static_cast<std::uint32_t>(count));
    // Bytes 4 to 6 stay zero. Because the sections are appended in order, the first section's size
    // is also the second section's offset.
    header[7] = s.language;
    file.insert(file.end(), header, header + 8);
    file.insert(file.end(), body.begin(), body.end());
  }
  return file;
}

}  // namespace vesk
