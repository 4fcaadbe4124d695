// Fuzz target: the message-file loader, and the formatter over the texts of a damaged file
// (message texts are printf-like formats read from outside).
//
// Input: the file. It is loaded for English (1033) and for German (1031), which choose
// different sections.
// Checks: status 0, 45 or -1; every text found is a terminated string; formatting a text
// with arguments of each kind ends.
#include <cstring>

#include "fuzz_util.hpp"
#include "messages/message_file.hpp"
#include "support/format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > 2 * 65536 + 16) return 0;
  static fuzz::MemoryFile file("vesk-fuzz-messages");
  file.Set(ByteSpan(data, size));
  for (std::uint16_t language : {std::uint16_t{1033}, std::uint16_t{1031}}) {
    const Status s = LoadMessageFile(file.path(), language);
    FUZZ_CHECK(s.ok() || s == Status::Msg(45) || s.is_os_error());
    if (!s.ok()) continue;
    FUZZ_CHECK(MessageFileLoaded());
    for (std::uint32_t number = 0; number < 140; ++number) {
      const char* text = CatalogText(number);
      if (text == nullptr) continue;
      const std::string_view fmt(text, std::strlen(text));
      (void)Format(fmt, {});
      (void)Format(fmt, {number, "name", -7, 2.5});
      (void)Format(fmt, {"a", "b", "c", "d", "e"});
    }
    (void)CatalogText(1370);
    (void)CatalogText(0xFFFF);
    UnloadMessageFile();
  }
  return 0;
}
