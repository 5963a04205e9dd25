// program_location_probe [register]: does for the desktop what the application does when it
// starts (repairs a stale login item, registers the zorvik: links), registers the login item as a
// first run does when asked, and prints the data folder it finds ("resources <path>" or
// "resources none"). The tests copy it into a build tree, an install and an unpacked package to
// see what each writes.
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/resources.h"
#include "platform/system/desktop_database.h"
#include "platform/system/login_item.h"
#include "platform/system/url_scheme_handler.h"

int main(int argc, char** argv) {
    using namespace zorvik;
    try {
        LoginItem item = LoginItem::mainApp();
        item.repairStaleEntry();
        if (const auto handler = URLSchemeHandler::mainApp()) handler->registerHandler();
        if (argc > 1 && std::strcmp(argv[1], "register") == 0) item.registerItem();
        // The desktop's cache is refreshed off the main thread: it is made before the probe ends.
        finishDesktopDatabaseRefreshes(30);
        const auto resources = resourceFolder();
        std::printf("resources %s\n", resources ? resources->c_str() : "none");
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "program_location_probe: %s\n", error.what());
        return 1;
    }
}
