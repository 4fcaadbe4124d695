// Test helper: copies the standard input to the standard output record by record.
//   record_copy_tool IN_FORMAT IN_SIZE IN_DELIMITER OUT_FORMAT OUT_SIZE OUT_DELIMITER [BUFFER]
// Delimiters are packed values (hexadecimal). Exit 0 when the input was read to its end
// and every record written; otherwise the status goes to standard error and the exit is 1.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "recordio/record_file.hpp"
#include "support/fatal.hpp"

using vesk::recordio::RecordFile;
using vesk::recordio::RecordFileSpec;

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fputs("usage: record_copy_tool IN_FORMAT IN_SIZE IN_DELIM OUT_FORMAT OUT_SIZE OUT_DELIM [BUFFER]\n", stderr);
    return 2;
  }
  try {
    RecordFileSpec in;
    in.record_format = std::atoi(argv[1]);
    in.record_size = std::atoi(argv[2]);
    in.record_delimiter = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 16));
    RecordFileSpec out;
    out.record_format = std::atoi(argv[4]);
    out.record_size = std::atoi(argv[5]);
    out.record_delimiter = static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 16));
    const std::size_t buffer_size = argc > 7 ? std::strtoul(argv[7], nullptr, 10) : 65536;
    auto reader = RecordFile::Open(vesk::recordio::kOpenRead, in);
    auto writer = RecordFile::Open(vesk::recordio::kOpenWrite, out);
    if (!reader.ok() || !writer.ok()) {
      std::fprintf(stderr, "open: %s %s\n", reader.status().ToString().c_str(), writer.status().ToString().c_str());
      return 1;
    }
    vesk::Bytes buffer(buffer_size);
    std::size_t records = 0;
    vesk::Status end;
    for (;;) {
      std::size_t length = 0;
      end = (*reader)->Get(buffer, length);
      if (!end.ok() && end != vesk::kNoFinalDelimiter) break;
      ++records;
      const vesk::Status put = (*writer)->Put(vesk::ByteSpan(buffer.data(), length));
      if (!put.ok()) {
        std::fprintf(stderr, "put: %s\n", put.ToString().c_str());
        return 1;
      }
    }
    const vesk::Status closed = (*writer)->Close();
    std::fprintf(stderr, "records %zu end %s close %s\n", records, end.ToString().c_str(), closed.ToString().c_str());
    return end == vesk::kEndOfData && closed.ok() ? 0 : 1;
  } catch (const vesk::FatalError& e) {
    std::fprintf(stderr, "fatal: %s\n", e.what());
    return 3;
  }
}
