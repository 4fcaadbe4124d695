// The library's public operations (include/vesk/vesk.hpp) over the job runner and the
// compressed-file handle: jobs run through RunJob as the program's do; the record-level reader
// and writer parse their keywords as a job does and open the handle with the job's settings.
#include "vesk/vesk.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "container/compressed_file.hpp"
#include "frame/handle_settings.hpp"
#include "frame/job.hpp"
#include "frame/job_files.hpp"
#include "frame/job_run.hpp"
#include "frame/passwords.hpp"
#include "frame/staged_file.hpp"
#include "messages/message_file.hpp"
#include "messages/messages.hpp"
#include "params/control_block.hpp"
#include "params/parser.hpp"
#include "support/fatal.hpp"
#include "support/support_files.hpp"
#include "support/system.hpp"

#ifndef VESK_SUPPORT_RELATIVE
#define VESK_SUPPORT_RELATIVE "../bin"
#endif

namespace vesk::api {
namespace {

using container::CompressedFile;

// One call at a time enters the engine: the message stream, the support data and the
// interrupt clean-up are the process's. Every public call takes it before it looks at any
// state, that of its reader or writer included.
std::mutex g_engine;
// The thread inside the engine, so that a call from inside a job on the same thread (from its
// interrupt check) is refused instead of waiting for itself.
std::atomic<std::thread::id> g_engine_owner{};

class EngineLock {
 public:
  EngineLock() {
    if (g_engine_owner.load() == std::this_thread::get_id()) return;
    g_engine.lock();
    g_engine_owner.store(std::this_thread::get_id());
    locked_ = true;
  }
  ~EngineLock() {
    if (!locked_) return;
    g_engine_owner.store(std::thread::id());
    g_engine.unlock();
  }
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
  // Whether this thread was inside the engine already.
  bool reentered() const { return !locked_; }

 private:
  bool locked_ = false;
};

// The status of the close a destructor made, per thread (LastDestructorStatus).
thread_local Status t_destructor_status;

Status FromStatus(vesk::Status s) {
  Status out;
  if (s.ok()) return out;
  if (s.internal()) s = kInternalFailure;
  out.code = s.code();
  if (s.is_os_error()) {
    out.system_error = true;
    out.number = s.os_error();
    char buffer[256];
    out.text = strerror_r(static_cast<int>(out.number), buffer, sizeof buffer);
  } else {
    out.number = s.message();
    out.text = MessageText(out.number);
    // A text of a status ends with its insert (empty here).
    while (!out.text.empty() && (out.text.back() == ' ' || out.text.back() == ':')) out.text.pop_back();
    if (out.text.size() >= 2 && out.text.compare(out.text.size() - 2, 2, "%s") == 0) {
      out.text.resize(out.text.size() - 2);
      while (!out.text.empty() && (out.text.back() == ' ' || out.text.back() == ':')) out.text.pop_back();
    }
  }
  return out;
}

Status Failure(std::int32_t code, std::string text) {
  Status out;
  out.code = code;
  out.number = static_cast<std::uint32_t>(code);
  out.text = std::move(text);
  return out;
}

// The folders where the support files may be: VESK_SUPPORT_DIR, then the installation's
// program folder relative to this library, then that of a build tree (bin beside lib).
std::vector<std::string> SupportFolders() {
  std::vector<std::string> folders;
  if (const char* given = std::getenv("VESK_SUPPORT_DIR"); given != nullptr && *given != '\0') {
    folders.emplace_back(given);
    return folders;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Version), &info) != 0 && info.dli_fname != nullptr) {
    std::string library = info.dli_fname;
    const auto slash = library.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : library.substr(0, slash);
    folders.push_back(folder + "/" VESK_SUPPORT_RELATIVE);
    folders.push_back(folder + "/../bin");
  }
  // Linked into a program: beside the program.
  if (SetProgramPath({}).ok()) folders.push_back(SetProgramDirectory());
  return folders;
}

