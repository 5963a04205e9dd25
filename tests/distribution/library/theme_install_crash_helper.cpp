// theme_install_crash_helper <library> <catalog-theme.json> <archive> <kill-at-step>
// Installs the archive for the catalog theme into the library with the real package validation.
// With kill-at-step k >= 0 it kills itself with SIGKILL just before the library's file-system
// step k (counted from 0), exactly as a crash would stop it there. Otherwise it prints
// "steps <n>" once the install has finished.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/layertree/desktop_theme.h"
#include "distribution/json_record.h"
#include "distribution/theme_library.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <library> <catalog-theme.json> <archive> <kill-at-step>\n", argv[0]);
        return 2;
    }
    try {
        using namespace zorvik;
        const auto theme =
            CatalogTheme::fromJSON(parseJSONStrict(bytesAsText(readFileCapped(argv[2], 1'000'000))));
        const long killAt = std::strtol(argv[4], nullptr, 10);
        ThemeLibrary library(argv[1], [](const std::filesystem::path& package, const std::string& id) {
            DesktopTheme::load(package, id);
        });
        long steps = 0;
        library.setStepHook([&](std::string_view) {
            if (steps++ == killAt) ::raise(SIGKILL);
        });
        library.installTheme(theme, argv[3], "99.0");
        std::printf("steps %ld\n", steps);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "install failed: %s\n", error.what());
        return 1;
    }
}
