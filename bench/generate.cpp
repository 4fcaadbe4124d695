/*
 * Generates repeatable synthetic input records for benchmarks in four kinds: fixed-width bank
 * transactions, text log lines, length-prefixed binary orders with packed decimals, and short
 * manual-page lines. A RecordGenerator holds a kind and a splitmix64 state. Each Next call moves a
 * shared serial number and clock, then appends one record of that kind to the caller's string, so
 * the same seed and kind repeat the same records. ParseInputKind, InputKindName and
 * InputKindParameters map each kind to its command-line name and to the input-format parameters
 * that describe its record layout.
 */
#include "generate.hpp"

#include <array>
#include <cstdlib>
#include <iterator>

namespace vesk::bench {
namespace {

// Names follow the customer number: surname customer % 24 and first name customer / 24 % 16, so
// only 384 name pairs recur across the 5000 customers.
constexpr std::array<std::string_view, 24> kSurnames = {
    "MUELLER", "SCHMIDT",    "SCHNEIDER", "FISCHER",  "WEBER", "MEYER",  "WAGNER",  "BECKER",
    "SCHULZ",  "HOFFMANN",   "KOCH",      "RICHTER",  "KLEIN", "WOLF",   "NEUMANN", "SCHWARZ",
    "BRAUN",   "ZIMMERMANN", "KRUEGER",   "HARTMANN", "LANGE", "WERNER", "KRAUSE",  "LEHMANN"};
constexpr std::array<std::string_view, 16> kFirstNames = {"ANNA",  "PETER",  "MARIA", "THOMAS",  "SABINE", "MICHAEL",
                                                          "JULIA", "STEFAN", "KARIN", "ANDREAS", "EVA",    "FRANK",
                                                          "LAURA", "MARKUS", "HEIKE", "JAN"};
constexpr std::array<std::string_view, 20> kPurposes = {
    "RENT MARCH",         "INVOICE 2023-0457", "SALARY",         "INSURANCE PREMIUM", "DIRECT DEBIT GAS",
    "DIRECT DEBIT POWER", "CARD PAYMENT",      "STANDING ORDER", "TAX REFUND",        "MEMBERSHIP FEE",
    "PHONE BILL",         "LOAN INSTALMENT",   "DIVIDEND",       "INTEREST",          "TRANSFER SAVINGS",
    "REFUND ORDER 88121", "SUBSCRIPTION",      "PARKING",        "DONATION",          "CASH DEPOSIT"};
// INFO appears twice here, as booked does below, so an index draw picks them more often than the
// other entries.
constexpr std::array<std::string_view, 4> kLevels = {"INFO ", "INFO ", "WARN ", "DEBUG"};
constexpr std::array<std::string_view, 6> kEvents = {"booked", "booked", "checked", "released", "held", "returned"};
// Customer numbers drawn for every kind stay below this count.
constexpr std::uint32_t kCustomers = 5000;

// Words of manual pages, about the commonest first (Short draws them with a skew towards the front).
constexpr std::string_view kWords[] = {
    "the",        "to",        "a",           "of",        "is",         "and",
    "file",       "in",        "for",         "be",        "this",       "option",
    "if",         "not",       "are",         "with",      "by",         "that",
    "or",         "as",        "on",          "it",        "an",         "from",
    "will",       "can",       "default",     "value",     "when",       "which",
    "name",       "use",       "see",         "set",       "used",       "no",
    "output",     "files",     "command",     "all",       "only",       "may",
    "any",        "specified", "is",          "each",      "directory",  "options",
    "at",         "program",   "one",         "number",    "other",      "than",
    "given",      "line",      "also",        "string",    "more",       "has",
    "such",       "following", "user",        "input",     "must",       "have",
    "then",       "system",    "should",      "these",     "following",  "its",
    "so",         "into",      "same",        "first",     "new",        "error",
    "example",    "argument",  "list",        "they",      "but",        "time",
    "was",        "where",     "using",       "there",     "mode",       "data",
    "current",    "some",      "without",     "not",       "standard",   "path",
    "after",      "before",    "text",        "character", "under",      "field",
    "format",     "write",     "read",        "print",     "change",     "display",
    "long",       "short",     "size",        "type",      "variable",   "environment",
    "return",     "status",    "exit",        "signal",    "process",    "memory",
    "function",   "library",   "header",      "include",   "define",     "structure",
    "pointer",    "buffer",    "length",      "byte",      "bytes",      "block",
    "device",     "mount",     "link",        "symbolic",  "owner",      "group",
    "permission", "access",    "mode",        "bits",      "flag",       "flags",
    "enable",     "disable",   "verbose",     "quiet",     "force",      "recursive",
    "follow",     "ignore",    "match",       "pattern",   "expression", "regular",
    "search",     "find",      "sort",        "compare",   "copy",       "move",
    "remove",     "delete",    "create",      "open",      "close",      "lock",
    "server",     "client",    "host",        "address",   "port",       "network",
    "socket",     "protocol",  "request",     "response",  "message",    "log",
    "level",      "debug",     "warning",     "info",      "config",     "configuration",
    "section",    "entry",     "key",         "table",     "column",     "row",
    "index",      "offset",    "start",       "end",       "begin",      "stop",
    "wait",       "run",       "execute",     "shell",     "script",     "terminal",
    "screen",     "window",    "color",       "font",      "keyboard",   "mouse",
    "display",    "version",   "release",     "package",   "install",    "update",
    "upgrade",    "build",     "source",      "target",    "object",     "module",
    "kernel",     "driver",    "interface",   "manual",    "page",       "section",
    "author",     "bugs",      "report",      "copyright", "license",    "free",
    "software",   "warranty",  "description", "synopsis",  "files",      "notes",
    "history",    "standards", "conforming",  "posix",     "linux",      "gnu",
    "unix",       "bsd",       "however",     "because",   "therefore",  "otherwise",
    "instead",    "unless",    "until",       "while",     "between",    "within",
    "through",    "about",     "above",       "below",     "both",       "either",
    "neither",    "always",    "never",       "often",     "usually",    "normally",
    "possible",   "necessary", "valid",       "invalid",   "empty",      "zero",
    "true",       "false",     "yes",         "none"};
constexpr std::array<std::string_view, 12> kMacros = {".PP", ".TP", ".IP", ".B",  ".BR", ".I",
                                                      ".SH", ".SS", ".RS", ".RE", ".br", ".IR"};

// Digits of v, right-aligned in width characters with leading zeros.
void AppendDigits(std::string& out, std::uint64_t v, std::size_t width) {
  // Fills from the right and keeps only the low width digits: 12345 at width 3 gives "345" and 7
  // at width 3 gives "007"; width must not exceed 24.
  std::array<char, 24> digits{};
  for (std::size_t i = width; i-- > 0;) {
    digits[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.append(digits.data(), width);
}

// Cuts or pads with spaces to exactly width: "WEBER, ANNA" at width 30 becomes its 11 characters
// and 19 spaces.
void AppendPadded(std::string& out, std::string_view text, std::size_t width) {
  const std::size_t n = text.size() < width ? text.size() : width;
  out.append(text.substr(0, n));
  out.append(width - n, ' ');
}

// Packed decimal: 2 digits a byte, the last nibble the sign (C plus).
void AppendPacked(std::string& out, std::uint64_t v, std::size_t bytes) {
  // Holds 2 × bytes − 1 digits and drops higher ones; 20230315 in 5 bytes gives 02 02 30 31 5C,
  // tens in the high nibble. bytes must be 1 to 16.
  std::array<std::uint8_t, 16> packed{};
  packed[bytes - 1] = static_cast<std::uint8_t>((v % 10) << 4 | 0x0C);
  v /= 10;
  for (std::size_t i = bytes - 1; i-- > 0;) {
    packed[i] = static_cast<std::uint8_t>((v / 10 % 10) << 4 | v % 10);
    v /= 100;
  }
  for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<char>(packed[i]));
}

void AppendBe16(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 8 & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

// Most significant byte first.
void AppendBe32(std::string& out, std::uint32_t v) {
  AppendBe16(out, v >> 16);
  AppendBe16(out, v & 0xFFFF);
}

// The calendar date of a day counted from 2023-01-01, months of 30 days (good enough for
// data that only has to look like dates).
std::uint32_t DateOf(std::uint32_t day) {
  // Day 400 gives year 2024, month 400 % 360 / 30 + 1 = 2 and day 400 % 30 + 1 = 11, so 20240211.
  const std::uint32_t year = 2023 + day / 360;
  const std::uint32_t month = day % 360 / 30 + 1;
  return year * 10000 + month * 100 + day % 30 + 1;
}

}  // namespace

// Any other name gives no kind.
std::optional<InputKind> ParseInputKind(std::string_view name) {
  if (name == "fix") return InputKind::kFix;
  if (name == "text") return InputKind::kText;
  if (name == "var") return InputKind::kVar;
  if (name == "short") return InputKind::kShort;
  return std::nullopt;
}

const char* InputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::kFix: return "fix";
    case InputKind::kText: return "text";
    case InputKind::kVar: return "var";
    case InputKind::kShort: return "short";
  }
  return "?";
}

const char* InputKindParameters(InputKind kind) {
  switch (kind) {
    case InputKind::kFix: return "inrecformat=fix,inrecsize=120";
    case InputKind::kText: return "inrecformat=text";
    case InputKind::kVar: return "inrecformat=var_2b";
    // Short lines share the text format with kText, since both end every record with a newline.
    case InputKind::kShort: return "inrecformat=text";
  }
  return "";
}

// The seed is multiplied by the splitmix64 increment and kind + 1 is added, so one seed gives a
// different stream for each kind.
RecordGenerator::RecordGenerator(InputKind kind, std::uint64_t seed)
    : kind_(kind), state_(seed * 0x9E3779B97F4A7C15u + static_cast<std::uint64_t>(static_cast<int>(kind) + 1)) {}

// splitmix64
std::uint64_t RecordGenerator::Random() {
  // state_ only ever advances by the constant; the shifts and multiplies mix each state into the
  // returned value.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// When the clock passes 86400 seconds the day advances and the excess carries into the new day.
void RecordGenerator::Advance() {
  ++serial_;
  seconds_ += Below(40);
  if (seconds_ >= 86400) {
    seconds_ -= 86400;
    ++day_;
  }
}

void RecordGenerator::Next(std::string& out) {
  // The serial and clock move before the record is formatted, so the record carries the new
  // values.
  Advance();
  switch (kind_) {
    case InputKind::kFix: Fix(out); break;
    case InputKind::kText: Text(out); break;
    case InputKind::kVar: Var(out); break;
    case InputKind::kShort: Short(out); break;
  }
}

void RecordGenerator::Fix(std::string& out) {
  // out may already hold earlier records, so the length check below measures from here.
  const std::size_t start = out.size();
  const std::uint32_t customer = Below(kCustomers);
  out.push_back('T');
  AppendDigits(out, 1 + Below(5), 2);
  AppendDigits(out, 1000000000ull + customer * 7919ull, 10);
  AppendDigits(out, DateOf(day_), 8);
  // Time as HHMMSS: 45296 seconds gives 12 × 10000 + 34 × 100 + 56 = 123456.
  AppendDigits(out, seconds_ / 3600 * 10000 + seconds_ / 60 % 60 * 100 + seconds_ % 60, 6);
  // When the first draw is 0 the amount is a whole multiple of 10000 cents.
  const std::uint64_t cents = Below(4) == 0 ? Below(100) * 10000ull : Below(500000);
  AppendDigits(out, cents, 13);
  out.push_back(Below(3) == 0 ? 'C' : 'D');
  const std::uint32_t currency = Below(10);
  out.append(currency < 8 ? "EUR" : currency == 8 ? "USD" : "CHF");
  out.append("DE");
  // Bank code 3704004400 plus customer % 89, ten digits.
  AppendDigits(out, 37040044ull * 100 + customer % 89, 10);
  AppendDigits(out, customer * 104729ull % 10000000000ull, 10);
  std::string name(kSurnames[customer % kSurnames.size()]);
  name += ", ";
  // Customer 1000 gives surname index 16, BRAUN, and first name 1000 / 24 % 16 = 9, ANDREAS:
  // "BRAUN, ANDREAS".
  name += kFirstNames[customer / kSurnames.size() % kFirstNames.size()];
  AppendPadded(out, name, 30);
  AppendPadded(out, kPurposes[Below(kPurposes.size())], 24);
  // The field widths 1+2+10+8+6+13+1+3+2+10+10+30+24 add up to 120; any record of another length
  // than kFixRecordSize stops the program.
  if (out.size() - start != kFixRecordSize) std::abort();
}

void RecordGenerator::Text(std::string& out) {
  const std::uint32_t customer = Below(kCustomers);
  const std::uint32_t date = DateOf(day_);
  AppendDigits(out, date / 10000, 4);
  out.push_back('-');
  AppendDigits(out, date / 100 % 100, 2);
  out.push_back('-');
  AppendDigits(out, date % 100, 2);
  out.push_back(' ');
  AppendDigits(out, seconds_ / 3600, 2);
  out.push_back(':');
  AppendDigits(out, seconds_ / 60 % 60, 2);
  out.push_back(':');
  AppendDigits(out, seconds_ % 60, 2);
  out.push_back(' ');
  out.append(kLevels[Below(kLevels.size())]);
  out.append(" txn ");
  AppendDigits(out, serial_, 10);
  out.push_back(' ');
  out.append(kEvents[Below(kEvents.size())]);
  out.append(" acct DE");
  AppendDigits(out, customer * 104729ull % 10000000000ull, 10);
  out.append(" amt ");
  const std::uint32_t cents = Below(500000);
  // Whole units, a point, then two cent digits: 123456 cents prints 1234.56.
  out.append(std::to_string(cents / 100));
  out.push_back('.');
  AppendDigits(out, cents % 100, 2);
  out.append(Below(10) < 8 ? " EUR" : " USD");
  out.append(" name \"");
  out.append(kFirstNames[customer / kSurnames.size() % kFirstNames.size()]);
  out.push_back(' ');
  out.append(kSurnames[customer % kSurnames.size()]);
  out.push_back('"');
  // The line grows by Below(4) reference clauses, so text records vary in length.
  const std::uint32_t extra = Below(4);
  for (std::uint32_t i = 0; i < extra; ++i) {
    out.append(" ref ");
    out.append(kPurposes[Below(kPurposes.size())]);
  }
  out.push_back('\n');
}

void RecordGenerator::Var(std::string& out) {
  const std::uint32_t customer = Below(kCustomers);
  const std::uint32_t items = Below(13);
  // The big-endian prefix counts itself: 2 bytes, 52 fixed bytes (3+4+4+5+2+16+16+1+1) and 24 per
  // item (2+6+3+5+4+2+1+1); 3 items give 126.
  const std::uint32_t length = 2 + 52 + items * 24;
  AppendBe16(out, length);
  out.append("ORD");
  // The serial is cut to its low 32 bits.
  AppendBe32(out, static_cast<std::uint32_t>(serial_));
  AppendBe32(out, customer * 7919u);
  AppendPacked(out, DateOf(day_), 5);
  AppendBe16(out, items);
  AppendPadded(out, kSurnames[customer % kSurnames.size()], 16);
  AppendPadded(out, kPurposes[Below(kPurposes.size())], 16);
  // One raw binary byte, then a one-letter flag.
  out.push_back(static_cast<char>(Below(4)));
  out.push_back(Below(2) == 0 ? 'N' : 'Y');
  for (std::uint32_t i = 0; i < items; ++i) {
    out.append("IT");
    AppendDigits(out, 10000 + Below(400) * 13, 6);
    // Quantity takes three packed bytes (five digits), price five (nine digits).
    AppendPacked(out, 1 + Below(Below(4) == 0 ? 500 : 12), 3);
    AppendPacked(out, 99 + Below(2000) * 50, 5);
    AppendBe32(out, Below(1u << 20));
    out.append(Below(3) == 0 ? "SP" : "  ");
    out.append(Below(5) == 0 ? "X" : " ");
    // Each item ends with a NUL byte, so these records contain zero bytes.
    out.push_back('\0');
  }
}

// n words, the front of the vocabulary far more often than its end.
void RecordGenerator::Words(std::string& out, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    if (i > 0) out.push_back(' ');
    // Each draw's result plus one becomes the bound of the next, so no bound is zero and every
    // nesting narrows the range toward the start of kWords.
    out.append(kWords[Below(Below(Below(std::size(kWords)) + 1) + 1)]);
  }
}

void RecordGenerator::Short(std::string& out) {
  // Values 0 to 2 give a macro line, 3 a bold lead word, the rest plain words.
  const std::uint32_t kind = Below(10);
  if (kind < 3) {
    // The macro index is drawn the same nested way, favouring the first macros.
    const std::string_view macro = kMacros[Below(Below(kMacros.size()) + 1)];
    out.append(macro);
    if (macro == ".B" || macro == ".I" || macro == ".IP") {
      // An option letter follows, as in .B \-x.
      out.append(" \\-");
      out.push_back(static_cast<char>('a' + Below(26)));
    } else if (macro == ".BR" || macro == ".IR") {
      out.push_back(' ');
      // A word and a section number, as in .BR mount (8).
      Words(out, 1);
      out.append(" (");
      out.push_back(static_cast<char>('1' + Below(8)));
      out.push_back(')');
    } else if (macro == ".SH" || macro == ".SS") {
      out.push_back(' ');
      Words(out, 1 + Below(2));
    }
  } else if (kind < 4) {
    // A bold word then plain words, as in \fBfile\fR is used.
    out.append("\\fB");
    Words(out, 1);
    out.append("\\fR ");
    Words(out, 2 + Below(6));
  } else {
    Words(out, 2 + Below(11));
    // Sometimes the line ends with a period or a comma.
    if (Below(4) == 0) out.push_back(Below(2) == 0 ? '.' : ',');
  }
  out.push_back('\n');
}

}  // namespace vesk::bench
