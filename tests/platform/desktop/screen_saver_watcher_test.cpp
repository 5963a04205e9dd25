// The X server's own screen saver as display sleep: `xset s activate` puts the displays to sleep,
// `xset s reset` wakes them, and a wake re-reads the server's state.

#include "platform/desktop/x11/screen_saver_watcher.h"

#include <gtest/gtest.h>

#include "base/dispatch.h"
#include "platform/system/system_status.h"
#include "tests/helpers/x_server.h"

namespace zorvik::test {
namespace {

TEST(ScreenSaverWatcher, FollowsTheServersScreenSaver) {
    PrivateXServer server;
    if (!server.display()) GTEST_SKIP() << "no X server could be started";
    MainQueue::shared().adoptCurrentThread();
    SystemStatus::current().reset();
    desktop::XConnection connection(server.name());
    desktop::ScreenSaverWatcher watcher(connection);
    auto xset = [&](const char* arguments) {
        std::string command = "DISPLAY=" + server.name() + " xset " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    auto waitFor = [&](bool asleep) {
        for (int i = 0; i < 250; ++i) {
            connection.processEvents();
            if (SystemStatus::current().displaysAsleep() == asleep) return true;
            usleep(20000);
        }
        return false;
    };
    EXPECT_FALSE(SystemStatus::current().displaysAsleep());
    xset("s activate");
    EXPECT_TRUE(waitFor(true)) << "activated";
    xset("s reset");
    EXPECT_TRUE(waitFor(false)) << "reset";

    // A state change whose event never arrived is found by the re-read after a wake.
    xset("s activate");
    SystemStatus::current().setDisplaysAsleep(DisplaySleepSource::xScreenSaver, false);
    SystemStatus::current().setAsleep(true);
    SystemStatus::current().setAsleep(false);
    EXPECT_TRUE(SystemStatus::current().displaysAsleep());
    xset("s reset");
    EXPECT_TRUE(waitFor(false));
    SystemStatus::current().reset();
}

}  // namespace
}  // namespace zorvik::test
