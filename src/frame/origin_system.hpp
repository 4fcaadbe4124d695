// Names of the systems that compressed files come from. A member records its originating
// system as two bytes, the maker and the system of that maker.
#pragma once

#include <cstdint>
#include <string>

namespace vesk {

// The system written by this program: maker 0x14 (INTEL Pentium), system 0x04 (UNIX).
inline constexpr std::uint8_t kOwnMaker = 0x14;
inline constexpr std::uint8_t kOwnSystem = 0x04;

// The name of an originating system: the pair looked up as one 16-bit value (system byte
// high, maker byte low) in the table of operating systems; failing that, the maker byte in
// the table of makers; failing that too, the 16-bit value as four hexadecimal digits.
std::string OriginSystemName(std::uint8_t maker, std::uint8_t system);

}  // namespace vesk
