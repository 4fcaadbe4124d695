// The listing of a job: settings, the attributes of each file and member in keyword=value
// lines between ruler lines, record and byte counts, the compression rate and the timing.
//
// Each operation checks the show level itself and prints nothing outside its levels:
//   settings: compress 1 and 3, decompress 1 to 3; files, statistics and timing: 1 and 3;
//   members of a compressed file: 1 and 2.
// Every line is issued with the message prefix. Values of the control block's description
// fields are shown by their absolute value (a negative value is a site default); a value
// that was never given shows as "***unknown***".
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "params/control_block.hpp"

namespace vesk {

// What a member's file header stored about it, for ListMember.
struct StoredMember {
  std::string_view name;                  // the name of the original file
  std::span<const std::uint8_t> comment;  // the user data shown as comment; empty for none
  std::uint8_t origin[2] = {0, 0};        // maker byte, system byte
  std::int32_t character_set = kNotGiven;
  std::int32_t mode = kNotGiven;
  std::int32_t crypt_mode = kNotGiven;
  std::int32_t organisation = kNotGiven;  // the description of the original file
  std::int32_t record_format = kNotGiven;
  std::int32_t record_size = kNotGiven;
};

// Before compressing: direction, mode, crypt mode (with a password), buffer size, maximum
// records, character set, attributes, show, translate, the code table and the translation
// warning, the comment.
void ListCompressSettings(const JobControlBlock& jcb);
// Before decompressing: direction, output path, show, translate, the code table and the
// translation warning.
void ListDecompressSettings(const JobControlBlock& jcb);
// The warning when the code table in effect translates the other way than translate says.
void ListTranslationWarning(const JobControlBlock& jcb);

// The compressed file opened for writing, with its description jcb.k.
void ListCompressedFileOut(const JobControlBlock& jcb, std::string_view compressed_name);
// An input file (member jcb.member_number) with its description in effect.
void ListInputFile(const JobControlBlock& jcb, std::string_view input_name, const FileDescription& d);
// A compressed file opened for reading.
void ListCompressedFileIn(const JobControlBlock& jcb, std::string_view compressed_name);
// A member read from a compressed file: the compressed file (jcb.k) and what the member
// stored about itself.
void ListMember(const JobControlBlock& jcb, std::string_view compressed_name, const StoredMember& member);
// An output file with its description in effect.
void ListOutputFile(const JobControlBlock& jcb, std::string_view output_name, const FileDescription& d);

// The records and bytes of a plain file when it is closed.
void ListFileStatistics(const JobControlBlock& jcb, const CounterTriple& plain);
// The records and bytes of a compressed file when it is closed; when compressing also the
// rate 100 - 100 * compressed bytes / plain bytes. The counts are also added to the job's
// totals (jcb.k_counts, jcb.plain_totals), which RunJob hands to the library's callers.
void ListCompressedStatistics(JobControlBlock& jcb, const CounterTriple& compressed, const CounterTriple& plain);
// The elapsed and processor time of the job between two rulers.
void ListJobTiming(const JobControlBlock& jcb);

}  // namespace vesk
