// The safe printf-style formatter: each conversion is rebuilt from validated parts and
// handed to snprintf with an argument of the matching type.
#include "support/format.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

namespace vesk {

std::int64_t FormatArg::AsSigned() const {
  switch (kind_) {
    case Kind::kSigned: return i_;
    case Kind::kUnsigned: return static_cast<std::int64_t>(u_);
    case Kind::kDouble:  // NaN and values beyond int64 (no defined conversion) count as 0
      return d_ > -9.2e18 && d_ < 9.2e18 ? static_cast<std::int64_t>(d_) : 0;
    case Kind::kText: return 0;
  }
  return 0;
}

std::uint64_t FormatArg::AsUnsigned() const {
  switch (kind_) {
    case Kind::kSigned: return static_cast<std::uint64_t>(i_);
    case Kind::kUnsigned: return u_;
    case Kind::kDouble: return static_cast<std::uint64_t>(static_cast<std::int64_t>(d_));
    case Kind::kText: return 0;
  }
  return 0;
}

double FormatArg::AsDouble() const {
  switch (kind_) {
    case Kind::kSigned: return static_cast<double>(i_);
    case Kind::kUnsigned: return static_cast<double>(u_);
    case Kind::kDouble: return d_;
    case Kind::kText: return 0;
  }
  return 0;
}

std::string FormatArg::AsText() const {
  switch (kind_) {
    case Kind::kSigned: return std::to_string(i_);
    case Kind::kUnsigned: return std::to_string(u_);
    case Kind::kDouble: return std::to_string(d_);
    case Kind::kText: return std::string(s_);
  }
  return {};
}

namespace {

constexpr int kMaxField = 1024;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

template <class... A>
void AppendPrintf(std::string& out, const char* spec, A... a) {
  char small[256];
  // The spec is built by this file from validated parts only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::snprintf(small, sizeof small, spec, a...);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    out.append(small, static_cast<std::size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<std::size_t>(n) + 1);
  std::snprintf(big.data(), big.size(), spec, a...);
#pragma GCC diagnostic pop
  out.append(big.data(), static_cast<std::size_t>(n));
}

// The arguments of one FormatList call, taken in order; nullptr once they are used up.
class ArgCursor {
 public:
  ArgCursor(const FormatArg* args, std::size_t count) : args_(args), count_(count) {}
  const FormatArg* Take() { return next_ < count_ ? &args_[next_++] : nullptr; }

