// The message file "veskmsg.dat": numbered message texts in one or two language sections.
//
// Section layout (little-endian):
//   0  u16  section size in bytes, header included; for the first section also the file
//           offset of the second section
//   2  u16  number of entries, the final FFFF entry included
//   4  3    reserved
//   7  i8   language: primary language of the section (0x09 English, 0x07 German)
//   8       entries: a length byte L (signed), L bytes "HHHH:text" (four hexadecimal digits
//           of the number, a colon, the text), a NUL. The first entry starts "0000:VESK",
//           the last has the number FFFF.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/status.hpp"

namespace vesk {

class MessageCatalog {
 public:
  // Parses one section image chosen for the language (see LoadMessageFile); 45 when the
  // entries are shorter than announced or malformed, the head entry is not "0000:VESK" or
  // the last entry is not FFFF.
  static Result<MessageCatalog> FromFileImage(std::span<const std::uint8_t> file, std::uint16_t language);

  // The text of a number below 2000, or nullptr when the catalog has none.
  const char* Find(std::uint32_t number) const;
  std::size_t size() const { return entries_.size(); }
  std::uint8_t language() const { return language_; }

 private:
  struct Entry {
    std::uint32_t number;
    std::size_t offset;  // into text_
  };
  std::vector<char> text_;
  std::vector<Entry> entries_;
  std::uint8_t language_ = 0;
};

// Loads the message file at path for the user's language (UserLanguage()) and installs it
// as the program's message table. Status::Os(errno) when the file cannot be read,
// kMessageFileDamaged when it is damaged.
Status LoadMessageFile(const std::string& path);
// Same, for a given language identifier.
Status LoadMessageFile(const std::string& path, std::uint16_t language);
// The loaded table's text of a number, nullptr when none is loaded or the number is absent.
const char* CatalogText(std::uint32_t number);
void InstallMessageCatalog(MessageCatalog catalog);
void UnloadMessageFile();
bool MessageFileLoaded();

// Builds a message file image from (number, text) lists; the head and end entries are added.
// Used by the build's generator and by tests. Throws nothing; texts longer than an entry
// can hold make the result empty.
struct MessageSection {
  std::uint8_t language = 0x09;
  std::string head;  // text of entry 0000, must begin with "VESK"
  std::vector<std::pair<std::uint32_t, std::string>> messages;
};
std::vector<std::uint8_t> BuildMessageFile(const std::vector<MessageSection>& sections);

}  // namespace vesk
