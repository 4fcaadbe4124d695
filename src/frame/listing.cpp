// The listing operations.
#include "frame/listing.hpp"

#include <climits>

#include "frame/handle_settings.hpp"
#include "frame/origin_system.hpp"
#include "messages/messages.hpp"
#include "messages/value_names.hpp"
#include "params/keywords.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

constexpr std::size_t kCommentShown = 50;

enum OptionIndex : std::int32_t { kOptCut = 0, kOptSuppress = 1, kOptNoPath = 2, kOptAppend = 3, kOptAdd = 4 };

// A description value as the user or the site meant it.
std::int32_t Effective(std::int32_t v) { return v < 0 && v != INT32_MIN && IsGiven(v) ? -v : v; }

// Ruler number 8 is passed the member number, and the other rulers use the default 0.
void Ruler(int number, std::int32_t member = 0) { IssueText("%s\n", ListingLine(number, member)); }

void Number(std::uint32_t message, std::int32_t v) {
  if (IsGiven(v)) {
    // Unlike Named, a value that was never given is not looked up; it is shown as kUnknownText.
    IssueNote(message, Effective(v));
  } else {
    IssueNote(message, kUnknownText);
  }
}

void Named(std::uint32_t message, ValueNameTable table, std::int32_t v) {
  // A value that was never given is passed to ValueName as it stands, so its name comes from the
  // table.
  IssueNote(message, ValueName(table, Effective(v)));
}

void Comment(std::span<const std::uint8_t> comment) {
  if (comment.empty()) return;
  Ruler(9);
  // At most kCommentShown bytes are dumped: an 80-byte comment shows its first 50, and a 20-byte
  // one shows all 20.
  DumpData(comment.first(comment.size() < kCommentShown ? comment.size() : kCommentShown));
}

// One 2030 line for each option flag of `which` that is in effect, in the flag table's order.
void Options(const JobControlBlock& jcb, std::initializer_list<OptionIndex> which) {
  // The output order comes from kOrder and not from the order of `which`: ListInputFile's {cut,
  // no_path} is printed cut first, and the full set starts with add.
  static constexpr OptionIndex kOrder[] = {kOptAdd, kOptAppend, kOptCut, kOptNoPath, kOptSuppress};
  for (OptionIndex o : kOrder) {
    bool wanted = false;
    // Each flag is tested for membership in `which`; a flag that the caller did not list is
    // skipped even when it is set.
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
    // Only a flag equal to exactly 1 is listed. The line names the flag by its index in
    // names::kOptionFlags.
    if (flag == 1) IssueNote(kEchoOptions, ValueName(names::kOptionFlags, o));
  }
}

void CodeTableLines(const JobControlBlock& jcb) {
  if (jcb.code_table_name.empty()) return;
  IssueNote(kEchoCodeTable, jcb.code_table_name.str());
  // The translation warning follows the code table line; without a code table neither line is
  // issued.
  ListTranslationWarning(jcb);
}

}  // namespace

void ListTranslationWarning(const JobControlBlock& jcb) {
  if (!jcb.translate_table) return;
  const auto& table = *jcb.translate_table;
  // The table is probed at one letter: ASCII 'A' (0x41) mapped to EBCDIC 'A' (0xC1) means an
  // ASCII-to-EBCDIC table. The else-if issues at most one warning, and the ASCII:EBCDIC case is
  // tested first.
  if (table[0x41] == 0xC1 && !TranslateIs(jcb, Translation::kAsciiToEbcdic)) {
    IssueText("%s\n", "*WARN* ASCII:EBCDIC");
  } else if (table[0xC1] == 'A' && !TranslateIs(jcb, Translation::kEbcdicToAscii)) {
    IssueText("%s\n", "*WARN* EBCDIC:ASCII");
  }
}

void ListCompressSettings(const JobControlBlock& jcb) {
  if (!ShowsFiles(jcb)) return;
  IssueNote(kEchoDirection, "compress");
  Named(kEchoMode, names::kMode, jcb.mode);
  if (MethodOf(jcb) == MethodCode::kZstd)
    Number(kEchoLevel, IsGiven(jcb.level) ? jcb.level : static_cast<std::int32_t>(limits::kDefaultZstdLevel));
  // The crypt mode is listed only when a password is set.
  if (!jcb.password.empty()) Named(kEchoCryptMode, names::kCryptMode, jcb.crypt_mode);
  Number(kEchoBufferSize, jcb.buffer_size);
  Number(kEchoMaxRecords, jcb.max_records);
  if (IsGiven(jcb.effort)) Number(kEchoEffort, jcb.effort);
  Number(kEchoThreads, jcb.threads);
  if (IsGiven(jcb.sync)) Named(kEchoSync, names::kYesNo, jcb.sync);
  Named(kEchoCharacterSet, names::kCharacterSet, jcb.character_set);
  // Both parts are packed into one value for the attributes table: file_info 1 with header 2 gives
  // 1 * 16 + 2 = 18. If either part was never given, the whole value is kNotGiven.
  const std::int32_t attributes =
      IsGiven(jcb.header) && IsGiven(jcb.file_info) ? jcb.file_info * 16 + jcb.header : kNotGiven;
  Named(kEchoAttributes, names::kAttributes, attributes);
  Named(kEchoShow, names::kShow, jcb.show);
  Named(kEchoTranslate, names::kTranslate, jcb.translate);
  CodeTableLines(jcb);
  Comment(jcb.comment);
}

