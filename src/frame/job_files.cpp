// Names, plain-file descriptions and record work shared by the job loops.
#include "frame/job_files.hpp"

#include <unistd.h>

#include <climits>
#include <string>

#include "frame/origin_system.hpp"
#include "messages/messages.hpp"
#include "recordio/record_format.hpp"
#include "support/names.hpp"
#include "support/support_files.hpp"

namespace vesk {
namespace {

// Record-format codes as they appear in a FileDescription and in the first byte of an own
// attribute record. The attribute byte kTextCarried is read as kTextFormat in
// OutputDescriptionFor.
constexpr std::int32_t kTextFormat = 3;
constexpr std::int32_t kTextCarried = 11;
constexpr std::int32_t kDtextFormat = 12;
constexpr std::int32_t kFixFormat = 1;
constexpr std::int32_t kUndefinedFormat = 2;

// True when the member's two origin bytes name this system's maker and system. Only such members
// have their attribute record's format and delimiter taken as they stand.
bool IsOwnOrigin(const std::array<std::uint8_t, 2>& origin) {
  return origin[0] == kOwnMaker && origin[1] == kOwnSystem;
}

// The delimiter an attribute record of this system carries, or none.
std::uint32_t AttributeDelimiter(ByteSpan a) {
  // A 44-byte attribute record with byte 3 equal to 1 or 2 carries a one-byte or two-byte
  // delimiter in bytes 1 and 2.
  if (a.size() == 44 && (a[3] == 1 || a[3] == 2)) {
    return (a[3] == 1 ? RecordDelimiter::One(a[1]) : RecordDelimiter::Two(a[1], a[2])).Packed();
  }
  // A 3-byte attribute record carries the delimiter in bytes 1 and 2, and a zero byte 2 means a
  // one-byte delimiter. When both bytes are zero there is no delimiter.
  if (a.size() == 3 && (a[1] != 0 || a[2] != 0)) {
    return (a[2] == 0 ? RecordDelimiter::One(a[1]) : RecordDelimiter::Two(a[1], a[2])).Packed();
  }
  // Zero means "no stored delimiter"; OutputDescriptionFor then keeps the one in effect.
  return 0;
}

}  // namespace

// A site default of 80 is stored as -80 and yields 80. INT32_MIN is returned unchanged because
// negating it would overflow.
std::int32_t DescriptionValue(std::int32_t v) { return v < 0 && v != INT32_MIN && IsGiven(v) ? -v : v; }

bool IsDefaultValue(std::int32_t v) { return !IsGiven(v) || v < 0; }

std::vector<std::string> NamesOf(const NameSide& side) {
  // The list is used only when more than one name was counted; otherwise the single name, or an
  // empty name meaning the standard stream.
  if (side.name_count > 1 && !side.list.empty()) return side.list;
  if (!side.name.empty()) return {side.name.str()};
  return {std::string()};
}

recordio::RecordFileSpec PlainFileSpec(const JobControlBlock& jcb, const FileDescription& d, const std::string& name) {
  recordio::RecordFileSpec spec;
  spec.file_name = name;
  // A field that was not given reaches the record layer as 0; a site default reaches it as its
  // positive value.
  auto value = [](std::int32_t v) { return IsGiven(v) ? DescriptionValue(v) : 0; };
  spec.organisation = value(d.organisation);
  // The record layer tells a default (negative) from a given format on output.
  spec.record_format = IsGiven(d.record_format) ? d.record_format : recordio::format::kNotGivenValue;
  spec.record_size = value(d.record_size);
  spec.record_delimiter = d.record_delimiter;
  spec.block_size = value(d.block_size);
  spec.close_disposition = value(d.close_disposition);
  spec.device = DescriptionValue(d.user_io) == 1 ? recordio::kUserIoDevice : 0;
  spec.fill = recordio::FillSpec{
      jcb.cur_pad_char, jcb.cur_pad_char_given != 0 ? recordio::FillSpec::kGiven : recordio::FillSpec::kNotGiven};
  return spec;
}

FileDescription OutputDescriptionFor(const JobControlBlock& jcb, const container::MemberDescription& member,
                                     ByteSpan attributes, bool has_header) {
  // Starts from the user's description. Without a file header there is no stored description to
  // fill in from.
  FileDescription o = jcb.o;
  if (!has_header) return o;
  const bool own = IsOwnOrigin(member.origin) && !attributes.empty();
  if (IsDefaultValue(o.record_format)) {
    std::int32_t f = member.record_format;
    // For an own member, the attribute record's first byte overrides the header's format.
    if (own) f = attributes[0] == kTextCarried ? kTextFormat : attributes[0];
    // The header keeps only a few formats exactly; the others are left to the attribute
    // record, which the record layer reads when the format is a default.
    if (own || f == kFixFormat || f == kUndefinedFormat) o.record_format = f;
  }
  // Stored sizes of zero or less are not taken, so the description in effect stays as it was.
  if (IsDefaultValue(o.record_size) && member.record_size > 0) o.record_size = member.record_size;
  if (IsDefaultValue(o.block_size) && member.block_size > 0) o.block_size = member.block_size;
  const std::int32_t f = DescriptionValue(o.record_format);
  // The delimiter is replaced only when the user gave none or gave the site's own, so a delimiter
  // given explicitly wins.
  if (own && (f == kTextFormat || f == kDtextFormat)) {
    const std::uint32_t site = SiteDefaults().o.record_delimiter;
    const std::uint32_t stored = AttributeDelimiter(attributes);
    if (stored != 0 && (o.record_delimiter == 0 || o.record_delimiter == site)) o.record_delimiter = stored;
  }
  return o;
}

SyncToDisk SyncWanted(const JobControlBlock& jcb) {
  // Deleting the files read after success needs the files written to be on disk first, so sync is
  // forced.
  const bool deletes = DescriptionValue(Compressing(jcb) ? jcb.i.delete_file : jcb.k.delete_file) == 1;
  return jcb.sync != 0 || deletes ? SyncToDisk::kYes : SyncToDisk::kNo;
}

void TranslateBytes(std::span<std::uint8_t> bytes, const std::array<std::uint8_t, 256>& table) {
  for (std::uint8_t& b : bytes) b = table[b];
}

std::size_t TrimmedLength(ByteSpan record, std::uint8_t trim) {
  // Example: "AB  " trimmed of ' ' gives 2; a record made only of trim bytes gives 0.
  std::size_t n = record.size();
  while (n > 0 && record[n - 1] == trim) --n;
  return n;
}

Status RefuseTerminal(const std::string& compressed_name, bool writing) {
  if (!recordio::IsStandardStreamName(compressed_name)) return Status::Ok();
  // A redirected stream, or an isatty failure, passes.
  if (isatty(writing ? STDOUT_FILENO : STDIN_FILENO) != 1) return Status::Ok();
  const Status refused = writing ? kNotToTerminal : kNotFromTerminal;
  IssueMessage(kError, refused.message());
  return refused;
}

void ReportRecordProblem(const RecordProblem& p) {
  if (p.incomplete) {
    IssueNote(kRecordIncompleteNote, std::to_string(p.number), p.file, p.length);
  } else if (p.limit > 0) {
    IssueNote(kRecordTooLongNote, std::to_string(p.number), p.file, p.length, std::to_string(p.limit));
  }
}

std::uint32_t ReportFileError(const std::string& name, Status s) {
  IssueText("*ERROR* %s\n", name);
  if (s.is_os_error()) {
    IssueSystemError(static_cast<int>(s.os_error()));
    // Zero: no numbered message was issued, only the system's text.
    return 0;
  }
  if (s.internal()) {
    IssueMessage(kError, kInternalFailure.message());
    return 999;
  }
  // The message number is the low 16 bits of the status.
  const std::uint32_t number = s.raw() & 0xFFFFu;
  IssueMessage(kError, number);
  return number;
}

}  // namespace vesk
