#pragma once

// Desktop Entry files (freedesktop.org): the one reader and writer of the entries we install,
// the login item's autostart entry and the URL scheme handler's entry. Only what those two need:
// the "Exec" quoting, the keys of the [Desktop Entry] group, a write that leaves an unchanged
// file alone and a move that never replaces a file. The folder's cache of types that the desktop
// makes of the entries is refreshed through desktop_database.h.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvik {

// The "Exec" value running `program` without arguments: quoted and escaped so that no character
// of the path (space, quote, backslash, dollar, percent) changes the command. A caller appends
// field codes (" %u") after it.
std::string desktopExecValue(const std::filesystem::path& program);

// A plain string value ("TryExec", "Name") with the Desktop Entry escapes applied.
std::string desktopStringValue(const std::string& text);

// The arguments of an "Exec" value as a launcher reads them; none when malformed or when it holds a
// field code.
std::optional<std::vector<std::string>> parseDesktopExecValue(const std::string& value);

// The key=value pairs of the [Desktop Entry] group; none when the file is missing, unreadable or
// larger than 64 KiB.
std::optional<std::map<std::string, std::string>> readDesktopEntry(const std::filesystem::path& file);

// Writes `text` atomically (mode 0644), creating the folder, unless the file already holds exactly
// that text. True when the file was written. Throws FileError or std::filesystem::filesystem_error.
bool writeDesktopEntry(const std::filesystem::path& file, const std::string& text);

// Renames `from` to `to` in one step unless `to` exists, which is never replaced. False (nothing
// changed) when `to` exists; throws std::filesystem::filesystem_error when the rename fails.
bool moveDesktopEntry(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace zorvik
