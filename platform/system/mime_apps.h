#pragma once

// The user's choices of applications per type (mimeapps.list, freedesktop.org "Association
// between MIME types and applications"): which entry is the default for a type ("[Default
// Applications]"), which are added to or removed from its list. Only what a renamed desktop entry
// needs: the choices naming it follow it to its new name, and nothing else in the file changes.

#include <filesystem>
#include <string_view>
#include <vector>

namespace zorvik {

// The mimeapps.list files the user's choices live in, those the desktop writes first: the
// desktop-specific and common ones in the config home, and the applications folder's of the
// data home (an older place GLib still reads). Only those that exist.
std::vector<std::filesystem::path> userMimeAppsLists(const std::filesystem::path& configHome,
                                                     const std::filesystem::path& dataHome);

// In the association groups of `file`, every value item naming the desktop entry `from` names `to`
// instead (or goes, when that value names `to` already). The file is rewritten atomically, with
// its mode, only when something changed; every other byte stays (a symbolic link stays one: its
// target is rewritten). True when it changed; a missing file is no change. Throws FileError or
// std::filesystem::filesystem_error when it cannot be read or written.
bool renameDesktopEntryInMimeApps(const std::filesystem::path& file, std::string_view from, std::string_view to);

}  // namespace zorvik