// Loads the message and definition files once (under the engine lock).
Status EnsureSupportFiles() {
  static bool loaded = false;
  static Status failure;
  if (loaded) return Status();
  if (!failure.ok()) return failure;
  const std::vector<std::string> folders = SupportFolders();
  for (const std::string& folder : folders) {
    const std::string dir = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    if (!IsFile(dir + kMessageFileName) || !IsFile(dir + kDefinitionFileName)) continue;
    SetProgramDirectory(dir);
    // A support file that cannot be read is an internal failure (-1, listed as 999) here.
    if (vesk::Status s = LoadMessageFile(dir + kMessageFileName); !s.ok()) {
      failure = Failure(s.is_os_error() ? -1 : s.code(), "the message file cannot be used: " + dir + kMessageFileName);
      return failure;
    }
    if (vesk::Status s = LoadDefinitionFile(dir + kDefinitionFileName); !s.ok()) {
      failure = FromStatus(s.is_os_error() ? vesk::Status::Internal() : s);
      failure.text += ": " + dir + kDefinitionFileName;
      return failure;
    }
    loaded = true;
    return Status();
  }
  std::string tried;
  for (const std::string& folder : folders) tried += (tried.empty() ? "" : ", ") + folder;
  failure = Failure(kFileMissingOrEmpty.code(), std::string("the support files ") + kMessageFileName + " and " +
                                                    kDefinitionFileName + " were not found (looked in: " + tried +
                                                    "; VESK_SUPPORT_DIR names their folder)");
  return failure;
}

std::string JoinParameters(std::string_view head, std::string_view keywords) {
  std::string parameters(head);
  if (!keywords.empty()) {
    parameters += ',';
    parameters += keywords;
  }
  return parameters;
}

Status Reentered() { return Failure(-1, "the library was called from inside a job on the same thread"); }

// What an exception that reached the library's boundary becomes: the program's fatal end (-3)
// with its text, or an internal failure (999) for memory exhaustion and anything else.
Status FromException() noexcept {
  try {
    throw;
  } catch (const FatalError& e) {
    return Failure(-3, e.what());
  } catch (...) {
    return FromStatus(vesk::Status::Internal());
  }
}

// The parameter string is handed to the job, which masks its passwords: no copy stays.
JobResult RunLocked(std::string parameters, std::function<bool()> interrupted = {}) {
  JobResult result;
  const EngineLock lock;
  if (lock.reentered()) {
    result.status = Reentered();
    return result;
  }
  try {
    result.status = EnsureSupportFiles();
    if (!result.status.ok()) return result;
    JobTotals totals;
    const std::int32_t code = vesk::RunJob(std::move(parameters), &totals, std::move(interrupted));
    result.status = FromStatus(vesk::Status::FromRaw(code));
    result.status.code = code;
    result.records = totals.plain_records;
    result.plain_bytes = totals.plain_bytes;
    result.compressed_bytes = totals.compressed_bytes;
  } catch (...) {
    result.status = FromException();
  }
  return result;
}

// The parsed keywords of a record-level reader or writer, with the password asked for when
// they say so, the exit bound (and refused) and the job's steps before its loop done.
struct ParsedJob {
  std::unique_ptr<JobControlBlock> jcb = std::make_unique<JobControlBlock>();
  JobRun run;
};

vesk::Status ParseJob(ParsedJob& job, std::string parameters) {
  JobControlBlock& jcb = *job.jcb;
  jcb.parameter_copy = std::move(parameters);
  const auto outcome = ParseParameters(jcb);
  if (!outcome.ok()) return outcome.status();
  if (*outcome != ParseOutcome::kReady) {
    IssueMessage(kError, kNoJobHere, jcb.parameter_copy);
    return vesk::Status::Msg(kNoJobHere);
  }
  RETURN_IF_ERROR(AskForPassword(jcb, job.run));
  RETURN_IF_ERROR(job.run.key_exit.Bind(jcb));
  if (job.run.key_exit.bound()) {
    IssueMessage(kError, kNoExitHere, jcb.parameter_copy);
    return vesk::Status::Msg(kNoExitHere);
  }
  return vesk::Status::Ok();
}

}  // namespace

