// The listing operations.
#include "frame/listing.hpp"

#include <climits>

#include "frame/origin_system.hpp"
#include "messages/messages.hpp"
#include "messages/value_names.hpp"
#include "params/keywords.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

constexpr std::size_t kCommentShown = 50;
constexpr std::int32_t kModeZstd = 6;

enum OptionIndex : std::int32_t { kOptCut = 0, kOptSuppress = 1, kOptNoPath = 2, kOptAppend = 3, kOptAdd = 4 };

int Show(const JobControlBlock& jcb) { return jcb.show; }
bool ShowsFiles(const JobControlBlock& jcb) { return Show(jcb) == 1 || Show(jcb) == 3; }
bool ShowsMembers(const JobControlBlock& jcb) { return Show(jcb) == 1 || Show(jcb) == 2; }

// A description value as the user or the site meant it.
std::int32_t Effective(std::int32_t v) { return v < 0 && v != INT32_MIN && IsGiven(v) ? -v : v; }

void Ruler(int number, std::int32_t member = 0) { IssueText("%s\n", ListingLine(number, member)); }

void Number(std::uint32_t message, std::int32_t v) {
  if (IsGiven(v)) {
    IssueNote(message, Effective(v));
  } else {
    IssueNote(message, kUnknownText);
  }
}

void Named(std::uint32_t message, ValueNameTable table, std::int32_t v) {
  IssueNote(message, ValueName(table, Effective(v)));
}

void Comment(std::span<const std::uint8_t> comment) {
  if (comment.empty()) return;
  Ruler(9);
  DumpData(comment.first(comment.size() < kCommentShown ? comment.size() : kCommentShown));
}

// One 2030 line for each option flag of `which` that is in effect, in the flag table's order.
void Options(const JobControlBlock& jcb, std::initializer_list<OptionIndex> which) {
  static constexpr OptionIndex kOrder[] = {kOptAdd, kOptAppend, kOptCut, kOptNoPath, kOptSuppress};
  for (OptionIndex o : kOrder) {
    bool wanted = false;
    for (OptionIndex w : which) wanted = wanted || w == o;
    if (!wanted) continue;
    std::uint8_t flag = 0;
    switch (o) {
      case kOptCut: flag = jcb.cut; break;
      case kOptSuppress: flag = jcb.suppress; break;
      case kOptNoPath: flag = jcb.no_path; break;
      case kOptAppend: flag = jcb.append; break;
      case kOptAdd: flag = jcb.add; break;
    }
    if (flag == 1) IssueNote(2030, ValueName(names::kOptionFlags, o));
  }
}

void CodeTableLines(const JobControlBlock& jcb) {
  if (jcb.code_table_name.empty()) return;
  IssueNote(2003, jcb.code_table_name.str());
  ListTranslationWarning(jcb);
}

}  // namespace

void ListTranslationWarning(const JobControlBlock& jcb) {
  if (!jcb.translate_table) return;
  const auto& table = *jcb.translate_table;
  if (table[0x41] == 0xC1 && jcb.translate != 1) {
    IssueText("%s\n", "*WARN* ASCII:EBCDIC");
  } else if (table[0xC1] == 'A' && jcb.translate != 2) {
    IssueText("%s\n", "*WARN* EBCDIC:ASCII");
  }
}

void ListCompressSettings(const JobControlBlock& jcb) {
  if (!ShowsFiles(jcb)) return;
  IssueNote(2014, "compress");
  Named(2029, names::kMode, jcb.mode);
  if (jcb.mode == kModeZstd) Number(1150, IsGiven(jcb.level) ? jcb.level : static_cast<std::int32_t>(limits::kDefaultZstdLevel));
  if (!jcb.password.empty()) Named(2004, names::kCryptMode, jcb.crypt_mode);
  Number(2026, jcb.buffer_size);
  Number(2027, jcb.max_records);
  if (IsGiven(jcb.effort)) Number(2053, jcb.effort);
  Number(2059, jcb.threads);
  Named(2010, names::kCharacterSet, jcb.character_set);
  const std::int32_t attributes =
      IsGiven(jcb.header) && IsGiven(jcb.file_info) ? jcb.file_info * 16 + jcb.header : kNotGiven;
  Named(2000, names::kAttributes, attributes);
  Named(2049, names::kShow, jcb.show);
  Named(2050, names::kTranslate, jcb.translate);
  CodeTableLines(jcb);
  Comment(jcb.comment);
}

void ListDecompressSettings(const JobControlBlock& jcb) {
  if (Show(jcb) < 1 || Show(jcb) > 3) return;
  IssueNote(2014, "decompress");
  if (!jcb.output_path.empty()) IssueNote(2037, jcb.output_path.str());
  Named(2049, names::kShow, jcb.show);
  Named(2050, names::kTranslate, jcb.translate);
  Number(2059, jcb.threads);
  CodeTableLines(jcb);
  Ruler(11);
}

