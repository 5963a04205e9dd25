// What an earlier version registered under "zorvik.desktop" (the login item, the link handler, the
// user's choices naming them) takes the application id's name once at start, as the user left it,
// and nothing the user wrote is changed.

#include "platform/system/earlier_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_database.h"
#include "platform/system/desktop_entry.h"
#include "platform/system/login_item.h"
#include "platform/system/url_scheme_handler.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;

// Files by their path under the temporary home; none: the file must not exist.
using Files = std::map<std::string, std::optional<std::string>>;

// Paths relative to the temporary home, whose config and data folders folders() passes to
// moveEarlierEntries. The earlier entries use the fixed name zorvik.desktop.
const std::string kOldItem = "config/autostart/zorvik.desktop";
const std::string kOldHandler = "data/applications/zorvik.desktop";
const std::string kMimeApps = "config/mimeapps.list";

// Where a moved login item is expected: the same folder, under desktopEntryName().
std::string newItem() {
    return "config/autostart/" + desktopEntryName();
}
std::string newHandler() {
    return "data/applications/" + desktopEntryName();
}

// A login item for a build at that path. tail holds the lines that differ between cases, such as
// the on/off keys.
std::string loginItemText(const std::string& tail) {
    return "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=\"/home/me/src/zorvik/build/main/zorvik\"\n" + tail;
}
std::string handlerText() {
    // The text a handler writes for a program whose path holds a space. Only entryText() is used;
    // nothing is registered.
    return URLSchemeHandler("/unused", "/opt/zor vik/bin/zorvik").entryText();
}
// The link handler as versions before the entry named the windows' class wrote it.
std::string earlierHandlerText() {
    return "[Desktop Entry]\nType=Application\nName=Zorvik\nNoDisplay=true\nMimeType=x-scheme-handler/zorvik;\n"
           "Exec=\"/opt/zorvik/bin/zorvik\" %u\n";
}

// Gives nullopt when nothing, not even a link, exists at the path, which is how the Files maps
// require a file to be absent. Reads at most 64 KiB.
std::optional<std::string> readText(const fs::path& file) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(file, error))) return std::nullopt;
    const Bytes bytes = readFileCapped(file, 1 << 16);
    return std::string(bytes.begin(), bytes.end());
}

class EarlierEntries : public ::testing::Test {
protected:
    // A config home, a data home and one system data folder, all inside the temporary home.
    EntryFolders folders() const { return {home() / "config", home() / "data", {home() / "system"}}; }
    fs::path home() const { return folder.path(); }
    // Entries set to nullopt only describe the expected result, so they are skipped here.
    void write(const Files& files) const {
        for (const auto& [path, text] : files) {
            if (!text) continue;
            fs::create_directories((home() / path).parent_path());
            writeFileAtomically(home() / path, *text);
        }
    }
    test::TemporaryFolder folder;
};