std::string Version() { return FileVersion(); }

Status LastDestructorStatus() { return t_destructor_status; }

JobResult RunJob(std::string_view parameters) { return RunLocked(std::string(parameters)); }

JobResult RunJob(std::string_view parameters, const std::function<bool()>& interrupted) {
  return RunLocked(std::string(parameters), interrupted);
}

JobResult Compress(const std::vector<std::string>& inputs, const std::string& output, std::string_view keywords) {
  std::string head = "compress";
  if (inputs.size() == 1) {
    head += ",veskin=" + inputs.front();
  } else if (!inputs.empty()) {
    head += ",veskin=(";
    for (std::size_t n = 0; n < inputs.size(); ++n) head += (n == 0 ? "" : ",") + inputs[n];
    head += ")";
  }
  if (!output.empty()) head += ",veskfile=" + output;
  return RunLocked(JoinParameters(head, keywords));
}

JobResult Decompress(const std::string& path, const std::string& output, std::string_view keywords) {
  std::string head = "decompress,veskfile=" + path;
  if (!output.empty()) head += ",veskout=" + output;
  return RunLocked(JoinParameters(head, keywords));
}

// ---- Reader ----

struct Reader::State {
  enum class Phase { kClosed, kFirstMember, kInMember, kMemberEnded, kEnd, kFailed };
  ParsedJob job;
  std::unique_ptr<CompressedFile> handle;
  Phase phase = Phase::kClosed;
  std::uint32_t header_count = 0;
  Status status;
  Bytes work;  // a translated record

  void Fail(vesk::Status s) {
    if (s == kEncryptionMismatch) s = kKeyCheckFailed;
    Fail(FromStatus(s));
  }
  void Fail(const Status& s) {
    if (status.ok()) status = s;
    phase = Phase::kFailed;
  }

  // The member's file header, attributes and user data (as the decompress loop reads them),
  // and the key once the first header named the method.
  vesk::Status ReadHeader(Member& member) {
    container::MemberDescription d;
    vesk::Status s = handle->GetHeader(d);
    if (!s.ok() && s != kNoMemberData) return s;
    Bytes attributes;
    vesk::Status a = handle->GetAttributes(attributes);
    if (!a.ok() && a != kNoMemberData) return a;
    Bytes user_data;
    vesk::Status u = handle->GetUserData(user_data, kUserDataRoom);
    if (!u.ok() && u != kNoMemberData) return u;
    header_count = handle->container() != nullptr ? handle->container()->member_count() : 0;
    if (phase == Phase::kFirstMember && !job.jcb->password.empty() && container::IsPlaneMethod(handle->method())) {
      RETURN_IF_ERROR(handle->SetKey(job.jcb->password.view()));
    }
    member = Member();
    member.name = d.name;
    if (s.ok()) {
      member.organisation = d.organisation;
      member.record_format = d.record_format;
      member.record_size = d.record_size;
      member.block_size = d.block_size;
    }
    if (a.ok()) member.attributes.assign(attributes.begin(), attributes.end());
    member.method = static_cast<std::uint32_t>(handle->method());  // the public field is the raw code
    return vesk::Status::Ok();
  }

