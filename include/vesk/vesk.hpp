// vesk: the record-file compression library behind the vesk4 command.
//
// Jobs: Compress, Decompress and RunJob run a whole job as the command line does; keywords
// are the command line's (`mode=adc,inrecformat=fix,inrecsize=80`), joined by commas. They
// run through the same job runner as the vesk4 program, so the two cannot drift apart, and a
// file compressed by either is the same bytes for the same keywords.
//
// Records: Reader opens a compressed file and hands out its members (stored name and
// attributes) and their records; Writer creates a compressed file from members and records
// put one by one, with the settings of the same keywords.
//
// Errors are statuses: the number of the message the command line shows (or the system's
// error number) and its text. Jobs write their messages to the standard error stream as
// the command line does (`show=error` keeps them to errors, `show=none` silent).
//
// The support files (veskmsg.dat, veskdef.dat) are found beside the vesk4 program of the
// installation the library belongs to, or in the folder named by VESK_SUPPORT_DIR.
//
// Threads: calls into the library from several threads are safe; they take turns (one job
// or record call at a time in a process). Run many jobs at once in several processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::api {

// The outcome of a call: 0 for success, else the job's final status as the command line
// returns it (`code`), its message number (`number`: the low 24 bits of the code; for an
// error of the system its error number) and the message text.
struct Status {
  std::int32_t code = 0;
  std::uint32_t number = 0;
  bool system_error = false;
  std::string text;
  bool ok() const { return code == 0; }
};

// What a job moved, summed over the compressed files it wrote or read, as its listing counts
// it: the records and bytes of the plain data (records without their line ends or length
// fields), and the bytes of the compressed files' blocks.
struct JobResult {
  Status status;
  std::uint64_t records = 0;
  std::uint64_t plain_bytes = 0;
  std::uint64_t compressed_bytes = 0;
};

// Runs one job from a parameter string, exactly as `vesk4 <parameters>` does (the arguments
// of the command line are joined by commas): `compress,veskin=a.txt,veskfile=a.vsk`.
JobResult RunJob(std::string_view parameters);
// compress with the inputs (names or wildcards) into one compressed file (a member each).
JobResult Compress(const std::vector<std::string>& inputs, const std::string& output, std::string_view keywords = {});
// decompress the compressed file into output (empty: the members' stored names).
JobResult Decompress(const std::string& path, const std::string& output, std::string_view keywords = {});

// A member as stored: its name, its description and its attribute record.
struct Member {
  std::string name;
  std::int32_t organisation = 0;
  std::int32_t record_format = 0;  // the record layer's code: 0 var_2b, 1 fix, 3 text ...
  std::int32_t record_size = 0;
  std::int32_t block_size = 0;
  std::vector<std::uint8_t> attributes;  // empty when the member has none
  std::uint32_t method = 0;              // the method that coded it (mode=)
};

// Reads a compressed file record by record.
//   vesk::api::Reader r;
//   if (!r.Open("data.vsk", "password=secret").ok()) ...
//   vesk::api::Member m;
//   while (r.NextMember(m)) { std::span<const std::uint8_t> rec; while (r.NextRecord(rec)) ... }
//   vesk::api::Status s = r.Close();  // the final status: any failure on the way, checks included
class Reader {
 public:
  Reader();
  ~Reader();
  Reader(Reader&&) noexcept;
  Reader& operator=(Reader&&) noexcept;

  // Opens the compressed file with the decompress keywords (password=, cryptmode=, the
  // compressed file's description).
  Status Open(const std::string& path, std::string_view keywords = {});
  // The next member: false at the end of the file or on an error (status()).
  bool NextMember(Member& member);
  // The next record of the current member, valid until the next call: false at the end of
  // the member (its checks passed) or on an error (status()).
  bool NextRecord(std::span<const std::uint8_t>& record);
  // The first error met, or 0.
  const Status& status() const;
  // Closes the file: the final status.
  Status Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes a compressed file record by record, with the compress keywords (mode=, cryptmode=,
// password=, veskcode=, the input description inrecformat= ... stored with each member). The
// file takes its name at Close when everything was written; until then it is a hidden
// temporary file beside it.
class Writer {
 public:
  Writer();
  ~Writer();
  Writer(Writer&&) noexcept;
  Writer& operator=(Writer&&) noexcept;

  Status Open(const std::string& path, std::string_view keywords = {});
  // Ends the member before, if any, and begins one stored under the name.
  Status BeginMember(const std::string& name);
  Status Put(std::span<const std::uint8_t> record);
  Status Put(std::string_view record);
  // Ends the last member and the file: the final status. After a failure the file is not
  // written.
  Status Close();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The library's version, as vesk4 shows it.
std::string Version();

}  // namespace vesk::api
