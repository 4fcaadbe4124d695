// Output naming: bracket forms, the safe form of stored names, the output path.
#include "frame/member_name.hpp"

#include <cerrno>
#include <cstdint>

#include "support/format.hpp"
#include "support/system.hpp"

namespace vesk {
namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool StartsWith(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

enum class Form {
  kAllNumbered,   // [#]
  kAllBase,       // [] [*]
  kNumber,        // [#n] [#n=name]
  kEndsWith,      // [*text]
  kContains,      // [?text]
  kBaseEndsWith,  // [\*text]
  kBaseContains,  // [\?text]
  kBaseBegins,    // [\text]
  kReplace,       // [old=new]
  kExact,         // [text]
};

struct Bracket {
  Form form = Form::kExact;
  std::string text;  // the test text, or old of [old=new]
  std::string name;  // new of [old=new], name of [#n=name]
  bool named = false;
  std::int64_t number = 0;
};

// The form inside "[...]". REQUIRES: spec starts with '['.
Result<Bracket> ParseBracket(std::string_view spec) {
  if (!BracketsBalanced(spec) || spec.size() < 2 || spec.back() != ']') return kMalformedSelection;
  const std::string_view inner = spec.substr(1, spec.size() - 2);
  Bracket b;
  if (inner.empty() || inner == "*") {
    b.form = Form::kAllBase;
  } else if (inner == "#") {
    b.form = Form::kAllNumbered;
  } else if (inner[0] == '#') {
    std::size_t p = 1;
    std::int64_t n = 0;
    while (p < inner.size() && inner[p] >= '0' && inner[p] <= '9') {
      n = n * 10 + (inner[p] - '0');
      if (n > INT32_MAX) return kMalformedSelection;
      ++p;
    }
    if (p == 1 || n == 0) return kMalformedSelection;
    if (p < inner.size()) {
      if (inner[p] != '=' || p + 1 == inner.size()) return kMalformedSelection;
      b.named = true;
      b.name = std::string(inner.substr(p + 1));
    }
    b.form = Form::kNumber;
    b.number = n;
  } else if (inner[0] == '*') {
    b.form = Form::kEndsWith;
    b.text = std::string(inner.substr(1));
  } else if (inner[0] == '?') {
    b.form = Form::kContains;
    b.text = std::string(inner.substr(1));
  } else if (const auto eq = inner.find('='); eq != std::string_view::npos) {
    // Before the base-name forms, so that a leading directory can be replaced.
    if (eq == 0) return kMalformedSelection;  // nothing to replace
    b.form = Form::kReplace;
    b.text = std::string(inner.substr(0, eq));
    b.name = std::string(inner.substr(eq + 1));
  } else if (IsSeparator(inner[0])) {
    std::string_view rest = inner.substr(1);
    if (!rest.empty() && rest[0] == '*') {
      b.form = Form::kBaseEndsWith;
      rest.remove_prefix(1);
    } else if (!rest.empty() && rest[0] == '?') {
      b.form = Form::kBaseContains;
      rest.remove_prefix(1);
    } else {
      b.form = Form::kBaseBegins;
    }
    b.text = std::string(rest);
  } else {
    b.form = Form::kExact;
    b.text = std::string(inner);
  }
  return b;
}

bool Selects(const Bracket& b, std::string_view source, std::int32_t member_number) {
  const std::string_view base = BaseName(source);
  switch (b.form) {
    case Form::kAllNumbered:
    case Form::kAllBase:
    case Form::kReplace: return true;
    case Form::kNumber: return member_number == b.number;
    case Form::kEndsWith: return EndsWith(source, b.text);
    case Form::kContains: return source.find(b.text) != std::string_view::npos;
    case Form::kBaseEndsWith: return EndsWith(base, b.text);
    case Form::kBaseContains: return base.find(b.text) != std::string_view::npos;
    case Form::kBaseBegins: return StartsWith(base, b.text);
    case Form::kExact: return source == b.text;
  }
  return false;
}

std::string NumberedName(std::int32_t member_number) { return Format("Member#%04ld", {member_number}); }

// Each occurrence of old replaced by new, left to right.
std::string ReplaceAll(std::string_view s, std::string_view old_text, std::string_view new_text) {
  std::string out;
  std::size_t p = 0;
  for (;;) {
    const auto hit = s.find(old_text, p);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(p, hit - p));
    out.append(new_text);
    p = hit + old_text.size();
  }
  out.append(s.substr(p));
  return out;
}

// The stored part of a derived name made relative: a leading drive and leading separators
// go. REQUIRES: the whole name came from outside.
std::string_view DropRoot(std::string_view name) {
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.remove_prefix(2);
  }
  while (!name.empty() && IsSeparator(name.front())) name.remove_prefix(1);
  return name;
}