TEST_F(EarlierEntries, MoveOnceKeepingTheUsersChoicesAndFiles) {
    // A hand-edited list: a comment, a default and an added association naming the old entry, and
    // an unrelated default that must survive.
    const std::string mimeApps =
        "# written by hand\n[Default Applications]\nx-scheme-handler/zorvik=zorvik.desktop;\n"
        "text/html=firefox.desktop;\n\n[Added Associations]\nx-scheme-handler/zorvik=other.desktop;zorvik.desktop;\n";
    const std::string id = desktopEntryName();
    // The same list with only the two old names replaced by the new id; the comment, other.desktop
    // and the firefox line stay as they were.
    const std::string movedMimeApps = "# written by hand\n[Default Applications]\nx-scheme-handler/zorvik=" + id +
                                      ";\ntext/html=firefox.desktop;\n\n[Added Associations]\n"
                                      "x-scheme-handler/zorvik=other.desktop;" +
                                      id + ";\n";
    // changes says whether the move should report anything in its log.
    struct Case {
        const char* what;
        Files before;
        Files after;
        bool changes;
    };
    // In these cases, only entries matching what the program writes are moved: a login item with
    // the build's Exec, or a handler with the generated text, with or without keys that later
    // versions added. A user-edited entry, another program's file, and the choices naming them are
    // all left alone. If a file already has the new name, the old one is dropped and the new one
    // kept. The backup list and the system folder stay unchanged.
    const std::vector<Case> cases = {
        {"nothing from an earlier version",
         {{kMimeApps, "[Default Applications]\ntext/html=firefox.desktop;\n"}},
         {{kMimeApps, "[Default Applications]\ntext/html=firefox.desktop;\n"}, {newItem(), std::nullopt}},
         false},
        {"a login item on",
         {{kOldItem, loginItemText("TryExec=/home/me/src/zorvik/build/main/zorvik\nX-GNOME-Autostart-enabled=true\n")}},
         {{kOldItem, std::nullopt},
          {newItem(),
           loginItemText("TryExec=/home/me/src/zorvik/build/main/zorvik\nX-GNOME-Autostart-enabled=true\n")}},
         true},
        {"a login item of a version before TryExec",
         {{kOldItem, loginItemText("X-GNOME-Autostart-enabled=true\n")}},
         {{kOldItem, std::nullopt}, {newItem(), loginItemText("X-GNOME-Autostart-enabled=true\n")}},
         true},
        {"a login item turned off in GNOME",
         {{kOldItem, loginItemText("X-GNOME-Autostart-enabled=false\n")}},
         {{kOldItem, std::nullopt}, {newItem(), loginItemText("X-GNOME-Autostart-enabled=false\n")}},
         true},
        {"a login item turned off in KDE",
         {{kOldItem, loginItemText("Hidden=true\n")}},
         {{kOldItem, std::nullopt}, {newItem(), loginItemText("Hidden=true\n")}},
         true},
        {"a login item the user wrote",
         {{kOldItem, "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=zorvik --gallery\n"}},
         {{kOldItem, "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=zorvik --gallery\n"},
          {newItem(), std::nullopt}},
         false},
        {"an autostart file of that name for another program",
         {{kOldItem, "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n"}},
         {{kOldItem, "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other\n"},
          {newItem(), std::nullopt}},
         false},
        {"a login item of ours beside one the user wrote under the new name",
         {{kOldItem, loginItemText("")}, {newItem(), "[Desktop Entry]\nExec=zorvik --settings\n"}},
         {{kOldItem, std::nullopt}, {newItem(), "[Desktop Entry]\nExec=zorvik --settings\n"}},
         true},
        {"a link handler",
         {{kOldHandler, handlerText()}},
         {{kOldHandler, std::nullopt}, {newHandler(), handlerText()}},
         true},
        {"a link handler of a version before the window class",
         {{kOldHandler, earlierHandlerText()}},
         {{kOldHandler, std::nullopt}, {newHandler(), earlierHandlerText()}},
         true},
        {"a link handler the user changed, and the default naming it",
         {{kOldHandler, handlerText() + "Icon=leaf\n"}, {kMimeApps, mimeApps}},
         {{kOldHandler, handlerText() + "Icon=leaf\n"}, {newHandler(), std::nullopt}, {kMimeApps, mimeApps}},
         false},
        {"the user's choices naming the earlier entry",
         {{kOldHandler, handlerText()}, {kMimeApps, mimeApps}},
         {{kOldHandler, std::nullopt}, {newHandler(), handlerText()}, {kMimeApps, movedMimeApps}},
         true},
        {"the choices in every list the desktop reads",
         {{"config/gnome-mimeapps.list", mimeApps},
          {"data/applications/mimeapps.list", mimeApps},
          {"config/mimeapps.list.bak", mimeApps}},
         {{"config/gnome-mimeapps.list", movedMimeApps},
          {"data/applications/mimeapps.list", movedMimeApps},
          {"config/mimeapps.list.bak", mimeApps}},
         true},
        {"a list naming both names, with other groups and line ends",
         {{kMimeApps,
           "[Other]\nx=zorvik.desktop;\n[Removed Associations]\r\nx-scheme-handler/zorvik = zorvik.desktop;" + id +
               ";\r\n"}},
         {{kMimeApps,
           "[Other]\nx=zorvik.desktop;\n[Removed Associations]\r\nx-scheme-handler/zorvik = " + id + ";\r\n"}},
         true},
        {"an earlier package's entry still installed",
         {{"system/applications/zorvik.desktop", "[Desktop Entry]\nName=Zorvik\n"}, {kMimeApps, mimeApps}},
         {{kMimeApps, mimeApps}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty home, so files from the previous case cannot count.
        fs::remove_all(home());
        fs::create_directories(home());
        write(c.before);
        // The log has one line per change made; an empty log means nothing moved.
        const auto log = moveEarlierEntries(folders());
        // The cache refresh a moved link handler asks for ends before the next case's folders.
        ASSERT_TRUE(finishDesktopDatabaseRefreshes(30));
        // On a mismatch, the first log line is shown.
        EXPECT_EQ(!log.empty(), c.changes) << (log.empty() ? "" : log.front());
        for (const auto& [path, text] : c.after) EXPECT_EQ(readText(home() / path), text) << path;
        // Once: a second start finds nothing left to move.
        EXPECT_EQ(moveEarlierEntries(folders()), std::vector<std::string>{});
        // The second run must also leave every file exactly as the first run did.
        for (const auto& [path, text] : c.after) EXPECT_EQ(readText(home() / path), text) << path << ", again";
    }
}

// The moved entries are what the program reads and writes from then on: the login item keeps its
// state, and the desktop's cache of scheme handlers names the new entry alone.
TEST_F(EarlierEntries, TheMovedEntriesAreThoseTheProgramUses) {
    const fs::path program = "/home/me/src/zorvik/build/main/zorvik";
    for (const bool turnedOff : {false, true}) {
        SCOPED_TRACE(turnedOff ? "turned off" : "on");
        fs::remove_all(home());
        // Registers with the current code and then renames the file to the old name, recreating
        // what an earlier version left.
        LoginItem earlier(home() / "config" / "autostart", program);
        earlier.registerItem();
        // Appends the KDE off switch to the item just written.
        if (turnedOff) writeFileAtomically(earlier.entryFile(), *readText(earlier.entryFile()) + "Hidden=true\n");
        fs::rename(earlier.entryFile(), home() / kOldItem);
        URLSchemeHandler handler(home() / "data" / "applications", program);
        handler.registerHandler();
        fs::rename(handler.entryFile(), home() / kOldHandler);
        // As an earlier version left it: the cache names the earlier entry.
        ASSERT_TRUE(finishDesktopDatabaseRefreshes(30));
        // Rebuilds the cache while only the old handler name exists; the test expects no value
        // back.
        ASSERT_EQ(updateDesktopDatabase(home() / "data" / "applications"), std::nullopt);

        moveEarlierEntries(folders());
        // An item that was off must read as not registered, and one that was on as enabled, so the
        // move kept its state.
        EXPECT_EQ(LoginItem(home() / "config" / "autostart", program).status(),
                  turnedOff ? LoginItemStatus::notRegistered : LoginItemStatus::enabled);
        // registerHandler returns false here, because the moved entry already matches what it
        // would write.
        EXPECT_FALSE(handler.registerHandler()) << "the moved handler is already this program's";
        ASSERT_TRUE(finishDesktopDatabaseRefreshes(30));
        const auto cache = readText(home() / "data" / "applications" / "mimeinfo.cache");
        ASSERT_TRUE(cache);
        // The new id must be listed, and the old name must appear neither as the first entry nor
        // after another one.
        EXPECT_NE(cache->find("x-scheme-handler/zorvik=" + desktopEntryName() + ";"), std::string::npos) << *cache;
        EXPECT_EQ(cache->find("=zorvik.desktop;"), std::string::npos) << *cache;
        EXPECT_EQ(cache->find(";zorvik.desktop;"), std::string::npos) << *cache;
    }
}

// A list kept elsewhere and linked into the config folder stays a link, and any list keeps its mode.
TEST_F(EarlierEntries, AListKeepsItsLinkAndMode) {
    // The real list lives outside config with mode 0600, reached through a symlink. Its line lacks
    // the trailing semicolon.
    const fs::path kept = home() / "dotfiles" / "mimeapps.list";
    fs::create_directories(kept.parent_path());
    fs::create_directories(home() / "config");
    writeFileAtomically(kept, std::string("[Default Applications]\nx-scheme-handler/zorvik=zorvik.desktop\n"), 0600);
    fs::create_symlink(kept, home() / "config" / "mimeapps.list");
    writeFileAtomically(home() / "config" / "kde-mimeapps.list",
                        std::string("[Added Associations]\nx-scheme-handler/zorvik=zorvik.desktop;\n"), 0640);

    // One log line per rewritten list: the linked one and kde-mimeapps.list.
    EXPECT_EQ(moveEarlierEntries(folders()).size(), 2u);
    EXPECT_TRUE(fs::is_symlink(home() / "config" / "mimeapps.list"));
    // Written through the link into its target, with the new id and a trailing semicolon added.
    EXPECT_EQ(readText(kept), "[Default Applications]\nx-scheme-handler/zorvik=" + desktopEntryName() + ";\n");
    for (const auto& [file, mode] :
         {std::pair{kept, 0600u}, std::pair{home() / "config" / "kde-mimeapps.list", 0640u}}) {
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // Only the permission bits are compared.
        EXPECT_EQ(info.st_mode & 0777, mode) << file;
    }
}

}  // namespace
}  // namespace zorvik
