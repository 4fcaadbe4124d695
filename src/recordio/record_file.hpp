// Record files: a file read or written record by record in one of the record formats.
//
// RecordFile::Open settles the description of the file (record format, sizes, delimiter,
// fill) from the caller's description and, on output, from the attribute record that came
// with the data; on input it can detect the layout of a compressed file from its first 18
// bytes and produces the file's attribute record. Get and Put move one record; Close checks
// that the file ended complete and writes what is pending.
//
// Results are the layer's numbered statuses (named below), -1 (Status::Internal()) for a
// file used after Close or in the wrong direction and for the user-I/O device, and
// Status::Os(errno) for an operating-system failure, a write that fails at the close
// included. The buffered writer's one fatal condition ("Illegal WriteLen", a write above
// its largest piece: a fault of the caller) is raised as FatalError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "recordio/buffered_file.hpp"
#include "recordio/record_format.hpp"
#include "support/bytes.hpp"
#include "support/names.hpp"
#include "support/status.hpp"

namespace vesk::recordio {

// Open modes: 0 and 2 read, 1 and 3 write (replacing the file), 9 write behind its end.
inline constexpr std::int32_t kOpenRead = 0;
inline constexpr std::int32_t kOpenWrite = 1;
inline constexpr std::int32_t kOpenAppend = 9;

// A file name that stands for the standard stream: empty or beginning with a blank.
inline bool IsStandardStreamName(std::string_view name) { return name.empty() || name[0] == ' '; }

// The user-I/O device code: there is no user-I/O exit, so opening it fails with -1.
inline constexpr std::int32_t kUserIoDevice = 7;

// The fill character and whether it was given.
struct FillSpec {
  static constexpr std::uint8_t kNotGiven = 0xFF;
  static constexpr std::uint8_t kGiven = 1;
  std::uint8_t byte = 0;
  std::uint8_t state = kNotGiven;
  bool given() const { return state != kNotGiven; }
};

// The description of a record file: what the caller asks for, and, after Open, what is in
// effect (every field may be changed by the open, as stated).
struct RecordFileSpec {
  // The file. Empty or beginning with a blank means the standard stream; the open then
  // replaces it by "STDIN$" or "STDOUT$".
  std::string file_name;
  // 0 sequential. Input refuses values above 0 (33); output forces 0.
  std::int32_t organisation = 0;
  // Record-format code. A negative value is a default, whose absolute value is used and
  // which, on output, the attribute record may replace; format::kNotGivenValue is 0.
  // Input: format::kDetect (256) detects a compressed file's layout and returns 1, 0 or 3.
  // Output: codes of 256 and more lose 256; unknown codes are folded onto writable ones.
  std::int32_t record_format = 0;
  // Record size. Input undefined: 0 becomes 512. Output: above 32768 becomes 0.
  std::int32_t record_size = 0;
  // Packed RecordDelimiter, for text, dtext and asn1_stream. Text and dtext without one
  // get carriage return and line feed.
  std::uint32_t record_delimiter = 0;
  // Block size (asn1_blk; input sets it to 0 for other formats).
  std::int32_t block_size = 0;
  // Close disposition, kept for the caller; an output open sets it to 0.
  std::int32_t close_disposition = 0;
  // kUserIoDevice or 0; the open sets it to 0.
  std::int32_t device = 0;
  // Fill character: asn1_blk blocks, padding of short fix records, var_4b prefix bytes.
  // Output: becomes given.
  FillSpec fill;
  // Input: room for the attribute record, 0 when none is wanted. With at least 44 bytes
  // of room and a disk file, `attributes` receives the 44-byte file attribute record;
  // otherwise the short form of 1 or 3 bytes (format code; delimiter bytes or fill).
  std::size_t attribute_room = 0;
  // Input: the attribute record produced. Output: the attribute record that came with
  // the data (empty when none): 1, 3, 4 or 5 bytes, or a 44-byte record.
  Bytes attributes;
  // Output of every open: the system of origin of this platform (maker, system).
  std::array<std::uint8_t, 2> system_code{};
};

// The system of origin written by this platform.
inline constexpr std::array<std::uint8_t, 2> kOwnSystemCode = {0x14, 0x04};

class FormatReader;
class FormatWriter;
struct FormatSetup;

class RecordFile {
 public:
  // Opens the file as `spec` describes and writes the description in effect back into
  // it. Statuses: 32 bad open mode, 33 organisation, 35 fix without record size,
  // 30/10 empty or too short file on detection, -1 user-I/O device, Status::Os(errno)
  // when the file cannot be opened, created or read. An output open that fails reports
  // the system's text and the file name on the message stream.
  static Result<std::unique_ptr<RecordFile>> Open(std::int32_t open_mode, RecordFileSpec& spec);

