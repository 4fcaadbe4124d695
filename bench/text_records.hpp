// Text records for the container benches: lines of words and figures, as statements and
// reports are, the same lines for every run (a fixed seed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/bytes.hpp"

namespace vesk::bench {

// Records of at least `bytes` bytes in all.
inline std::vector<Bytes> MakeTextRecords(std::size_t bytes) {
  static const char* const kWords[] = {"ACCOUNT", "BALANCE", "CREDIT", "DEBIT",  "TRANSFER", "EUR",
                                       "INVOICE", "PAYMENT", "ORDER",  "CLIENT", "BRANCH",   "TOTAL"};
  std::mt19937 rng(42);
  std::vector<Bytes> out;
  std::size_t total = 0;
  while (total < bytes) {
    std::string line;
    const std::size_t fields = 4 + rng() % 8;
    for (std::size_t f = 0; f < fields; ++f) {
      line += kWords[rng() % 12];
      line += ' ';
      line += std::to_string(rng() % 100000);
      line += f + 1 < fields ? "  " : "";
    }
    total += line.size();
    out.emplace_back(line.begin(), line.end());
  }
  return out;
}

inline std::int64_t TotalBytes(const std::vector<Bytes>& records) {
  std::int64_t n = 0;
  for (const Bytes& r : records) n += static_cast<std::int64_t>(r.size());
  return n;
}

}  // namespace vesk::bench
