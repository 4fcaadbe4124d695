// Texts of the launcher.
#include "launcher/texts.hpp"

#include "support/format.hpp"
#include "support/system.hpp"

namespace vesk::launcher {
namespace {

constexpr LauncherTexts kEnglish = {
    {
        "\nVeskCmd runs VESK(4).EXE with low priority. The main window stays open.",
        "\nYou can run VESK form the Start.Run... menue without missing then VESK messages.\n",
        "\nYou can use the following switches:",
        "\nVeskCmd /newcon   <Veskparameter> : VESK runs in a new console window.",
        "\nVeskCmd /nowait   <Veskparameter> : VESK starts without waiting to finish.",
        "\nVeskCmd /nocon    <Veskparameter> : VESK is started without console window.",
        "\nVeskCmd /nopause  <Veskparameter> : VESK closes the window after finish.",
        "\n\nThe switches can be mixed:",
        "\nVeskCmd /newcon /nowait : VESK is started in a new window. It is not closed.",
        "\nVeskCmd /nocon /nowait /nopause : VESK starts in the backgroung without console.",
    },
    "\nvesk4 or vesk not found.\n",
    " [ VESK successfully finished ]",
    " [ VESK finished with ERRORS ]",
    "*SUCCESS*\n",
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
};

constexpr LauncherTexts kGerman = {
    {
        "\nVeskCmd startet VESK(4).EXE mit niedriger Prioritaet. Das Fenster bleibt offen.",
        "\nDamit kann VESK unter Start.Ausfuehren... gestartet werden,\nohne dass Meldungen verloren gehen.\n",
        "\nFolgende Schalter werden unterstuetzt:",
        "\nVeskCmd /newcon  <Veskparameter> : VESK wird in einem neuen Fenster gestartet.",
        "\nVeskCmd /nowait  <Veskparameter> : VESK wird in den Hintergrund gestartet.",
        "\nVeskCmd /nocon   <Veskparameter> : VESK wird ohne Konsolenfenster gestartet.",
        "\nVeskCmd /nopause <Veskparameter> : VESK schliesst das Fenster nach Beendigung.",
        "\n\nDie Schalter koennen kombiniert werden. Z.B.:",
        "\nVeskCmd /newcon /nowait : VESK startet los geloest in einer neuen Konsole.",
        "\nVeskCmd /nocon /nowait /nopause  : VESK startet ohne Konsole und wartet nicht.",
    },
    "\nvesk4 bzw. vesk nicht gefunden.\n",
    " [ VESK erfolgreich beendet ]",
    " [ VESK mit FEHLER beendet ]",
    "*ERFOLG*\n",
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
};

constexpr std::size_t kTitleLimit = 200;

}  // namespace

const LauncherTexts& TextsFor(std::uint16_t language) {
  return language == kLanguageGerman ? kGerman : kEnglish;
}

std::string BannerText() {
  return Format("\nVeskCmd Version %s %s + Command Line Tool for VESK(R)\n", {FileVersion(), BuildStamp()});
}

std::string HelpText(const LauncherTexts& texts) {
  std::string text = BannerText();
  for (const char* line : texts.help) text += line;
  return text;
}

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
  std::string seq = "\x1b]2;";
  for (const char c : title) {
    const auto u = static_cast<unsigned char>(c);
    seq.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
  }
  seq.push_back('\x07');
  return seq;
}

}  // namespace vesk::launcher