  // Closes without the checks of Close when Close was not called.
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Reads the next record into buffer; length receives its length (0 at the end).
  //   0 record delivered          2 end of file (kEndOfData)
  //   34 the format has no reader (vfc, codes 80-207 that name no DTAUS format, text with a
  //     delimiter of other length)
  //   50 the file breaks the rules of its format (eaf, ASN.1, DTAUS: the record stays
  //     unread)    51 text line longer than the buffer
  //     (delivered in pieces), ASN.1 length too large, asn1_stream elements beyond the
  //     record size without a delimiter (the record ends before the element)
  //   105 the last line had no delimiter: the record is delivered, a warning
  //   111 record cut to the buffer (its rest is skipped) or incomplete at the end of file
  //   -1 the file is closed or open for writing, or buffer is empty
  // The ASN.1 formats deliver at most min(record size, buffer size) bytes per record.
  // A DTAUS E record whose control sums differ from the C records of its group is
  // delivered as usual; the reader issues warning 1370 on the message stream.
  Status Get(std::span<std::uint8_t> buffer, std::size_t& length);
  // Reading a compressed file whose layout was detected: a count that grows whenever the
  // reader passes over bytes as filler of a transfer (before a block, or at the end of the
  // file) instead of delivering them. 0 for other formats.
  std::uint64_t passed_over() const;

  // Writes one record: 0 written, 4 fix record padded, 111 record cut (fix longer than the
  // record size; var formats whose length prefix cannot express the length are cut to the
  // longest length it can), 50 a DTAUS record that breaks the rules (not written), 34 no
  // writer for the format, -1 closed or open for reading,
  // Status::Os(errno) write error (its text is reported on the message stream).
  Status Put(ByteSpan record);

  // Checks the end of the file and closes it: 50 for an asn1 input ending inside a tracked
  // element and for a DTAUS file, read or written, without its final E record; the last
  // asn1_blk block is completed with fill and written; a failed close
  // gives Status::Os(errno). Afterwards Get and Put return -1.
  Status Close();

  bool is_open() const { return open_; }
  bool writing() const { return writing_; }
  // The internal format code: text and dtext input 11, text output 11, dtext output 12,
  // detected containers 257, 288 or 768.
  std::int32_t format() const { return format_; }
  std::uint32_t record_size() const { return record_size_; }
  std::uint32_t block_size() const { return block_size_; }
  // The delimiter in effect; on input a 1-byte delimiter is doubled into `second`.
  RecordDelimiter delimiter() const { return delimiter_; }
  std::uint8_t fill() const { return fill_; }
  // The file name as opened ("STDIN$" or "STDOUT$" for a standard stream).
  const std::string& name() const { return name_; }
  bool is_standard_stream() const { return standard_stream_; }
  // Reading: the offset of the next byte to be read, and the size of the file (-1 when it is
  // no disk file, and for a file open for writing).
  std::int64_t read_position() const;
  std::int64_t read_size() const;
  // Writing: the bytes written so far (with append, from the start of the file), -1 when the
  // file is not open for writing. Behind a Put of the formats that write each record at once
  // (all but asn1_blk) it is the end of that record in the file.
  std::int64_t write_position() const;
  // Detection: the first 18 bytes of the file (empty without detection).
  ByteSpan head() const { return ByteSpan(head_.data(), head_length_); }
  // Letter-hex containers: code of the letter A (0x41 ASCII, 0xC1 EBCDIC), else 0.
  std::uint8_t letter_base() const { return letter_base_; }
  // Detection found neither fixed blocks nor var_2b records.
  bool detected_unknown_layout() const { return unknown_layout_; }

 private:
  RecordFile();
  Status OpenForReading(RecordFileSpec& spec, std::int32_t record_format);
  Status OpenForWriting(RecordFileSpec& spec, bool append);
  Status Detect(RecordFileSpec& spec);
  void MakeAttributesForInput(RecordFileSpec& spec, std::int32_t record_format) const;
  FormatSetup Setup() const;

  bool open_ = false;
  bool writing_ = false;
  bool standard_stream_ = false;
  std::int32_t format_ = 0;
  std::uint32_t record_size_ = 0;
  std::uint32_t block_size_ = 0;
  RecordDelimiter delimiter_;
  std::uint8_t fill_ = 0;
  std::uint8_t letter_base_ = 0;
  bool unknown_layout_ = false;
  std::string name_;
  std::array<std::uint8_t, 18> head_{};
  std::size_t head_length_ = 0;
  std::unique_ptr<FileReader> reader_;
  std::unique_ptr<FileWriter> writer_;
  std::unique_ptr<FormatReader> format_reader_;
  std::unique_ptr<FormatWriter> format_writer_;
};

// Parameter and password files: text lines of at most this many bytes.
inline constexpr std::size_t kParameterLineSize = 266;

// Opens a text file (or, with an empty name, the standard input) for reading line by line
// with the given delimiter; Get then returns 0, 105 (last line without delimiter, still a
// line), 51 (line longer than the buffer, rest follows) or 2 at the end.
Result<std::unique_ptr<RecordFile>> OpenTextForReading(const std::string& name, RecordDelimiter delimiter);

}  // namespace vesk::recordio
