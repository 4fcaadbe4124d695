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

// Signals between the layers and warnings of the record layer, the file search and the
// compressed-file handle. 2, 6 and 9 never end a job by themselves.
inline constexpr Status kHasWildcards = Status::Msg(1);              // the searched name holds wildcards (no text)
inline constexpr Status kEndOfData = Status::Msg(2);                 // end of data reached
inline constexpr Status kMarkedEmptyRecord = Status::Msg(3);         // an empty record marked in the bitmap was skipped
inline constexpr Status kRecordPadded = Status::Msg(4);              // a short fix record was padded with the fill
inline constexpr Status kPositionKeyNotSupported = Status::Msg(5);   // position key not supported
inline constexpr Status kNextMember = Status::Msg(6);                // another member follows in the compressed file
inline constexpr Status kEncryptionMismatch = Status::Msg(7);        // segment encryption does not match the key state
inline constexpr Status kNoMemberData = Status::Msg(9);              // no header, attributes or user data to return

// Compressed-file container: open, header and block framing; record-file detection.
inline constexpr Status kNotCompressedFile = Status::Msg(10);        // not a compressed file, unknown kind or too short
inline constexpr Status kContainerFormatError = Status::Msg(11);     // control record, trailer order or end marker wrong
inline constexpr Status kCharacterBlockTooLong = Status::Msg(12);    // cx7 allows blocks of at most 4095 bytes
inline constexpr Status kContainerTruncated = Status::Msg(13);       // the file ends where a control record is due
inline constexpr Status kBlockChecksumError = Status::Msg(14);       // block checksum mismatch
inline constexpr Status kRecordTooLongForMatrix = Status::Msg(15);   // record above 32764 bytes for cx8, cx7, vr8
inline constexpr Status kRecordTooLongForSegment = Status::Msg(16);  // record above the segment buffer
inline constexpr Status kHeaderWithoutBlocks = Status::Msg(17);      // only a file header, no block framing
inline constexpr Status kSplitPartType2 = Status::Msg(18);           // one part (type 2) of a split compressed file
inline constexpr Status kSplitPartType1 = Status::Msg(19);           // one part (type 1) of a split compressed file

// Parameter parser, compression methods and compressed-file handle.
inline constexpr Status kInvalidDirection = Status::Msg(20);         // direction missing or invalid
inline constexpr Status kMethodNotSupported = Status::Msg(22);       // no such method, or encryption the method lacks
inline constexpr Status kNegativeLength = Status::Msg(25);           // negative record length in the coded data
inline constexpr Status kInvalidCharacterSet = Status::Msg(26);      // the character set is neither ASCII nor EBCDIC
inline constexpr Status kKeyCheckFailed = Status::Msg(29);           // password or encryption check failed

// Support files, record-file open and read, file search, parameter validation.
inline constexpr Status kFileMissingOrEmpty = Status::Msg(30);       // file not found or empty
inline constexpr Status kNoFileFound = Status::Msg(31);              // no file found for an input or compressed name
inline constexpr Status kInvalidOpenMode = Status::Msg(32);          // record file opened in an unknown mode
inline constexpr Status kNotSequential = Status::Msg(33);            // organisation other than sequential
inline constexpr Status kRecordFormatNotSupported = Status::Msg(34);  // record format not supported here
inline constexpr Status kRecordSizeMissing = Status::Msg(35);        // record size missing or invalid for the format
inline constexpr Status kBlockSizeOutOfRange = Status::Msg(36);      // compressed-file block size not 0 or 80..65532
inline constexpr Status kOutputNameUnusable = Status::Msg(39);       // the output file name cannot be used

// Key-management exit.
inline constexpr Status kExitLibraryNotLoaded = Status::Msg(40);     // the exit library cannot be loaded
inline constexpr Status kExitProcedureNotFound = Status::Msg(41);    // the exit procedure is not in the library
inline constexpr Status kExitFailed = Status::Msg(43);               // the exit failed, or a reserved option is set

// Support files.
inline constexpr Status kMessageFileDamaged = Status::Msg(45);       // message file damaged
inline constexpr Status kDefinitionFileDamaged = Status::Msg(47);    // definition file size, magic or checksum wrong

// Record reader and writer.
inline constexpr Status kRecordFormatViolation = Status::Msg(50);    // the file breaks its record format's rules
inline constexpr Status kLineTooLong = Status::Msg(51);              // the line's rest follows as the next record
inline constexpr Status kHeaderTooLong = Status::Msg(56);            // file header above 32763 bytes

