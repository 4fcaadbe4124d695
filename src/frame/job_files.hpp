// What the job loops share: the names of a side, the description of a plain file as the
// record layer takes it, the output description filled from a member's stored description,
// and the byte work on records (translation, trimming).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "container/file_header.hpp"
#include "frame/file_safety.hpp"
#include "params/control_block.hpp"
#include "recordio/record_file.hpp"
#include "support/bytes.hpp"
#include "support/status.hpp"

namespace vesk {

// Room for a plain file's attribute record (the file-information buffer).
inline constexpr std::size_t kInfoSize = 512;
// Room for a member's user data (the work buffer).
inline constexpr std::size_t kUserDataRoom = 32767;

// A description value as the user or the site meant it: a site default is stored negated.
std::int32_t DescriptionValue(std::int32_t v);
// True for a description value that the user did not give (not given, or a site default).
bool IsDefaultValue(std::int32_t v);

// The names of a side in order: its list, its single name, or one empty name (the standard
// stream) when none was given.
std::vector<std::string> NamesOf(const NameSide& side);

// The record-file description of a plain file: the description d, the file name, the pad
// character in effect and, for input, room for the attribute record.
recordio::RecordFileSpec PlainFileSpec(const JobControlBlock& jcb, const FileDescription& d, const std::string& name);

// The output description for a member: each field the user left at a site default (or did
// not give) takes the member's stored value. The member's record format is taken exactly
// from the attribute record of a member written by this system; otherwise fix and
// undefined come from the file header, and other formats are left to the record layer's
// reading of the attribute record. A text member of this system keeps its delimiter unless
// the user gave one other than the site's.
FileDescription OutputDescriptionFor(const JobControlBlock& jcb, const container::MemberDescription& member,
                                     ByteSpan attributes, bool has_header);

// Whether the files a job writes go on disk before they count: unless sync=no is given, and
// always when the job deletes the files it read after success (indelete, delete).
SyncToDisk SyncWanted(const JobControlBlock& jcb);

// Translates the bytes in place through the table.
void TranslateBytes(std::span<std::uint8_t> bytes, const std::array<std::uint8_t, 256>& table);
// The length of the record without its trailing trim characters.
std::size_t TrimmedLength(ByteSpan record, std::uint8_t trim);

// Reports the failure of a file: "*ERROR* <name>" and the status's message (or the system's
// text). Returns the message number reported.
std::uint32_t ReportFileError(const std::string& name, Status s);

// Compressed data never goes to or comes from a terminal: writing a compressed file to
// standard output, or reading one from standard input, when that stream is a terminal is
// refused with 93 or 94 (issued here), which name veskfile=. Other names pass.
Status RefuseTerminal(const std::string& compressed_name, bool writing);

// A record that broke a limit of its file: too long for the record buffer or the output
// record size, or cut short by the end of the file.
struct RecordProblem {
  std::string file;          // the file's name as the messages show it
  std::uint64_t number = 0;  // counted from 1 in that file
  std::string length;        // bytes; "> limit" when the rest of the record was not measured
  std::uint64_t limit = 0;
  bool incomplete = false;  // the file ended inside the record (length = bytes read)
};
// Note 1134 (number, file, length, limit), or 1135 for an incomplete record. A too-long
// record without a known limit is not noted.
void ReportRecordProblem(const RecordProblem& p);

}  // namespace vesk
