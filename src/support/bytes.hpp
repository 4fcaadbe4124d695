// Byte order helpers and a bounds-checked reader over a byte span.
//
// Integers inside the container and inside compressed data are big-endian; the definition
// file, the message file and the file attribute record use little-endian. The byte order is
// in every function's name; bytes are shifted, never copied into integers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "support/status.hpp"

namespace vesk {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

inline std::uint16_t ReadBe16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t ReadBe24(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}
inline std::uint32_t ReadBe32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint16_t ReadLe16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t ReadLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
inline std::uint64_t ReadLe64(const std::uint8_t* p) {
  return std::uint64_t{ReadLe32(p)} | (std::uint64_t{ReadLe32(p + 4)} << 32);
}

inline void WriteBe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void WriteBe24(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 16);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v);
}
inline void WriteBe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline void WriteLe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void WriteLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void WriteLe64(std::uint8_t* p, std::uint64_t v) {
  WriteLe32(p, static_cast<std::uint32_t>(v));
  WriteLe32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// Appenders for building byte strings.
inline void AppendBe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void AppendBe32(Bytes& out, std::uint32_t v) {
  AppendBe16(out, v >> 16);
  AppendBe16(out, v);
}
inline void AppendLe16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void AppendLe32(Bytes& out, std::uint32_t v) {
  AppendLe16(out, v);
  AppendLe16(out, v >> 16);
}
inline void AppendBytes(Bytes& out, ByteSpan b) { out.insert(out.end(), b.begin(), b.end()); }
inline void AppendText(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }

inline ByteSpan AsBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};  // NOLINT: char to byte view
}

// Consumes a span from the front; every read checks the remaining length first and
// returns the given status on underflow, so a decoder never trusts a length it has not checked.
class ByteReader {
 public:
  explicit ByteReader(ByteSpan data, Status underflow = kMalformedData) : data_(data), underflow_(underflow) {}

  std::size_t remaining() const { return data_.size() - pos_; }
  std::size_t position() const { return pos_; }
  bool empty() const { return remaining() == 0; }
  ByteSpan rest() const { return data_.subspan(pos_); }

  Status U8(std::uint8_t& v) {
    if (remaining() < 1) return underflow_;
    v = data_[pos_++];
    return Status::Ok();
  }
  Status Be16(std::uint16_t& v) {
    if (remaining() < 2) return underflow_;
    v = ReadBe16(&data_[pos_]);
    pos_ += 2;
    return Status::Ok();
  }
  Status Be32(std::uint32_t& v) {
    if (remaining() < 4) return underflow_;
    v = ReadBe32(&data_[pos_]);
    pos_ += 4;
    return Status::Ok();
  }
  Status Le16(std::uint16_t& v) {
    if (remaining() < 2) return underflow_;
    v = ReadLe16(&data_[pos_]);
    pos_ += 2;
    return Status::Ok();
  }
  Status Le32(std::uint32_t& v) {
    if (remaining() < 4) return underflow_;
    v = ReadLe32(&data_[pos_]);
    pos_ += 4;
    return Status::Ok();
  }
  // A view of the next n bytes; valid as long as the underlying data.
  Status Take(std::size_t n, ByteSpan& out) {
    if (remaining() < n) return underflow_;
    out = data_.subspan(pos_, n);
    pos_ += n;
    return Status::Ok();
  }
  Status Skip(std::size_t n) {
    if (remaining() < n) return underflow_;
    pos_ += n;
    return Status::Ok();
  }

 private:
  ByteSpan data_;
  std::size_t pos_ = 0;
  Status underflow_;
};

}  // namespace vesk
