// Fuzz target: the byte-plane reader (adc and ndc) over any coded segment with any header
// values, including the record transformations announced by the first length word.
//
// Input: byte 0 bit 0 the character set (1 ASCII), bit 1 the method (1 ndc, else adc);
// bytes 1-2 the record count, bytes 3-5 D, bytes 6-7 P (all big-endian); the rest is the
// coded segment.
// Checks: status 0, 60 or 73; a decoded segment has the header's count of records whose
// lengths add up to D; a failed one is empty; a second decode gives the same result.
#include <memory>

#include "fuzz_util.hpp"
#include "methods/method.hpp"
#include "methods/plane_method.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > fuzz::kMaxInput) return 0;
  fuzz::Input input(data, size);
  const std::uint8_t options = input.Byte();
  const Charset charset = (options & 1) != 0 ? Charset::kAscii : Charset::kEbcdic;
  const std::uint32_t code = (options & 2) != 0 ? 4 : 3;
  SegmentHeader header;
  header.count = input.Be16();
  header.data_length = input.Be24();
  header.plane_length = static_cast<std::uint16_t>(input.Be16());

  // One context per method and character set, used from input to input as the handle uses
  // it from segment to segment, failures included.
  static std::unique_ptr<Method> contexts[2][2];
  std::unique_ptr<Method>& method = contexts[code - 3][charset == Charset::kAscii ? 1 : 0];
  if (method == nullptr) {
    auto opened = OpenMethod(code, charset, Direction::kDecompress);
    FUZZ_CHECK(opened.ok());
    method = std::move(opened).value();
  }
  Segment first;
  const Status s = method->Decompress(input.Rest(), header, first);
  FUZZ_CHECK(s.ok() || s == kMalformedData || s == kDecodedLengthMismatch);
  if (s.ok()) {
    FUZZ_CHECK(first.count() == header.count);
    FUZZ_CHECK(first.data().size() == header.data_length);
    FUZZ_CHECK(first.ends().back() == header.data_length);
  } else {
    FUZZ_CHECK(first.empty() && first.data().empty());
  }
  Segment again;
  const Status s2 = method->Decompress(input.Rest(), header, again);
  FUZZ_CHECK(s2 == s);
  FUZZ_CHECK(again.data() == first.data() && again.ends() == first.ends());
  return 0;
}
