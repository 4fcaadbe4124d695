// Helpers of the container tests: writing records into a compressed file through the handle,
// reading them back, and record generators.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "container/compressed_file.hpp"
#include "container/container.hpp"
#include "container/container_types.hpp"
#include "recordio/record_format.hpp"
#include "support/bytes.hpp"
#include "testing/test_util.hpp"

namespace vesk::container::testing {

using Member = std::vector<Bytes>;

struct Layout {
  std::uint32_t mode = ModeWord(MethodCode::kCx8);
  Charset code = Charset::kAscii;
  std::int32_t record_format = 0;  // 0 var_2b, 1 fix, 3 text
  std::int32_t max_block = 32760;
  bool fixed_blocks = false;
  std::int32_t header_option = 1;
  std::int32_t max_records = 0;
  std::int32_t buffer_size = 0;
  bool extension = false;  // option 2 = 1: member numbers and trailers
  HandleDirection direction = HandleDirection::kWrite;
  std::string key;                         // set on the handle after the open when not empty
  std::int32_t threads = 1;                // workers that code segments (SetThreads)
  std::int32_t effort = 0;                 // the adc coder's effort; 0 its default
  std::optional<std::int64_t> fixed_time;  // the time of compression instead of the clock's
};

inline std::string Describe(const Layout& l) {
  return "mode " + std::to_string(l.mode) + (l.code == Charset::kAscii ? " ascii" : " ebcdic") + " format " +
         std::to_string(l.record_format) + " block " + std::to_string(l.max_block) +
         (l.fixed_blocks ? " fixed" : " cut") + " header " + std::to_string(l.header_option) +
         (l.extension ? " extension" : "");
}

inline MemberDescription DescriptionOf(const std::string& name) {
  MemberDescription d;
  d.name = name;
  d.organisation = 0;
  d.record_format = 3;
  d.record_size = 0;
  d.block_size = 0;
  d.origin = {0x14, 0x04};
  return d;
}

// Opens a handle writing the compressed file `path` with the layout.
inline Result<std::unique_ptr<CompressedFile>> OpenForWriting(const std::string& path, const Layout& l) {
  ASSIGN_OR_RETURN(auto h, CompressedFile::Create(l.direction, path, 0));
  h->SetThreads(l.threads);
  if (l.extension) RETURN_IF_ERROR(h->SetOption(2, 1));
  CompressedFileSpec fs;
  fs.file_name = path;
  fs.record_format = l.record_format;
  fs.record_size = l.record_format == 0 ? l.max_block + 2 : l.max_block;
  RETURN_IF_ERROR(h->OpenFile(fs));
  ContainerSpec cs;
  cs.code = l.code;
  cs.mode = l.mode;
  cs.header_option = l.header_option;
  cs.max_records = l.max_records;
  cs.buffer_size = l.buffer_size;
  cs.fixed_blocks = l.fixed_blocks;
  cs.effort = l.effort;
  cs.fixed_time = l.fixed_time;
  RETURN_IF_ERROR(h->OpenContainer(cs));
  if (!l.key.empty()) {
    h->SetKdfSettingsForTesting(KdfSettings::Cheap());
    RETURN_IF_ERROR(h->SetKey(AsBytes(l.key)));
  }
  return h;
}

// Writes the members, each with a file header named m0, m1, ... when headers are on.
inline Status WriteContainer(const std::string& path, const Layout& l, const std::vector<Member>& members,
                             CloseStatistics* statistics = nullptr) {
  ASSIGN_OR_RETURN(auto h, OpenForWriting(path, l));
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (l.header_option != 0) {
      RETURN_IF_ERROR(h->PutHeader(DescriptionOf(std::string("m").append(std::to_string(m))), Defer::kYes));
      RETURN_IF_ERROR(h->PutUserData(AsBytes("user data")));
    }
    for (const Bytes& r : members[m]) RETURN_IF_ERROR(h->Put(r));
    CloseStatistics s;
    RETURN_IF_ERROR(h->CloseMember(s));
  }
  CloseStatistics s;
  const Status closed = h->Close(s);
  if (statistics != nullptr) *statistics = s;
  return closed;
}