  Status Open(const std::string& path, std::string_view keywords) {
    status = EnsureSupportFiles();
    if (!status.ok()) {
      phase = Phase::kFailed;
      return status;
    }
    vesk::Status s = ParseJob(job, JoinParameters("decompress,veskfile=" + path, keywords));
    if (s.ok()) s = PrepareDecompress(*job.jcb, job.run);
    if (s.ok()) {
      auto created = CompressedFile::Create(container::HandleDirection::kRead, path, job.jcb->show);
      s = created.status();
      if (s.ok()) handle = std::move(created).value();
    }
    if (s.ok()) {
      handle->RequireCrypt(Requirement(*job.jcb, job.run));
      handle->SetKdfLimit(KdfLimitOf(*job.jcb));
      s = handle->OpenFile(ReadSpec(*job.jcb, path));
      if (s.ok()) s = handle->OpenContainer(container::ContainerSpec());
    }
    if (!s.ok()) {
      Fail(s);
      return status;
    }
    phase = Phase::kFirstMember;
    return status;
  }

  bool NextMember(Member& member) {
    switch (phase) {
      case Phase::kInMember: {
        container::SkipResult skipped;
        const vesk::Status s = handle->SkipMember(container::kSkipRestOfMember, skipped);
        if (s == kEndOfData) {
          phase = Phase::kEnd;
          return false;
        }
        if (s != kNextMember) {
          Fail(s);
          return false;
        }
        break;
      }
      case Phase::kFirstMember:
      case Phase::kMemberEnded: break;
      default: return false;
    }
    if (const vesk::Status s = ReadHeader(member); !s.ok()) {
      Fail(s);
      return false;
    }
    phase = Phase::kInMember;
    return true;
  }

  // The next record of the member, valid until the next call on the handle.
  bool NextRecord(ByteSpan& record) {
    if (phase != Phase::kInMember) return false;
    const JobControlBlock& jcb = *job.jcb;
    for (;;) {
      ByteSpan got;
      const vesk::Status g = handle->Get(got);
      if (g == kNextMember) {
        // A method change inside the member goes on; a new file header ends the member.
        if (handle->container() != nullptr && handle->container()->member_count() == header_count) continue;
        phase = Phase::kMemberEnded;
        return false;
      }
      if (g == kEndOfData) {
        phase = Phase::kEnd;
        return false;
      }
      if (g == kMarkedEmptyRecord) continue;
      if (!g.ok()) {
        Fail(g);
        return false;
      }
      if (Translates(jcb)) {
        work.assign(got.begin(), got.end());
        TranslateBytes(work, *jcb.translate_table);
        got = work;
      }
      record = got;
      return true;
    }
  }

  // Closes the handle: the final status.
  Status Close() {
    if (handle) {
      try {
        // The own cipher authenticates nothing: a reader of it says so, as a job does.
        if (handle->crypt_of_container() == container::CryptMode::kOwn) {
          IssueMessage(kWarning, kOwnCipherWeak.message());
        }
        container::CloseStatistics statistics;
        const vesk::Status c = handle->Close(statistics);
        if (!c.ok() && status.ok()) status = FromStatus(c);
      } catch (...) {
        if (status.ok()) status = FromException();
      }
      handle.reset();
    }
    return status;
  }
};

Reader::Reader() = default;
Reader::~Reader() {
  const EngineLock lock;  // from inside a job on this thread, the engine is this thread's already
  if (!state_) return;
  t_destructor_status = state_->Close();
  state_.reset();
}
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

Status Reader::Open(const std::string& path, std::string_view keywords) {
  const EngineLock lock;
  if (lock.reentered()) return Reentered();
  if (state_) {
    (void)state_->Close();
    state_.reset();
  }
  try {
    state_ = std::make_unique<State>();
    return state_->Open(path, keywords);
  } catch (...) {
    if (!state_) return FromException();
    state_->Fail(FromException());
    return state_->status;
  }
}

bool Reader::NextMember(Member& member) {
  const EngineLock lock;
  if (!state_ || lock.reentered()) return false;
  try {
    return state_->NextMember(member);
  } catch (...) {
    state_->Fail(FromException());
    return false;
  }
}