void ListDecompressSettings(const JobControlBlock& jcb) {
  if (!ShowsSettings(jcb)) return;
  IssueNote(kEchoDirection, "decompress");
  // The output path line is issued only when a path is set. The settings block closes with ruler
  // 11 here, while the compress settings end with the comment.
  if (!jcb.output_path.empty()) IssueNote(kEchoOutPath, jcb.output_path.str());
  Named(kEchoShow, names::kShow, jcb.show);
  Named(kEchoTranslate, names::kTranslate, jcb.translate);
  Number(kEchoThreads, jcb.threads);
  if (IsGiven(jcb.kdf_limit)) Number(kEchoKdfLimit, jcb.kdf_limit);
  if (IsGiven(jcb.sync)) Named(kEchoSync, names::kYesNo, jcb.sync);
  CodeTableLines(jcb);
  Ruler(11);
}

void ListCompressedFileOut(const JobControlBlock& jcb, std::string_view compressed_name) {
  if (!ShowsFiles(jcb)) return;
  const FileDescription& k = jcb.k;
  Ruler(10);
  // An empty name stands for standard output and is listed as "STDOUT$"; the reading functions
  // list it as "STDIN$".
  IssueNote(kEchoCompressedFile, compressed_name.empty() ? std::string_view("STDOUT$") : compressed_name);
  Named(kEchoOrganisation, names::kOrganisation, k.organisation);
  Number(kEchoBlockSize, k.block_size);
  Number(kEchoRecordSize, k.record_size);
  Named(kEchoRecordFormat, names::kRecordFormat, k.record_format);
  Named(kEchoCloseDisposition, names::kCloseDisposition, k.close_disposition);
  // The compressed file lists all five option flags; an input file lists only cut and no_path, and
  // an output file lists append, cut and suppress.
  Options(jcb, {kOptAdd, kOptAppend, kOptCut, kOptNoPath, kOptSuppress});
  Named(kEchoUserIo, names::kYesNo, k.user_io);
  IssueNote(kEchoKeyExit2, jcb.key_exit_2.str());
  Comment(jcb.comment);
}

void ListInputFile(const JobControlBlock& jcb, std::string_view input_name, const FileDescription& d) {
  if (!ShowsFiles(jcb)) return;
  Ruler(8, jcb.member_number);
  IssueNote(kEchoInputFile, input_name.empty() ? std::string_view("STDIN$") : input_name);
  Named(kEchoInOrganisation, names::kOrganisation, d.organisation);
  Number(kEchoInBlockSize, d.block_size);
  Number(kEchoInRecordSize, d.record_size);
  Named(kEchoInRecordFormat, names::kRecordFormat, d.record_format);
  // A given stream format adds a second record-format line after the one from the description.
  if (IsGiven(jcb.stream_format)) Named(kEchoInRecordFormat, names::kRecordFormat, jcb.stream_format);
  IssueDelimiter(kEchoInDelimiter, d.record_delimiter);
  Options(jcb, {kOptCut, kOptNoPath});
  Named(kEchoInCloseDisposition, names::kCloseDisposition, d.close_disposition);
  Named(kEchoInUserIo, names::kYesNo, d.user_io);
  Named(kEchoInDelete, names::kYesNo, d.delete_file);
  IssueNote(kEchoKeyExit1, jcb.key_exit_1.str());
}

void ListCompressedFileIn(const JobControlBlock& jcb, std::string_view compressed_name) {
  if (!ShowsFiles(jcb)) return;
  Ruler(10);
  IssueNote(kEchoCompressedFile, compressed_name.empty() ? std::string_view("STDIN$") : compressed_name);
}

