#pragma once

// What the command line asks before the application starts: the usage and the version are
// answered at once, without a display and without the running instance; a launch that finds no
// display says so in words of its own instead of the toolkit's abort.

#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// What to print on standard output, after which the program exits with status 0, when the
// arguments (without the program's name) contain "--help" (the usage) or "--version" (the
// version, from the application's properties); none when they ask the application to run.
std::optional<std::string> commandLineAnswer(const std::vector<std::string>& arguments);

// The line a launch without a display prints on standard error before it exits with status 1;
// `reason` says what was missing.
std::string noDisplayMessage(const std::string& reason);

}  // namespace zorvik
