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
#include "testing/test_util.hpp"

namespace vesk {

// Readable test parameters in GoogleTest's output.
inline void PrintTo(MethodCode code, std::ostream* os) {
  // FindMethod may return null for an unknown code, and a method with an empty keyword has nothing
  // readable to print; both cases fall back to "code N".
  const MethodInfo* m = FindMethod(static_cast<std::uint32_t>(code));
  if (m != nullptr && *m->keyword != 0) {
    *os << m->keyword;
  } else {
    *os << "code " << static_cast<int>(code);
  }
}
// Any charset other than kAscii prints as "EBCDIC".
inline void PrintTo(Charset charset, std::ostream* os) { *os << (charset == Charset::kAscii ? "ASCII" : "EBCDIC"); }

}  // namespace vesk

namespace vesk::testing {

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Repeat(std::uint8_t v, std::size_t n) { return Bytes(n, v); }
// Joins the parts in order; for example, Concat({Text("ab"), Repeat(0, 2)}) gives 'a', 'b', 0, 0.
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

// Copies each record out of the segment, so results can be compared with plain vector equality.
inline std::vector<Bytes> Records(const Segment& seg) {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < seg.count(); ++i) {
    const ByteSpan r = seg.record(i);
    out.emplace_back(r.begin(), r.end());
  }
  return out;
}

// A failed open adds a non-fatal failure with the status text and returns nullptr, so callers must
// check before use.
inline std::unique_ptr<Method> Open(MethodCode code, Charset charset, Direction direction = Direction::kBoth) {
  auto m = OpenMethod(static_cast<std::uint32_t>(code), charset, direction);
  EXPECT_TRUE(m.ok()) << m.status().ToString();
  return m.ok() ? std::move(m).value() : nullptr;
}

// Codes other than these three all map to "other".
inline const char* CodeName(MethodCode code) {
  switch (code) {
    case MethodCode::kCx8: return "cx8";
    case MethodCode::kCx7: return "cx7";
    case MethodCode::kVr8: return "vr8";
    default: return "other";
  }
}

}  // namespace vesk::testing
