// Where the bits of a gzip file go: literals, matches (length and distance codes with their
// extra bits), block headers and code tables. A benchmark tool compares this with the bit
// table of the adc coder (lz_bench --bits).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vesk::bench {

struct DeflateBits {
  std::uint64_t literals = 0;  // literal symbols
  std::uint64_t literal_bits = 0;
  std::uint64_t matches = 0;  // length/distance pairs
  std::uint64_t match_bytes = 0;
  std::uint64_t length_bits = 0;    // length codes and their extra bits
  std::uint64_t distance_bits = 0;  // distance codes and their extra bits
  std::uint64_t header_bits = 0;    // block headers, code tables, end-of-block codes, stored blocks
  std::uint64_t total_bits = 0;     // the deflate data, padding included
};

// Parses every member of a gzip file; nothing when it is not a well-formed gzip file.
std::optional<DeflateBits> AnalyseGzip(std::span<const std::uint8_t> file);

}  // namespace vesk::bench
