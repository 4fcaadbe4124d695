// The ciphers available to the container. The encryption subsystem binds its own cipher and
// AES here; until it does, a key cannot be used and is refused.
#include "container/segment_cipher.hpp"

namespace vesk::container {

Result<std::unique_ptr<SegmentCipher>> MakeSegmentCipher(CryptMode mode, ByteSpan key, bool writing,
                                                         std::uint32_t member_count) {
  (void)mode;
  (void)key;
  (void)writing;
  (void)member_count;
  return kKeyProblem;
}

}  // namespace vesk::container