 private:
  const FormatArg* args_;
  std::size_t count_;
  std::size_t next_ = 0;
};

// A width or precision written as digits from fmt[i] on, at most kMaxField; value is the
// value so far (-1 for none yet).
int ReadField(std::string_view fmt, std::size_t& i, int value) {
  while (i < fmt.size() && IsDigit(fmt[i])) {
    value = (value < 0 ? 0 : value) * 10 + (fmt[i] - '0');
    if (value > kMaxField) value = kMaxField;
    ++i;
  }
  return value;
}

// Reads the flags, width, precision and length modifiers of a conversion from fmt[i] on (just
// after its '%'), taking the arguments a '*' asks for, and returns the printf spec rebuilt from
// them: '%', each flag once, the width and the precision, each at most kMaxField. The length
// modifiers are passed over: the argument's own type decides.
std::string ReadSpec(std::string_view fmt, std::size_t& i, ArgCursor& args) {
  std::string flags;
  while (i < fmt.size() && std::string_view("-+ #0").find(fmt[i]) != std::string_view::npos) {
    if (flags.find(fmt[i]) == std::string::npos) flags.push_back(fmt[i]);
    ++i;
  }
  int width = -1;
  if (i < fmt.size() && fmt[i] == '*') {
    const FormatArg* a = args.Take();
    // Capped before it narrows to int: a damaged message file may pass any 64-bit value.
    const std::int64_t w = a ? std::clamp<std::int64_t>(a->AsSigned(), -kMaxField, kMaxField) : 0;
    if (w < 0) flags.push_back('-');
    width = static_cast<int>(w < 0 ? -w : w);
    ++i;
  } else {
    width = ReadField(fmt, i, width);
  }
  int precision = -1;
  if (i < fmt.size() && fmt[i] == '.') {
    ++i;
    precision = 0;
    if (i < fmt.size() && fmt[i] == '*') {
      const FormatArg* a = args.Take();
      const std::int64_t p = a ? std::min<std::int64_t>(a->AsSigned(), kMaxField) : 0;
      precision = p < 0 ? -1 : static_cast<int>(p);
      ++i;
    } else {
      precision = ReadField(fmt, i, precision);
    }
  }
  if (width > kMaxField) width = kMaxField;
  if (precision > kMaxField) precision = kMaxField;
  while (i < fmt.size() && std::string_view("hlLqjzt").find(fmt[i]) != std::string_view::npos) ++i;
  std::string spec = "%" + flags;
  if (width >= 0) spec += std::to_string(width);
  if (precision >= 0) {
    // Appended in two steps: g++ 12 at -O3 reports a false overlap (-Wrestrict) for
    // "." + std::string inlined here.
    spec += '.';
    spec += std::to_string(precision);
  }
  return spec;
}

// d and i: a number as a signed decimal.
void AppendSigned(std::string& out, const std::string& spec, const FormatArg& a) {
  if (a.kind() == FormatArg::Kind::kText) {
    AppendPrintf(out, (spec + "s").c_str(), a.AsText().c_str());
  } else {
    AppendPrintf(out, (spec + PRId64).c_str(), a.AsSigned());
  }
}

// u, o, x and X: a number as unsigned.
void AppendUnsigned(std::string& out, const std::string& spec, char conv, const FormatArg& a) {
  if (a.kind() == FormatArg::Kind::kText) {
    AppendPrintf(out, (spec + "s").c_str(), a.AsText().c_str());
    return;
  }
  // A negative 32-bit value shows as its 32-bit pattern, as the system's codes do.
  std::uint64_t v = a.AsUnsigned();
  if (a.kind() == FormatArg::Kind::kSigned && a.AsSigned() < 0 &&
      a.AsSigned() >= INT32_MIN) {
    v &= 0xFFFFFFFFu;
  }
  const char* len = conv == 'u' ? PRIu64 : conv == 'o' ? PRIo64 : conv == 'x' ? PRIx64 : PRIX64;
  AppendPrintf(out, (spec + len).c_str(), v);
}

// c: the low byte of a number, or the first character of a text.
void AppendCharacter(std::string& out, const std::string& spec, const FormatArg& a) {
  const int ch = a.kind() == FormatArg::Kind::kText
                     ? (a.AsText().empty() ? 0 : static_cast<unsigned char>(a.AsText()[0]))
                     : static_cast<int>(a.AsSigned() & 0xFF);
  AppendPrintf(out, (spec + "c").c_str(), ch);
}

// s: a text, or a number's decimal digits.
void AppendText(std::string& out, const std::string& spec, const FormatArg& a) {
  std::string text = a.AsText();
  // Embedded NULs end the text, as they would in C.
  text.resize(std::string_view(text.c_str()).size());
  AppendPrintf(out, (spec + "s").c_str(), text.c_str());
}

// f F e E g G: a number as a double.
void AppendFloating(std::string& out, const std::string& spec, char conv, const FormatArg& a) {
  if (a.kind() == FormatArg::Kind::kText) {
    AppendPrintf(out, (spec + "s").c_str(), a.AsText().c_str());
  } else {
    AppendPrintf(out, (spec + conv).c_str(), a.AsDouble());
  }
}

// Appends the conversion conv with its spec, taking its argument (nothing when there is none
// left); `written` is the conversion as the format writes it, shown for %n and unknown ones.
void AppendConversion(std::string& out, char conv, const std::string& spec, ArgCursor& args,
                      std::string_view written) {
  if (conv == '%') {
    out.push_back('%');
    return;
  }
  if (std::string_view("diuoxXcsfFeEgGp").find(conv) == std::string_view::npos) {
    out.append(written);  // %n and anything unknown: shown as written
    return;
  }
  const FormatArg* a = args.Take();
  if (!a) return;
  switch (conv) {
    case 'd':
    case 'i': AppendSigned(out, spec, *a); break;
    case 'u':
    case 'o':
    case 'x':
    case 'X': AppendUnsigned(out, spec, conv, *a); break;
    case 'c': AppendCharacter(out, spec, *a); break;
    case 's': AppendText(out, spec, *a); break;
    case 'p': AppendPrintf(out, "0x%" PRIx64, a->AsUnsigned()); break;
    default: AppendFloating(out, spec, conv, *a); break;
  }
}

}  // namespace

std::string FormatList(std::string_view fmt, const FormatArg* args, std::size_t count) {
  std::string out;
  ArgCursor cursor(args, count);
  std::size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t start = i++;
    const std::string spec = ReadSpec(fmt, i, cursor);
    if (i >= fmt.size()) {  // a lone or unfinished '%' at the end is text
      out.append(fmt.substr(start));
      break;
    }
    const char conv = fmt[i++];
    AppendConversion(out, conv, spec, cursor, fmt.substr(start, i - start));
  }
  return out;
}

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  return FormatList(fmt, args.begin(), args.size());
}

}  // namespace vesk
