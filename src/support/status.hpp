// Status: the one integer that every layer returns, and Result<T>, a value or a Status.
//
// A status is 0 for success, a positive message number, -1 (0xFFFFFFFF) for an internal
// failure, or a number with origin bits: bits 28..31 name the layer that passed it up
// (0xF record layer seen by the container, 0xE plain file, 0xA output file) and bits 24..27
// all set (0x0F000000) mark an operating-system error code (errno) in the low 24 bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk {

class [[nodiscard]] Status {
 public:
  enum class Origin : std::uint32_t {
    kNone = 0,
    kOutputFile = 0xA0000000u,
    kPlainFile = 0xE0000000u,
    kRecordLayer = 0xF0000000u,
  };
  static constexpr std::uint32_t kOsMark = 0x0F000000u;

  constexpr Status() = default;
  static constexpr Status Ok() { return Status(); }
  // A message number (1 .. 0xFFFFFF).
  static constexpr Status Msg(std::uint32_t number) { return Status(number); }
  // An operating-system error code (errno), marked with 0x0F000000.
  static constexpr Status Os(std::uint32_t error) { return Status(kOsMark | (error & 0xFFFFFFu)); }
  // Internal failure, memory exhaustion or an invalid handle; reported as 999.
  static constexpr Status Internal() { return Status(0xFFFFFFFFu); }
  static constexpr Status FromRaw(std::uint32_t raw) { return Status(raw); }
  static constexpr Status FromRaw(std::int32_t raw) { return Status(static_cast<std::uint32_t>(raw)); }

  constexpr bool ok() const { return raw_ == 0; }
  constexpr bool internal() const { return raw_ == 0xFFFFFFFFu; }
  constexpr std::uint32_t raw() const { return raw_; }
  constexpr std::int32_t code() const { return static_cast<std::int32_t>(raw_); }
  // The message number: the low 24 bits.
  constexpr std::uint32_t message() const { return raw_ & 0xFFFFFFu; }
  constexpr bool is_os_error() const { return !internal() && (raw_ & kOsMark) == kOsMark; }
  constexpr std::uint32_t os_error() const { return raw_ & 0xFFFFFFu; }
  constexpr Origin origin() const { return internal() ? Origin::kNone : static_cast<Origin>(raw_ & 0xF0000000u); }
  // Adds the origin of the layer passing the status up; success and -1 stay as they are.
  constexpr Status With(Origin o) const {
    if (ok() || internal()) return *this;
    return Status(raw_ | static_cast<std::uint32_t>(o));
  }
  // The status without its origin bits.
  constexpr Status WithoutOrigin() const {
    if (internal()) return *this;
    return Status(raw_ & 0x0FFFFFFFu);
  }

  friend constexpr bool operator==(Status a, Status b) { return a.raw_ == b.raw_; }

  std::string ToString() const;

 private:
  constexpr explicit Status(std::uint32_t raw) : raw_(raw) {}
  std::uint32_t raw_ = 0;
};

// A value or a status (C++20 has no std::expected).
template <class T>
class [[nodiscard]] Result {
 public:
  Result(Status s) : v_(s) {}  // NOLINT: implicit by design, as RETURN_IF_ERROR needs
  Result(const T& v) : v_(v) {}
  Result(T&& v) : v_(std::move(v)) {}
  template <class U,
            class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Status> &&
                                     !std::is_same_v<std::decay_t<U>, T>>>
  Result(U&& v) : v_(T(std::forward<U>(v))) {}

  bool ok() const { return v_.index() == 1; }
  Status status() const { return ok() ? Status::Ok() : std::get<0>(v_); }
  T& value() & { return std::get<1>(v_); }
  const T& value() const& { return std::get<1>(v_); }
  T&& value() && { return std::get<1>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  std::variant<Status, T> v_;
};

}  // namespace vesk

#define VESK_CONCAT_INNER(a, b) a##b
#define VESK_CONCAT(a, b) VESK_CONCAT_INNER(a, b)

#define RETURN_IF_ERROR(expr)                    \
  do {                                           \
    ::vesk::Status vesk_status_ = (expr);        \
    if (!vesk_status_.ok()) return vesk_status_; \
  } while (false)

#define ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                          \
  if (!tmp.ok()) return tmp.status();         \
  lhs = std::move(tmp).value()

#define ASSIGN_OR_RETURN(lhs, expr) ASSIGN_OR_RETURN_IMPL(VESK_CONCAT(vesk_result_, __LINE__), lhs, expr)

// Every user of Status sees the catalogue of message numbers.
#include "support/message_numbers.hpp"  // IWYU pragma: export
