// Fuzz target: the parameter parser with a parameter file and a password file.
//
// Input: up to three parts separated by the byte 0x1E: the parameter string, the contents of
// a parameter file and the contents of a password file. A part that is present becomes a file
// named by parfile= or pafile= behind the string.
// Inputs that could name a keyword acting on the process (the message file, the priority) or
// naming files of their own (parameter and password files) are passed over: the harness
// supplies the files.
// Checks: the parser ends with one of its statuses.
#include <memory>
#include <string>

#include "fuzz_util.hpp"
#include "params/control_block.hpp"
#include "params/keywords.hpp"
#include "params/parser.hpp"
#include "support/support_files.hpp"

namespace vesk::fuzz {
namespace {

bool Harmful(const KeywordEntry* e) {
  if (e != nullptr && !e->takes_value()) e = ValueFormOf(*e);
  if (e == nullptr) return false;
  return e->action == Action::kLogFile || e->action == Action::kPriority || e->action == Action::kParameterFile ||
         e->action == Action::kPasswordFile;
}

// Every keyword that takes a value stands right before a '='; any text there that names a
// harmful keyword, wherever an item might begin, rejects the input.
bool NamesHarmfulKeyword(const std::string& text) {
  constexpr std::size_t kLongest = 14;  // parameter_file
  for (std::size_t q = 0; q < text.size(); ++q) {
    if (text[q] != '=') continue;
    for (std::size_t n = 1; n <= kLongest && n <= q; ++n) {
      if (Harmful(FindKeyword(LowerAscii(std::string_view(text).substr(q - n, n))))) return true;
    }
  }
  return false;
}

}  // namespace
}  // namespace vesk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vesk;
  if (size > 64 * 1024) return 0;
  fuzz::LoadSupportFiles();
  static const ParameterRecord site = SiteDefaults();
  static fuzz::MemoryFile parameter_file("vesk-fuzz-parfile");
  static fuzz::MemoryFile password_file("vesk-fuzz-pafile");

  const auto parts = fuzz::SplitAt(ByteSpan(data, size), 0x1E);
  if (parts.size() > 3) return 0;
  std::string text = fuzz::AsText(parts[0]);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (fuzz::NamesHarmfulKeyword(fuzz::AsText(parts[i]))) return 0;
  }
  if (parts.size() > 1) {
    parameter_file.Set(parts[1]);
    text += ",parfile=" + parameter_file.path();
  }
  if (parts.size() > 2) {
    password_file.Set(parts[2]);
    text += ",pafile=" + password_file.path();
  }

  auto jcb = std::make_unique<JobControlBlock>();
  jcb->parameter_copy = text;
  const Result<ParseOutcome> outcome = ParseParameters(*jcb);
  FUZZ_CHECK(outcome.ok() || fuzz::ParserStatus(outcome.status()));
  // A code table loaded by the parse must not reach the next input.
  ReleaseSupportData();
  InstallDefinitionRecord(site);
  return 0;
}