bool Reader::NextRecord(std::span<const std::uint8_t>& record) {
  const EngineLock lock;
  if (!state_ || lock.reentered()) return false;
  try {
    ByteSpan got;
    if (!state_->NextRecord(got)) return false;
    record = std::span<const std::uint8_t>(got.data(), got.size());
    return true;
  } catch (...) {
    state_->Fail(FromException());
    return false;
  }
}

bool Reader::NextRecord(std::vector<std::uint8_t>& record) {
  const EngineLock lock;
  if (!state_ || lock.reentered()) return false;
  try {
    ByteSpan got;
    if (!state_->NextRecord(got)) return false;
    record.assign(got.begin(), got.end());
    return true;
  } catch (...) {
    state_->Fail(FromException());
    return false;
  }
}

std::size_t Reader::NextRecords(std::vector<std::uint8_t>& data, std::vector<std::size_t>& ends, std::size_t count) {
  const EngineLock lock;
  if (!state_ || lock.reentered()) return 0;
  std::size_t added = 0;
  try {
    ByteSpan got;
    while (added < count && state_->NextRecord(got)) {
      data.insert(data.end(), got.begin(), got.end());
      ends.push_back(data.size());
      ++added;
    }
  } catch (...) {
    state_->Fail(FromException());
  }
  return added;
}

const Status& Reader::status() const {
  // A copy made while the reader is held: another thread may change or close it meanwhile.
  thread_local Status copy;
  const EngineLock lock;
  copy = state_ ? state_->status : Failure(-1, "the reader is not open");
  return copy;
}

Status Reader::Close() {
  const EngineLock lock;
  if (lock.reentered()) return Reentered();
  if (!state_) return Status();
  Status status = state_->Close();
  state_.reset();
  return status;
}

// ---- Writer ----

struct Writer::State {
  ParsedJob job;
  std::unique_ptr<CompressedFile> handle;
  StagedFile staged;
  bool member_open = false;
  Status status;
  Bytes work;  // a translated record

  Status Fail(vesk::Status s) { return Fail(FromStatus(s)); }
  Status Fail(const Status& s) {
    if (status.ok()) status = s;
    return status;
  }

  Status Open(const std::string& path, std::string_view keywords) {
    status = EnsureSupportFiles();
    if (!status.ok()) return status;
    JobControlBlock& jcb = *job.jcb;
    vesk::Status s = ParseJob(job, JoinParameters("compress,veskfile=" + path, keywords));
    if (!s.ok()) return Fail(s);
    AesBringsSecurityExtension(jcb);  // as a compress job
    s = PrepareCompress(jcb, job.run);
    if (!s.ok()) return Fail(s);
    const bool add = jcb.add == 1;
    std::string open_name = path;
    if (!add && StagedFile::Wanted(path)) {
      auto created = StagedFile::Create(path);
      if (!created.ok()) return Fail(created.status());
      staged = std::move(created).value();
      open_name = staged.temporary();
    }
    const container::CompressedFileSpec file_spec = CompressedSpec(jcb, open_name);
    s = CheckRepresentation(jcb, file_spec);
    if (!s.ok()) return Fail(s);
    auto created = CompressedFile::Create(
        add ? container::HandleDirection::kAppend : container::HandleDirection::kWrite, open_name, jcb.show);
    if (!created.ok()) return Fail(created.status());
    handle = std::move(created).value();
    s = handle->OpenFile(file_spec);
    if (s.ok() && jcb.secure_info == 1) s = handle->SetOption(2, 1);
    if (s.ok()) s = handle->OpenContainer(ContainerSettings(jcb));
    if (s.ok() && !jcb.password.empty()) s = handle->SetKey(jcb.password.view());
    if (!s.ok()) return Fail(s);
    return status;
  }

