/*
 * Classifies each argument once, in readLaunchArguments, and every other function here works from
 * that classification. commandLineAnswer turns refusals, help and version into an immediate exit,
 * and toolkitOptionValue picks out a Qt option's value. forwardedRequests, launchLinks and
 * refusedLinksMessage pick out the windows and links a launch asks for. An option is either one of
 * the program's five switches or an entry of the toolkitOptions table, and a Qt option that takes
 * a value may consume the next argument. No function here keeps state between calls.
 */
#include "app/command_line.h"

#include "app/theme_links.h"
#include "base/display_text.h"
#include "base/resources.h"
#include "base/utf8.h"

namespace zorvik {
namespace {

// The arguments and links a launch understands, and the environment variables that change what
// the application does.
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

Qt's options -display, -name, -platform, -platformtheme, -reverse, -session,
-style and -stylesheet are passed on to Qt; -display also names the X display
Zorvik plays on. Any other option is refused.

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

Exit status: 0 when done, 1 when it could not be done (no display, or the
running Zorvik could not show a window or refuses a link), 2 when the command
line is wrong.
)";

// The options of Qt's own a user may give Zorvik: the ones that act on Qt's windows, tray and
// session, and -display, which the desktop layer follows too. Qt takes each as "-name" or
// "--name", its value as the next argument, and "-style=" and "-stylesheet=" also with the value
// attached. Qt's others place, name or debug one window (-qwindowgeometry, -qwindowtitle,
// -widgetcount ...), which Zorvik's windows and desktop layer do not follow.
struct ToolkitOption {
    // Compared with the argument after its dashes and any "=value" are removed.
    std::string_view name;
    // The value may come as the following argument.
    bool takesValue;
    // The value may also follow "=" in the same argument; only style and stylesheet allow this.
    bool takesAttachedValue;
};
// Only these eight names reach Qt. Any other dashed word that is not one of the program's switches
// is refused.
constexpr ToolkitOption toolkitOptions[] = {
    {"display", true, false},  {"name", true, false},    {"platform", true, false}, {"platformtheme", true, false},
    {"reverse", false, false}, {"session", true, false}, {"style", true, true},     {"stylesheet", true, true},
};

// The option's name without its dashes and without an attached "=value".
std::string_view optionName(std::string_view text) {
    // Strips two dashes when present, otherwise one. "--style=fusion" and "-style" both give
    // "style", while "---x" gives "-x", which matches nothing.
    text.remove_prefix(text.starts_with("--") ? 2 : 1);
    return text.substr(0, text.find('='));
}

const ToolkitOption* toolkitOption(std::string_view text) {
    const auto name = optionName(text);
    // An attached value is accepted only for options that allow one. "-style=fusion" matches, but
    // "-display=:0" returns null and is refused as an unknown option.
    const bool attached = text.find('=') != std::string_view::npos;
    for (const auto& option : toolkitOptions)
        if (option.name == name && (!attached || option.takesAttachedValue)) return &option;
    return nullptr;
}

// Exact matches only, with two dashes. "-gallery" or "--gallery=x" is unknown here and is then
// tried as a Qt option, where it also fails.
LaunchArgument::Kind ownKind(std::string_view text) {
    using Kind = LaunchArgument::Kind;
    if (text == "--gallery") return Kind::gallery;
    if (text == "--settings") return Kind::settings;
    if (text == "--welcome") return Kind::welcome;
    if (text == "--help") return Kind::help;
    if (text == "--version") return Kind::version;
    return Kind::unknownOption;
}

// The line that refuses an argument the program cannot take; none for one it takes.
std::optional<std::string> refusal(const LaunchArgument& argument) {
    using Kind = LaunchArgument::Kind;
    // What the user typed is echoed escaped: it may hold anything.
    const std::string shown = "'" + displayText(argument.text) + "'";
    // Added to each usage refusal, but not to the UTF-8 one.
    const std::string help = " (zorvik --help lists the arguments)";
    switch (argument.kind) {
        case Kind::unknownOption:
            return "unknown option " + shown + help;
        case Kind::missingValue:
            return "the option " + shown + " needs a value" + help;
        case Kind::unexpected:
            return shown + " is neither an option nor a link" + help;
        case Kind::notText:
            return "an argument is not UTF-8 text: " + shown;
        // Every kind the program accepts, links included, has no refusal here. Whether a link's
        // theme is refused is checked separately in refusedLinksMessage.
        default:
            return std::nullopt;
    }
}

}  // namespace

