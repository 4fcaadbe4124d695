// The per-format readers and writers behind RecordFile: one class per record format (or
// family), chosen once when the file is opened. A format without a reader or writer makes
// the record file answer 34; the DTAUS formats plug in through MakeDtausReader and
// MakeDtausWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "recordio/buffered_file.hpp"
#include "support/bytes.hpp"
#include "support/names.hpp"
#include "support/status.hpp"

namespace vesk::recordio {

// What the open settled for the format.
struct FormatSetup {
  std::int32_t format = 0;  // internal format code
  std::uint32_t record_size = 0;
  std::uint32_t block_size = 0;
  RecordDelimiter delimiter;  // input: a 1-byte delimiter is doubled into `second`
  std::uint8_t fill = 0;
  std::uint8_t digit_base = 0x30;  // var_ascii / var_ebcdic output: code of the digit zero
  std::uint8_t letter_base = 0;    // letter-hex input: code of the letter A
  std::string name;                // the file name as opened, for messages about its contents
};

class FormatReader {
 public:
  virtual ~FormatReader() = default;
  // One record into buffer (REQUIRES: buffer not empty); statuses as RecordFile::Get.
  virtual Status Get(std::span<std::uint8_t> buffer, std::size_t& length) = 0;
  // The check at close (a stream that ended inside an element, a missing trailer record).
  virtual Status Finish() { return Status::Ok(); }
  // A count that grows whenever the reader passes over bytes as filler of a transfer
  // instead of delivering them (only the compressed-file layouts found by detection do).
  virtual std::uint64_t passed_over() const { return 0; }
};

class FormatWriter {
 public:
  virtual ~FormatWriter() = default;
  virtual Status Put(ByteSpan record) = 0;
  // Writes what is still held (a partly filled block) at close.
  virtual Status Finish() { return Status::Ok(); }
};

// Delivers a record whose first bytes (head: a prefix or header already read) are in hand
// and whose other n bytes follow in the file: head and body as far as buffer holds them,
// the rest being passed over. length receives the bytes delivered. Ok; 111 when the
// record was cut to the buffer or the file ended inside it; or a read error.
Status DeliverRecord(FileReader& in, ByteSpan head, std::size_t n, std::span<std::uint8_t> buffer, std::size_t& length);

// Null when the format has no reader or writer.
std::unique_ptr<FormatReader> MakeFormatReader(const FormatSetup& setup, FileReader& in);
std::unique_ptr<FormatWriter> MakeFormatWriter(const FormatSetup& setup, FileWriter& out);

// Families, each in its own source file.
std::unique_ptr<FormatReader> MakeLengthFormatReader(const FormatSetup& setup, FileReader& in);
std::unique_ptr<FormatReader> MakeTextReader(const FormatSetup& setup, FileReader& in);
std::unique_ptr<FormatReader> MakeContainerReader(const FormatSetup& setup, FileReader& in);
std::unique_ptr<FormatReader> MakeAsn1Reader(const FormatSetup& setup, FileReader& in);
// The DTAUS banking exchange formats (codes 80 to 207).
std::unique_ptr<FormatReader> MakeDtausReader(const FormatSetup& setup, FileReader& in);
std::unique_ptr<FormatWriter> MakeDtausWriter(const FormatSetup& setup, FileWriter& out);

}  // namespace vesk::recordio
