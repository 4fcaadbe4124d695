// The safe printf-style formatter: each conversion is rebuilt from validated parts and
// handed to snprintf with an argument of the matching type.
#include "support/format.hpp"

#include <cinttypes>
#include <cstdio>
#include <vector>

namespace vesk {

std::int64_t FormatArg::AsSigned() const {
  switch (kind_) {
    case Kind::kSigned: return i_;
    case Kind::kUnsigned: return static_cast<std::int64_t>(u_);
    case Kind::kDouble: return static_cast<std::int64_t>(d_);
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

}  // namespace

std::string FormatList(std::string_view fmt, const FormatArg* args, std::size_t count) {
  std::string out;
  std::size_t next = 0;
  auto take = [&]() -> const FormatArg* { return next < count ? &args[next++] : nullptr; };

  std::size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t start = i++;
    std::string flags;
    while (i < fmt.size() && std::string_view("-+ #0").find(fmt[i]) != std::string_view::npos) {
      if (flags.find(fmt[i]) == std::string::npos) flags.push_back(fmt[i]);
      ++i;
    }
    int width = -1;
    if (i < fmt.size() && fmt[i] == '*') {
      const FormatArg* a = take();
      width = a ? static_cast<int>(a->AsSigned()) : 0;
      if (width < 0) {
        flags.push_back('-');
        width = -width;
      }
      ++i;
    } else {
      while (i < fmt.size() && IsDigit(fmt[i])) {
        width = (width < 0 ? 0 : width) * 10 + (fmt[i] - '0');
        if (width > kMaxField) width = kMaxField;
        ++i;
      }
    }
    int precision = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      precision = 0;
      if (i < fmt.size() && fmt[i] == '*') {
        const FormatArg* a = take();
        precision = a ? static_cast<int>(a->AsSigned()) : 0;
        if (precision < 0) precision = -1;
        ++i;
      } else {
        while (i < fmt.size() && IsDigit(fmt[i])) {
          precision = precision * 10 + (fmt[i] - '0');
          if (precision > kMaxField) precision = kMaxField;
          ++i;
        }
      }
    }
    if (width > kMaxField) width = kMaxField;
    if (precision > kMaxField) precision = kMaxField;
    while (i < fmt.size() && std::string_view("hlLqjzt").find(fmt[i]) != std::string_view::npos) ++i;
    if (i >= fmt.size()) {  // a lone or unfinished '%' at the end is text
      out.append(fmt.substr(start));
      break;
    }
    const char conv = fmt[i++];
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) {
      // Appended in two steps: g++ 12 at -O3 reports a false overlap (-Wrestrict) for
      // "." + std::string inlined here.
      spec += '.';
      spec += std::to_string(precision);
    }

    switch (conv) {
      case '%':
        out.push_back('%');
        break;
      case 'd':
      case 'i': {
        const FormatArg* a = take();
        if (!a) break;
        if (a->kind() == FormatArg::Kind::kText) {
          AppendPrintf(out, (spec + "s").c_str(), a->AsText().c_str());
        } else {
          AppendPrintf(out, (spec + PRId64).c_str(), a->AsSigned());
        }
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const FormatArg* a = take();
        if (!a) break;
        if (a->kind() == FormatArg::Kind::kText) {
          AppendPrintf(out, (spec + "s").c_str(), a->AsText().c_str());
          break;
        }
        // A negative 32-bit value shows as its 32-bit pattern, as the system's codes do.
        std::uint64_t v = a->AsUnsigned();
        if (a->kind() == FormatArg::Kind::kSigned && a->AsSigned() < 0 &&
            a->AsSigned() >= INT32_MIN) {
          v &= 0xFFFFFFFFu;
        }
        const char* len = conv == 'u' ? PRIu64 : conv == 'o' ? PRIo64 : conv == 'x' ? PRIx64 : PRIX64;
        AppendPrintf(out, (spec + len).c_str(), v);
        break;
      }
      case 'c': {
        const FormatArg* a = take();
        if (!a) break;
        const int ch = a->kind() == FormatArg::Kind::kText
                           ? (a->AsText().empty() ? 0 : static_cast<unsigned char>(a->AsText()[0]))
                           : static_cast<int>(a->AsSigned() & 0xFF);
        AppendPrintf(out, (spec + "c").c_str(), ch);
        break;
      }
      case 's': {
        const FormatArg* a = take();
        if (!a) break;
        std::string text = a->AsText();
        // Embedded NULs end the text, as they would in C.
        text.resize(std::string_view(text.c_str()).size());
        AppendPrintf(out, (spec + "s").c_str(), text.c_str());
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G': {
        const FormatArg* a = take();
        if (!a) break;
        if (a->kind() == FormatArg::Kind::kText) {
          AppendPrintf(out, (spec + "s").c_str(), a->AsText().c_str());
        } else {
          AppendPrintf(out, (spec + conv).c_str(), a->AsDouble());
        }
        break;
      }
      case 'p': {
        const FormatArg* a = take();
        if (!a) break;
        AppendPrintf(out, "0x%" PRIx64, a->AsUnsigned());
        break;
      }
      default:  // %n and anything unknown: shown as written
        out.append(fmt.substr(start, i - start));
        break;
    }
  }
  return out;
}

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args) {
  return FormatList(fmt, args.begin(), args.size());
}

}  // namespace vesk