struct ReadBack {
  Status status;  // the first status other than 0, 2, 6, 9
  std::vector<Member> members;
  std::vector<std::string> names;
  int next_member_signals = 0;  // how often Get answered 6
};

// A reader of the compressed file at path with `threads` workers: its file and container
// opened and the key set when one is given, or the status of the step that failed (and no
// handle when the reader could not be created).
struct Reader {
  std::unique_ptr<CompressedFile> handle;
  Status status;
};

inline Reader OpenForReading(const std::string& path, const std::string& key, std::int32_t threads,
                             std::int32_t info_level = 0) {
  auto created = CompressedFile::Create(HandleDirection::kRead, path, info_level);
  if (!created.ok()) return {nullptr, created.status()};
  Reader reader{std::move(created).value(), Status::Ok()};
  CompressedFile& h = *reader.handle;
  h.SetThreads(threads);
  CompressedFileSpec fs;
  fs.file_name = path;
  Status s = h.OpenFile(fs);
  if (s.ok()) s = h.OpenContainer(ContainerSpec());
  if (s.ok() && !key.empty()) {
    h.SetKdfSettingsForTesting(KdfSettings::Cheap());
    s = h.SetKey(AsBytes(key));
  }
  reader.status = s;
  return reader;
}

// Reads every member back until the end or the first error, with the key when one is given.
inline ReadBack ReadContainer(const std::string& path, std::int32_t info_level = 0, const std::string& key = {},
                              std::int32_t threads = 1) {
  ReadBack out;
  Reader reader = OpenForReading(path, key, threads, info_level);
  if (!reader.status.ok()) {
    out.status = reader.status;
    return out;
  }
  CompressedFile* h = reader.handle.get();
  auto begin_member = [&]() -> Status {
    MemberDescription d;
    const Status hs = h->GetHeader(d);
    if (!hs.ok() && hs != kNoMemberData) return hs;
    out.names.push_back(hs.ok() ? d.name : std::string());
    Bytes user;
    const Status us = h->GetUserData(user);
    if (!us.ok() && us != kNoMemberData) return us;
    out.members.emplace_back();
    return Status::Ok();
  };
  Status s = begin_member();
  while (s.ok()) {
    ByteSpan record;
    s = h->Get(record);
    if (s.ok()) {
      out.members.back().emplace_back(record.begin(), record.end());
    } else if (s == kNextMember) {
      ++out.next_member_signals;
      s = begin_member();
    }
  }
  if (s != kEndOfData) out.status = s;
  CloseStatistics stats;
  const Status c = h->Close(stats);
  if (out.status.ok() && !c.ok()) out.status = c;
  return out;
}

// Whether a status is one that reading a damaged compressed file may end with: the
// container's (container_types.hpp: 10 not a container, 11 format, 13 truncated, 14 block
// checksum, 17 header without blocks, 18 and 19 split parts, 63 and 64 the adc frame's sums,
// 74 a character block's check character, 351, 352, 354, 356, 357 the trailers and AES
// checks), a method's (22 a segment naming a code without a method, 25 a negative dc8
// record length, 60 to 74 its coded data), and the record layer's: at open with its origin
// bits, and from reading the blocks as FromRecordReader passes them up (block_io.hpp: 12 to
// 39 with the origin, 50, a record that breaks the file's record format, as it is). Never
// -1, an operating-system error, or a status of no reader.
inline bool DocumentedReadStatus(Status s) {
  if (s.origin() == Status::Origin::kRecordLayer) {
    for (std::uint32_t n : {10u, 30u, 50u}) {
      if (s.message() == n) return true;
    }
    return false;
  }
  for (std::uint32_t n : {10u, 11u, 13u, 14u, 17u, 18u, 19u, 22u, 25u,  50u,  60u,  61u,  62u, 63u,
                          64u, 65u, 66u, 69u, 70u, 72u, 73u, 74u, 351u, 352u, 354u, 356u, 357u}) {
    if (s.raw() == n) return true;
  }
  return false;
}

