// A printf-style formatter that is safe with formats read from files.
//
// Message texts come from the message file, so a format is outside input: a damaged file
// must not be able to read arguments that were not passed or write through %n. Format()
// takes typed arguments, converts each to what its conversion asks for, prints nothing for
// a missing argument and prints a %n or an unknown conversion as plain text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace vesk {

class FormatArg {
 public:
  enum class Kind { kSigned, kUnsigned, kDouble, kText };

  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::kSigned), i_(v) {}  // NOLINT: implicit on purpose
  template <class T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_signed_v<T> && !std::is_same_v<T, bool>, int> = 0>
  FormatArg(T v) : kind_(Kind::kUnsigned), u_(v) {}                 // NOLINT
  FormatArg(bool v) : kind_(Kind::kSigned), i_(v ? 1 : 0) {}        // NOLINT
  FormatArg(double v) : kind_(Kind::kDouble), d_(v) {}              // NOLINT
  FormatArg(std::string_view v) : kind_(Kind::kText), s_(v) {}      // NOLINT
  FormatArg(const char* v) : kind_(Kind::kText), s_(v ? v : "") {}  // NOLINT
  FormatArg(const std::string& v) : kind_(Kind::kText), s_(v) {}    // NOLINT

  Kind kind() const { return kind_; }
  std::int64_t AsSigned() const;
  std::uint64_t AsUnsigned() const;
  double AsDouble() const;
  // The text of a text argument; a number as its decimal digits.
  std::string AsText() const;

 private:
  Kind kind_;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double d_ = 0;
  std::string_view s_;
};

// Formats fmt with args. Conversions: d i u o x X c s f F e E g G p %, with flags "-+ #0",
// width and precision (numbers or '*', each at most 1024) and length modifiers hh h l ll L
// q j z t (ignored: the argument's own type decides). A string argument for a numeric
// conversion prints the string; a number for %s prints its decimal digits.
std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args);
std::string FormatList(std::string_view fmt, const FormatArg* args, std::size_t count);

}  // namespace vesk
