// ParseParameters: turns the parameter string of a job into the effective parameters of its
// control block.
//
// The parser reads the keywords of the string in order and collects their values in a
// private parameter record, reads a parameter file and a password file when asked to, and
// merges: first the values of the string, then those of the parameter file, then the site
// defaults of the definition file, each filling only fields that are still not given. On
// the written side (the compressed file when compressing, the output file when
// decompressing) a site default is stored negated. Then it checks the combination:
// direction, encryption, translation, secure information.
#pragma once

#include <cstdint>

#include "params/control_block.hpp"
#include "support/status.hpp"

namespace vesk {

enum class ParseOutcome {
  kReady,            // parameters ready: run the job
  kListDefaults,     // the keyword list was given: list the site defaults and end
  kDefaultsChecked,  // defaults mode: the values were checked; nothing else happens
};

// REQUIRES: jcb is freshly constructed and jcb.parameter_copy holds the parameter string.
// Every password value in jcb.parameter_copy is masked on the way.
// Errors are reported (severity 2, with the offending text) before they are returned: a
// message number (20, 22, 29, 33, 34, 35, 81, 82, 89, 90, 113, 114, 115, or a code-table
// file's 112/113), an OS error of a parameter or password file, or Internal (-1) for the
// keywords format, in_format and out_format.
Result<ParseOutcome> ParseParameters(JobControlBlock& jcb);

// The crypt mode a password brings when compressing without one: AES when a key-management
// exit item is given, else the own cipher. (Reading, the crypt mode comes from the file; a
// mode the user gave is what every member must be encrypted in.) The parser applies it; the
// job applies it again after it has asked for the password on the terminal.
void ApplyPasswordDefaults(JobControlBlock& jcb);

}  // namespace vesk
