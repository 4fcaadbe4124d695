// The launcher's texts in English and German, and the composition of the terminal title.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::launcher {

struct LauncherTexts {
  // The help body: the introduction, the usage line, the title of the switch list (the
  // switches and their texts come from the switch table), and the closing paragraph.
  const char* intro;
  const char* usage;
  const char* switches_title;
  const char* closing;
  bool german;            // which text of the switch table
  const char* not_found;  // neither vesk4 beside the launcher nor vesk here
  const char* title_success;
  const char* title_failure;
  const char* success;
  std::array<const char*, 7> weekdays;  // Sunday first, as in struct tm
  std::array<const char*, 12> months;   // abbreviated
};

// German for 1031, English for every other language identifier.
const LauncherTexts& TextsFor(std::uint16_t language);

// "\nVeskCmd Version <version> <build stamp> + Command Line Tool for VESK(R)\n"
std::string BannerText();
// The banner followed by the help body.
std::string HelpText(const LauncherTexts& texts);

// The manual page veskcmd(1) in troff (English), with the switches of the switch table.
std::string ManPage();

// Title with the outcome: the current title (at most 200 characters) cut before its first
// '[' together with the blank in front of it, then the success or failure suffix. A title
// that carries the suffix of an earlier run thus ends up with the new one only.
std::string ComposeTitle(std::string_view current, bool success, const LauncherTexts& texts);

// The escape sequence that sets a terminal's window title. Control characters in the title
// become blanks, so that no text from the command line can end the sequence early.
std::string TitleSequence(std::string_view title);

}  // namespace vesk::launcher
