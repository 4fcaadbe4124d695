// Output naming: the name of the file a member is written to when decompressing, and of the
// compressed file of an input file when the compressed-file name is in bracket form.
//
// A name that does not start with '[' is used as it is. A bracket form selects members and
// derives their names:
//   [#]            every member, named Member#0001, Member#0002, ... (by member number)
//   [] and [*]     every member, named after the base name of its stored name
//   [#n]           only member number n (n > 0), named after its base name
//   [#n=name]      only member number n, written to name
//   [*text]        members whose name ends with text          } named after
//   [?text]        members whose name contains text           } their base
//   [\*text] [\?text]  the same tests on the base name         } name
//   [\text]        members whose base name begins with text   }
//   [old=new]      every member, named after its stored name with each old replaced by new
//   [text]         the member whose name is exactly text, named after its base name
// '/' may stand for the leading '\'. A form with '=' that does not start with '#', '*' or
// '?' is [old=new] (so [\prod=test] replaces a leading directory). The base name is the
// part after the last '\', '/' or ':' of a name; a member without one is named as with [#].
// Names are compared byte for byte (case matters).
//
// Names stored in a compressed file come from elsewhere. A name derived from a stored name
// stays below the output path (or the current directory): a leading drive "X:" and leading
// separators are dropped, and a name with a ".." component is refused with status 39. Only
// text the user wrote ([#n=name], the replacement of [old=new] at the start of the name, or
// a name without brackets) may lead elsewhere.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "params/control_block.hpp"
#include "support/status.hpp"

namespace vesk {

// How the output name selects members.
enum class SelectionKind : std::int32_t {
  kNone = 0,          // no brackets: every member into the one named file
  kNamed = 1,         // [#n=name]
  kAllNumbered = -1,  // [#]
  kAllStored = -2,    // [], [*], [old=new]
  kPattern = -3,      // [#n], [*text], [?text], [\...], [text]
};

// Where the source name of MakeMemberName comes from.
enum class NameSource {
  kLocalFile,   // an input file found on this system (compressing)
  kStoredName,  // a member's name stored in a compressed file (decompressing)
};

// Equal counts of '[' and ']'.
bool BracketsBalanced(std::string_view specification);
// The kind of an output-name specification; kNone without brackets. A malformed bracket
// form reports kPattern (MakeMemberName then answers 92).
SelectionKind SelectionKindOf(std::string_view specification);
// The part after the last '\', '/' or ':'.
std::string_view BaseName(std::string_view name);

// Derives the output name for the member (or input file) `source`, whose number is
// jcb.member_number, from `specification`. The result is a full path whose directories
// exist; an empty specification gives an empty name (the standard stream).
// With an output path (jcb.output_path) the derived name is placed below it.
// Status 92 when the member does not fit the selection or the bracket form is malformed,
// 39 when a name derived from a stored name would leave the output directory, Os(errno)
// when a directory cannot be created.
Result<std::string> MakeMemberName(const JobControlBlock& jcb, std::string_view source, std::string_view specification,
                                   NameSource origin);

}  // namespace vesk
