// A byte buffer for passwords and keys that is wiped when it is cleared or destroyed, and the
// clearing of the stack that routines working on them leave behind.
#pragma once

#include <string.h>  // explicit_bzero

#include <array>
#include <cstdint>
#include <span>

namespace vesk {

template <std::size_t N>
class SecretBuffer {
 public:
  static constexpr std::size_t kCapacity = N;
  SecretBuffer() = default;
  SecretBuffer(const SecretBuffer&) = default;
  SecretBuffer& operator=(const SecretBuffer&) = default;
  ~SecretBuffer() { Clear(); }

  // False (and the buffer cleared) when data does not fit.
  bool Assign(std::span<const std::uint8_t> data) {
    Clear();
    if (data.size() > N) return false;
    for (std::size_t i = 0; i < data.size(); ++i) bytes_[i] = data[i];
    size_ = data.size();
    return true;
  }
  void Clear() {
    explicit_bzero(bytes_.data(), bytes_.size());
    size_ = 0;
  }
  std::span<const std::uint8_t> view() const { return {bytes_.data(), size_}; }
  std::span<std::uint8_t> storage() { return bytes_; }
  void set_size(std::size_t n) { size_ = n <= N ? n : N; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::array<std::uint8_t, N> bytes_{};
  std::size_t size_ = 0;
};

// Clears 32 KiB of the stack below the caller's frame. String, compare and copy routines run
// with vector registers, which are saved on the stack (a symbol bound at its first call, a
// signal): parts of a password they held may stay there after the password itself was
// wiped. Called once the parameters are read.
// Under ThreadSanitizer every job crashed in a later dlsym after this write (the sanitizer
// keeps state of its own about the stack); its builds leave the stack as it is.
[[gnu::noinline]] inline void ClearStackBelow() {
#if !defined(__SANITIZE_THREAD__)
  unsigned char area[32 * 1024];
  explicit_bzero(area, sizeof area);
#endif
}

}  // namespace vesk