std::vector<LaunchArgument> readLaunchArguments(const std::vector<std::string>& arguments) {
    using Kind = LaunchArgument::Kind;
    std::vector<LaunchArgument> read;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& text = arguments[i];
        // Starts as unexpected, which text that is neither an option nor a link keeps.
        LaunchArgument argument{Kind::unexpected, text, std::nullopt};
        // Checked first, so bytes that are not UTF-8 are never matched as an option or a link.
        if (!isValidUTF8(text)) {
            argument.kind = Kind::notText;
        } else if (text.starts_with("-") && text.size() > 1) {
            argument.kind = ownKind(text);
            // Qt's table is consulted only for text that is not one of the program's own switches.
            if (const auto* option = argument.kind == Kind::unknownOption ? toolkitOption(text) : nullptr) {
                argument.kind = Kind::toolkit;
                if (const auto equals = text.find('='); equals != std::string::npos) {
                    // Everything after the first "=" is the value, possibly empty: "-style=" gives
                    // an empty string.
                    argument.value = text.substr(equals + 1);
                } else if (option->takesValue) {
                    // At the end of the list the option becomes missingValue. A value that is not
                    // UTF-8 replaces the whole argument as notText, so the refusal echoes the
                    // value.
                    if (i + 1 >= arguments.size())
                        argument.kind = Kind::missingValue;
                    else if (const std::string& value = arguments[++i]; isValidUTF8(value))
                        argument.value = value;
                    else
                        argument = {Kind::notText, value, std::nullopt};
                }
            }
        } else if (Link::read(text)) {
            // Whatever Link::read accepts is a link; any other text without a leading dash stays
            // unexpected.
            argument.kind = Kind::link;
        }
        read.push_back(std::move(argument));
    }
    return read;
}

// Three passes set the precedence: any refusal beats help, and help beats version, wherever each
// stands. "--version --help" prints the usage, and "--help --bogus" exits with status 2.
std::optional<CommandLineAnswer> commandLineAnswer(const std::vector<std::string>& arguments) {
    using Kind = LaunchArgument::Kind;
    const auto read = readLaunchArguments(arguments);
    // Returns at the first refused argument in order, so only one line is printed.
    for (const auto& argument : read)
        if (const auto line = refusal(argument)) return CommandLineAnswer{kExitUsage, "", "zorvik: " + *line + "\n"};
    for (const auto& argument : read)
        if (argument.kind == Kind::help) return CommandLineAnswer{kExitSuccess, usage, ""};
    for (const auto& argument : read)
        if (argument.kind == Kind::version)
            return CommandLineAnswer{kExitSuccess, "Zorvik " + appShortVersion() + "\n", ""};
    return std::nullopt;
}

std::optional<std::string> toolkitOptionValue(const std::vector<std::string>& arguments, std::string_view name) {
    // Each later occurrence overwrites the earlier one, so "-display :0 -display :1" gives ":1".
    // The result is empty when the option is absent or takes no value, as with reverse.
    std::optional<std::string> value;
    for (const auto& argument : readLaunchArguments(arguments))
        if (argument.kind == LaunchArgument::Kind::toolkit && optionName(argument.text) == name) value = argument.value;
    return value;
}

std::vector<LaunchRequest> forwardedRequests(const std::vector<std::string>& arguments) {
    using Kind = LaunchArgument::Kind;
    std::vector<LaunchRequest> requests;
    // Only the three window switches and links become requests. Help, version, toolkit options and
    // refused arguments are skipped, so the rest of a handed-over line still acts.
    for (auto& argument : readLaunchArguments(arguments)) {
        switch (argument.kind) {
            case Kind::settings:
                requests.push_back({LaunchRequest::Kind::showSettings, std::nullopt});
                break;
            case Kind::gallery:
                requests.push_back({LaunchRequest::Kind::showGallery, std::nullopt});
                break;
            case Kind::welcome:
                requests.push_back({LaunchRequest::Kind::showWelcome, std::nullopt});
                break;
            case Kind::link:
                // Parsed again from the text that Link::read accepted when the arguments were
                // read.
                requests.push_back({LaunchRequest::Kind::openURL, Link::read(argument.text)});
                break;
            default:
                break;
        }
    }
    return requests;
}

std::vector<Link> launchLinks(const std::vector<std::string>& arguments) {
    std::vector<Link> links;
    // Only openURL requests carry a link, so this keeps the links in argument order.
    for (auto& request : forwardedRequests(arguments))
        if (request.link) links.push_back(std::move(*request.link));
    return links;
}

std::string refusedLinksMessage(const std::vector<std::string>& arguments) {
    std::string message;
    // One line per refused link, with its reason shortened to one display line; a link with no
    // refusal adds nothing.
    for (const auto& link : launchLinks(arguments))
        if (const auto reason = ThemeLinks::refusal(link))
            message += "zorvik: " + displayText(*reason, kDisplayLineMaxCharacters) + "\n";
    return message;
}

std::string noDisplayMessage(const std::string& reason) {
    return "zorvik: Zorvik needs a graphical desktop session and found no display: " + reason + ".\n";
}

}  // namespace zorvik
