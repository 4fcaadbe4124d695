// Texts of the message file that complete message 29 (a key or the encryption did not fit)
// with its case, and the password prompts. Numbers of the message file, in both languages.
#pragma once

#include <cstdint>

namespace vesk {

inline constexpr std::uint32_t kTextPasswordMissing = 1380;
inline constexpr std::uint32_t kTextPasswordWrong = 1381;
inline constexpr std::uint32_t kTextNotEncrypted = 1382;
inline constexpr std::uint32_t kTextDataChanged = 1383;
inline constexpr std::uint32_t kTextWrongOrChanged = 1384;
inline constexpr std::uint32_t kTextPasswordsDiffer = 1385;
inline constexpr std::uint32_t kTextNoTerminal = 1386;
inline constexpr std::uint32_t kTextPasswordPrompt = 1387;
inline constexpr std::uint32_t kTextPasswordAgain = 1388;

// Warnings about the strength of what protects a compressed file.
inline constexpr std::uint32_t kWarnOwnCipher = 358;         // the own cipher detects no change
inline constexpr std::uint32_t kWarnPasswordFileOpen = 359;  // a password file others can read

}  // namespace vesk
