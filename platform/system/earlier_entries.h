#pragma once

// The one-time move of what earlier versions registered with the desktop under the entry name
// "zorvik.desktop", before the application had its id: the session, the launchers and the links
// then find Zorvik under one name, "<id>.desktop", whatever version wrote the files.
//   - The login item in the autostart folder takes the new name as it is, so one the user turned
//     off stays off.
//   - The link handler in the user's applications folder takes the new name (the start then
//     writes it for this program, or removes it when the package's entry opens the links), and
//     the folder's cache of scheme handlers is refreshed.
//   - The user's choices in mimeapps.list (the default for zorvik: links, added or removed
//     associations) that name the earlier entry name the new one, once no applications folder
//     holds an entry of the earlier name any more.
// An entry of ours under the earlier name goes when the new name is taken already; a file under
// either name that we did not write is never changed or removed, nor is a choice naming an entry
// the user still has. Nothing is left to do on the next start.

#include <filesystem>
#include <string>
#include <vector>

namespace zorvik {

struct EntryFolders {
    std::filesystem::path configHome;             // holds autostart/ and mimeapps.list
    std::filesystem::path dataHome;               // holds the user's applications/
    std::vector<std::filesystem::path> dataDirs;  // the system's folders of applications/

    // $XDG_CONFIG_HOME, $XDG_DATA_HOME and $XDG_DATA_DIRS.
    static EntryFolders current();
};

// Moves what is there to move; one line per change or failure, for the log (a failure leaves the
// file as it was and the rest goes on).
std::vector<std::string> moveEarlierEntries(const EntryFolders& folders);

}  // namespace zorvik
