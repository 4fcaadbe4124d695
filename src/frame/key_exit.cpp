// Binding and calls of the key-management exit.
#include "frame/key_exit.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "messages/messages.hpp"
#include "support/support_files.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

constexpr std::size_t kMessageCapacity = VESKKME_MESSAGE_CAPACITY;
constexpr std::size_t kKeyCapacity = VESKKME_KEY_CAPACITY;
constexpr std::int32_t kPasswordCapacity = VESKKME_PASSWORD_CAPACITY;
constexpr std::size_t kCommentShown = 50;

// The exit writes up to VESKKME_PASSWORD_CAPACITY bytes into jcb.password.storage(), so the
// SecretBuffer behind the password must hold exactly that many, or the password argument would
// point at a smaller field.
static_assert(SecretBuffer<66>::kCapacity == VESKKME_PASSWORD_CAPACITY);

// Every exit buffer is allocated 2 bytes larger than its capacity, so the usable capacity is the
// size minus 2: the message buffer of 128 + 2 = 130 bytes gives 128, and the key buffer of 512 + 2
// = 514 gives 512.
std::int32_t Capacity(const std::vector<std::uint8_t>& buffer) { return static_cast<std::int32_t>(buffer.size() - 2); }

// Shows the message the exit returned, terminated after its length (and at a NUL in it).
void ShowExitMessage(KeyExit& km) {
  const std::int32_t capacity = Capacity(km.message);
  // The exit sets message_length, so it is clamped into 0..capacity before it is used as an index;
  // with capacity 128, a returned 500 becomes 128 and the NUL lands in the spare byte at index
  // 128.
  const std::int32_t length = std::clamp(km.message_length, 0, capacity);
  if (length == 0) return;
  km.message[static_cast<std::size_t>(length)] = 0;
  const auto* text = reinterpret_cast<const char*>(km.message.data());  // NOLINT: bytes as text
  // Only the text before the first NUL inside the length is shown: for length 5 and bytes
  // "ab\0cd", "ab" is issued.
  IssueText("%s\n", std::string(text, std::find(text, text + length, '\0')));
}

void ReportExitCode(std::int32_t rc) {
  // The same code in signed decimal and as its 32 bits in hex, so a return code of -1 reads "-1
  // (0xFFFFFFFF)".
  IssueText("*ERROR* VESKKMEXIT %d (0x%08X)\n", rc, static_cast<std::uint32_t>(rc));
}

}  // namespace

std::string ResolveKeyExitLibrary(const std::string& name) {
  std::string file = name;
  const std::string_view base = NameOf(file);
  // The extension test looks only at what NameOf returns, so a '.' in a directory part does not
  // count: "veskkme" becomes "veskkme.so" and "exit.v2" is left unchanged.
  if (base.find('.') == std::string_view::npos) file += ".so";
  // A name with no '/' is first looked for in the program's directory; if that file is absent, the
  // bare name is returned and dlopen's own library search decides.
  if (file.find('/') == std::string::npos) {
    const std::string local = ProgramDirectory() + file;
    if (IsFile(local)) return local;
  }
  return file;
}

KeyExitBinding::~KeyExitBinding() { Release(); }

void KeyExitBinding::Release() {
  // procedure_ is cleared before the module is closed, so bound() is already false once the code
  // it pointed into is gone.
  procedure_ = nullptr;
  if (module_ != nullptr) dlclose(module_);
  module_ = nullptr;
  library_.clear();
}

Status KeyExitBinding::Bind(JobControlBlock& jcb) {
  KeyExit& km = jcb.km;
  if (!km.named()) return Status::Ok();
  // An exit and an explicit password are refused together, because the exit's calls clear and
  // overwrite jcb.password.
  if (!jcb.password.empty()) {
    IssueText("%s\n", "Password + KmExit");
    IssueMessage(kError, kExitAndPassword.message(), "password/paxword/paeword");
    return kExitAndPassword;
  }
  if (km.procedure_name.empty()) km.procedure_name = kDefaultKeyExitProcedure;
  if (km.dll_name.empty()) km.dll_name.Set(kDefaultKeyExitLibrary);
  try {
    // The 2 spare bytes let ShowExitMessage write its NUL at message[length] even when the exit
    // fills the whole capacity.
    km.message.assign(kMessageCapacity + 2, 0);
    km.key.assign(kKeyCapacity + 2, 0);
  } catch (const std::bad_alloc&) {
    IssueSystemError(ENOMEM);
    return Status::Internal();
  }
  km.message_length = 0;
  km.key_length = 0;

  // Any earlier binding is closed first, so a failed load below leaves the object unbound rather
  // than still pointing at the old library.
  Release();
  const std::string file = ResolveKeyExitLibrary(km.dll_name.str());
  // RTLD_NOW resolves all of the library's symbols at load, so missing dependencies fail here with
  // a dlerror text instead of during a later call.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    IssueText("VKME DLL: %s Procedure: %s\n", file, km.procedure_name);
    if (why != nullptr) IssueText("%s\n", why);
    return kExitLibraryNotLoaded;
  }
  void* symbol = dlsym(module, km.procedure_name.c_str());
  if (symbol == nullptr) {
    IssueText("VKME DLL: %s Procedure: %s\n", file, km.procedure_name);
    // The module is not yet kept in module_, so it must be closed here or the handle would be
    // lost.
    dlclose(module);
    return kExitProcedureNotFound;
  }
  module_ = module;
  library_ = file;
  // The shared object hands out its procedure as a data pointer; POSIX guarantees that the
  // two convert.
  procedure_ = reinterpret_cast<VeskKmeProcedure>(symbol);  // NOLINT

  const std::int32_t function = VESKKME_INITIALISE;
  std::int32_t rc = 0;
  km.message_length = static_cast<std::int32_t>(kMessageCapacity);
  // The initialise call passes null for the parameter, key and password arguments; only the
  // function, the return code and the message are used.
  procedure_(&function, &rc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &km.message_length,
             reinterpret_cast<char*>(km.message.data()));  // NOLINT: the message buffer is text
  // The message is shown before rc is tested, so an exit's explanation appears even when its
  // initialise call fails.
  ShowExitMessage(km);
  if (rc != 0) {
    ReportExitCode(rc);
    return kExitFailed;
  }
  return Status::Ok();
}

