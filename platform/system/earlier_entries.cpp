/*
 * Carries out the move of entries installed under the earlier entry name in three steps: the
 * autostart login item, the user's link handler, then the references in the user's mimeapps.list
 * files. Each step catches its own exceptions and adds a log line, so a failure in one does not
 * stop the next. The first two share moveEntryOfOurs and describe. The third runs only after
 * earlierEntryInstalled finds no earlier-named entry left in any applications folder, so it sees
 * the result of the moves just made.
 */
#include "platform/system/earlier_entries.h"

#include <exception>
#include <system_error>

#include "base/xdg_folders.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_database.h"
#include "platform/system/desktop_entry.h"
#include "platform/system/login_item.h"
#include "platform/system/mime_apps.h"
#include "platform/system/url_scheme_handler.h"

namespace zorvik {
namespace {

// none: not ours and left alone; moved: renamed to the new name; removed: the new name was taken,
// so the earlier file was deleted.
enum class EntryMove { none, moved, removed };

// The entry of ours at <folder>/zorvik.desktop to <folder>/<id>.desktop, or away when that is
// taken.
EntryMove moveEntryOfOurs(const std::filesystem::path& folder, bool ours) {
    if (!ours) return EntryMove::none;
    const auto earlier = folder / earlierDesktopEntryName, current = folder / desktopEntryName();
    // moveDesktopEntry returns false only when the new name exists, so the remove runs only then;
    // remove without an error code throws on failure, which the caller logs.
    if (moveDesktopEntry(earlier, current)) return EntryMove::moved;
    std::filesystem::remove(earlier);
    return EntryMove::removed;
}

std::string describe(EntryMove move, const std::string& what, const std::filesystem::path& folder) {
    const auto earlier = (folder / earlierDesktopEntryName).string();
    if (move == EntryMove::moved) return what + " " + earlier + " is now " + (folder / desktopEntryName()).string();
    // Reached for EntryMove::removed; callers never pass none.
    return "removed " + what + " " + earlier + ", which " + (folder / desktopEntryName()).string() + " replaces";
}

bool earlierEntryInstalled(const EntryFolders& folders) {
    std::error_code error;
    // The error_code overload gives false when the check fails, so an unreadable folder counts as
    // holding no earlier entry.
    if (std::filesystem::exists(folders.dataHome / "applications" / earlierDesktopEntryName, error)) return true;
    for (const auto& folder : folders.dataDirs)
        if (std::filesystem::exists(folder / "applications" / earlierDesktopEntryName, error)) return true;
    return false;
}

}  // namespace

EntryFolders EntryFolders::current() {
    return {xdgConfigHome(), xdgDataHome(), xdgDataDirs()};
}

std::vector<std::string> moveEarlierEntries(const EntryFolders& folders) {
    std::vector<std::string> log;
    const auto autostart = folders.configHome / "autostart";
    try {
        const auto values = readDesktopEntry(autostart / earlierDesktopEntryName);
        // A missing or unreadable entry gives no values and so counts as not ours, leaving the
        // file alone.
        if (const auto move = moveEntryOfOurs(autostart, values && LoginItem::isEntryOfOurs(*values));
            move != EntryMove::none)
            log.push_back(describe(move, "the login item", autostart));
    } catch (const std::exception& error) {
        log.push_back("the login item " + (autostart / earlierDesktopEntryName).string() +
                      " cannot be moved: " + error.what());
    }

    const auto applications = folders.dataHome / "applications";
    try {
        const auto move =
            moveEntryOfOurs(applications, URLSchemeHandler::isEntryOfOurs(applications / earlierDesktopEntryName));
        if (move != EntryMove::none) {
            // Refreshed only after a change, so the folder's cache follows the entry to its new
            // name.
            refreshDesktopDatabase(applications);
            log.push_back(describe(move, "the link handler", applications));
        }
    } catch (const std::exception& error) {
        log.push_back("the link handler " + (applications / earlierDesktopEntryName).string() +
                      " cannot be moved: " + error.what());
    }

    // Renaming the choices while an earlier-named entry remains, in the user's folder or a system
    // one, would point them away from an entry that still exists.
    if (earlierEntryInstalled(folders)) return log;
    for (const auto& list : userMimeAppsLists(folders.configHome, folders.dataHome)) {
        try {
            // Each list has its own try, so one unwritable list does not stop the others.
            if (renameDesktopEntryInMimeApps(list, earlierDesktopEntryName, desktopEntryName()))
                log.push_back("the choices in " + list.string() + " name " + desktopEntryName() + " instead of " +
                              std::string(earlierDesktopEntryName));
        } catch (const std::exception& error) {
            log.push_back("the choices in " + list.string() + " cannot be changed: " + error.what());
        }
    }
    return log;
}

}  // namespace zorvik