void ListMember(const JobControlBlock& jcb, std::string_view compressed_name, const StoredMember& member) {
  // Member listing uses its own show test (ShowsMembers), unlike the other file listings, which
  // use ShowsFiles.
  if (!ShowsMembers(jcb)) return;
  const FileDescription& k = jcb.k;
  IssueNote(kEchoCompressedFile, compressed_name.empty() ? std::string_view("STDIN$") : compressed_name);
  Named(kEchoCloseDisposition, names::kCloseDisposition, k.close_disposition);
  Named(kEchoInDelete, names::kYesNo, k.delete_file);
  Named(kEchoUserIo, names::kYesNo, k.user_io);
  IssueNote(kEchoDataExit2, jcb.data_exit_2.str());
  Named(kEchoOrganisation, names::kOrganisation, k.organisation);
  Named(kEchoRecordFormat, names::kRecordFormat, k.record_format);
  Number(kEchoRecordSize, k.record_size);
  // The compressed file's description from jcb.k comes first; ruler 8 with the member number then
  // separates it from what the member stored about itself.
  Ruler(8, jcb.member_number);
  Comment(member.comment);
  IssueNote(kNoteInputFile, member.name);
  // The two origin bytes, maker then system, are passed to OriginSystemName as separate values.
  IssueNote(kNoteOriginSystem, OriginSystemName(member.origin[0], member.origin[1]));
  Named(kEchoCharacterSet, names::kCharacterSet, member.character_set);
  Named(kEchoMode, names::kMode, member.mode);
  Named(kEchoCryptMode, names::kCryptMode, member.crypt_mode);
  Named(kEchoInOrganisation, names::kOrganisation, member.organisation);
  Named(kEchoInRecordFormat, names::kRecordFormat, member.record_format);
  Number(kEchoInRecordSize, member.record_size);
}

void ListOutputFile(const JobControlBlock& jcb, std::string_view output_name, const FileDescription& d) {
  if (!ShowsFiles(jcb)) return;
  IssueNote(kEchoOutputFile, output_name.empty() ? std::string_view("STDOUT$") : output_name);
  Named(kEchoOutOrganisation, names::kOrganisation, d.organisation);
  Named(kEchoOutRecordFormat, names::kRecordFormat, d.record_format);
  IssueDelimiter(kEchoOutDelimiter, d.record_delimiter);
  Options(jcb, {kOptAppend, kOptCut, kOptSuppress});
  // The trim character is listed only when suppress is exactly 1 and a trim character is set (not
  // negative).
  if (jcb.suppress == 1 && jcb.trim_char >= 0) IssueNote(kEchoTrimChar, jcb.trim_char);
  Named(kEchoTranslate, names::kTranslate, jcb.translate);
  Number(kEchoOutBlockSize, d.block_size);
  Number(kEchoOutRecordSize, d.record_size);
  // A pad character given for the current file takes precedence over the job's pad character; if
  // neither was given, no pad line appears.
  if (jcb.cur_pad_char_given != 0) {
    IssueNote(kEchoPadChar, jcb.cur_pad_char);
  } else if (jcb.pad_char_given != 0) {
    IssueNote(kEchoPadChar, jcb.pad_char);
  }
  Named(kEchoOutCloseDisposition, names::kCloseDisposition, d.close_disposition);
  Named(kEchoOutUserIo, names::kYesNo, d.user_io);
  IssueNote(kEchoDataExit1, jcb.data_exit_1.str());
}

void ListFileStatistics(const JobControlBlock& jcb, const CounterTriple& plain) {
  if (!ShowsFiles(jcb)) return;
  IssueNote(kNoteFileRecords, Grouped64(plain.records));
  IssueNote(kNoteFileBytes, GroupedPair(plain.bytes_high, plain.bytes_low));
}

void ListCompressedStatistics(JobControlBlock& jcb, const CounterTriple& compressed, const CounterTriple& plain) {
  // The counts are added to the job totals before the show test, so the totals keep accumulating
  // even when nothing is listed.
  jcb.k_counts.Add(compressed.records, compressed.bytes());
  jcb.plain_totals.Add(plain.records, plain.bytes());
  if (!ShowsFiles(jcb)) return;
  IssueNote(kNoteCompressedRecords, Grouped64(compressed.records));
  IssueNote(kNoteCompressedBytes, GroupedPair(compressed.bytes_high, compressed.bytes_low));
  // The rate is issued only when compressing, using both counts' high and low byte halves: 40
  // compressed bytes from 100 plain bytes give 100 - 40 = 60.
  if (Compressing(jcb)) {
    IssueNote(kNoteCompressionRate,
              SavedPercentPair(compressed.bytes_high, compressed.bytes_low, plain.bytes_high, plain.bytes_low));
  }
}

void ListJobTiming(const JobControlBlock& jcb) {
  if (!ShowsFiles(jcb)) return;
  // The times are read before anything is printed, so they do not include the output of this
  // listing.
  const auto [elapsed, processor] = ProcessTimes();
  Ruler(11);
  IssueNote(kNoteTimes, elapsed, processor);
  Ruler(11);
}

}  // namespace vesk