Status KeyExitBinding::Call(JobControlBlock& jcb, std::int32_t function) {
  if (!bound()) return Status::Internal();
  KeyExit& km = jcb.km;
  // The parameter with a NUL after it, for exits that read it as a C string.
  std::vector<char> parameter(km.parameter.begin(), km.parameter.end());
  parameter.push_back('\0');
  const auto parameter_length = static_cast<std::int32_t>(km.parameter.size());
  std::int32_t rc = 0;
  std::int32_t password_length = kPasswordCapacity;
  // The password is emptied before the call, so nothing from an earlier call stays in the storage
  // that the exit writes into.
  jcb.password.Clear();
  km.message_length = static_cast<std::int32_t>(kMessageCapacity);
  procedure_(&function, &rc, &parameter_length, parameter.data(), &km.key_length, km.key.data(), &password_length,
             jcb.password.storage().data(), &km.message_length,
             reinterpret_cast<char*>(km.message.data()));  // NOLINT: the message buffer is text
  ShowExitMessage(km);
  if (rc != 0) {
    jcb.password.Clear();
    ReportExitCode(rc);
    return kExitFailed;
  }
  // The exit sets both lengths itself; a password length outside 0..66 fails the call, and so does
  // a key length outside the key buffer.
  if (password_length < 0 || password_length > kPasswordCapacity) {
    jcb.password.Clear();
    IssueText("*ERROR* VESKKMEXIT password length %d\n", password_length);
    return kExitFailed;
  }
  if (km.key_length < 0 || km.key_length > Capacity(km.key)) {
    jcb.password.Clear();
    IssueText("*ERROR* VESKKMEXIT key length %d\n", km.key_length);
    // The rejected key length is reset so that later code cannot use it to index the key buffer.
    km.key_length = 0;
    return kExitFailed;
  }
  // The password's size is set only after every check has passed; on each failure above it stays
  // cleared.
  jcb.password.set_size(static_cast<std::size_t>(password_length));
  return Status::Ok();
}

Status KeyExitBinding::CallCompress(JobControlBlock& jcb) {
  // On compress, key_length enters as the buffer's capacity (512 after Bind) and the exit
  // overwrites it with the length of the record it wrote.
  jcb.km.key_length = Capacity(jcb.km.key);
  return Call(jcb, VESKKME_COMPRESS);
}

Status KeyExitBinding::CallDecompress(JobControlBlock& jcb, std::span<const std::uint8_t> user_data) {
  KeyExit& km = jcb.km;
  std::span<const std::uint8_t> record = user_data;
  if (!jcb.comment.empty()) {
    const std::span<const std::uint8_t> comment = jcb.comment;
    DumpData(comment.first(std::min(comment.size(), kCommentShown)));
    IssueText("%s\n", ListingLine(9));
    // The comment replaces the stored record only when the file's slot held something; with an
    // empty slot the empty user_data is passed on.
    if (!user_data.empty()) record = comment;
  }
  // The buffer grows only when the record does not fit: a 600-byte record gives a buffer of
  // max(600, 512) + 2 = 602 zero bytes (capacity 600), while a 300-byte record reuses the existing
  // buffer.
  if (record.size() > static_cast<std::size_t>(Capacity(km.key))) {
    try {
      km.key.assign(std::max(record.size(), kKeyCapacity) + 2, 0);
    } catch (const std::bad_alloc&) {
      IssueSystemError(ENOMEM);
      return Status::Internal();
    }
  }
  std::copy(record.begin(), record.end(), km.key.begin());
  km.key_length = static_cast<std::int32_t>(record.size());
  return Call(jcb, VESKKME_DECOMPRESS);
}

}  // namespace vesk
