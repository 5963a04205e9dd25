// theme_install_crash_helper: installs theme archives into libraries in child processes that a
// crash test kills, with the real package validation.
//
// It reads one request per line from stdin, five fields separated by tabs:
//   <library> <catalog-theme.json> <archive> <kill-at-step> <kill-after-microseconds>
// and forks a child that runs the install. With kill-at-step k >= 0 the child kills itself with
// SIGKILL just before the library's file-system step k (counted from 0), exactly as a crash
// would stop it there; with kill-after t >= 0 this process kills the child t microseconds after
// the fork. A child that finishes prints "steps <n>". Each request ends with one line,
// "killed <signal>" or "exited <code>". End of input ends the helper.
//
// One process serves every run of a test, so each run costs a fork rather than a program start
// (which is slow under the sanitizers); a child starts from a process that has done nothing yet.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"
#include "core/layertree/desktop_theme.h"
#include "distribution/json_record.h"
#include "distribution/theme_library.h"

namespace {

int installOnce(const std::string& root, const std::string& themeFile, const std::string& archive, long killAt) {
    using namespace zorvik;
    try {
        const auto theme = CatalogTheme::fromJSON(parseJSONStrict(bytesAsText(readFileCapped(themeFile, 1'000'000))));
        ThemeLibrary library(root, [](const std::filesystem::path& package, const std::string& id) {
            DesktopTheme::load(package, id);
        });
        long steps = 0;
        library.setStepHook([&](std::string_view) {
            if (steps++ == killAt) ::raise(SIGKILL);
        });
        library.installTheme(theme, archive, "99.0");
        std::printf("steps %ld\n", steps);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "install failed: %s\n", error.what());
        return 1;
    }
}

}  // namespace

int main() {
    std::string line;
    for (int c; (c = std::getchar()) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        line.clear();
        if (fields.size() != 5) {
            std::printf("exited 2\n");
            std::fflush(stdout);
            continue;
        }
        const long killAt = std::strtol(fields[3].c_str(), nullptr, 10);
        const long killAfter = std::strtol(fields[4].c_str(), nullptr, 10);
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            const int code = installOnce(fields[0], fields[1], fields[2], killAt);
            std::fflush(stdout);
            ::_exit(code);
        }
        if (child < 0) return 3;
        if (killAfter >= 0) {
            ::usleep(static_cast<useconds_t>(killAfter));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status))
            std::printf("killed %d\n", WTERMSIG(status));
        else
            std::printf("exited %d\n", WEXITSTATUS(status));
        std::fflush(stdout);
    }
    return 0;
}
