// The library's public operations (include/vesk/vesk.hpp) over the job runner and the
// compressed-file handle: jobs run through RunJob as the program's do; the record-level reader
// and writer parse their keywords as a job does and open the handle with the job's settings.
#include "vesk/vesk.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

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
#include "support/support_files.hpp"
#include "support/system.hpp"

#ifndef VESK_SUPPORT_RELATIVE
#define VESK_SUPPORT_RELATIVE "../bin"
#endif

namespace vesk::api {
namespace {

using container::CompressedFile;

// One call at a time enters the engine: the message stream, the support data and the
// interrupt clean-up are the process's.
std::mutex g_engine;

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

JobResult RunLocked(std::string parameters) {
  JobResult result;
  std::lock_guard<std::mutex> lock(g_engine);
  result.status = EnsureSupportFiles();
  if (!result.status.ok()) return result;
  JobTotals totals;
  const std::int32_t code = vesk::RunJob(std::move(parameters), &totals);
  result.status = FromStatus(vesk::Status::FromRaw(code));
  result.status.code = code;
  result.records = totals.plain_records;
  result.plain_bytes = totals.plain_bytes;
  result.compressed_bytes = totals.compressed_bytes;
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

JobResult RunJob(std::string_view parameters) { return RunLocked(std::string(parameters)); }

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
    if (status.ok()) status = FromStatus(s);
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
};

Reader::Reader() = default;
Reader::~Reader() { (void)Close(); }
Reader::Reader(Reader&&) noexcept = default;
Reader& Reader::operator=(Reader&&) noexcept = default;

Status Reader::Open(const std::string& path, std::string_view keywords) {
  (void)Close();
  std::lock_guard<std::mutex> lock(g_engine);
  state_ = std::make_unique<State>();
  State& st = *state_;
  st.status = EnsureSupportFiles();
  if (!st.status.ok()) {
    st.phase = State::Phase::kFailed;
    return st.status;
  }
  vesk::Status s = ParseJob(st.job, JoinParameters("decompress,veskfile=" + path, keywords));
  if (s.ok()) s = PrepareDecompress(*st.job.jcb, st.job.run);
  if (s.ok()) {
    auto created = CompressedFile::Create(container::HandleDirection::kRead, path, st.job.jcb->show);
    s = created.status();
    if (s.ok()) st.handle = std::move(created).value();
  }
  if (s.ok()) {
    st.handle->RequireCrypt(Requirement(*st.job.jcb, st.job.run));
    st.handle->SetKdfLimit(KdfLimitOf(*st.job.jcb));
    s = st.handle->OpenFile(ReadSpec(*st.job.jcb, path));
    if (s.ok()) s = st.handle->OpenContainer(container::ContainerSpec());
  }
  if (!s.ok()) {
    st.Fail(s);
    return st.status;
  }
  st.phase = State::Phase::kFirstMember;
  return st.status;
}

bool Reader::NextMember(Member& member) {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(g_engine);
  State& st = *state_;
  switch (st.phase) {
    case State::Phase::kInMember: {
      container::SkipResult skipped;
      const vesk::Status s = st.handle->SkipMember(container::kSkipRestOfMember, skipped);
      if (s == kEndOfData) {
        st.phase = State::Phase::kEnd;
        return false;
      }
      if (s != kNextMember) {
        st.Fail(s);
        return false;
      }
      break;
    }
    case State::Phase::kFirstMember:
    case State::Phase::kMemberEnded: break;
    default: return false;
  }
  if (const vesk::Status s = st.ReadHeader(member); !s.ok()) {
    st.Fail(s);
    return false;
  }
  st.phase = State::Phase::kInMember;
  return true;
}

bool Reader::NextRecord(std::span<const std::uint8_t>& record) {
  if (!state_) return false;
  std::lock_guard<std::mutex> lock(g_engine);
  State& st = *state_;
  if (st.phase != State::Phase::kInMember) return false;
  const JobControlBlock& jcb = *st.job.jcb;
  for (;;) {
    ByteSpan got;
    const vesk::Status g = st.handle->Get(got);
    if (g == kNextMember) {
      // A method change inside the member goes on; a new file header ends the member.
      if (st.handle->container() != nullptr && st.handle->container()->member_count() == st.header_count) continue;
      st.phase = State::Phase::kMemberEnded;
      return false;
    }
    if (g == kEndOfData) {
      st.phase = State::Phase::kEnd;
      return false;
    }
    if (g == kMarkedEmptyRecord) continue;
    if (!g.ok()) {
      st.Fail(g);
      return false;
    }
    if (Translates(jcb)) {
      st.work.assign(got.begin(), got.end());
      TranslateBytes(st.work, *jcb.translate_table);
      got = st.work;
    }
    record = std::span<const std::uint8_t>(got.data(), got.size());
    return true;
  }
}

const Status& Reader::status() const {
  static const Status kNone = Failure(-1, "the reader is not open");
  return state_ ? state_->status : kNone;
}

Status Reader::Close() {
  if (!state_) return Status();
  std::lock_guard<std::mutex> lock(g_engine);
  State& st = *state_;
  if (st.handle) {
    // The own cipher authenticates nothing: a reader of it says so, as a job does.
    if (st.handle->crypt_of_container() == container::CryptMode::kOwn) {
      IssueMessage(kWarning, kOwnCipherWeak.message());
    }
    container::CloseStatistics statistics;
    const vesk::Status c = st.handle->Close(statistics);
    if (!c.ok() && st.status.ok()) st.status = FromStatus(c);
    st.handle.reset();
  }
  Status status = st.status;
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

  Status Fail(vesk::Status s) {
    if (status.ok()) status = FromStatus(s);
    return status;
  }
};

Writer::Writer() = default;
Writer::~Writer() {
  if (state_ && state_->status.ok() && state_->handle) {
    // Not closed: the file is given up, not left half written.
    state_->Fail(vesk::Status::Internal());
  }
  (void)Close();
}
Writer::Writer(Writer&&) noexcept = default;
Writer& Writer::operator=(Writer&&) noexcept = default;

Status Writer::Open(const std::string& path, std::string_view keywords) {
  (void)Close();
  std::lock_guard<std::mutex> lock(g_engine);
  state_ = std::make_unique<State>();
  State& st = *state_;
  st.status = EnsureSupportFiles();
  if (!st.status.ok()) return st.status;
  JobControlBlock& jcb = *st.job.jcb;
  vesk::Status s = ParseJob(st.job, JoinParameters("compress,veskfile=" + path, keywords));
  if (!s.ok()) return st.Fail(s);
  AesBringsSecurityExtension(jcb);  // as a compress job
  s = PrepareCompress(jcb, st.job.run);
  if (!s.ok()) return st.Fail(s);
  const bool add = jcb.add == 1;
  std::string open_name = path;
  if (!add && StagedFile::Wanted(path)) {
    auto staged = StagedFile::Create(path);
    if (!staged.ok()) return st.Fail(staged.status());
    st.staged = std::move(staged).value();
    open_name = st.staged.temporary();
  }
  const container::CompressedFileSpec file_spec = CompressedSpec(jcb, open_name);
  s = CheckRepresentation(jcb, file_spec);
  if (!s.ok()) return st.Fail(s);
  auto created = CompressedFile::Create(add ? container::HandleDirection::kAppend : container::HandleDirection::kWrite,
                                        open_name, jcb.show);
  if (!created.ok()) return st.Fail(created.status());
  st.handle = std::move(created).value();
  s = st.handle->OpenFile(file_spec);
  if (s.ok() && jcb.secure_info == 1) s = st.handle->SetOption(2, 1);
  if (s.ok()) s = st.handle->OpenContainer(ContainerSettings(jcb));
  if (s.ok() && !jcb.password.empty()) s = st.handle->SetKey(jcb.password.view());
  if (!s.ok()) return st.Fail(s);
  return st.status;
}

Status Writer::BeginMember(const std::string& name) {
  if (!state_ || !state_->handle) return Failure(-1, "the writer is not open");
  std::lock_guard<std::mutex> lock(g_engine);
  State& st = *state_;
  if (!st.status.ok()) return st.status;
  JobControlBlock& jcb = *st.job.jcb;
  if (st.member_open) {
    container::CloseStatistics statistics;
    if (const vesk::Status s = st.handle->CloseMember(statistics); !s.ok()) return st.Fail(s);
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
  vesk::Status s = st.handle->PutHeader(d, container::Defer::kYes);
  if (s.ok()) s = st.handle->PutUserData(jcb.comment);
  jcb.comment.clear();
  if (!s.ok()) return st.Fail(s);
  st.member_open = true;
  return st.status;
}

Status Writer::Put(std::span<const std::uint8_t> record) {
  if (!state_ || !state_->handle) return Failure(-1, "the writer is not open");
  if (!state_->member_open) {
    if (Status begun = BeginMember(""); !begun.ok()) return begun;
  }
  std::lock_guard<std::mutex> lock(g_engine);
  State& st = *state_;
  if (!st.status.ok()) return st.status;
  const JobControlBlock& jcb = *st.job.jcb;
  ByteSpan bytes(record.data(), record.size());
  if (Translates(jcb)) {
    st.work.assign(record.begin(), record.end());
    TranslateBytes(st.work, *jcb.translate_table);
    bytes = st.work;
  }
  if (const vesk::Status s = st.handle->Put(bytes); !s.ok()) return st.Fail(s);
  return st.status;
}

Status Writer::Put(std::string_view record) {
  return Put(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
}

Status Writer::Close() {
  if (!state_) return Status();
  std::lock_guard<std::mutex> lock(g_engine);
  State& st = *state_;
  if (st.handle) {
    container::CloseStatistics statistics;
    const vesk::Status c = st.handle->Close(statistics);
    if (!c.ok()) st.Fail(c);
    st.handle.reset();
  }
  if (!st.status.ok()) {
    st.staged.Discard();
  } else if (const vesk::Status committed = st.staged.Commit(); !committed.ok()) {
    st.Fail(committed);
  }
  Status status = st.status;
  state_.reset();
  return status;
}

}  // namespace vesk::api
