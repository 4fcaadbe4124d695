// Texts of the launcher.
#include "launcher/texts.hpp"

#include <cctype>

#include "launcher/command_line.hpp"
#include "support/format.hpp"
#include "support/system.hpp"

namespace vesk::launcher {
namespace {

// The values follow the member order of LauncherTexts. The only bool, false here, makes HelpText
// take the English column of the switch table. Weekdays start at Sunday and months at January,
// matching tm_wday and tm_mon.
constexpr LauncherTexts kEnglish = {
    "\nveskcmd runs vesk4 at idle priority with the parameters given, reports the outcome and,"
    "\non a terminal, waits for a key at the end, so that the messages of a run in a window"
    "\nopened just for it stay readable.\n",
    "\nUsage: veskcmd [SWITCH ...] VESK4-PARAMETERS ...\n",
    "\nSwitches (anywhere among the arguments, in any case):\n",
    "\nThe switches combine: veskcmd /newcon /nowait runs vesk4 in a new window and returns at"
    "\nonce; veskcmd /nocon /nowait /nopause starts it in the background. An argument that"
    "\nbegins with ! ends the arguments. veskcmd /reg registers the programs. The parameters"
    "\nof vesk4: vesk4 help.",
    false,
    "\nvesk4 or vesk not found.\n",
    " [ VESK successfully finished ]",
    " [ VESK finished with ERRORS ]",
    "*SUCCESS*\n",
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
};

// The same order as kEnglish. Here the flag is true, so the help shows the German switch
// descriptions, and several month abbreviations differ.
constexpr LauncherTexts kGerman = {
    "\nveskcmd startet vesk4 mit niedrigster Prioritaet und den angegebenen Parametern, meldet"
    "\ndas Ergebnis und wartet auf einem Terminal am Ende auf eine Taste, damit die Meldungen"
    "\neines Laufs in einem eigens geoeffneten Fenster lesbar bleiben.\n",
    "\nAufruf: veskcmd [SCHALTER ...] VESK4-PARAMETER ...\n",
    "\nSchalter (beliebig zwischen den Argumenten, Gross- oder Kleinschreibung):\n",
    "\nDie Schalter lassen sich kombinieren: veskcmd /newcon /nowait startet vesk4 in einem"
    "\nneuen Fenster und kehrt sofort zurueck; veskcmd /nocon /nowait /nopause startet es im"
    "\nHintergrund. Ein Argument, das mit ! beginnt, beendet die Argumente. veskcmd /reg"
    "\nregistriert die Programme. Die Parameter von vesk4: vesk4 help.",
    true,
    "\nvesk4 bzw. vesk nicht gefunden.\n",
    " [ VESK erfolgreich beendet ]",
    " [ VESK mit FEHLER beendet ]",
    "*ERFOLG*\n",
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
};

// ComposeTitle keeps at most this many characters of the title it starts from.
constexpr std::size_t kTitleLimit = 200;

}  // namespace

// Every language value other than kLanguageGerman, unknown ones included, gets the English texts.
const LauncherTexts& TextsFor(std::uint16_t language) { return language == kLanguageGerman ? kGerman : kEnglish; }

std::string BannerText() {
  return Format("\nVeskCmd Version %s %s + Command Line Tool for VESK(R)\n", {FileVersion(), BuildStamp()});
}

// The help is assembled from the banner, intro, usage, switch heading, one line per switch and the
// closing text. "%-9s" pads each switch name to nine characters, so that the descriptions line up.
std::string HelpText(const LauncherTexts& texts) {
  std::string text = BannerText();
  text += texts.intro;
  text += texts.usage;
  text += texts.switches_title;
  for (const SwitchEntry& s : SwitchTable()) {
    text += Format("  %-9s %s\n", {s.name, texts.german ? s.german : s.english});
  }
  text += texts.closing;
  return text;
}

std::string ManPage() {
  // In roff, "\\-" in the source becomes "\-", a minus sign, and "\\fB"/"\\fI"/"\\fR" switch to
  // bold, italic and roman.
  std::string page =
      ".TH VESKCMD 1 \"\" \"vesk4 " + FileVersion() +
      "\" \"User Commands\"\n"
      ".SH NAME\nveskcmd \\- start vesk4 at idle priority and report its outcome\n"
      ".SH SYNOPSIS\n.B veskcmd\n[\\fISWITCH\\fR ...] \\fIVESK4-PARAMETERS\\fR ...\n.br\n.B veskcmd /reg\n"
      ".SH DESCRIPTION\n"
      "\\fBveskcmd\\fR starts \\fBvesk4\\fR (the one in its own directory, else \\fBvesk\\fR in the current "
      "directory) at idle priority and passes the arguments that are not switches through unchanged, each as "
      "an argument of its own. It waits for the end, sets the terminal title to the outcome, prints "
      "\\fB*SUCCESS*\\fR or the error line and, when its standard output is a terminal, waits for a key, so "
      "that the messages of a run in a window opened just for it stay readable. Without arguments it prints "
      "its help and waits for a key.\n"
      ".SH OPTIONS\nThe switches may stand anywhere among the arguments, in any case. An argument that begins "
      "with \\fB!\\fR ends the arguments: neither it nor any after it is passed on.\n";
  for (const SwitchEntry& s : SwitchTable()) {
    std::string text = s.english;
    // Each English description gets a capital first letter and a final period, so "vesk4 runs in a
    // new terminal window" becomes "Vesk4 runs in a new terminal window.". All five descriptions
    // are non-empty, so text[0] exists.
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    page += ".TP\n.B " + std::string(s.name) + "\n" + text + ".\n";
  }
  page +=
      ".TP\n.B /reg\nAs the only argument: registers the programs (a link in /usr/local/bin and the "
      "directory on the PATH of login shells).\n"
      ".SH EXIT STATUS\nThe exit status of vesk4; 254 (\\-2) when vesk4 is not found; 87 for /newcon "
      "together with /nocon, or for /newcon without a display.\n"
      ".SH ENVIRONMENT\n.TP\n.B LANG\nA German locale (de_...) selects the German texts.\n"
      ".SH SEE ALSO\n.BR vesk4 (1)\n";
  return page;
}

// Everything from the first '[' onward is dropped, along with one space before it, and the new
// marker is appended. "veskcmd a [ VESK finished with ERRORS ]" becomes "veskcmd a [ VESK
// successfully finished ]", so the markers do not pile up. A '[' inside an argument also cuts the
// title there: "veskcmd x[1]" keeps only "veskcmd x".
std::string ComposeTitle(std::string_view current, bool success, const LauncherTexts& texts) {
  std::string title(current.substr(0, kTitleLimit));
  if (const auto bracket = title.find('['); bracket != std::string::npos) {
    title.erase(bracket);
    if (!title.empty() && title.back() == ' ') title.pop_back();
  }
  title += success ? texts.title_success : texts.title_failure;
  return title;
}

std::string TitleSequence(std::string_view title) {
  // ESC ] 2 ; starts the sequence that sets the window title, and BEL ends it.
  std::string seq = "\x1b]2;";
  for (const char c : title) {
    const auto u = static_cast<unsigned char>(c);
    // Control characters, ESC and BEL included, become spaces, so no title character can end or
    // alter the sequence early.
    seq.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
  }
  seq.push_back('\x07');
  return seq;
}

}  // namespace vesk::launcher
