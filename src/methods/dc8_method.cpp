// The stream family over the dc8 code, and the byte-string layout of its segments.
#include "methods/dc8_method.hpp"

namespace vesk {

Dc8Method::Dc8Method(MethodCode code, Charset charset) : code_(code), codec_(charset) {}

Status Dc8Method::Compress(const Segment& in, Bytes& out, SegmentHeader& header) {
  // This family uses none of these header fields, so they are zeroed for the caller.
  header.sorted = false;
  header.data_length = 0;
  header.plane_length = 0;
  return codec_.Encode(in.data(), out);
}

Status Dc8Method::Decompress(ByteSpan in, const SegmentHeader& /*header*/, Segment& out) {
  out.Clear();
  RETURN_IF_ERROR(codec_.Decode(in, out.mutable_data()));
  // The decoded byte string becomes one record spanning all of it.
  const std::uint32_t whole[] = {static_cast<std::uint32_t>(out.data().size())};
  out.SetLengths(whole);
  return Status::Ok();
}

std::unique_ptr<Method> MakeStreamMethod(MethodCode code, Charset charset) {
  if (code != MethodCode::kDc8 && code != MethodCode::kDc8Alt) return nullptr;
  return std::make_unique<Dc8Method>(code, charset);
}

void LayOutStreamRecords(const Segment& records, Bytes& out) {
  AppendBytes(out, records.data());
  // Lengths go last record first, so records "ab" and "c" give "abc", then 1, then 2, then the
  // count 2, each as 4 bytes.
  for (std::size_t i = records.count(); i > 0; --i) {
    AppendBe32(out, static_cast<std::uint32_t>(records.record_length(i - 1)));
  }
  AppendBe32(out, static_cast<std::uint32_t>(records.count()));
}

Status SplitStreamRecords(ByteSpan stream, Segment& out) {
  out.Clear();
  if (stream.size() < 4) return kMalformedData;
  const std::uint32_t count = ReadBe32(&stream[stream.size() - 4]);
  // The product is taken in size_t so a huge count cannot wrap; the length table plus the count
  // must fit in the string.
  if (count > kStreamRecordLimit || std::size_t{count} * 4 + 4 > stream.size()) return kMalformedData;
  const std::size_t data_size = stream.size() - 4 - std::size_t{count} * 4;
  std::vector<std::uint32_t> lengths(count);
  std::size_t total = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    // The last record's length comes first.
    const std::uint32_t len = ReadBe32(&stream[data_size + std::size_t{k} * 4]);
    // A length with the top bit set is rejected before it is summed.
    if (len & 0x80000000u) return kNegativeLength;
    lengths[count - 1 - k] = len;
    total += len;
  }
  // The lengths must cover the data exactly: "abc" with lengths 2 and 1 passes, 2 and 2 fails.
  if (total != data_size) return kMalformedData;
  out.mutable_data().assign(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(data_size));
  out.SetLengths(lengths);
  return Status::Ok();
}

}  // namespace vesk
