// Length-prefixed names and packed record delimiters, the two small value forms that the
// parameter record, the control block and the record layer share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// A name slot of N bytes: a length byte, the characters, a terminating NUL; so at most
// N - 2 characters. An empty slot has length 0.
template <std::size_t N>
class NameSlot {
 public:
  static constexpr std::size_t kCapacity = N - 2;
  NameSlot() = default;

  std::string_view view() const { return {chars_.data(), length_}; }
  std::string str() const { return std::string(view()); }
  bool empty() const { return length_ == 0; }
  std::size_t size() const { return length_; }
  // False (and nothing stored) when the name is longer than the slot holds.
  bool Set(std::string_view name) {
    if (name.size() > kCapacity) return false;
    length_ = name.size();
    chars_.fill('\0');
    name.copy(chars_.data(), name.size());
    return true;
  }
  void Clear() { Set({}); }

  // Writes the slot's N bytes. REQUIRES: out has room for N bytes.
  void Serialise(std::uint8_t* out) const {
    out[0] = static_cast<std::uint8_t>(length_);
    for (std::size_t i = 0; i < N - 1; ++i) out[1 + i] = i < length_ ? static_cast<std::uint8_t>(chars_[i]) : 0;
  }
  // Reads N bytes; false when the length byte does not fit the slot or no NUL follows.
  bool Parse(const std::uint8_t* in) {
    const std::size_t len = in[0];
    if (len > kCapacity || in[1 + len] != 0) return false;
    return Set(std::string_view(reinterpret_cast<const char*>(in + 1), len));  // NOLINT
  }

  friend bool operator==(const NameSlot& a, const NameSlot& b) { return a.view() == b.view(); }

 private:
  std::size_t length_ = 0;
  std::array<char, N> chars_{};
};

using Name = NameSlot<260>;     // file names: at most 258 characters
using ExitName = NameSlot<34>;  // exit names

// A record delimiter: up to two bytes and their count, packed into 4 bytes as byte 0 the
// first delimiter byte, byte 1 the second, byte 3 the count (1 or 2). Packed value 0 means
// none given; the text formats then use carriage return and line feed.
struct RecordDelimiter {
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  std::uint8_t count = 0;

  static constexpr RecordDelimiter FromPacked(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 24)};
  }
  constexpr std::uint32_t Packed() const {
    return std::uint32_t{first} | (std::uint32_t{second} << 8) | (std::uint32_t{count} << 24);
  }
  static constexpr RecordDelimiter One(std::uint8_t b) { return {b, 0, 1}; }
  static constexpr RecordDelimiter Two(std::uint8_t a, std::uint8_t b) { return {a, b, 2}; }
  friend constexpr bool operator==(RecordDelimiter, RecordDelimiter) = default;
};

}  // namespace vesk