// A file in memory with a path the record layer can open, for sweeps that rewrite a file
// thousands of times.
class MemoryFile {
 public:
  MemoryFile() : fd_(memfd_create("vesk-container-test", 0)) {}
  ~MemoryFile() {
    if (fd_ >= 0) close(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }
  void Set(ByteSpan bytes) {
    if (ftruncate(fd_, 0) != 0 || pwrite(fd_, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "memory file not written";
    }
  }

 private:
  int fd_;
};

// Compares members record by record and names the first difference (the records themselves
// are too long to print).
inline ::testing::AssertionResult SameMembers(const std::vector<Member>& got, const std::vector<Member>& want) {
  if (got.size() != want.size()) {
    return ::testing::AssertionFailure() << got.size() << " members, expected " << want.size();
  }
  for (std::size_t m = 0; m < got.size(); ++m) {
    if (got[m].size() != want[m].size()) {
      return ::testing::AssertionFailure()
             << "member " << m << ": " << got[m].size() << " records, expected " << want[m].size();
    }
    for (std::size_t r = 0; r < got[m].size(); ++r) {
      if (got[m][r] != want[m][r]) {
        return ::testing::AssertionFailure() << "member " << m << ", record " << r << " differs (length "
                                             << got[m][r].size() << ", expected " << want[m][r].size() << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// Records of mixed kinds and lengths from a seed: text lines, repeated fields, binary bytes.
inline Member MakeRecords(std::uint32_t seed, std::size_t count, std::size_t max_length) {
  std::mt19937 rng(seed);
  Member out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t kind = rng() % 4;
    const std::size_t length = max_length == 0 ? 0 : rng() % (max_length + 1);
    Bytes r(length);
    for (std::size_t j = 0; j < length; ++j) {
      switch (kind) {
        case 0: r[j] = static_cast<std::uint8_t>('A' + (j + i) % 26); break;
        case 1: r[j] = static_cast<std::uint8_t>(j % 7 == 0 ? '0' + i % 10 : ' '); break;
        case 2: r[j] = static_cast<std::uint8_t>(rng()); break;
        default: r[j] = static_cast<std::uint8_t>(j < length / 2 ? 0x40 : 0xF0 + j % 10); break;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace vesk::container::testing

namespace vesk::container::testing {

// The data segments of a container file as the container reads them: their record counts,
// in order, and the status the walk ended with (0 at a clean end).
struct SegmentWalk {
  Status status;
  std::vector<std::uint32_t> counts;
  std::vector<MethodCode> methods;
  int headers = 0;
};

inline SegmentWalk WalkSegments(const std::string& path) {
  SegmentWalk walk;
  recordio::RecordFileSpec spec;
  spec.file_name = path;
  spec.record_format = recordio::format::kDetect;
  auto file = recordio::RecordFile::Open(recordio::kOpenRead, spec);
  if (!file.ok()) {
    walk.status = file.status();
    return walk;
  }
  RecordFileBlocks blocks(**file);
  auto opened = Container::OpenForReading(blocks, ReadSettings());
  if (!opened.ok()) {
    walk.status = opened.status();
    return walk;
  }
  Container& c = **opened;
  for (;;) {
    ReadEvent event = ReadEvent::kEnd;
    walk.status = c.Next(event);
    if (!walk.status.ok() || event == ReadEvent::kEnd) break;
    if (event == ReadEvent::kFileHeader) {
      ++walk.headers;
    } else {
      walk.counts.push_back(c.segment().count);
      walk.methods.push_back(c.segment().method);
    }
  }
  return walk;
}

using ::vesk::testing::Hex;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) AppendBytes(out, p);
  return out;
}

// n letters A..Z over and over: no three equal bytes in a row.
inline Bytes Letters(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>('A' + i % 26);
  return b;
}

}  // namespace vesk::container::testing
