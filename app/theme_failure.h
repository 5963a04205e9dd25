#pragma once

// What the status line says when a theme cannot be shown. An engine error's own text names the
// rule that failed ("Engine v2: unsupported authored modules: warps.", "WebP master: …"), which
// helps a theme's author and no one else; the user reads one sentence saying what failed and
// what to do. The error's kind and own text stay for the log and for tests.

#include <exception>
#include <string>

namespace zorvik {

struct ThemeFailure {
    std::string kind;    // the error's class and case: "Zorvik.V2 1", "MotionError unsupported", "FileError", …
    std::string detail;  // the error's own text, what()
    std::string text;    // the sentence the user reads
};

ThemeFailure themeFailure(const std::exception& error);

// One line for the application's log: "zorvik: <theme> failed [<kind>]: <detail>".
void logThemeFailure(const std::string& themeID, const ThemeFailure& failure);

}  // namespace zorvik
