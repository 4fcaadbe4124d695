// The program's path and the support files beside it: the definition file "veskdef.dat"
// with the site defaults and the two translation tables, code-table files, and reports to
// the system log. A failure of the system comes back as Status::Os with its errno.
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

// Stores the program's path (the running executable when empty). Status::Os(errno) when the
// running executable cannot be named, Status::Os(ENOENT) when the path names no file; the
// name the failure concerns goes to *failed_name when given ("ExeName" for the former).
Status SetProgramPath(std::string_view path, std::string* failed_name = nullptr);
const std::string& ProgramPath();
// The directory of the given path, else of the stored program path, always ending in '/'.
std::string SetProgramDirectory(std::string_view path = {});
const std::string& ProgramDirectory();

struct SupportFilePaths {
  std::string message_file;
  std::string definition_file;
};
// Composes the two support-file paths in the program directory and checks that both exist
// (the definition file first); Status::Os(ENOENT) with the missing file's full name in
// *failed_name when given.
Result<SupportFilePaths> LocateSupportFiles(std::string* failed_name = nullptr);

// Loads and verifies the definition file: kFileMissingOrEmpty when missing,
// kDefinitionFileDamaged for a wrong size, magic or checksum or a malformed record,
// Status::Os(errno) when it cannot be read.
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
// kCodeTableInvalid when the file is not 256 or 512 bytes or is not fully read; kNoCodeTable
// when it cannot be opened.
Status LoadCodeTable(const std::string& path);
const std::optional<CodeTable>& LoadedCodeTable();

// Releases everything this module holds (the start-up's clean-up).
void ReleaseSupportData();

// One entry in the system log under the ident "VESK4" (opened once). type 1 is an error.
void ReportEvent(std::string_view text, int type, int category, int event_id);
// "<what> failed with error <errno>: <text>" as an error event.
void ReportSystemError(std::string_view what);

}  // namespace vesk