// Compression methods and compressed-file framing.
inline constexpr Status kMalformedData = Status::Msg(60);            // coded data: invalid code or count
inline constexpr Status kTooManyTokens = Status::Msg(61);            // more than 1024 tokens in a vr8 piece
inline constexpr Status kEarlyEndMarker = Status::Msg(62);           // end marker inside a piece
inline constexpr Status kSegmentChecksumError = Status::Msg(63);     // adc/ndc segment checksum mismatch
inline constexpr Status kSegmentHeaderChecksumError = Status::Msg(64);  // adc/ndc segment header checksum mismatch
inline constexpr Status kSingleRecordHeaderLength = Status::Msg(65);  // single-record segment header length wrong
inline constexpr Status kColumnMismatch = Status::Msg(66);           // column data do not match the record lengths
inline constexpr Status kOrderBytesInconsistent = Status::Msg(69);   // record order bytes inconsistent
inline constexpr Status kUnsupportedFormatBits = Status::Msg(70);    // format level or header bits not supported
inline constexpr Status kRecordsCutToSize = Status::Msg(71);         // records cut to the output size (cut in effect)
inline constexpr Status kRecordTooLongOrVr8Damaged = Status::Msg(72);  // record too long without cut; vr8 group code
inline constexpr Status kDecodedLengthMismatch = Status::Msg(73);    // decoded length does not match the segment
inline constexpr Status kCheckByteMismatch = Status::Msg(74);        // check character or check byte mismatch

// Parameter parser, handle options, input selection, output naming, terminals.
inline constexpr Status kUnknownKeyword = Status::Msg(81);           // unknown keyword or option
inline constexpr Status kMalformedValue = Status::Msg(82);           // value too long, malformed or not supported
inline constexpr Status kSameFile = Status::Msg(85);                 // input and output are the same file
inline constexpr Status kPasswordTooLong = Status::Msg(89);          // password above 64 bytes
inline constexpr Status kInvalidValue = Status::Msg(90);             // invalid value for a keyword
inline constexpr Status kMalformedSelection = Status::Msg(92);       // member selection brackets or rule broken
inline constexpr Status kNotToTerminal = Status::Msg(93);            // compressed data would go to a terminal
inline constexpr Status kNotFromTerminal = Status::Msg(94);          // compressed data would come from a terminal
inline constexpr Status kNoPasswordInFile = Status::Msg(95);         // the password file holds no password line

// Job driver and record reader.
inline constexpr Status kTooManyNames = Status::Msg(102);            // more names given than files were processed
inline constexpr Status kDeleteFailed = Status::Msg(103);            // a file could not be deleted
inline constexpr Status kNoMemberMatched = Status::Msg(104);         // no member matched the selection
inline constexpr Status kNoFinalDelimiter = Status::Msg(105);        // the last line had no delimiter
inline constexpr Status kAttributesUnavailable = Status::Msg(106);   // selection ended; some attributes missing

// Record layer, compressed-file handle; code tables and parameter validation.
inline constexpr Status kRecordCut = Status::Msg(111);               // record cut to the size, or incomplete at the end
inline constexpr Status kCodeTableInvalid = Status::Msg(112);        // code table not 256 or 512 readable bytes
inline constexpr Status kNoCodeTable = Status::Msg(113);             // no code table for the translation
inline constexpr Status kSecureNeedsAdc = Status::Msg(114);          // secureinfo needs mode adc, ndc or zstd
inline constexpr Status kSecureWithAdd = Status::Msg(115);           // add to a file sealed by AES or secureinfo

// Key-management exit binding; container trailers and AES checks; warnings on protection.
inline constexpr Status kExitAndPassword = Status::Msg(348);         // exit and password given together
inline constexpr Status kMemberOutOfOrder = Status::Msg(351);        // member number missing, doubled or foreign
inline constexpr Status kTrailerCountersMismatch = Status::Msg(352);  // trailer counters do not match the data
inline constexpr Status kTrailerAuthenticationFailed = Status::Msg(354);  // trailer authentication value wrong
inline constexpr Status kAesTrailerChecksumError = Status::Msg(356);  // checksum of a segment's AES trailer wrong
inline constexpr Status kAesSampledChecksumError = Status::Msg(357);  // sampled checksum of an AES segment wrong
inline constexpr Status kOwnCipherWeak = Status::Msg(358);           // warning: the own cipher detects no change
inline constexpr Status kPasswordFileReadable = Status::Msg(359);    // warning: others can read the password file

// An internal failure (-1) as the job reports it.
inline constexpr Status kInternalFailure = Status::Msg(999);         // internal error or not enough memory

