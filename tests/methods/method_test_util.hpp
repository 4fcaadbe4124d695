// Helpers of the method tests: building segments, hex byte strings, opening methods.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "methods/method.hpp"
#include "support/bytes.hpp"

namespace vesk {

// Readable test parameters in GoogleTest's output.
inline void PrintTo(MethodCode code, std::ostream* os) {
  const MethodInfo* m = FindMethod(static_cast<std::uint32_t>(code));
  if (m != nullptr && *m->keyword != 0) {
    *os << m->keyword;
  } else {
    *os << "code " << static_cast<int>(code);
  }
}
inline void PrintTo(Charset charset, std::ostream* os) { *os << (charset == Charset::kAscii ? "ASCII" : "EBCDIC"); }

}  // namespace vesk

namespace vesk::testing {

// "00 06 69 41" -> {0x00, 0x06, 0x69, 0x41}; blanks between bytes are optional.
inline Bytes Hex(const std::string& text) {
  Bytes out;
  int high = -1;
  for (char ch : text) {
    int v;
    if (ch >= '0' && ch <= '9') {
      v = ch - '0';
    } else if (ch >= 'A' && ch <= 'F') {
      v = ch - 'A' + 10;
    } else if (ch >= 'a' && ch <= 'f') {
      v = ch - 'a' + 10;
    } else {
      continue;
    }
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Repeat(std::uint8_t v, std::size_t n) { return Bytes(n, v); }
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Segment MakeSegment(const std::vector<Bytes>& records) {
  Segment seg;
  for (const Bytes& r : records) seg.Add(r);
  return seg;
}

inline std::vector<Bytes> Records(const Segment& seg) {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < seg.count(); ++i) {
    const ByteSpan r = seg.record(i);
    out.emplace_back(r.begin(), r.end());
  }
  return out;
}

inline std::unique_ptr<Method> Open(MethodCode code, Charset charset, Direction direction = Direction::kBoth) {
  auto m = OpenMethod(static_cast<std::uint32_t>(code), charset, direction);
  EXPECT_TRUE(m.ok()) << m.status().ToString();
  return m.ok() ? std::move(m).value() : nullptr;
}

inline const char* CodeName(MethodCode code) {
  switch (code) {
    case MethodCode::kCx8: return "cx8";
    case MethodCode::kCx7: return "cx7";
    case MethodCode::kVr8: return "vr8";
    default: return "other";
  }
}

}  // namespace vesk::testing
