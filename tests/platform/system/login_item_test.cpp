/*
 * Tests LoginItem against a temporary autostart folder. Registering writes a desktop entry naming
 * the given executable, status reads that entry back, and unregistering removes it.
 * repairStaleEntry rewrites an entry whose program no longer exists. Entries are also written
 * directly with writeFileAtomically to reach states registerItem would not produce. Exec values go
 * through desktopExecValue and parseDesktopExecValue, which must round-trip awkward paths.
 */
#include "platform/system/login_item.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "platform/system/desktop_entry.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

// Each test gets a fresh temporary folder; the fixture does not create autostart, so the first
// test leaves that to registerItem.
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
    // Exec holds the path quoted, while TryExec holds it bare.
    EXPECT_EQ(std::string(entry.begin(), entry.end()),
              "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=\"/opt/zorvik/bin/zorvik\"\n"
              "TryExec=/opt/zorvik/bin/zorvik\nX-GNOME-Autostart-enabled=true\n");
    item.unregisterItem();
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
    // A second unregister, with no entry left, must not throw.
    EXPECT_NO_THROW(item.unregisterItem());
}

TEST_F(LoginItemTest, OnlyOurVisibleEntryCountsAsEnabled) {
    LoginItem item(autostart(), "/usr/bin/zorvik");
    std::filesystem::create_directories(autostart());
    // The cases expect enabled only for an entry in the Desktop Entry group whose Exec parses to
    // this executable, with neither Hidden=true nor X-GNOME-Autostart-enabled=false. An
    // unterminated quote makes Exec unparseable, and that entry does not count.
    const std::vector<std::pair<std::string, LoginItemStatus>> cases = {
        {"[Desktop Entry]\nExec=/usr/bin/zorvik\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=/usr/bin/zorvik\nHidden=true\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=/usr/bin/zorvik\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=/usr/bin/zorvik\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
        {"[Desktop Entry]\nExec=/usr/bin/other\n", LoginItemStatus::notRegistered},
        {"[Other]\nExec=/usr/bin/zorvik\n", LoginItemStatus::notRegistered},
        {"[Desktop Entry]\nExec=\"/usr/bin/zorvik\n", LoginItemStatus::notRegistered},
    };
    for (const auto& [text, expected] : cases) {
        writeFileAtomically(item.entryFile(), text);
        EXPECT_EQ(item.status(), expected) << text;
    }
    // With no executable path the status is notFound rather than notRegistered.
    EXPECT_EQ(LoginItem(autostart(), std::nullopt).status(), LoginItemStatus::notFound);
}

TEST_F(LoginItemTest, AnyExecutablePathReadsBackUnchanged) {
    // Spaces, a quote, a percent sign, a field-code-like suffix, a backslash, shell characters and
    // a tab must each come back as one unchanged argument, and the registered entry must then read
    // as enabled.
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

// A file where the folder should be makes registerItem throw LoginItemError with a non-empty
// message, and nothing counts as registered afterwards.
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

// A start repairs an entry whose program is gone (the build folder moved, the package was
// removed) and leaves every other entry as it is.
TEST_F(LoginItemTest, AStaleEntryNamesThisProgramAgainAndNoOtherEntryChanges) {
    const std::filesystem::path self = folder.path() / "bin" / "zorvik";
    std::filesystem::create_directories(self.parent_path());
    writeFileAtomically(self, std::string("program"));
    const std::string gone = (folder.path() / "old build" / "main" / "zorvik").string();
    struct Case {
        const char* what;
        std::string entry;
        bool repaired;
    };
    // The cases expect a repair only for a visible entry whose Exec names a program path that does
    // not exist, even when arguments follow it. An existing program, a bare command name left to
    // PATH lookup, a missing Exec or an unparseable one leave the entry untouched.
    const std::vector<Case> cases = {
        {"program gone", "[Desktop Entry]\nExec=\"" + gone + "\"\n", true},
        {"program gone, with arguments", "[Desktop Entry]\nExec=\"" + gone + "\" --gallery\n", true},
        {"program still there", "[Desktop Entry]\nExec=/bin/sh\n", false},
        {"turned off by the user", "[Desktop Entry]\nExec=\"" + gone + "\"\nHidden=true\n", false},
        {"turned off in GNOME's settings", "[Desktop Entry]\nExec=\"" + gone + "\"\nX-GNOME-Autostart-enabled=false\n", false},
        {"found on PATH by the session", "[Desktop Entry]\nExec=zorvik-nowhere\n", false},
        {"no command", "[Desktop Entry]\nName=Zorvik\n", false},
        {"malformed command", "[Desktop Entry]\nExec=\"" + gone + "\n", false},
    };
    LoginItem item(autostart(), self);
    for (const auto& c : cases) {
        std::filesystem::create_directories(autostart());
        writeFileAtomically(item.entryFile(), c.entry);
        EXPECT_EQ(item.repairStaleEntry(), c.repaired) << c.what;
        const Bytes after = readFileCapped(item.entryFile(), 4096);
        // A repaired entry must read as enabled for this program, and every other entry must be
        // byte-for-byte what was written.
        if (c.repaired) {
            EXPECT_EQ(item.status(), LoginItemStatus::enabled) << c.what;
        } else {
            EXPECT_EQ(std::string(after.begin(), after.end()), c.entry) << c.what;
        }
    }
    // With no autostart folder there is nothing to repair, and the call reports false.
    EXPECT_FALSE(LoginItem(folder.path() / "nowhere", self).repairStaleEntry());

    // Without a path of its own the program cannot take the entry over: it goes.
    writeFileAtomically(item.entryFile(), "[Desktop Entry]\nExec=\"" + gone + "\"\n");
    // true here reports that the stale entry was removed, which the next line checks.
    EXPECT_TRUE(LoginItem(autostart(), std::nullopt).repairStaleEntry());
    EXPECT_FALSE(std::filesystem::exists(item.entryFile()));
}

}  // namespace
}  // namespace zorvik
