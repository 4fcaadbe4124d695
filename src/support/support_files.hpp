// The program's path and the support files beside it: the definition file "veskdef.dat"
// with the site defaults and the two translation tables, code-table files, the error state
// of the last failed support-file operation, and reports to the system log.
//
// Definition file (3068 bytes, little-endian): the parameter record image, beginning with
// the magic "VDEF", the EBCDIC-to-ASCII table at 2544, the ASCII-to-EBCDIC table at 2800
// and the CRC-32 of bytes 0 to 3063 at 3064.
// Code-table file: 256 bytes (one table for both directions) or 512 bytes (first table,
// then second table).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/parameter_record.hpp"
#include "support/status.hpp"

namespace vesk {

inline constexpr const char* kMessageFileName = "veskmsg.dat";
inline constexpr const char* kDefinitionFileName = "veskdef.dat";

// Error state of the last failed support-file operation: a code and the name it concerns,
// and a system error (errno) with its name.
struct SupportError {
  std::int32_t code = 0;
  std::string name;
  int system_error = 0;
  std::string system_name;
};
const SupportError& LastSupportError();
std::int32_t SetSupportError(std::int32_t code, std::string_view name);
// Stores errno when code is -1; returns the code stored.
int SetSystemError(int code, std::string_view name);

// Stores the program's path (the running executable when empty); -1 when it names no file.
int SetProgramPath(std::string_view path);
const std::string& ProgramPath();
// The directory of the given path, else of the stored program path, always ending in '/'.
std::string SetProgramDirectory(std::string_view path = {});
const std::string& ProgramDirectory();

struct SupportFilePaths {
  std::string message_file;
  std::string definition_file;
};
// Composes the two support-file paths in the program directory and checks that both exist
// (the definition file first); -1 with the missing file's full name in the error state.
Result<SupportFilePaths> LocateSupportFiles();

// Loads and verifies the definition file: 30 when missing, 47 for a wrong size, magic or
// checksum or a malformed record, -1 for a read error (system error in the error state).
Status LoadDefinitionFile(const std::string& path);
// Installs a definition record directly (tests, and programs that carry their own).
void InstallDefinitionRecord(const ParameterRecord& record);
bool DefinitionLoaded();
// The site defaults. REQUIRES: DefinitionLoaded().
const ParameterRecord& SiteDefaults();
const std::array<std::uint8_t, 256>& SiteEbcdicToAscii();
const std::array<std::uint8_t, 256>& SiteAsciiToEbcdic();

// A loaded code-table file: the first table is bytes 0-255, the second bytes 256-511, or
// the first again for a 256-byte file.
struct CodeTable {
  std::array<std::uint8_t, 256> first{};
  std::array<std::uint8_t, 256> second{};
  std::size_t file_size = 0;
};
// 112 when the file is not 256 or 512 bytes or is not fully read; 113 when it cannot be
// opened (the name in the error state).
Status LoadCodeTable(const std::string& path);
const std::optional<CodeTable>& LoadedCodeTable();

// Releases everything this module holds (the start-up's clean-up).
void ReleaseSupportData();

// One entry in the system log under the ident "VESK4" (opened once). type 1 is an error.
void ReportEvent(std::string_view text, int type, int category, int event_id);
// "<what> failed with error <errno>: <text>" as an error event.
void ReportSystemError(std::string_view what);

}  // namespace vesk
