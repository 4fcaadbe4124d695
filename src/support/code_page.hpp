// The built-in translation tables: EBCDIC code page 500 and ISO 8859-1 (whose first half is
// ASCII). They are the tables the definition file ships and the fallback where a built-in
// table is named.
#pragma once

#include <array>
#include <cstdint>

namespace vesk {

// Entry i is the ISO 8859-1 byte for the code page 500 byte i.
const std::array<std::uint8_t, 256>& Cp500ToLatin1();
// The inverse: entry i is the code page 500 byte for the ISO 8859-1 byte i.
const std::array<std::uint8_t, 256>& Latin1ToCp500();

}  // namespace vesk
