#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "base/error.h"

namespace zorvik {

// The application's login item as an XDG autostart entry: a Desktop Entry file in the user's
// autostart folder that the session starts at login. The entry names the program by its full
// path (the installed program, or the build tree's), and its TryExec makes the session skip it
// while that program is missing. The status numbers are those the settings store stores and
// compares.
enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

// A refused registration or removal; what() is the system's own text ("Not a directory").
class LoginItemError : public Error {
public:
    using Error::Error;
};

class LoginItem {
public:
    // `executable` none: the program's path is unknown, and the item reads as not found.
    LoginItem(std::filesystem::path autostartFolder, std::optional<std::filesystem::path> executable);

    // $XDG_CONFIG_HOME/autostart (default ~/.config/autostart) for this process's executable.
    static LoginItem mainApp();

    // <autostart>/<application id>.desktop.
    std::filesystem::path entryFile() const;

    // Whether the [Desktop Entry] values are a login item of ours, as this or an earlier version
    // wrote it for whatever program: a Zorvik application whose command is one program named by
    // its full path (and its TryExec, when it has one, the same). The keys a desktop changes when
    // the user turns the item off or on may differ.
    static bool isEntryOfOurs(const std::map<std::string, std::string>& values);

    // Enabled when the entry exists, is ours (its command runs our executable) and is not
    // turned off (hidden, or disabled the way GNOME's startup settings do it); "requires
    // approval" never happens on this platform.
    LoginItemStatus status() const;
    // Writes the entry atomically; LoginItemError on failure.
    void registerItem();
    // Removes the entry; LoginItemError on failure (a missing entry is no failure).
    void unregisterItem();
    // At start, before the status is read: an entry that is not turned off and whose command names a
    // program that no longer exists (a build folder moved or deleted, a package removed) is
    // written again for this executable, so the user's choice to start at login survives the
    // move; removed when this executable's path is unknown. True when the entry changed;
    // LoginItemError when it could not be changed.
    bool repairStaleEntry();

private:
    std::filesystem::path autostartFolder_;
    std::optional<std::filesystem::path> executable_;
};

}  // namespace zorvik