// True when a ".." component of name ends beyond the first `trusted` characters.
bool ClimbsOut(std::string_view name, std::size_t trusted) {
  std::size_t i = 0;
  while (i <= name.size()) {
    std::size_t j = i;
    while (j < name.size() && !IsSeparator(name[j])) ++j;
    if (name.substr(i, j - i) == ".." && j > trusted) return true;
    i = j + 1;
  }
  return false;
}

// The name below the output path, made absolute, with its directories created.
Result<std::string> Place(const JobControlBlock& jcb, std::string name) {
  if (!jcb.output_path.empty()) {
    std::string_view rel = name;
    while (!rel.empty() && rel.front() == '/') rel.remove_prefix(1);
    std::string dir = jcb.output_path.str();
    if (dir.empty() || dir.back() != '/') dir.push_back('/');
    name = dir + std::string(rel);
  }
  std::string full = FullPath(name);
  const auto slash = full.rfind('/');
  const std::string dir = slash == 0 ? std::string("/") : full.substr(0, slash);
  RETURN_IF_ERROR(MakeDirectoryFor(dir));
  return full;
}

}  // namespace

bool BracketsBalanced(std::string_view specification) {
  std::size_t open = 0;
  std::size_t close = 0;
  for (char c : specification) {
    open += c == '[' ? 1u : 0u;
    close += c == ']' ? 1u : 0u;
  }
  return open == close;
}

std::string_view BaseName(std::string_view name) {
  const auto pos = name.find_last_of("\\/:");
  return pos == std::string_view::npos ? name : name.substr(pos + 1);
}

SelectionKind SelectionKindOf(std::string_view specification) {
  if (specification.empty() || specification[0] != '[') return SelectionKind::kNone;
  const auto parsed = ParseBracket(specification);
  if (!parsed.ok()) return SelectionKind::kPattern;
  switch (parsed->form) {
    case Form::kAllNumbered: return SelectionKind::kAllNumbered;
    case Form::kAllBase:
    case Form::kReplace: return SelectionKind::kAllStored;
    case Form::kNumber: return parsed->named ? SelectionKind::kNamed : SelectionKind::kPattern;
    default: return SelectionKind::kPattern;
  }
}

Result<std::string> MakeMemberName(const JobControlBlock& jcb, std::string_view source, std::string_view specification,
                                   NameSource origin) {
  if (specification.empty()) return std::string();
  if (specification[0] != '[') return Place(jcb, std::string(specification));

  ASSIGN_OR_RETURN(const Bracket b, ParseBracket(specification));
  const std::int32_t number = jcb.member_number;
  if (!Selects(b, source, number)) return kMalformedSelection;

  // The first `trusted` characters of the name are the user's own text.
  std::size_t trusted = origin == NameSource::kStoredName ? 0 : std::string::npos;
  std::string name;
  if (b.form == Form::kAllNumbered) {
    name = NumberedName(number);
  } else if (b.form == Form::kNumber && b.named) {
    name = b.name;
    trusted = std::string::npos;
  } else if (b.form == Form::kReplace) {
    name = ReplaceAll(source, b.text, b.name);
    // Only a replacement at the very start of the name is the user's text.
    if (trusted == 0 && StartsWith(source, b.text)) trusted = b.name.size();
    if (trusted == 0) name = std::string(DropRoot(name));
  } else {
    name = std::string(BaseName(source));
    if (name == "." || name == "..") name.clear();
  }
  if (name.empty()) name = NumberedName(number);
  // The clean-up maps character for character, so the trusted prefix keeps its length.
  name = CleanFileName(std::move(name));
  if (trusted != std::string::npos && ClimbsOut(name, trusted)) return kOutputNameUnusable;
  return Place(jcb, std::move(name));
}

}  // namespace vesk
