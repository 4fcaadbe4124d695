// Every file of the shared corpus compresses and decompresses back identically through the
// program, with each method, in the record formats that fit the file: undefined records
// (any file), fixed records of the size its name gives (fNNN), and text lines (files of
// text). A subset also travels through pipes. Under the sanitizers a small subset of the
// files is used, to keep the run short.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli_fixture.hpp"

namespace vesk {
namespace {

namespace fs = std::filesystem;

// Longest line taken as text: the matrix methods carry records of at most 32764 bytes.
constexpr std::size_t kMaxTextLine = 32764;

struct Format {
  std::string name;        // for messages
  std::string parameters;  // input description for the compress call
  bool text = false;       // lines come back with a final delimiter
};

std::vector<std::string> CorpusFiles(const std::string& corpus) {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(corpus)) {
    if (!e.is_regular_file() || e.path().filename() == "README.md") continue;
    files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
#ifdef VESK_SANITIZED
  // The sanitized build takes the two smallest files of each folder, up to 64 KiB each.
  std::vector<std::string> subset;
  std::vector<std::string> folders;
  for (const std::string& f : files) {
    const std::string folder = fs::path(f).parent_path().string();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  for (const std::string& folder : folders) {
    std::vector<std::string> in;
    for (const std::string& f : files) {
      if (fs::path(f).parent_path().string() == folder) in.push_back(f);
    }
    std::sort(in.begin(), in.end(), [](const std::string& a, const std::string& b) {
      return fs::file_size(a) != fs::file_size(b) ? fs::file_size(a) < fs::file_size(b) : a < b;
    });
    for (std::size_t i = 0; i < in.size() && i < 2 && fs::file_size(in[i]) <= 65536; ++i) subset.push_back(in[i]);
  }
  return subset;
#else
  return files;
#endif
}

// Text: no NUL byte and no line longer than a record may be.
bool LooksLikeText(const std::string& data) {
  if (data.find('\0') != std::string::npos) return false;
  std::size_t start = 0;
  while (start < data.size()) {
    const auto nl = data.find('\n', start);
    const std::size_t end = nl == std::string::npos ? data.size() : nl;
    if (end - start > kMaxTextLine) return false;
    start = end + 1;
  }
  return true;
}

// The record size a name such as "x.f45.ebc" gives, when the file holds whole records.
std::optional<std::size_t> FixRecordSize(const std::string& path, std::size_t size) {
  static const std::regex kFix(R"(\.f(\d+)(\.|$))");
  std::smatch m;
  const std::string name = fs::path(path).filename().string();
  if (!std::regex_search(name, m, kFix)) return std::nullopt;
  const std::size_t n = std::stoul(m[1].str());
  if (n == 0 || size % n != 0) return std::nullopt;
  return n;
}

std::vector<Format> FormatsFor(const std::string& path, const std::string& data) {
  std::vector<Format> formats = {{"undefined", "inrecformat=undefined", false}};
  if (auto n = FixRecordSize(path, data.size())) {
    formats.push_back({"fix " + std::to_string(*n), "inrecformat=fix,inrecsize=" + std::to_string(*n), false});
  }
  if (LooksLikeText(data)) formats.push_back({"text", "inrecformat=text", true});
  return formats;
}

std::string Expected(const std::string& data, const Format& f) {
  if (f.text && !data.empty() && data.back() != '\n') return data + "\n";
  return data;
}

class CorpusRoundTrip : public testing::CliTest, public ::testing::WithParamInterface<const char*> {};

// The method column: a mode, or zstd-aes, zstd with AES (both calls take the key).
std::string ModeOf(const std::string& column) { return column == "zstd-aes" ? "zstd" : column; }
std::string KeysOf(const std::string& column) {
  return column == "zstd-aes" ? ",cryptmode=aes,password=corpus round trip" : "";
}

TEST_P(CorpusRoundTrip, ThroughFiles) {
  VESK_REQUIRE_CORPUS(corpus);
  const std::string mode = GetParam();
  int trips = 0;
  std::size_t index = 0;
  for (const std::string& path : CorpusFiles(corpus)) {
    // With AES every call derives a key with scrypt: every fourth file, in one of its
    // formats in turn.
    const bool aes = !KeysOf(mode).empty();
    const std::size_t turn = index++;
    if (aes && turn % 4 != 0) continue;
    const std::string data = testing::ReadFileText(path);
    auto formats = FormatsFor(path, data);
    if (aes) formats = {formats[turn / 4 % formats.size()]};
    for (const Format& f : formats) {
      SCOPED_TRACE(path + " as " + f.name + " with " + mode);
      const auto c = Vesk4("compress,show=none,mode=" + ModeOf(mode) + KeysOf(mode) + "," + f.parameters +
                           ",veskin=" + path + ",veskfile=c.vsk");
      ASSERT_EQ(c.exit_code, 0) << c.err;
      if (f.text && !data.empty() && data.back() != '\n') {
        EXPECT_NE(c.err.find("*WARN*  105: "), std::string::npos) << c.err;
      }
      const auto d = Vesk4("decompress,show=none,veskfile=c.vsk,veskout=back" + KeysOf(mode));
      ASSERT_EQ(d.exit_code, 0) << d.err;
      EXPECT_TRUE(Get("back") == Expected(data, f)) << "the file did not come back identically";
      ++trips;
    }
  }
  EXPECT_GT(trips, 0);
}

TEST_P(CorpusRoundTrip, ThroughPipes) {
  VESK_REQUIRE_CORPUS(corpus);
  const std::string mode = GetParam();
  struct Pick {
    const char* file;
    const char* parameters;
  };
  const Pick picks[] = {
      {"swift/mt940_jejik_rabobank.sta", ""},
      {"ebcdic/jrecord_DTAR020.f27.ebc", ",inrecformat=fix,inrecsize=27"},
      {"asn1/xfsx_tap_3_12_valid.ber", ",inrecformat=undefined"},
  };
  for (const Pick& p : picks) {
    SCOPED_TRACE(std::string(p.file) + " with " + mode);
    const std::string path = corpus + "/" + p.file;
    if (!fs::exists(path)) {
      ADD_FAILURE() << "corpus file missing: " << path;
      continue;
    }
    const std::string data = testing::ReadFileText(path);
    const auto c = Vesk4("compress,show=none,mode=" + ModeOf(mode) + KeysOf(mode) + p.parameters, data);
    ASSERT_EQ(c.exit_code, 0) << c.err;
    ASSERT_FALSE(c.out.empty());
    const auto d = Vesk4("decompress,show=none" + KeysOf(mode), c.out);
    ASSERT_EQ(d.exit_code, 0) << d.err;
    EXPECT_TRUE(d.out == data) << "the file did not come back identically";
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, CorpusRoundTrip,
                         ::testing::Values("cx8", "cx7", "vr8", "adc", "ndc", "dc8", "zstd", "zstd-aes"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           std::string name = p.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace vesk
