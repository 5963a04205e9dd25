#pragma once

// The program's command line, read in one place: the usage and the version are answered at once,
// and a line the program cannot take is refused, both without a display and before any running
// instance is contacted; what a launch asks for (windows, links) is read from the same grammar by
// the launch itself and by the running instance it hands its arguments to.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/theme_link.h"

namespace zorvik {

// The exit statuses of the program.
inline constexpr int kExitSuccess = 0;
// It could not do what was asked: no display, a running instance that could not show or did not
// say, a link the running instance refuses.
inline constexpr int kExitFailure = 1;
// The command line itself is wrong, as command-line tools say of usage errors.
inline constexpr int kExitUsage = 2;

// One argument as the program reads it.
struct LaunchArgument {
    enum class Kind {
        gallery,        // "--gallery"
        settings,       // "--settings"
        welcome,        // "--welcome"
        help,           // "--help"
        version,        // "--version"
        toolkit,        // one of Qt's options the program passes on, with its value when it takes one
        link,           // text that begins with a URL scheme, well-formed or not
        unknownOption,  // any other text beginning with "-"
        missingValue,   // a toolkit option that takes a value, with none after it
        unexpected,     // neither an option nor a link
        notText,        // not UTF-8, which no option, link or hand-over carries
    };
    Kind kind = Kind::unexpected;
    std::string text;                  // as written
    std::optional<std::string> value;  // toolkit: the option's value, when it takes one
};
// Every argument (without the program's name), in order; a toolkit option's separate value is
// part of its option.
std::vector<LaunchArgument> readLaunchArguments(const std::vector<std::string>& arguments);

// What the program answers before it does anything else.
struct CommandLineAnswer {
    int status = kExitSuccess;
    std::string output;  // for standard output
    std::string error;   // for standard error
};
// The first argument the program cannot take is refused with one line naming it (status 2);
// else "--help" prints the usage and "--version" the version (from the application's
// properties). None when the arguments ask the application to run.
std::optional<CommandLineAnswer> commandLineAnswer(const std::vector<std::string>& arguments);

// The value of the toolkit option `name` ("display" for "-display NAME"), the last one given.
std::optional<std::string> toolkitOptionValue(const std::vector<std::string>& arguments, std::string_view name);

// What a launch's arguments ask of the primary, in their order.
struct LaunchRequest {
    enum class Kind { openURL, showSettings, showGallery, showWelcome };
    Kind kind = Kind::openURL;
    std::optional<Link> link;  // openURL only
};
// Every link opens; "--settings", "--gallery" and "--welcome" ask for their windows; everything
// else is dropped (a launch of an earlier build may hand over what this one refuses).
std::vector<LaunchRequest> forwardedRequests(const std::vector<std::string>& arguments);
// The links among the process's own arguments, which reach the open-URLs handler at launch; its
// windows' switches are read by the start-up instead.
std::vector<Link> launchLinks(const std::vector<std::string>& arguments);

// What a launch says after the running instance took its arguments, one line for each link that
// instance refuses (it tells the user why too); empty when it refuses none.
std::string refusedLinksMessage(const std::vector<std::string>& arguments);

// The line a launch without a display prints on standard error before it exits with status 1;
// `reason` says what was missing.
std::string noDisplayMessage(const std::string& reason);

}  // namespace zorvik
