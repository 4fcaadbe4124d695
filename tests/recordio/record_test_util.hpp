// Helpers of the record-layer tests: open a file with a description, read all its records,
// write records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recordio/record_file.hpp"
#include "testing/test_util.hpp"

namespace vesk::recordio::testing {

using vesk::Bytes;

inline Bytes B(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}
inline Bytes T(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline Bytes Repeat(std::uint8_t b, std::size_t n) { return Bytes(n, b); }
// 0, 1, 2, ... 255, 0, 1, ...: a pattern that shows shifted or swapped bytes.
inline Bytes Counting(std::size_t n, std::uint8_t start = 0) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(start + i);
  return out;
}

// One Get result.
struct Got {
  Status status;
  Bytes data;
  friend bool operator==(const Got& a, const Got& b) { return a.status == b.status && a.data == b.data; }
};
inline void PrintTo(const Got& g, std::ostream* os) {
  *os << g.status.ToString() << " [" << g.data.size() << " bytes:";
  for (std::size_t i = 0; i < g.data.size() && i < 24; ++i) {
    static const char* hex = "0123456789ABCDEF";
    *os << ' ' << hex[g.data[i] >> 4] << hex[g.data[i] & 15];
  }
  if (g.data.size() > 24) *os << " ...";
  *os << "]";
}

inline RecordFileSpec ReadSpec(const std::string& path, std::int32_t format, std::int32_t record_size = 0,
                               std::uint32_t delimiter = 0) {
  RecordFileSpec spec;
  spec.file_name = path;
  spec.record_format = format;
  spec.record_size = record_size;
  spec.record_delimiter = delimiter;
  return spec;
}

// Reads records until end of file or a status other than 0, 4, 51, 105 and 111 (which
// deliver a record and let reading go on); at most max_calls calls. The last entry is the
// final status (2 or the error) with no data.
inline std::vector<Got> ReadRecords(RecordFile& file, std::size_t buffer_size, std::size_t max_calls = 1000000) {
  std::vector<Got> out;
  Bytes buffer(buffer_size);
  for (std::size_t i = 0; i < max_calls; ++i) {
    std::size_t length = 0;
    const Status s = file.Get(buffer, length);
    const bool delivers = s.ok() || s == kLineTooLong || s == kNoFinalDelimiter || s == kRecordCut;
    if (!delivers) {
      out.push_back({s, {}});
      return out;
    }
    out.push_back({s, Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length))});
  }
  ADD_FAILURE() << "no end after " << max_calls << " calls";
  return out;
}

// Opens spec for reading and reads every record.
inline std::vector<Got> ReadFile(RecordFileSpec spec, std::size_t buffer_size) {
  auto file = RecordFile::Open(kOpenRead, spec);
  if (!file.ok()) return {{file.status(), {}}};
  std::vector<Got> got = ReadRecords(**file, buffer_size);
  const Status closed = (*file)->Close();
  if (!closed.ok()) got.push_back({closed, {}});
  return got;
}

// The records of a read as a list (statuses dropped).
inline std::vector<Bytes> DataOf(const std::vector<Got>& got) {
  std::vector<Bytes> out;
  for (const Got& g : got) {
    if (g.status != kEndOfData) out.push_back(g.data);
  }
  return out;
}

// Opens spec for writing, puts every record (statuses collected) and closes.
inline std::vector<Status> WriteFile(RecordFileSpec spec, const std::vector<Bytes>& records,
                                     std::int32_t mode = kOpenWrite) {
  std::vector<Status> statuses;
  auto file = RecordFile::Open(mode, spec);
  if (!file.ok()) return {file.status()};
  for (const Bytes& r : records) statuses.push_back((*file)->Put(r));
  statuses.push_back((*file)->Close());
  return statuses;
}

}  // namespace vesk::recordio::testing
