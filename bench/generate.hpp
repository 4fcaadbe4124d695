// Deterministic record files for benchmarks and output checks: the same kind, seed and size
// always give the same bytes, on every machine.
//
//   fix   ASCII records of 120 bytes: a booking with type, customer number, date, time,
//         amount, sign, currency, account, name and purpose, blank-padded fields.
//   text  lines of a booking log, 60 to 200 characters, ending in a line feed.
//   var   var_2b records (a big-endian 2-byte length that counts itself): a header of
//         EBCDIC-free binary and character fields, then 0 to 12 item groups of 24 bytes with
//         packed-decimal quantities and prices.
//   short text lines of about 24 characters on average (1 to 70), as manual pages in their
//         source form are: macro lines (.TP, .B -x, .BR name (1)) and lines of a few words of
//         prose, drawn from a vocabulary of some 280 words with the skew of a language.
//
// The values repeat the way real exchange files do (a few thousand customers, a few dozen
// purposes, dates that move slowly), so that the files compress like data, not like noise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::bench {

enum class InputKind { kFix, kText, kVar, kShort };

inline constexpr std::size_t kFixRecordSize = 120;

std::optional<InputKind> ParseInputKind(std::string_view name);
const char* InputKindName(InputKind kind);
// The vesk4 parameters that describe the kind's records on input.
const char* InputKindParameters(InputKind kind);

class RecordGenerator {
 public:
  explicit RecordGenerator(InputKind kind, std::uint64_t seed = 1);
  // Appends the next record (with its delimiter or length prefix) to out.
  void Next(std::string& out);

 private:
  std::uint64_t Random();
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Random() % n); }
  void Fix(std::string& out);
  void Text(std::string& out);
  void Var(std::string& out);
  void Short(std::string& out);
  void Words(std::string& out, std::uint32_t n);
  void Advance();

  InputKind kind_;
  std::uint64_t state_;
  std::uint64_t serial_ = 0;
  std::uint32_t day_ = 0;      // days since the first record
  std::uint32_t seconds_ = 0;  // time of day
};

// Calls sink(chunk) with whole records, in chunks of about 1 MiB, until the next record
// would pass `bytes`: the result ends at a record boundary, less than one record short of
// `bytes`. Returns the number of bytes given, or nothing when sink returned false.
template <class Sink>
std::optional<std::uint64_t> Generate(InputKind kind, std::uint64_t bytes, Sink&& sink) {
  RecordGenerator generator(kind);
  std::string chunk;
  std::string record;
  std::uint64_t total = 0;
  for (;;) {
    record.clear();
    generator.Next(record);
    const bool done = total + chunk.size() + record.size() > bytes;
    if (done || chunk.size() >= (1u << 20)) {
      if (!chunk.empty() && !sink(std::string_view(chunk))) return std::nullopt;
      total += chunk.size();
      chunk.clear();
    }
    if (done) return total;
    chunk += record;
  }
}

}  // namespace vesk::bench
