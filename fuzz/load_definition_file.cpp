// Fuzz target: the definition-file loader, and the parser merging the site defaults of a
// damaged (but well-sealed) definition file.
//
// Input: the file. It is loaded as it is, and once more after it has been cut or padded to
// 3068 bytes and given the magic and the checksum, so that the record's fields are reached.
// Checks: status 0, 30, 47 or -1; a loaded record serialises to an image that parses to the
// same record; the parser ends with one of its statuses under the loaded defaults.
#include <algorithm>
#include <initializer_list>
#include <memory>

#include "fuzz_util.hpp"
#include "params/control_block.hpp"
#include "params/parser.hpp"
#include "support/checksum.hpp"
#include "support/parameter_record.hpp"
#include "support/support_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > 16384) return 0;
  fuzz::LoadSupportFiles();
  static const ParameterRecord shipped = SiteDefaults();
  static fuzz::MemoryFile file("vesk-fuzz-definition");

  file.Set(ByteSpan(data, size));
  const Status as_is = LoadDefinitionFile(file.path());
  FUZZ_CHECK(as_is.ok() || as_is == Status::Msg(30) || as_is == Status::Msg(47) || as_is.is_os_error());

  Bytes sealed(data, data + size);
  sealed.resize(ParameterRecord::kSize);
  std::copy_n("VDEF", 4, sealed.begin());
  WriteLe32(&sealed[ParameterRecord::kChecksumOffset],
            Crc32(ByteSpan(sealed.data(), ParameterRecord::kChecksumOffset)));
  file.Set(sealed);
  const Status loaded = LoadDefinitionFile(file.path());
  FUZZ_CHECK(loaded.ok() || loaded == Status::Msg(47));
  if (loaded.ok()) {
    ParameterRecord site = SiteDefaults();
    const auto image = site.Serialise();
    auto again = ParameterRecord::Parse(image);
    FUZZ_CHECK(again.ok() && *again == site);

    // A parameter file named by the site would be read from anywhere: not here.
    site.parameter_file_name.Clear();
    for (const char* parameters : {"compress", "decompress,mode=adc", "compress,translate=a/e,mode=cx7"}) {
      InstallDefinitionRecord(site);
      auto jcb = std::make_unique<JobControlBlock>();
      jcb->parameter_copy = parameters;
      const Result<ParseOutcome> outcome = ParseParameters(*jcb);
      FUZZ_CHECK(outcome.ok() || fuzz::ParserStatus(outcome.status()));
      ReleaseSupportData();
    }
  }
  ReleaseSupportData();
  InstallDefinitionRecord(shipped);
  return 0;
}
