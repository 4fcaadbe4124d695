// The key-management exit: a site's own shared object that supplies the password of a job
// and a key record stored in the compressed file in place of the comment (see
// frame/key_exit_abi.h for the procedure's arguments).
//
// The exit is used when its library, its procedure or its parameter is named. Unnamed
// parts take their defaults: procedure "veskkme", library "veskkme.so", an empty parameter.
// A library name without '/' is taken from the program's directory when it is there, else
// the system's library search applies; a name without an extension gets ".so".
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "frame/key_exit_abi.h"
#include "params/control_block.hpp"
#include "support/status.hpp"

namespace vesk {

inline constexpr const char* kDefaultKeyExitLibrary = "veskkme.so";
inline constexpr const char* kDefaultKeyExitProcedure = "veskkme";

// The loaded exit library and its procedure; released when destroyed.
class KeyExitBinding {
 public:
  KeyExitBinding() = default;
  ~KeyExitBinding();
  KeyExitBinding(const KeyExitBinding&) = delete;
  KeyExitBinding& operator=(const KeyExitBinding&) = delete;

  // Binds the exit when the job names one and makes its initialise call; nothing when it
  // names none. Allocates the message buffer (128 bytes and a NUL) and the key buffer (512
  // and 2) in jcb.km. Statuses, each reported before it is returned:
  //   348  an exit together with a password ("Password + KmExit" and message 348)
  //   40   the library cannot be loaded, 41 the procedure is not in it
  //        ("VKME DLL: <library> Procedure: <procedure>"; the end of the job reports the number)
  //   43   the initialise call returned a code other than 0
  //   -1   no memory for the buffers
  Status Bind(JobControlBlock& jcb);
  bool bound() const { return procedure_ != nullptr; }
  // The library file that was loaded.
  const std::string& library() const { return library_; }

  // The compress call: the password it returns becomes jcb.password, the key record
  // (jcb.km.key, jcb.km.key_length bytes) goes where the comment would. 43 when the exit
  // fails or returns a password or key record that does not fit its buffer.
  // REQUIRES: bound().
  Status CallCompress(JobControlBlock& jcb);

  // The decompress call for one compressed file whose user-data slot held user_data. When
  // the job gives a comment, up to 50 bytes of it are shown and, when the slot is not empty,
  // the comment is handed to the exit as the key record instead. The key buffer grows to
  // the record's length (at least 512) + 2 when the record is longer. The returned password
  // becomes jcb.password. 43 as for the compress call. REQUIRES: bound().
  Status CallDecompress(JobControlBlock& jcb, std::span<const std::uint8_t> user_data);

  // Releases the library.
  void Release();

 private:
  Status Call(JobControlBlock& jcb, std::int32_t function);

  void* module_ = nullptr;
  VeskKmeProcedure procedure_ = nullptr;
  std::string library_;
};

// The library file to load for a library name (see above).
std::string ResolveKeyExitLibrary(const std::string& name);

}  // namespace vesk
