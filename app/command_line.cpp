#include "app/command_line.h"

#include <algorithm>

#include "base/resources.h"

namespace zorvik {
namespace {

// The arguments and links a launch understands (theme_link.h reads them), and the environment
// variables that change what the application does.
constexpr const char* usage = R"(Usage: zorvik [--gallery] [--settings] [--welcome] [zorvik://LINK...]

Zorvik turns the wallpaper of every display into a living scene and lives in
the system tray. A later launch hands its arguments and links to the running
Zorvik and exits.

Arguments:
  --gallery     open the Wallpaper Gallery
  --settings    open the settings window
  --welcome     show the welcome window again
  --help        print this help and exit
  --version     print the version and exit

Links:
  zorvik://v1/apply?theme=ID   download the theme ID when needed and make it
                               the chosen theme: every display plays it, but
                               while "Same theme on every display" is off a
                               display with a theme of its own keeps that one
  zorvik://...                 any other link of the scheme opens the gallery

Environment:
  WAYLAND_DISPLAY    the Wayland compositor Zorvik plays on (layer-shell), when set
  DISPLAY            the X display Zorvik plays on otherwise (or through Xwayland)
  ZORVIK_DESKTOP     "x11" or "wayland": the desktop layer, not as the session says
  ZORVIK_RENDERER    "gl" or "cpu": draw on the GPU or the CPU, not as detected
  ZORVIK_RESOURCES   Zorvik's installed data, instead of the folder beside it
  ZORVIK_PROPERTIES  the properties file to read instead of the installed one
  XDG_DATA_HOME      user data in $XDG_DATA_HOME/zorvik (default ~/.local/share)
  XDG_CONFIG_HOME    settings in $XDG_CONFIG_HOME/zorvik (default ~/.config)
  XDG_CACHE_HOME     caches in $XDG_CACHE_HOME/zorvik (default ~/.cache)
  XDG_RUNTIME_DIR    private temporary files and the channel of later launches
  LC_ALL, LC_MESSAGES, LANG
                     the language of the catalog's theme titles
)";

bool contains(const std::vector<std::string>& arguments, const char* wanted) {
    return std::find(arguments.begin(), arguments.end(), wanted) != arguments.end();
}

}  // namespace

std::optional<std::string> commandLineAnswer(const std::vector<std::string>& arguments) {
    if (contains(arguments, "--help")) return usage;
    if (contains(arguments, "--version")) return "Zorvik " + appShortVersion() + "\n";
    return std::nullopt;
}

std::string noDisplayMessage(const std::string& reason) {
    return "zorvik: Zorvik needs a graphical desktop session and found no display (" + reason + ").\n";
}

}  // namespace zorvik
