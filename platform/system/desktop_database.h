#pragma once

// The cache of the types an applications folder's entries open (its mimeinfo.cache), through which
// GLib (gio open, browsers) finds scheme handlers, made by the desktop's own tool,
// update-desktop-database. The tool opens every entry of the folder, and one entry can stall it for
// good (a FIFO waits for a writer, a hung mount never answers): so a refresh never runs on the
// thread that asks for it. Refreshes run one at a time, in the order asked for, on a thread of
// their own (a later one reads what an earlier change wrote), each ended at its deadline; a
// refresh that fails says so in one log line and the application works on.

#include <filesystem>
#include <optional>
#include <string>

namespace zorvik {

// The tool reads a folder of entries in milliseconds; a slow disk may take a few seconds.
inline constexpr double kDesktopDatabaseDeadline = 5.0;

// Runs the tool on the folder on this thread, ending it at the deadline. None when it made the
// cache, or when it is not installed (no error); else what went wrong, for the log.
std::optional<std::string> updateDesktopDatabase(const std::filesystem::path& applicationsFolder,
                                                 double deadlineSeconds = kDesktopDatabaseDeadline);

// Asks for a refresh of the folder's cache and returns at once. A refresh asked for while one of
// the same folder waits to start is that one.
void refreshDesktopDatabase(const std::filesystem::path& applicationsFolder);

// Waits up to `seconds` for the refreshes asked for so far to finish; then ends the one still
// running (its tool is killed and reaped) and drops those waiting. True when none was left
// unfinished. A program calls it before it exits, which the refresher's own end at exit also
// does without waiting; a refresh asked for later starts the thread again.
bool finishDesktopDatabaseRefreshes(double seconds);

}  // namespace zorvik
