// Fuzz target: the decoder of a record-matrix method (cx8, cx7 or vr8, chosen at build time
// by VESK_FUZZ_METHOD) over any coded segment.
//
// Input: byte 0 bit 0 the character set (1 ASCII), bit 1 the order flag; byte 1 the record
// count; the rest is the coded segment (pieces with two-byte lengths).
// Checks: a documented status; a decoded segment has the header's count of records of at
// most 32764 bytes; a failed one is empty; a second decode with the same context gives the
// same result.
#include <initializer_list>
#include <memory>

#include "fuzz_util.hpp"
#include "methods/method.hpp"
#include "methods/piece_coder.hpp"

#ifndef VESK_FUZZ_METHOD
#error "VESK_FUZZ_METHOD names the method code"
#endif

namespace vesk::fuzz {
namespace {

bool Documented(Status s) {
  for (std::uint32_t n : {0u, 60u, 61u, 62u, 65u, 66u, 69u, 70u, 72u, 73u, 74u}) {
    if (s.raw() == n) return true;
  }
  return false;
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > fuzz::kMaxInput) return 0;
  fuzz::Input input(data, size);
  const std::uint8_t options = input.Byte();
  SegmentHeader header;
  header.sorted = (options & 2) != 0;
  header.count = input.Byte();
  const Charset charset = (options & 1) != 0 ? Charset::kAscii : Charset::kEbcdic;
  // One context per character set, used from input to input as the handle uses it from
  // segment to segment, failures included.
  static std::unique_ptr<Method> contexts[2];
  std::unique_ptr<Method>& method = contexts[charset == Charset::kAscii ? 1 : 0];
  if (method == nullptr) {
    auto opened = OpenMethod(VESK_FUZZ_METHOD, charset, Direction::kDecompress);
    FUZZ_CHECK(opened.ok());
    method = std::move(opened).value();
  }

  Segment first;
  const Status s = method->Decompress(input.Rest(), header, first);
  FUZZ_CHECK(fuzz::Documented(s));
  if (s.ok()) {
    FUZZ_CHECK(first.count() == header.count);
    for (std::size_t i = 0; i < first.count(); ++i) FUZZ_CHECK(first.record_length(i) <= kMaxMatrixRecordLength);
  } else {
    FUZZ_CHECK(first.empty() && first.data().empty());
  }
  Segment again;
  const Status s2 = method->Decompress(input.Rest(), header, again);
  FUZZ_CHECK(s2 == s);
  FUZZ_CHECK(again.data() == first.data() && again.ends() == first.ends());
  return 0;
}
