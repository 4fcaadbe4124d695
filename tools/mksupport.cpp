// mksupport: builds the support files from their readable sources.
//
//   mksupport messages OUT.dat ENGLISH.txt GERMAN.txt
//   mksupport definition OUT.dat DEFAULTS.txt
//
// Message sources: one message per line, the decimal number, blanks, the text; '#' starts
// a comment line. Definition source: "field = value" lines naming the fields of the
// parameter record (decimal or 0x-hexadecimal integers; names take the rest of the line),
// and "tables = cp500" for the two translation tables.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "messages/message_file.hpp"
#include "support/code_page.hpp"
#include "support/parameter_record.hpp"

namespace {

using vesk::MessageSection;

// Strips blanks, tabs and carriage returns from both ends, so lines saved with CRLF endings read
// like plain ones; a line of only such characters gives an empty string.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Appends each line of the file without its newline; it fails only when the file cannot be opened.
bool ReadLines(const std::string& path, std::vector<std::string>& lines) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "mksupport: cannot read " << path << "\n";
    return false;
  }
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return true;
}

// Appends one entry per message line to the section, stopping at the first bad line with a message
// naming the file and its 1-based line number.
bool ReadMessages(const std::string& path, MessageSection& section) {
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) return false;
  std::uint32_t last = 0;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string line = Trim(lines[n]);
    if (line.empty() || line[0] == '#') continue;
    std::size_t pos = 0;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
    // The text is whatever follows the leading digits, trimmed; a line of digits alone yields
    // empty text and is rejected below.
    const std::string text = pos < line.size() ? Trim(line.substr(pos)) : std::string();
    // At most four digits, so "0012 Hello" (pos 4) passes as number 12 while "12345 x" fails here
    // before the range check.
    if (pos == 0 || pos > 4 || text.empty()) {
      std::cerr << path << ":" << n + 1 << ": expected a message number and a text\n";
      return false;
    }
    const auto number = static_cast<std::uint32_t>(std::stoul(line.substr(0, pos)));
    // Each number must exceed the one before, starting from 0, so a repeated number is rejected
    // just like one that goes backwards.
    if (number == 0 || number >= 2000 || number <= last) {
      std::cerr << path << ":" << n + 1 << ": numbers must be 1..1999 and ascending\n";
      return false;
    }
    // The text plus five bytes must fit in 127, so texts of up to 122 bytes are accepted.
    if (text.size() + 5 > 127) {
      std::cerr << path << ":" << n + 1 << ": text longer than 122 bytes\n";
      return false;
    }
    section.messages.emplace_back(number, text);
    last = number;
  }
  return true;
}

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) {
    std::cerr << "mksupport: cannot write " << path << "\n";
    return false;
  }
  return true;
}

// Returns 0 on success and 1 on any failure, after both sources have been read.
int Messages(const std::string& out, const std::string& en, const std::string& de) {
  MessageSection english{0x09, "VESK4 message texts, English", {}};
  MessageSection german{0x07, "VESK4 Meldungstexte, Deutsch", {}};
  if (!ReadMessages(en, english) || !ReadMessages(de, german)) return 1;
  // Each list is already strictly ascending, so equal sizes and equal numbers at every position
  // mean the two languages have the same set of messages.
  if (english.messages.size() != german.messages.size()) {
    std::cerr << "mksupport: the two languages must have the same message numbers\n";
    return 1;
  }
  for (std::size_t n = 0; n < english.messages.size(); ++n) {
    if (english.messages[n].first != german.messages[n].first) {
      std::cerr << "mksupport: message " << english.messages[n].first << " differs between the languages\n";
      return 1;
    }
  }
  // An empty image is how the builder reports that a section exceeds the file's limits.
  const auto image = vesk::BuildMessageFile({english, german});
  if (image.empty()) {
    std::cerr << "mksupport: a section exceeds the message file's limits\n";
    return 1;
  }
  return WriteFile(out, image.data(), image.size()) ? 0 : 1;
}

// A '#' anywhere starts a comment here, unlike in message sources, so names in the definition
// source cannot contain '#'.
int Definition(const std::string& out, const std::string& source) {
  std::vector<std::string> lines;
  if (!ReadLines(source, lines)) return 1;
  vesk::ParameterRecord r;
  r.magic = {'V', 'D', 'E', 'F'};
  bool tables = false;
  for (std::size_t n = 0; n < lines.size(); ++n) {
    std::string line = lines[n];
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) {
      std::cerr << source << ":" << n + 1 << ": expected field = value\n";
      return 1;
    }
    const std::string field = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    // Unlike the other fields, the tables line takes no number; the source must name the built-in
    // cp500 tables.
    if (field == "tables") {
      if (value != "cp500") {
        std::cerr << source << ":" << n + 1 << ": only the cp500 tables are built in\n";
        return 1;
      }
      r.ebcdic_ascii = vesk::Cp500ToLatin1();
      r.ascii_ebcdic = vesk::Latin1ToCp500();
      tables = true;
      continue;
    }
    // Numeric fields are looked up first; a name matches a name field only if no numeric field has
    // that name.
    if (const auto* f = vesk::FindParameterField(field)) {
      char* end = nullptr;
      // Base 0 accepts decimal, 0x hexadecimal and a leading-0 octal form, so "010" stores 8; any
      // trailing text after the number is an error.
      const long long v = std::strtoll(value.c_str(), &end, 0);
      if (value.empty() || *end != '\0') {
        std::cerr << source << ":" << n + 1 << ": not a number: " << value << "\n";
        return 1;
      }
      f->set(r, v);
      continue;
    }
    bool named = false;
    // The loop does not stop at the first match, so every name field with this name is set.
    for (const auto& nf : vesk::ParameterNameFields()) {
      if (nf.name == field) {
        if (!(r.*nf.member).Set(value)) {
          std::cerr << source << ":" << n + 1 << ": name too long\n";
          return 1;
        }
        named = true;
      }
    }
    if (!named) {
      std::cerr << source << ":" << n + 1 << ": unknown field " << field << "\n";
      return 1;
    }
  }
  // A source without a tables line is refused even if every other field was given.
  if (!tables) {
    std::cerr << source << ": the tables line is missing\n";
    return 1;
  }
  const auto image = r.Serialise();
  return WriteFile(out, image.data(), image.size()) ? 0 : 1;
}

}  // namespace

// The mode word and the argument count must both match, otherwise the usage is printed and the
// exit code is 2.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "messages") return Messages(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "definition") return Definition(args[1], args[2]);
  std::cerr << "usage: mksupport messages OUT EN DE | mksupport definition OUT SOURCE\n";
  return 2;
}
