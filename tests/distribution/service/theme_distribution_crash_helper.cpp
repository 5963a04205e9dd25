// theme_distribution_crash_helper: a distribution service in a process of its own, which the
// crash test kills with SIGKILL in the middle of a download.
//
//   theme_distribution_crash_helper <distribution folder> <resources> <properties.json> <CA file> <theme id>
//
// It starts the service, waits for the catalog refresh that start() begins, installs the theme
// and keeps serving its main queue until it is killed. Output: "started" once the install is
// under way, then "installed" or "failed <text>" should it ever end.
#include <cstdio>
#include <string>

#include "base/dispatch.h"
#include "base/notification_center.h"
#include "distribution/theme_distribution.h"

int main(int argc, char** argv) {
    using namespace zorvik;
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <distribution> <resources> <properties> <ca> <id>\n", argv[0]);
        return 2;
    }
    MainQueue::shared().adoptCurrentThread();
    ThemeDistribution::Environment environment;
    environment.distributionFolder = argv[1];
    environment.resources = std::filesystem::path(argv[2]);
    environment.properties = ApplicationProperties::fromFile(argv[3]);
    environment.session.caFile = argv[4];
    const std::string id = argv[5];
    auto service = ThemeDistribution::make(environment);

    int notifications = 0;
    auto token = NotificationCenter::defaultCenter().addObserver(ThemeDistribution::catalogChangedNotification,
                                                                 [&](const Notification&) { ++notifications; });
    service->start();
    // The start's notification, then the refresh's.
    MainQueue::shared().runUntil([&] { return notifications >= 2; }, 60);
    bool ended = false;
    service->install(id, false, [&](Outcome<std::filesystem::path> outcome) {
        if (outcome.ok()) std::printf("installed\n");
        else std::printf("failed %s\n", ThemeDistribution::message(outcome.error()).c_str());
        std::fflush(stdout);
        ended = true;
    });
    std::printf("started\n");
    std::fflush(stdout);
    MainQueue::shared().runUntil([&] { return ended; }, 600);
    return ended ? 0 : 1;
}
