// Opening and closing record files, and the entry points Get and Put.
#include "recordio/record_file.hpp"

#include <sys/stat.h>

#include "messages/messages.hpp"
#include "recordio/format_codec.hpp"
#include "support/hex_digits.hpp"

namespace vesk::recordio {
namespace {

// Packed two-byte CR LF delimiter, given to text and dtext files whose caller left the delimiter
// at 0, when reading and when writing.
constexpr std::uint32_t kCrLf = RecordDelimiter::Two(0x0D, 0x0A).Packed();

// The formats whose records are split by a delimiter rather than by a length; asn1_stream counts
// here but never gets the CR LF default.
bool IsTextLike(std::int32_t f) { return f == format::kText || f == format::kDtext || f == format::kAsn1Stream; }

// Decides whether append really appends: only an existing regular file is opened for appending,
// and a missing name, a device or a failing stat makes the file be replaced.
bool IsRegularFile(const std::string& name) {
  struct stat st {};
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The 5-byte attribute form of other systems: the delimiter as two or four hexadecimal
// digits in bytes 1 to 4 (bytes 3 and 4 zero for one byte). Bad digits give no delimiter.
RecordDelimiter HexDelimiter(ByteSpan a) {
  // Called only with a 5-byte attribute record, so a[1] to a[4] exist; a zero in byte 3 ends the
  // delimiter after one byte.
  const int first = HexPairValue(a[1], a[2]);
  if (first < 0) return {};
  if (a[3] == 0) return RecordDelimiter::One(static_cast<std::uint8_t>(first));
  const int second = HexPairValue(a[3], a[4]);
  if (second < 0) return {};
  return RecordDelimiter::Two(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second));
}

// Maps the format code of an attribute record onto a record format of this system; the
// codes 0, 1, 2, 16 and 32 mean something else in the attribute records of other systems.
// May drop the delimiter.
std::int32_t MapAttributeFormat(ByteSpan a, std::int32_t requested, RecordDelimiter& delimiter) {
  // Besides a size of 1, the layout of a tells the forms apart: 3 bytes for this system's short
  // form, 5 for the hex form.
  const bool short_form = a.size() == 1;
  switch (a[0]) {
    case 0:
      if (short_form) return format::kVar2b;
      // Example: attributes {0, 0x0A, 0} give One(0x0A), which is dropped here; the file becomes
      // text with delimiter 0, and OpenForWriting then gives it CR LF.
      if (a.size() == 3 || (a.size() == 5 && delimiter == RecordDelimiter::One(0x0A))) delimiter = {};
      return format::kText;
    case 1:
      // A one-byte code 1 keeps fix only when the caller asked for fix.
      if (short_form) return requested == format::kFix ? format::kFix : format::kVar2b;
      return format::kText;
    case 2:
      delimiter = {};
      if (short_form) return requested == format::kUndefined ? format::kUndefined : format::kFix;
      return a.size() >= 3 && a[2] == 2 ? format::kUndefined : format::kFix;
    case 4: return format::kFix;
    case 5: return format::kUndefined;
    case 6: return format::kVar4b;
    case 9: return format::kEaf;
    case 16: delimiter = {}; return format::kVar4b;
    case 32:
      if (short_form) return format::kVar4b;
      delimiter = {};
      return a[1] == 'N' ? format::kVarIntel : format::kVar2b;
    // Any other code is already a code of this system and passes through unchanged.
    default: return a[0];
  }
}

// Output: codes without a writer of their own are written in a format that keeps the data.
std::int32_t FoldOutputFormat(std::int32_t f) {
  // Codes with a writer are kept; every other code lands on var_2b, fix, undefined or, by default,
  // text, so a writer is found for most codes. DTAUS codes are kept as they are.
  switch (f) {
    case format::kVar2b:
    case format::kFix:
    case format::kUndefined:
    case format::kText:
    case format::kDtext:
    case format::kVar2bData:
    case format::kEaf:
    case format::kVar4b:
    case format::kVarAscii:
    case format::kVarEbcdic:
    case format::kVarIntel:
    case format::kVar2bIn:
    case format::kVar4bIn:
    case format::kAsn1Blk:
    case format::kAsn1Stream: return f;
    case 8:
    case format::kVfc: return format::kVar2b;
    case 9:
    case 17:
    case 25: return format::kFix;
    case format::kAsn1: return format::kUndefined;
    default: return IsDtausCode(f) ? f : format::kText;
  }
}

// Letter-hex digit value for the detected record size; a byte that is no digit counts 0.
std::uint32_t DetectedLetterValue(std::uint8_t c, std::uint8_t letter_base) {
  // EBCDIC splits the letters: A to I (0xC1 to 0xC9) give 0 to 8, J to P (0xD1 to 0xD7) give 9 to
  // 15. ASCII A to P (0x41 to 0x50) give 0 to 15 directly.
  if (letter_base == 0xC1) {
    if (c >= 0xC1 && c <= 0xC9) return c - 0xC1u;
    if (c >= 0xD1 && c <= 0xD7) return c - 0xD1u + 9;
    return 0;
  }
  return c >= 0x41 && c <= 0x50 ? c - 0x41u : 0;
}

}  // namespace

RecordFile::RecordFile() = default;
RecordFile::~RecordFile() = default;

// Without a reader the position is 0 and the size is -1; a file open for reading has no write
// position (-1).
std::int64_t RecordFile::read_position() const { return reader_ ? reader_->position() : 0; }

std::int64_t RecordFile::read_size() const { return reader_ ? reader_->file_size() : -1; }

std::int64_t RecordFile::write_position() const { return writer_ ? writer_->bytes_accepted() : -1; }

// Modes 0 and 2 read, 1 and 3 write, kOpenAppend writes at the end. spec is in and out: the open
// writes the settled format, sizes, delimiter, attributes and system code back into it.
Result<std::unique_ptr<RecordFile>> RecordFile::Open(std::int32_t open_mode, RecordFileSpec& spec) {
  bool writing = false;
  bool append = false;
  switch (open_mode) {
    case 0:
    case 2: break;
    case 1:
    case 3: writing = true; break;
    case kOpenAppend: writing = append = true; break;
    default: return kInvalidOpenMode;
  }
  // There is no user-I/O exit: the device fails as the exit would.
  if (spec.device == kUserIoDevice) return Status::Internal();

  std::unique_ptr<RecordFile> file(new RecordFile());
  file->writing_ = writing;
  file->standard_stream_ = IsStandardStreamName(spec.file_name);
  const std::int32_t requested = NormalisedValue(spec.record_format);
  if (IsTextLike(requested)) {
    // The delimiter is taken from spec only for text-like formats; for the others delimiter_ stays
    // empty unless the write path sets it from attributes.
    if (requested != format::kAsn1Stream && spec.record_delimiter == 0) spec.record_delimiter = kCrLf;
    file->delimiter_ = RecordDelimiter::FromPacked(spec.record_delimiter);
  }
  RETURN_IF_ERROR(writing ? file->OpenForWriting(spec, append) : file->OpenForReading(spec, requested));
  // Reached only on success; on any failure the half-built file is discarded, so open_ is never
  // true for a failed open.
  spec.system_code = kOwnSystemCode;
  file->open_ = true;
  return file;
}

Status RecordFile::OpenForReading(RecordFileSpec& spec, std::int32_t record_format) {
  if (standard_stream_) spec.file_name = "STDIN$";
  name_ = spec.file_name;
  // Only sequential organisation (0 or a default) can be read.
  if (spec.organisation > 0) return kNotSequential;
  std::int32_t record_size = NormalisedValue(spec.record_size);
  std::int32_t block_size = NormalisedValue(spec.block_size);
  if (record_format == format::kAsn1Blk) fill_ = spec.fill.byte;
  if (record_format == format::kFix && record_size == 0) return kRecordSizeMissing;

  reader_ = std::make_unique<FileReader>();
  RETURN_IF_ERROR(standard_stream_ ? reader_->OpenStandardInput() : reader_->Open(name_));

  // Detect sets format_ itself and writes the record format and size it found into spec, so both
  // are taken from there.
  if (record_format == format::kDetect) {
    RETURN_IF_ERROR(Detect(spec));
    record_format = spec.record_format;
    record_size = spec.record_size;
  } else {
    // Text and dtext are read by the kTextCarried reader; spec still reports the requested code.
    format_ = record_format == format::kText || record_format == format::kDtext ? format::kTextCarried : record_format;
  }
  // Undefined records are read in pieces of record_size bytes, 512 when none was given.
  if (format_ == format::kUndefined && record_size == 0) record_size = 512;
  if (format_ != format::kAsn1Blk) block_size = 0;
  record_size_ = static_cast<std::uint32_t>(record_size);
  block_size_ = static_cast<std::uint32_t>(block_size);
  spec.record_format = record_format;
  spec.record_size = record_size;
  spec.block_size = block_size;
  spec.device = 0;
  spec.attributes.clear();
  // Attributes are built before the delimiter doubling below, so they go by the count and not by
  // second.
  if (spec.attribute_room > 0) MakeAttributesForInput(spec, record_format);
  // From here on byte 1 of the delimiter always holds its last byte.
  if (delimiter_.count == 1) delimiter_.second = delimiter_.first;

  // May be null; the open still succeeds and each Get answers kRecordFormatNotSupported.
  format_reader_ = MakeFormatReader(Setup(), *reader_);
  return Status::Ok();
}

// Recognises the layout of a compressed file from its first 18 bytes, without consuming them.
Status RecordFile::Detect(RecordFileSpec& spec) {
  // Reread followed by Unread leaves the head bytes in the reader, so the first Get sees them
  // again.
  ByteSpan h;
  const Status s = reader_->Reread(head_.size(), h);
  if (!s.ok()) {
    IssueSystemError(reader_->last_error());
    return s;
  }
  reader_->Unread();
  if (h.empty()) return kFileMissingOrEmpty;
  if (h.size() < head_.size()) return kNotCompressedFile;
  std::copy(h.begin(), h.end(), head_.begin());
  head_length_ = head_.size();
  // Example: head bytes 00 50 80 04 give a record size of 0x0050 + 2 = 82, read as fix. Byte 3 is
  // tested before byte 5, so the unprefixed layout wins when both match.
  if (h[3] == 4) {  // binary blocks without prefix: bytes 2-3 are the first-record word 0x8004
    spec.record_size = ReadBe16(h.data()) + 2;
    spec.record_format = format::kFix;
    format_ = format::kContainerFixed;
  } else if (h[5] == 4) {  // the same behind a var_2b prefix
    spec.record_size = ReadBe16(h.data());
    spec.record_format = format::kVar2b;
    format_ = format::kContainerVar2b;
  } else {
    // Set for both the letter-hex and the fixed fallback layouts.
    unknown_layout_ = true;
    if (h[3] == 0x66 || h[3] == 0x62) letter_base_ = 0x41;  // 'f' or 'b' in ASCII
    if (h[3] == 0x86 || h[3] == 0x82) letter_base_ = 0xC1;  // the same in EBCDIC
    if (letter_base_ != 0) {
      // Three letter-hex digits plus 4; for example ASCII "BAA" gives 1*256 + 0*16 + 0 + 4 = 260.
      spec.record_size = static_cast<std::int32_t>(DetectedLetterValue(h[0], letter_base_) * 256 +
                                                   DetectedLetterValue(h[1], letter_base_) * 16 +
                                                   DetectedLetterValue(h[2], letter_base_) + 4);
      spec.record_format = format::kText;
      format_ = format::kContainerLetterHex;
    } else {
      spec.record_size = 32760;
      spec.record_format = format::kFix;
      format_ = format::kContainerFixed;
    }
  }
  return Status::Ok();
}

void RecordFile::MakeAttributesForInput(RecordFileSpec& spec, std::int32_t record_format) const {
  const auto& info = reader_->info();
  // The full record needs both room and file information from the reader. It carries the internal
  // format_, while the short form below carries the code reported in spec.
  if (spec.attribute_room >= kAttributeRecordSize && info) {
    const AttributeRecord r = MakeAttributeRecord(*info, delimiter_, static_cast<std::uint8_t>(format_), fill_);
    spec.attributes.assign(r.begin(), r.end());
    return;
  }
  // Short form: the format code, and the fill (asn1_blk) or the delimiter bytes.
  spec.attributes.assign(1, static_cast<std::uint8_t>(record_format));
  // With fewer than 3 bytes of room, only the format code is given.
  if (spec.attribute_room < 3) return;
  if (record_format == format::kAsn1Blk) {
    spec.attributes.push_back(fill_);
    spec.attributes.push_back(0);
  } else if (delimiter_.Packed() != 0) {
    spec.attributes.push_back(delimiter_.first);
    spec.attributes.push_back(delimiter_.count == 2 ? delimiter_.second : 0);
  }
}

Status RecordFile::OpenForWriting(RecordFileSpec& spec, bool append) {
  if (standard_stream_) spec.file_name = "STDOUT$";
  name_ = spec.file_name;
  std::int32_t requested = spec.record_format;

  // The attribute record that came with the data settles what the caller left at its default.
  if (!spec.attributes.empty()) {
    const ByteSpan a(spec.attributes);
    RecordDelimiter d;
    // A 3- or 4-byte record has this system's short form: the fill of asn1_blk, or a delimiter in
    // bytes 1 and 2, where a zero byte 2 means one byte.
    if (a.size() == 3 || a.size() == 4) {
      if (a[0] == format::kAsn1Blk) {
        fill_ = a[1];
        if (!spec.fill.given()) spec.fill = FillSpec{a[1], FillSpec::kGiven};
      } else if (a[1] != 0 || a[2] != 0) {
        d = a[2] == 0 ? RecordDelimiter::One(a[1]) : RecordDelimiter::Two(a[1], a[2]);
      }
    } else if (a.size() == 5) {
      d = HexDelimiter(a);
    } else if (a.size() == kAttributeRecordSize && (a[3] == 1 || a[3] == 2)) {
      // The full record of this system carries its delimiter too (bytes 1 to 3).
      d = a[3] == 1 ? RecordDelimiter::One(a[1]) : RecordDelimiter::Two(a[1], a[2]);
    }
    const std::int32_t mapped = MapAttributeFormat(a, NormalisedValue(requested), d);
    // delimiter_ is set again from spec.record_delimiter further down, so the delimiter from the
    // attributes lasts only through the spec update just below.
    delimiter_ = d;
    // A negative format means the caller left it at its default; only then do the attributes
    // choose the format and the delimiter.
    if (requested < 0) {
      requested = mapped;
      if (IsTextLike(mapped) || mapped == format::kTextCarried) spec.record_delimiter = delimiter_.Packed();
    }
  }

  spec.organisation = 0;
  std::int32_t f = NormalisedValue(requested);
  // A code at or above kDetect is written as the code kDetect below it.
  if (f >= format::kDetect) f -= format::kDetect;
  f = FoldOutputFormat(f);
  std::int32_t record_size = NormalisedValue(spec.record_size);
  // Sizes over 32768 count as none, which makes fix fail with kRecordSizeMissing below.
  if (record_size > 32768) record_size = 0;
  const std::int32_t block_size = NormalisedValue(spec.block_size);
  // The fill counts as given from here on, even when it is the default byte.
  if (!spec.fill.given()) spec.fill.state = FillSpec::kGiven;
  fill_ = spec.fill.byte;
  spec.close_disposition = 0;
  spec.device = 0;
  spec.record_format = f;
  spec.record_size = record_size;
  spec.block_size = block_size;
  if (f == format::kFix && record_size == 0) return kRecordSizeMissing;
  if ((f == format::kText || f == format::kDtext) && spec.record_delimiter == 0) spec.record_delimiter = kCrLf;
  delimiter_ = RecordDelimiter::FromPacked(spec.record_delimiter);

  writer_ = std::make_unique<FileWriter>();
  const Status s = standard_stream_ ? writer_->OpenStandardOutput()
                                    : writer_->Create(name_, append && IsRegularFile(name_) ? CreateMode::kAppend
                                                                                            : CreateMode::kReplace);
  // The system error is issued first, then the file name it concerns.
  if (!s.ok()) {
    IssueSystemError(writer_->last_error());
    IssueText("*ERROR* %s\n", spec.file_name);
    return s;
  }
  // Only kText is written through kTextCarried; dtext keeps its own code on output.
  format_ = f == format::kText ? format::kTextCarried : f;
  record_size_ = static_cast<std::uint32_t>(record_size);
  block_size_ = static_cast<std::uint32_t>(block_size);

  // May be null; Put then answers kRecordFormatNotSupported.
  format_writer_ = MakeFormatWriter(Setup(), *writer_);
  return Status::Ok();
}

// A snapshot handed to the reader or writer factory, taken after all open decisions. letter_base_
// is nonzero only after Detect found a letter-hex layout.
FormatSetup RecordFile::Setup() const {
  FormatSetup setup;
  setup.format = format_;
  setup.record_size = record_size_;
  setup.block_size = block_size_;
  setup.delimiter = delimiter_;
  setup.fill = fill_;
  setup.digit_base = format_ == format::kVarEbcdic ? 0xF0 : 0x30;
  setup.letter_base = letter_base_;
  setup.name = name_;
  return setup;
}

Status RecordFile::Get(std::span<std::uint8_t> buffer, std::size_t& length) {
  length = 0;
  // An empty buffer is refused here, which keeps the readers' non-empty-buffer precondition.
  if (!open_ || writing_ || buffer.empty()) return Status::Internal();
  if (!format_reader_) return kRecordFormatNotSupported;
  return format_reader_->Get(buffer, length);
}

std::uint64_t RecordFile::passed_over() const { return format_reader_ ? format_reader_->passed_over() : 0; }

// Operating-system errors also get their system message here; the status goes back to the caller
// unchanged.
Status RecordFile::Put(ByteSpan record) {
  if (!open_ || !writing_) return Status::Internal();
  if (!format_writer_) return kRecordFormatNotSupported;
  const Status s = format_writer_->Put(record);
  if (s.is_os_error()) IssueSystemError(static_cast<int>(s.os_error()));
  return s;
}

Status RecordFile::Close() {
  // open_ is cleared first, so a second Close returns Internal, and the file is closed even when
  // Finish fails.
  if (!open_) return Status::Internal();
  open_ = false;
  Status result = Status::Ok();
  if (format_reader_) result = format_reader_->Finish();
  // Only one of reader and writer exists, so only one Finish runs; a failing close of the file
  // replaces its result.
  if (format_writer_) result = format_writer_->Finish();
  format_reader_.reset();
  format_writer_.reset();
  // A failed close is an operating-system error like any other (Status::Os).
  const Status closed = writing_ ? writer_->Close() : reader_->Close();
  if (!closed.ok()) result = closed;
  reader_.reset();
  writer_.reset();
  return result;
}

// A delimiter that packs to 0 gets CR LF at Open, as for any text file.
Result<std::unique_ptr<RecordFile>> OpenTextForReading(const std::string& name, RecordDelimiter delimiter) {
  RecordFileSpec spec;
  spec.file_name = name;
  spec.record_format = format::kText;
  spec.record_delimiter = delimiter.Packed();
  return RecordFile::Open(kOpenRead, spec);
}

}  // namespace vesk::recordio