  Status BeginMember(const std::string& name) {
    if (!status.ok()) return status;
    JobControlBlock& jcb = *job.jcb;
    if (member_open) {
      container::CloseStatistics statistics;
      if (const vesk::Status s = handle->CloseMember(statistics); !s.ok()) return Fail(s);
    }
    // The member's header as a compress job writes it for an input file of this name and of
    // the input description the keywords give.
    const recordio::RecordFileSpec spec = PlainFileSpec(jcb, jcb.cur, name);
    container::MemberDescription d;
    d.name = jcb.no_path == 1 ? std::string(NameOf(name)) : name;
    d.organisation = spec.organisation;
    d.record_format = spec.record_format;
    d.record_size = spec.record_size;
    d.block_size = spec.block_size;
    d.origin = spec.system_code;
    vesk::Status s = handle->PutHeader(d, container::Defer::kYes);
    if (s.ok()) s = handle->PutUserData(jcb.comment);
    jcb.comment.clear();
    if (!s.ok()) return Fail(s);
    member_open = true;
    return status;
  }

  Status Put(ByteSpan bytes) {
    if (!member_open) {
      if (const Status begun = BeginMember(""); !begun.ok()) return begun;
    }
    if (!status.ok()) return status;
    const JobControlBlock& jcb = *job.jcb;
    if (Translates(jcb)) {
      work.assign(bytes.begin(), bytes.end());
      TranslateBytes(work, *jcb.translate_table);
      bytes = work;
    }
    if (const vesk::Status s = handle->Put(bytes); !s.ok()) return Fail(s);
    return status;
  }

  // Ends the file: with `commit` it takes its name when nothing failed; otherwise, or after a
  // failure, the temporary file goes. The final status.
  Status Finish(bool commit) {
    if (handle) {
      try {
        container::CloseStatistics statistics;
        const vesk::Status c = handle->Close(statistics);
        if (!c.ok()) Fail(c);
      } catch (...) {
        Fail(FromException());
      }
      handle.reset();
    }
    if (!commit || !status.ok()) {
      staged.Discard();
    } else if (const vesk::Status committed = staged.Commit(); !committed.ok()) {
      Fail(committed);
    }
    return status;
  }
};

Writer::Writer() = default;
Writer::~Writer() {
  const EngineLock lock;  // from inside a job on this thread, the engine is this thread's already
  if (!state_) return;
  // Not closed: the file is given up, not left half written.
  t_destructor_status = state_->Finish(false);
  state_.reset();
}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

Status Writer::Open(const std::string& path, std::string_view keywords) {
  const EngineLock lock;
  if (lock.reentered()) return Reentered();
  if (state_) {
    (void)state_->Finish(true);
    state_.reset();
  }
  try {
    state_ = std::make_unique<State>();
    return state_->Open(path, keywords);
  } catch (...) {
    if (!state_) return FromException();
    return state_->Fail(FromException());
  }
}

Status Writer::BeginMember(const std::string& name) {
  const EngineLock lock;
  if (lock.reentered()) return Reentered();
  if (!state_ || !state_->handle) return Failure(-1, "the writer is not open");
  try {
    return state_->BeginMember(name);
  } catch (...) {
    return state_->Fail(FromException());
  }
}

Status Writer::Put(std::span<const std::uint8_t> record) {
  const EngineLock lock;
  if (lock.reentered()) return Reentered();
  if (!state_ || !state_->handle) return Failure(-1, "the writer is not open");
  try {
    return state_->Put(ByteSpan(record.data(), record.size()));
  } catch (...) {
    return state_->Fail(FromException());
  }
}

Status Writer::Put(std::string_view record) {
  return Put(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
}

Status Writer::Close() {
  const EngineLock lock;
  if (lock.reentered()) return Reentered();
  if (!state_) return Status();
  Status status = state_->Finish(true);
  state_.reset();
  return status;
}

Status Writer::Abandon() {
  const EngineLock lock;
  if (lock.reentered()) return Reentered();
  if (!state_) return Status();
  Status status = state_->Finish(false);
  state_.reset();
  return status;
}

}  // namespace vesk::api
