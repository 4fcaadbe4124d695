// Fuzz target: the record readers of every record format, DTAUS and the BER formats among
// them, and the detection of a compressed file's layout, over any file.
//
// Input (10 bytes of options, then the file):
//   0     the record format, an index into kRecordFormats (record_formats.hpp)
//   1-2   record size (big-endian)
//   3     delimiter length (low two bits), 4-5 the delimiter bytes
//   6-7   block size (big-endian)
//   8     fill byte
//   9     bits 0-2 the caller's buffer size (kBuffers), bit 3 room for the attribute record
// Checks: every record fits the buffer; reading comes to an end within a bound set by the
// file's size; Get and Close answer with statuses of the record layer.
#include <array>
#include <memory>

#include "fuzz_util.hpp"
#include "record_formats.hpp"
#include "recordio/record_file.hpp"
#include "recordio/record_format.hpp"

namespace vesk::fuzz {
namespace {

using namespace vesk::recordio;

constexpr std::array<std::size_t, 8> kBuffers = {1, 7, 80, 512, 4096, 32760, 65536, 70000};

bool Delivers(Status s) { return s.ok() || s == kLineTooLong || s == kNoFinalDelimiter || s == kRecordCut; }

bool Stops(Status s) {
  return s == kEndOfData || s == kRecordFormatNotSupported || s == kRecordFormatViolation || s.internal() ||
         s.is_os_error();
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  using namespace vesk::recordio;
  if (size > fuzz::kMaxInput) return 0;
  static fuzz::MemoryFile file("vesk-fuzz-records");
  fuzz::Input input(data, size);
  RecordFileSpec spec;
  spec.file_name = file.path();
  spec.record_format = fuzz::kRecordFormats[input.Byte() % fuzz::kRecordFormats.size()];
  spec.record_size = static_cast<std::int32_t>(input.Be16());
  const std::uint8_t delimiter_length = input.Byte() & 3;
  const std::uint8_t d1 = input.Byte();
  const std::uint8_t d2 = input.Byte();
  spec.record_delimiter = RecordDelimiter{d1, d2, delimiter_length}.Packed();
  spec.block_size = static_cast<std::int32_t>(input.Be16());
  spec.fill = FillSpec{input.Byte(), FillSpec::kGiven};
  const std::uint8_t reading = input.Byte();
  const std::size_t buffer_size = fuzz::kBuffers[reading & 7];
  spec.attribute_room = (reading & 8) != 0 ? kAttributeRecordSize : 0;
  const ByteSpan content = input.Rest();
  file.Set(content);

  auto opened = RecordFile::Open(kOpenRead, spec);
  if (!opened.ok()) {
    const Status s = opened.status();
    FUZZ_CHECK(s == kNotCompressedFile || s == kFileMissingOrEmpty || s == kRecordSizeMissing ||
               s == kRecordFormatNotSupported || s.internal() || s.is_os_error());
    return 0;
  }
  RecordFile& records = **opened;
  FUZZ_CHECK(spec.attributes.size() <= kAttributeRecordSize);

  Bytes buffer(buffer_size);
  // Every record that is delivered takes at least one byte of the file; the few signals at
  // the end take none.
  const std::size_t bound = content.size() + 4;
  std::size_t calls = 0;
  for (;; ++calls) {
    FUZZ_CHECK(calls <= bound);
    std::size_t length = buffer_size + 1;
    const Status s = records.Get(buffer, length);
    if (fuzz::Delivers(s)) {
      FUZZ_CHECK(length <= buffer_size);
      continue;
    }
    FUZZ_CHECK(fuzz::Stops(s));
    break;
  }
  const Status closed = records.Close();
  FUZZ_CHECK(closed.ok() || closed == kRecordFormatViolation || closed.is_os_error());
  return 0;
}
