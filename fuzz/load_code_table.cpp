// Fuzz target: the code-table loader, and the parser building its translation tables from a
// loaded code-table file.
//
// Input: the file.
// Checks: status 0, 112 or 113; a loaded table keeps the file's size and, for a 256-byte
// file, the same table twice; the parser ends with one of its statuses.
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "fuzz_util.hpp"
#include "params/control_block.hpp"
#include "params/parser.hpp"
#include "support/support_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > 4096) return 0;
  fuzz::LoadSupportFiles();
  static const ParameterRecord shipped = SiteDefaults();
  static fuzz::MemoryFile file("vesk-fuzz-codetable");
  file.Set(ByteSpan(data, size));

  const Status s = LoadCodeTable(file.path());
  FUZZ_CHECK(s.ok() || s == Status::Msg(112) || s == Status::Msg(113));
  if (s.ok()) {
    const auto& table = LoadedCodeTable();
    FUZZ_CHECK(table.has_value() && table->file_size == size);
    FUZZ_CHECK(std::memcmp(table->first.data(), data, 256) == 0);
    FUZZ_CHECK(std::memcmp(table->second.data(), size == 256 ? data : data + 256, 256) == 0);
  }
  for (const std::string parameters :
       {"compress,translate=tab1,ascii_ebcdic=(41:c1,c1:41),codetable=", "decompress,translate=tab2,codetable="}) {
    auto jcb = std::make_unique<JobControlBlock>();
    jcb->parameter_copy = parameters + file.path();
    const Result<ParseOutcome> outcome = ParseParameters(*jcb);
    FUZZ_CHECK(outcome.ok() || fuzz::ParserStatus(outcome.status()));
    if (outcome.ok()) FUZZ_CHECK(s.ok());
    ReleaseSupportData();
    InstallDefinitionRecord(shipped);
  }
  ReleaseSupportData();
  InstallDefinitionRecord(shipped);
  return 0;
}