void ListCompressedFileOut(const JobControlBlock& jcb, std::string_view compressed_name) {
  if (!ShowsFiles(jcb)) return;
  const FileDescription& k = jcb.k;
  Ruler(10);
  IssueNote(2011, compressed_name.empty() ? std::string_view("STDOUT$") : compressed_name);
  Named(2031, names::kOrganisation, k.organisation);
  Number(2001, k.block_size);
  Number(2048, k.record_size);
  Named(2047, names::kRecordFormat, k.record_format);
  Named(2002, names::kCloseDisposition, k.close_disposition);
  Options(jcb, {kOptAdd, kOptAppend, kOptCut, kOptNoPath, kOptSuppress});
  Named(2052, names::kYesNo, k.user_io);
  IssueNote(2009, jcb.key_exit_2.str());
  Comment(jcb.comment);
}

void ListInputFile(const JobControlBlock& jcb, std::string_view input_name, const FileDescription& d) {
  if (!ShowsFiles(jcb)) return;
  Ruler(8, jcb.member_number);
  IssueNote(2012, input_name.empty() ? std::string_view("STDIN$") : input_name);
  Named(2020, names::kOrganisation, d.organisation);
  Number(2015, d.block_size);
  Number(2024, d.record_size);
  Named(2023, names::kRecordFormat, d.record_format);
  if (IsGiven(jcb.stream_format)) Named(2023, names::kRecordFormat, jcb.stream_format);
  IssueDelimiter(2021, d.record_delimiter);
  Options(jcb, {kOptCut, kOptNoPath});
  Named(2016, names::kCloseDisposition, d.close_disposition);
  Named(2025, names::kYesNo, d.user_io);
  Named(2017, names::kYesNo, d.delete_file);
  IssueNote(2008, jcb.key_exit_1.str());
}

void ListCompressedFileIn(const JobControlBlock& jcb, std::string_view compressed_name) {
  if (!ShowsFiles(jcb)) return;
  Ruler(10);
  IssueNote(2011, compressed_name.empty() ? std::string_view("STDIN$") : compressed_name);
}

void ListMember(const JobControlBlock& jcb, std::string_view compressed_name, const StoredMember& member) {
  if (!ShowsMembers(jcb)) return;
  const FileDescription& k = jcb.k;
  IssueNote(2011, compressed_name.empty() ? std::string_view("STDIN$") : compressed_name);
  Named(2002, names::kCloseDisposition, k.close_disposition);
  Named(2017, names::kYesNo, k.delete_file);
  Named(2052, names::kYesNo, k.user_io);
  IssueNote(2007, jcb.data_exit_2.str());
  Named(2031, names::kOrganisation, k.organisation);
  Named(2047, names::kRecordFormat, k.record_format);
  Number(2048, k.record_size);
  Ruler(8, jcb.member_number);
  Comment(member.comment);
  IssueNote(1130, member.name);
  IssueNote(1000, OriginSystemName(member.origin[0], member.origin[1]));
  Named(2010, names::kCharacterSet, member.character_set);
  Named(2029, names::kMode, member.mode);
  Named(2004, names::kCryptMode, member.crypt_mode);
  Named(2020, names::kOrganisation, member.organisation);
  Named(2023, names::kRecordFormat, member.record_format);
  Number(2024, member.record_size);
}

void ListOutputFile(const JobControlBlock& jcb, std::string_view output_name, const FileDescription& d) {
  if (!ShowsFiles(jcb)) return;
  IssueNote(2013, output_name.empty() ? std::string_view("STDOUT$") : output_name);
  Named(2036, names::kOrganisation, d.organisation);
  Named(2040, names::kRecordFormat, d.record_format);
  IssueDelimiter(2038, d.record_delimiter);
  Options(jcb, {kOptAppend, kOptCut, kOptSuppress});
  if (jcb.suppress == 1 && jcb.trim_char >= 0) IssueNote(2051, jcb.trim_char);
  Named(2050, names::kTranslate, jcb.translate);
  Number(2032, d.block_size);
  Number(2041, d.record_size);
  if (jcb.cur_pad_char_given != 0) {
    IssueNote(2043, jcb.cur_pad_char);
  } else if (jcb.pad_char_given != 0) {
    IssueNote(2043, jcb.pad_char);
  }
  Named(2033, names::kCloseDisposition, d.close_disposition);
  Named(2042, names::kYesNo, d.user_io);
  IssueNote(2006, jcb.data_exit_1.str());
}

void ListFileStatistics(const JobControlBlock& jcb, const CounterTriple& plain) {
  if (!ShowsFiles(jcb)) return;
  IssueNote(1122, Grouped64(plain.records));
  IssueNote(1123, GroupedPair(plain.bytes_high, plain.bytes_low));
}

void ListCompressedStatistics(JobControlBlock& jcb, const CounterTriple& compressed,
                              const CounterTriple& plain) {
  jcb.k_counts.Add(compressed.records, compressed.bytes());
  jcb.plain_totals.Add(plain.records, plain.bytes());
  if (!ShowsFiles(jcb)) return;
  IssueNote(1120, Grouped64(compressed.records));
  IssueNote(1121, GroupedPair(compressed.bytes_high, compressed.bytes_low));
  if (jcb.direction == 1) {
    IssueNote(1124, SavedPercentPair(compressed.bytes_high, compressed.bytes_low, plain.bytes_high, plain.bytes_low));
  }
}

void ListJobTiming(const JobControlBlock& jcb) {
  if (!ShowsFiles(jcb)) return;
  const auto [elapsed, processor] = ProcessTimes();
  Ruler(11);
  IssueNote(1116, elapsed, processor);
  Ruler(11);
}

}  // namespace vesk
