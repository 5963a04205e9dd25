#include "platform/system/login_item.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/system/desktop_entry.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

class LoginItemTest : public ::testing::Test {
protected:
    std::filesystem::path autostart() const { return folder.path() / "autostart"; }
    test::TemporaryFolder folder;
};

TEST_F(LoginItemTest, RegisteringWritesOurEntryAndUnregisteringRemovesIt) {
    LoginItem item(autostart(), "/opt/zorvik/bin/zorvik");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItemStatus::enabled);
    const Bytes entry = readFileCapped(item.entryFile(), 4096);
    EXPECT_EQ(std::string(entry.begin(), entry.end()),
              "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=\"/opt/zorvik/bin/zorvik\"\n"
              "X-GNOME-Autostart-enabled=true\n");
    item.unregisterItem();
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    EXPECT_NO_THROW(item.unregisterItem());
}

TEST_F(LoginItemTest, OnlyOurVisibleEntryCountsAsEnabled) {
    LoginItem item(autostart(), "/usr/bin/zorvik");
    std::filesystem::create_directories(autostart());
    const std::vector<std::pair<std::string, LoginItemStatus>> cases = {
        {"[Desktop Entry]\nExec=/usr/bin/zorvik\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=/usr/bin/zorvik\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=/usr/bin/other\n", LoginItemStatus::notRegistered},
        {"[Other]\nExec=/usr/bin/zorvik\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=\"/usr/bin/zorvik\n", LoginItemStatus::notRegistered},
    };
    for (const auto& [text, expected] : cases) {
        writeFileAtomically(item.entryFile(), text);
        EXPECT_EQ(item.status(), expected) << text;
    }
    EXPECT_EQ(LoginItem(autostart(), std::nullopt).status(), LoginItemStatus::notFound);
}

TEST_F(LoginItemTest, AnyExecutablePathReadsBackUnchanged) {
    for (const std::string path : {"/opt/My Apps/zorvik", "/tmp/a\"b/zorvik", "/tmp/100%/zorvik %u",
                                   "/tmp/back\\slash/$HOME/`x`", "/tmp/tab\there"}) {
        const auto arguments = parseDesktopExecValue(desktopExecValue(path));
        ASSERT_TRUE(arguments.has_value()) << path;
        EXPECT_EQ(*arguments, std::vector<std::string>{path}) << path;

        LoginItem item(autostart(), path);
        item.registerItem();
        EXPECT_EQ(item.status(), LoginItemStatus::enabled) << path;
    }
}

TEST_F(LoginItemTest, AnAutostartThatIsAFileRefusesWithTheSystemsText) {
    writeFileAtomically(autostart(), std::string("not a folder"));
    LoginItem item(autostart(), "/usr/bin/zorvik");
    try {
        item.registerItem();
        FAIL() << "registered into a file";
    } catch (const LoginItemError& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
}

}  // namespace
}  // namespace zorvik
