// The catalogue of message numbers: every status and every issued line of the program,
// each named once here. The numbers are the contract with the message files
// (supportfiles/veskmsg_*.txt), the exit codes and the callers of the library; never
// renumber one. Texts from 2000 up are built into the program (messages/messages.cpp).
//
// Numbers below 1000 are statuses (Status), returned by the layer that finds the condition;
// the layer passing one up may add its origin bits (see status.hpp). Numbers from 1000 up
// are only ever written out: notes, prompts, the keyword echo and the listing.
#pragma once

#include <cstdint>

#include "support/status.hpp"

namespace vesk {

// == Signals between the layers and warnings of the record layer, the file search and the
// compressed-file handle. 2, 6 and 9 never end a job by themselves.
// The searched name holds wildcards (no text).
inline constexpr Status kHasWildcards = Status::Msg(1);
// End of data reached.
inline constexpr Status kEndOfData = Status::Msg(2);
// An empty record marked in the bitmap was skipped.
inline constexpr Status kMarkedEmptyRecord = Status::Msg(3);
// A short fix record was padded with the fill.
inline constexpr Status kRecordPadded = Status::Msg(4);
// Position key not supported.
inline constexpr Status kPositionKeyNotSupported = Status::Msg(5);
// Another member follows in the compressed file.
inline constexpr Status kNextMember = Status::Msg(6);
// Segment encryption does not match the key state.
inline constexpr Status kEncryptionMismatch = Status::Msg(7);
// No header, attributes or user data to return.
inline constexpr Status kNoMemberData = Status::Msg(9);

// == Compressed-file container: open, header and block framing; record-file detection.
// Not a compressed file, unknown kind or too short.
inline constexpr Status kNotCompressedFile = Status::Msg(10);
// Control record, trailer order or end marker wrong.
inline constexpr Status kContainerFormatError = Status::Msg(11);
// Cx7 allows blocks of at most 4095 bytes.
inline constexpr Status kCharacterBlockTooLong = Status::Msg(12);
// The file ends where a control record is due.
inline constexpr Status kContainerTruncated = Status::Msg(13);
// Block checksum mismatch.
inline constexpr Status kBlockChecksumError = Status::Msg(14);
// Record above 32764 bytes for cx8, cx7, vr8.
inline constexpr Status kRecordTooLongForMatrix = Status::Msg(15);
// Record above the segment buffer.
inline constexpr Status kRecordTooLongForSegment = Status::Msg(16);
// Only a file header, no block framing.
inline constexpr Status kHeaderWithoutBlocks = Status::Msg(17);
// One part (type 2) of a split compressed file.
inline constexpr Status kSplitPartType2 = Status::Msg(18);
// One part (type 1) of a split compressed file.
inline constexpr Status kSplitPartType1 = Status::Msg(19);

// == Parameter parser, compression methods and compressed-file handle.
// Direction missing or invalid.
inline constexpr Status kInvalidDirection = Status::Msg(20);
// No such method, or encryption the method lacks.
inline constexpr Status kMethodNotSupported = Status::Msg(22);
// Negative record length in the coded data.
inline constexpr Status kNegativeLength = Status::Msg(25);
// The character set is neither ASCII nor EBCDIC.
inline constexpr Status kInvalidCharacterSet = Status::Msg(26);
// Password or encryption check failed.
inline constexpr Status kKeyCheckFailed = Status::Msg(29);

// == Support files, record-file open and read, file search, parameter validation.
// File not found or empty.
inline constexpr Status kFileMissingOrEmpty = Status::Msg(30);
// No file found for an input or compressed name.
inline constexpr Status kNoFileFound = Status::Msg(31);
// Record file opened in an unknown mode.
inline constexpr Status kInvalidOpenMode = Status::Msg(32);
// Organisation other than sequential.
inline constexpr Status kNotSequential = Status::Msg(33);
// Record format not supported here.
inline constexpr Status kRecordFormatNotSupported = Status::Msg(34);
// Record size missing or invalid for the format.
inline constexpr Status kRecordSizeMissing = Status::Msg(35);
// Compressed-file block size not 0 or 80..65532.
inline constexpr Status kBlockSizeOutOfRange = Status::Msg(36);
// The output file name cannot be used.
inline constexpr Status kOutputNameUnusable = Status::Msg(39);

// == Key-management exit.
// The exit library cannot be loaded.
inline constexpr Status kExitLibraryNotLoaded = Status::Msg(40);
// The exit procedure is not in the library.
inline constexpr Status kExitProcedureNotFound = Status::Msg(41);
// The exit failed, or a reserved option is set.
inline constexpr Status kExitFailed = Status::Msg(43);

// == Support files.
// Message file damaged.
inline constexpr Status kMessageFileDamaged = Status::Msg(45);
// Definition file size, magic or checksum wrong.
inline constexpr Status kDefinitionFileDamaged = Status::Msg(47);

// == Record reader and writer.
// The file breaks its record format's rules.
inline constexpr Status kRecordFormatViolation = Status::Msg(50);
// The line's rest follows as the next record.
inline constexpr Status kLineTooLong = Status::Msg(51);
// File header above 32763 bytes.
inline constexpr Status kHeaderTooLong = Status::Msg(56);

// == Compression methods and compressed-file framing.
// Coded data: invalid code or count.
inline constexpr Status kMalformedData = Status::Msg(60);
// More than 1024 tokens in a vr8 piece.
inline constexpr Status kTooManyTokens = Status::Msg(61);
// End marker inside a piece.
inline constexpr Status kEarlyEndMarker = Status::Msg(62);
// adc/ndc segment checksum mismatch.
inline constexpr Status kSegmentChecksumError = Status::Msg(63);
// adc/ndc segment header checksum mismatch.
inline constexpr Status kSegmentHeaderChecksumError = Status::Msg(64);
// Single-record segment header length wrong.
inline constexpr Status kSingleRecordHeaderLength = Status::Msg(65);
// Column data do not match the record lengths.
inline constexpr Status kColumnMismatch = Status::Msg(66);
// Record order bytes inconsistent.
inline constexpr Status kOrderBytesInconsistent = Status::Msg(69);
// Format level or header bits not supported.
inline constexpr Status kUnsupportedFormatBits = Status::Msg(70);
// Records cut to the output size (cut in effect).
inline constexpr Status kRecordsCutToSize = Status::Msg(71);
// Record too long without cut; vr8 group code.
inline constexpr Status kRecordTooLongOrVr8Damaged = Status::Msg(72);
// Decoded length does not match the segment.
inline constexpr Status kDecodedLengthMismatch = Status::Msg(73);
// Check character or check byte mismatch.
inline constexpr Status kCheckByteMismatch = Status::Msg(74);

// == Parameter parser, handle options, input selection, output naming, terminals.
// Unknown keyword or option.
inline constexpr Status kUnknownKeyword = Status::Msg(81);
// Value too long, malformed or not supported.
inline constexpr Status kMalformedValue = Status::Msg(82);
// Input and output are the same file.
inline constexpr Status kSameFile = Status::Msg(85);
// Password above 64 bytes.
inline constexpr Status kPasswordTooLong = Status::Msg(89);
// Invalid value for a keyword.
inline constexpr Status kInvalidValue = Status::Msg(90);
// Member selection brackets or rule broken.
inline constexpr Status kMalformedSelection = Status::Msg(92);
// Compressed data would go to a terminal.
inline constexpr Status kNotToTerminal = Status::Msg(93);
// Compressed data would come from a terminal.
inline constexpr Status kNotFromTerminal = Status::Msg(94);
// The password file holds no password line.
inline constexpr Status kNoPasswordInFile = Status::Msg(95);

// == Job driver and record reader.
// More names given than files were processed.
inline constexpr Status kTooManyNames = Status::Msg(102);
// A file could not be deleted.
inline constexpr Status kDeleteFailed = Status::Msg(103);
// No member matched the selection.
inline constexpr Status kNoMemberMatched = Status::Msg(104);
// The last line had no delimiter.
inline constexpr Status kNoFinalDelimiter = Status::Msg(105);
// Selection ended; some attributes missing.
inline constexpr Status kAttributesUnavailable = Status::Msg(106);

// == Record layer, compressed-file handle; code tables and parameter validation.
// Record cut to the size, or incomplete at the end.
inline constexpr Status kRecordCut = Status::Msg(111);
// Code table not 256 or 512 readable bytes.
inline constexpr Status kCodeTableInvalid = Status::Msg(112);
// No code table for the translation.
inline constexpr Status kNoCodeTable = Status::Msg(113);
// Secureinfo needs mode adc, ndc or zstd.
inline constexpr Status kSecureNeedsAdc = Status::Msg(114);
// Add to a file sealed by AES or secureinfo.
inline constexpr Status kSecureWithAdd = Status::Msg(115);

// == Key-management exit binding; container trailers and AES checks; warnings on protection.
// Exit and password given together.
inline constexpr Status kExitAndPassword = Status::Msg(348);
// Member number missing, doubled or foreign.
inline constexpr Status kMemberOutOfOrder = Status::Msg(351);
// Trailer counters do not match the data.
inline constexpr Status kTrailerCountersMismatch = Status::Msg(352);
// Trailer authentication value wrong.
inline constexpr Status kTrailerAuthenticationFailed = Status::Msg(354);
// The key derivation a compressed file names costs more than the job spends (kdflimit=).
inline constexpr Status kKdfCostTooHigh = Status::Msg(355);
// Checksum of a segment's AES trailer wrong.
inline constexpr Status kAesTrailerChecksumError = Status::Msg(356);
// Sampled checksum of an AES segment wrong.
inline constexpr Status kAesSampledChecksumError = Status::Msg(357);
// Warning: the own cipher detects no change (compressing with it, and reading it).
inline constexpr Status kOwnCipherWeak = Status::Msg(358);
// Warning: others can read or write the password file.
inline constexpr Status kPasswordFileReadable = Status::Msg(359);

// == An internal failure (-1) as the job reports it.
// Internal error or not enough memory.
inline constexpr Status kInternalFailure = Status::Msg(999);

// == Notes and texts of the message file (below 2000).
// System of origin of a member.
inline constexpr std::uint32_t kNoteOriginSystem = 1000;
// Output file.
inline constexpr std::uint32_t kNoteOutputFile = 1113;
// Elapsed and processor time.
inline constexpr std::uint32_t kNoteTimes = 1116;
// Records of the compressed file.
inline constexpr std::uint32_t kNoteCompressedRecords = 1120;
// Bytes of the compressed file.
inline constexpr std::uint32_t kNoteCompressedBytes = 1121;
// Records of the plain file.
inline constexpr std::uint32_t kNoteFileRecords = 1122;
// Bytes of the plain file.
inline constexpr std::uint32_t kNoteFileBytes = 1123;
// Saved percentage.
inline constexpr std::uint32_t kNoteCompressionRate = 1124;
// A line of its own text ("%s", built in).
inline constexpr std::uint32_t kEchoText = 1127;
// The compressed file concerned.
inline constexpr std::uint32_t kNoteFile = 1129;
// The input file or member concerned.
inline constexpr std::uint32_t kNoteInputFile = 1130;
// No new file can be made in the directory.
inline constexpr std::uint32_t kNoNewFileThere = 1131;
// The values a keyword accepts.
inline constexpr std::uint32_t kAcceptedValuesNote = 1132;
// Where the help is.
inline constexpr std::uint32_t kHelpNote = 1133;
// A record above the limit: number, file, length.
inline constexpr std::uint32_t kRecordTooLongNote = 1134;
// An incomplete record: number, file, length.
inline constexpr std::uint32_t kRecordIncompleteNote = 1135;
// A copy in place that failed after it began: the file, where its new content is.
inline constexpr std::uint32_t kNewContentKept = 1136;
// A compressed file that ends inside a member: the member, the output that keeps the members
// before it.
inline constexpr std::uint32_t kMembersBeforeKept = 1137;
// Another job writes the file at its end: the file.
inline constexpr std::uint32_t kWaitingForWriter = 1138;
// Level=.
inline constexpr std::uint32_t kEchoLevel = 1150;
// Record-level calls take no key-management exit.
inline constexpr std::uint32_t kNoExitHere = 1160;
// The keywords ask for no job.
inline constexpr std::uint32_t kNoJobHere = 1161;
// The check behind 351 or 352.
inline constexpr std::uint32_t kContainerCheckFailed = 1369;
// DTAUS E-record sums differ from the records.
inline constexpr std::uint32_t kDtausControlSumsDiffer = 1370;

// == The cases completing message 29, and the password prompts.
inline constexpr std::uint32_t kTextPasswordMissing = 1380;
inline constexpr std::uint32_t kTextPasswordWrong = 1381;
inline constexpr std::uint32_t kTextNotEncrypted = 1382;
inline constexpr std::uint32_t kTextDataChanged = 1383;
inline constexpr std::uint32_t kTextWrongOrChanged = 1384;
inline constexpr std::uint32_t kTextPasswordsDiffer = 1385;
inline constexpr std::uint32_t kTextNoTerminal = 1386;
inline constexpr std::uint32_t kTextPasswordPrompt = 1387;
inline constexpr std::uint32_t kTextPasswordAgain = 1388;
inline constexpr std::uint32_t kTextCryptModesMixed = 1389;

// == The keyword echo and the listing's settings lines (built in; keyword=value). A delimiter
// line of two bytes uses the number after the one-byte line.
inline constexpr std::uint32_t kEchoAttributes = 2000;
inline constexpr std::uint32_t kEchoBlockSize = 2001;
inline constexpr std::uint32_t kEchoCloseDisposition = 2002;
inline constexpr std::uint32_t kEchoCodeTable = 2003;
inline constexpr std::uint32_t kEchoCryptMode = 2004;
inline constexpr std::uint32_t kEchoDevice = 2005;
inline constexpr std::uint32_t kEchoDataExit1 = 2006;       // exitd10
inline constexpr std::uint32_t kEchoDataExit2 = 2007;       // exitd20
inline constexpr std::uint32_t kEchoKeyExit1 = 2008;        // exitk10
inline constexpr std::uint32_t kEchoKeyExit2 = 2009;        // exitk20
inline constexpr std::uint32_t kEchoCharacterSet = 2010;    // veskcode
inline constexpr std::uint32_t kEchoCompressedFile = 2011;  // veskfile
inline constexpr std::uint32_t kEchoInputFile = 2012;       // veskin
inline constexpr std::uint32_t kEchoOutputFile = 2013;      // veskout
inline constexpr std::uint32_t kEchoDirection = 2014;
inline constexpr std::uint32_t kEchoInBlockSize = 2015;
inline constexpr std::uint32_t kEchoInCloseDisposition = 2016;
inline constexpr std::uint32_t kEchoInDelete = 2017;
inline constexpr std::uint32_t kEchoInDevice = 2018;
inline constexpr std::uint32_t kEchoInOptions = 2019;
inline constexpr std::uint32_t kEchoInOrganisation = 2020;
inline constexpr std::uint32_t kEchoInDelimiter = 2021;  // and 2022 for two bytes
inline constexpr std::uint32_t kEchoInRecordFormat = 2023;
inline constexpr std::uint32_t kEchoInRecordSize = 2024;
inline constexpr std::uint32_t kEchoInUserIo = 2025;
inline constexpr std::uint32_t kEchoBufferSize = 2026;  // maxbuffer
inline constexpr std::uint32_t kEchoMaxRecords = 2027;
inline constexpr std::uint32_t kEchoMessageFile = 2028;
inline constexpr std::uint32_t kEchoMode = 2029;
inline constexpr std::uint32_t kEchoOptions = 2030;
inline constexpr std::uint32_t kEchoOrganisation = 2031;
inline constexpr std::uint32_t kEchoOutBlockSize = 2032;
inline constexpr std::uint32_t kEchoOutCloseDisposition = 2033;
inline constexpr std::uint32_t kEchoOutDevice = 2034;
inline constexpr std::uint32_t kEchoOutOptions = 2035;
inline constexpr std::uint32_t kEchoOutOrganisation = 2036;
inline constexpr std::uint32_t kEchoOutPath = 2037;
inline constexpr std::uint32_t kEchoOutDelimiter = 2038;  // and 2039 for two bytes
inline constexpr std::uint32_t kEchoOutRecordFormat = 2040;
inline constexpr std::uint32_t kEchoOutRecordSize = 2041;
inline constexpr std::uint32_t kEchoOutUserIo = 2042;
inline constexpr std::uint32_t kEchoPadChar = 2043;
inline constexpr std::uint32_t kEchoParameterFile = 2044;
inline constexpr std::uint32_t kEchoDelimiter = 2045;  // and 2046 for two bytes
inline constexpr std::uint32_t kEchoRecordFormat = 2047;
inline constexpr std::uint32_t kEchoRecordSize = 2048;
inline constexpr std::uint32_t kEchoShow = 2049;
inline constexpr std::uint32_t kEchoTranslate = 2050;
inline constexpr std::uint32_t kEchoTrimChar = 2051;
inline constexpr std::uint32_t kEchoUserIo = 2052;
inline constexpr std::uint32_t kEchoEffort = 2053;
inline constexpr std::uint32_t kEchoKdfLimit = 2054;
inline constexpr std::uint32_t kEchoThreads = 2059;
inline constexpr std::uint32_t kEchoSync = 2060;

}  // namespace vesk
