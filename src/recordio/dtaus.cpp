// The DTAUS banking exchange formats (record-format codes 80 to 207). They have no reader
// or writer yet, so a record file of these formats answers 34 to Get and Put; their
// reader and writer are created here once they exist.
#include "recordio/format_codec.hpp"

namespace vesk::recordio {

std::unique_ptr<FormatReader> MakeDtausReader(const FormatSetup& setup, FileReader& in) {
  (void)setup;
  (void)in;
  return nullptr;
}

std::unique_ptr<FormatWriter> MakeDtausWriter(const FormatSetup& setup, FileWriter& out) {
  (void)setup;
  (void)out;
  return nullptr;
}

}  // namespace vesk::recordio
