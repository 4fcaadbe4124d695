// SAMPLE key-management exit for vesk4 - an example of the exit interface, NOT a security
// product. It shows how an exit is built and called; a site that needs key management
// writes its own exit against frame/key_exit_abi.h and keeps its secrets out of parameters.
//
// Built as veskkme.so beside vesk4, so that kmparam=... alone selects it.
//
// The parameter is a list of items separated by ';' or ',':
//   keyfile=PATH   the secret is the content of the file (at most 4096 bytes; one trailing
//                  line end is dropped). An item without '=' is taken as keyfile.
//   secret=TEXT    the secret itself (for demonstrations only).
//   id=TEXT        key identifier written into the key record (default "sample"; no blanks).
//   rounds=N       PBKDF2 iterations, 1 to 10000000 (default 10000). Compressing and
//                  decompressing must use the same value.
//   salt=HEX       fixed salt (up to 32 bytes as hexadecimal digits) instead of 16 random
//                  bytes, for reproducible containers.
// Items for tests of the calling program (they may also be given in the environment
// variable VESKKME_SAMPLE, which is read before the parameter and is the only source for the
// initialise call, as that call carries no parameter):
//   trace=PATH     appends one line per call to PATH (function and the argument lengths).
//   fail=WHAT      returns code 7 from the call named by WHAT: init, compress or decompress.
//   message=N      returns a message of N bytes (1 to 128) from every call.
//
// Key record (compress): the text "VKME1 <id> <salt as lower-case hexadecimal>".
// Password: the 32 bytes of PBKDF2-HMAC-SHA256 with the secret as password, the whole key
// record as salt and `rounds` iterations, written as 64 lower-case hexadecimal characters.
// Decompressing derives the password in the same way from the stored key record (any
// non-empty record is accepted).
//
// Return codes: 0 success, 2 no secret, 3 empty or missing key record, 4 the key record does
// not fit the key buffer, 5 a bad parameter item, 6 the key file cannot be read, 7 a failure
// asked for with fail=, 8 the derivation failed, 9 a missing argument.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/key_exit_abi.h"
#include "support/hex_digits.hpp"

namespace {

constexpr std::size_t kMaxSecret = 4096;
constexpr int kPasswordBytes = 32;

struct Settings {
  std::string secret;
  bool has_secret = false;
  std::string id = "sample";
  long rounds = 10000;
  std::vector<unsigned char> salt;
  std::string trace;
  std::string fail;
  int message = 0;
  int error = 0;  // a return code found while reading the parameter
};

bool ReadSecretFile(const std::string& path, std::string& out) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::vector<char> buf(kMaxSecret + 1);
  const std::size_t n = std::fread(buf.data(), 1, buf.size(), f);
  std::fclose(f);
  if (n > kMaxSecret) return false;
  out.assign(buf.data(), n);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

bool ParseNumber(std::string_view v, long low, long high, long& out) {
  if (v.empty() || v.size() > 9) return false;
  long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n < low || n > high) return false;
  out = n;
  return true;
}

void ParseItems(std::string_view text, Settings& s) {
  std::size_t p = 0;
  while (p <= text.size() && s.error == 0) {
    std::size_t end = text.find_first_of(";,", p);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = text.substr(p, end - p);
    p = end + 1;
    if (item.empty()) continue;
    const std::size_t eq = item.find('=');
    const std::string_view key = eq == std::string_view::npos ? std::string_view("keyfile") : item.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? item : item.substr(eq + 1);
    long n = 0;
    if (key == "keyfile") {
      if (!ReadSecretFile(std::string(value), s.secret)) s.error = 6;
      s.has_secret = true;
    } else if (key == "secret") {
      s.secret = std::string(value);
      s.has_secret = true;
    } else if (key == "id") {
      if (value.empty() || value.find(' ') != std::string_view::npos) s.error = 5;
      s.id = std::string(value);
    } else if (key == "rounds") {
      if (!ParseNumber(value, 1, 10000000, n)) s.error = 5;
      s.rounds = n;
    } else if (key == "salt") {
      if (value.empty() || value.size() % 2 != 0 || value.size() > 64) s.error = 5;
      s.salt.clear();
      for (std::size_t i = 0; s.error == 0 && i + 1 < value.size(); i += 2) {
        const int byte = vesk::HexPairValue(value[i], value[i + 1]);
        if (byte < 0) s.error = 5;
        s.salt.push_back(static_cast<unsigned char>(byte));
      }
    } else if (key == "trace") {
      s.trace = std::string(value);
    } else if (key == "fail") {
      s.fail = std::string(value);
    } else if (key == "message") {
      if (!ParseNumber(value, 1, VESKKME_MESSAGE_CAPACITY, n)) s.error = 5;
      s.message = static_cast<int>(n);
    } else {
      s.error = 5;
    }
  }
}