// Notes and texts of the message file (below 2000).
inline constexpr std::uint32_t kNoteOriginSystem = 1000;     // system of origin of a member
inline constexpr std::uint32_t kNoteOutputFile = 1113;       // output file
inline constexpr std::uint32_t kNoteTimes = 1116;            // elapsed and processor time
inline constexpr std::uint32_t kNoteCompressedRecords = 1120;  // records of the compressed file
inline constexpr std::uint32_t kNoteCompressedBytes = 1121;  // bytes of the compressed file
inline constexpr std::uint32_t kNoteFileRecords = 1122;      // records of the plain file
inline constexpr std::uint32_t kNoteFileBytes = 1123;        // bytes of the plain file
inline constexpr std::uint32_t kNoteCompressionRate = 1124;  // saved percentage
inline constexpr std::uint32_t kEchoText = 1127;             // a line of its own text ("%s", built in)
inline constexpr std::uint32_t kNoteFile = 1129;             // the compressed file concerned
inline constexpr std::uint32_t kNoteInputFile = 1130;        // the input file or member concerned
inline constexpr std::uint32_t kNoNewFileThere = 1131;       // no new file can be made in the directory
inline constexpr std::uint32_t kAcceptedValuesNote = 1132;   // the values a keyword accepts
inline constexpr std::uint32_t kHelpNote = 1133;             // where the help is
inline constexpr std::uint32_t kRecordTooLongNote = 1134;    // a record above the limit: number, file, length
inline constexpr std::uint32_t kRecordIncompleteNote = 1135;  // an incomplete record: number, file, length
inline constexpr std::uint32_t kEchoLevel = 1150;            // level=
inline constexpr std::uint32_t kNoExitHere = 1160;           // record-level calls take no key-management exit
inline constexpr std::uint32_t kNoJobHere = 1161;            // the keywords ask for no job
inline constexpr std::uint32_t kContainerCheckFailed = 1369;  // the check behind 351 or 352
inline constexpr std::uint32_t kDtausControlSumsDiffer = 1370;  // DTAUS E-record sums differ from the records

// The cases completing message 29, and the password prompts.
inline constexpr std::uint32_t kTextPasswordMissing = 1380;
inline constexpr std::uint32_t kTextPasswordWrong = 1381;
inline constexpr std::uint32_t kTextNotEncrypted = 1382;
inline constexpr std::uint32_t kTextDataChanged = 1383;
inline constexpr std::uint32_t kTextWrongOrChanged = 1384;
inline constexpr std::uint32_t kTextPasswordsDiffer = 1385;
inline constexpr std::uint32_t kTextNoTerminal = 1386;
inline constexpr std::uint32_t kTextPasswordPrompt = 1387;
inline constexpr std::uint32_t kTextPasswordAgain = 1388;

// The keyword echo and the listing's settings lines (built in; keyword=value). A delimiter
// line of two bytes uses the number after the one-byte line.
inline constexpr std::uint32_t kEchoAttributes = 2000;
inline constexpr std::uint32_t kEchoBlockSize = 2001;
inline constexpr std::uint32_t kEchoCloseDisposition = 2002;
inline constexpr std::uint32_t kEchoCodeTable = 2003;
inline constexpr std::uint32_t kEchoCryptMode = 2004;
inline constexpr std::uint32_t kEchoDevice = 2005;
inline constexpr std::uint32_t kEchoDataExit1 = 2006;        // exitd10
inline constexpr std::uint32_t kEchoDataExit2 = 2007;        // exitd20
inline constexpr std::uint32_t kEchoKeyExit1 = 2008;         // exitk10
inline constexpr std::uint32_t kEchoKeyExit2 = 2009;         // exitk20
inline constexpr std::uint32_t kEchoCharacterSet = 2010;     // veskcode
inline constexpr std::uint32_t kEchoCompressedFile = 2011;   // veskfile
inline constexpr std::uint32_t kEchoInputFile = 2012;        // veskin
inline constexpr std::uint32_t kEchoOutputFile = 2013;       // veskout
inline constexpr std::uint32_t kEchoDirection = 2014;
inline constexpr std::uint32_t kEchoInBlockSize = 2015;
inline constexpr std::uint32_t kEchoInCloseDisposition = 2016;
inline constexpr std::uint32_t kEchoInDelete = 2017;
inline constexpr std::uint32_t kEchoInDevice = 2018;
inline constexpr std::uint32_t kEchoInOptions = 2019;
inline constexpr std::uint32_t kEchoInOrganisation = 2020;
inline constexpr std::uint32_t kEchoInDelimiter = 2021;      // and 2022 for two bytes
inline constexpr std::uint32_t kEchoInRecordFormat = 2023;
inline constexpr std::uint32_t kEchoInRecordSize = 2024;
inline constexpr std::uint32_t kEchoInUserIo = 2025;
inline constexpr std::uint32_t kEchoBufferSize = 2026;       // maxbuffer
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
inline constexpr std::uint32_t kEchoOutDelimiter = 2038;     // and 2039 for two bytes
inline constexpr std::uint32_t kEchoOutRecordFormat = 2040;
inline constexpr std::uint32_t kEchoOutRecordSize = 2041;
inline constexpr std::uint32_t kEchoOutUserIo = 2042;
inline constexpr std::uint32_t kEchoPadChar = 2043;
inline constexpr std::uint32_t kEchoParameterFile = 2044;
inline constexpr std::uint32_t kEchoDelimiter = 2045;        // and 2046 for two bytes
inline constexpr std::uint32_t kEchoRecordFormat = 2047;
inline constexpr std::uint32_t kEchoRecordSize = 2048;
inline constexpr std::uint32_t kEchoShow = 2049;
inline constexpr std::uint32_t kEchoTranslate = 2050;
inline constexpr std::uint32_t kEchoTrimChar = 2051;
inline constexpr std::uint32_t kEchoUserIo = 2052;
inline constexpr std::uint32_t kEchoEffort = 2053;
inline constexpr std::uint32_t kEchoThreads = 2059;

}  // namespace vesk
