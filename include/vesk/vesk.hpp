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
// Threads: calls into the library from several threads are safe, on one reader or writer
// too; they take turns (one job or record call at a time in a process). A Close while another
// thread is in a call on the same reader or writer waits for that call; the calls after it
// fail with a status. Run many jobs at once in several processes.
//
// Failures never leave the library as exceptions: they are statuses, including those met in
// a destructor (LastDestructorStatus).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
// RunJob with a check that the job asks about ten times a second while it moves records, on
// the calling thread: when it answers true the job ends as a failed one with the system error
// EINTR (code 4), and the files it was writing are removed as after any other failure (a host
// that handles Ctrl-C itself stops a job this way). The check must not call the library.
JobResult RunJob(std::string_view parameters, const std::function<bool()>& interrupted);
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
  // The same, copied into `record` while the reader is held: for a reader that several
  // threads share, where a span could be overwritten by another thread's call.
  bool NextRecord(std::vector<std::uint8_t>& record);
  // Up to `count` records of the current member in one call, copied while the reader is held:
  // their bytes end to end are appended to `data` and the end of each (an offset in `data`)
  // to `ends`. Returns how many were added; fewer than `count` at the end of the member, 0
  // there or on an error (status()).
  std::size_t NextRecords(std::vector<std::uint8_t>& data, std::vector<std::size_t>& ends, std::size_t count);
  // The first error met, or 0; after Close (or before Open) a failure: the reader is not open.
  // The reference is to this thread's copy, valid until its next call of status().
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
  // Gives the file up, as the destructor of a writer not closed does: nothing takes its name
  // and the temporary file is removed. The status is the first failure met on the way (the
  // ending of the file included), or 0.
  Status Abandon();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The status of the close that the last Reader or Writer destroyed on this thread while it
// was open made in its destructor (a writer not closed is given up, see Writer::Abandon), or
// 0 when that succeeded or no such destructor ran. A destructor cannot return it.
Status LastDestructorStatus();

// The library's version, as vesk4 shows it.
std::string Version();

}  // namespace vesk::api