std::string Hex(const unsigned char* data, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 15]);
  }
  return out;
}

void Trace(const Settings& s, const std::string& line) {
  if (s.trace.empty()) return;
  if (std::FILE* f = std::fopen(s.trace.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string Length(const int32_t* p) { return p == nullptr ? "null" : std::to_string(*p); }

// A message of n bytes: "sample exit" repeated and cut, its last byte '|'.
void FillMessage(int n, int32_t capacity, int32_t* length, char* message) {
  if (length == nullptr || message == nullptr || n <= 0 || n > capacity) return;
  static constexpr char kText[] = "sample exit ";
  for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) message[i] = kText[i % (sizeof kText - 1)];
  message[n - 1] = '|';
  *length = n;
}

bool Derive(const Settings& s, const unsigned char* record, std::size_t record_length, int32_t* password_length,
            unsigned char* password) {
  if (*password_length < 2 * kPasswordBytes) return false;
  unsigned char out[kPasswordBytes];
  if (PKCS5_PBKDF2_HMAC(s.secret.data(), static_cast<int>(s.secret.size()), record, static_cast<int>(record_length),
                        static_cast<int>(s.rounds), EVP_sha256(), kPasswordBytes, out) != 1) {
    return false;
  }
  const std::string hex = Hex(out, sizeof out);
  std::memcpy(password, hex.data(), hex.size());
  *password_length = static_cast<int32_t>(hex.size());
  OPENSSL_cleanse(out, sizeof out);
  return true;
}

int Compress(const Settings& s, int32_t* key_length, unsigned char* key, int32_t* password_length,
             unsigned char* password) {
  std::vector<unsigned char> salt = s.salt;
  if (salt.empty()) {
    salt.resize(16);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) return 8;
  }
  const std::string record = "VKME1 " + s.id + " " + Hex(salt.data(), salt.size());
  if (record.size() > static_cast<std::size_t>(*key_length)) return 4;
  std::memcpy(key, record.data(), record.size());
  *key_length = static_cast<int32_t>(record.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(record.data());
  return Derive(s, bytes, record.size(), password_length, password) ? 0 : 8;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void veskkme(const int32_t* function, int32_t* return_code,
                                                               const int32_t* parameter_length, const char* parameter,
                                                               int32_t* key_length, unsigned char* key,
                                                               int32_t* password_length, unsigned char* password,
                                                               int32_t* message_length, char* message) {
  if (function == nullptr || return_code == nullptr) return;
  const int32_t message_capacity = message_length != nullptr ? *message_length : 0;
  if (message_length != nullptr && message != nullptr) *message_length = 0;
  const std::string_view param = parameter != nullptr && parameter_length != nullptr && *parameter_length > 0
                                     ? std::string_view(parameter, static_cast<std::size_t>(*parameter_length))
                                     : std::string_view();

  // The initialise call carries no parameter: settings for it come from the environment.
  Settings s;
  if (const char* env = std::getenv("VESKKME_SAMPLE")) ParseItems(env, s);
  ParseItems(param, s);
  const char* name = *function == VESKKME_INITIALISE ? "init"
                     : *function == VESKKME_COMPRESS ? "compress"
                     : *function == VESKKME_DECOMPRESS ? "decompress"
                                                       : "?";
  Trace(s, std::string(name) + " param=" + Length(parameter_length) + " key=" + Length(key_length) +
               " password=" + Length(password_length) + " message=" + std::to_string(message_capacity));
  FillMessage(s.message, message_capacity, message_length, message);

  if (s.fail == name) {
    *return_code = 7;
  } else if (*function == VESKKME_INITIALISE) {
    *return_code = 0;
  } else if (s.error != 0) {
    *return_code = s.error;
  } else if (key_length == nullptr || key == nullptr || password_length == nullptr || password == nullptr) {
    *return_code = 9;
  } else if (!s.has_secret) {
    *return_code = 2;
  } else if (*function == VESKKME_COMPRESS) {
    *return_code = Compress(s, key_length, key, password_length, password);
  } else if (*function == VESKKME_DECOMPRESS) {
    *return_code = *key_length <= 0 ? 3
                   : Derive(s, key, static_cast<std::size_t>(*key_length), password_length, password) ? 0
                                                                                                  : 8;
  } else {
    *return_code = 9;
  }
}
