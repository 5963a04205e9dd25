#pragma once

// The application as the handler of its URL scheme: a hidden Desktop Entry in the user's
// applications folder, named by the application's id, that declares the "x-scheme-handler/zorvik"
// type and runs our executable with the URL. GLib (gio open, browsers) finds scheme handlers only
// through the folder's mimeinfo.cache, so the cache is refreshed after every change (and while it
// is missing), off the caller's thread; the user's own handler choice in mimeapps.list is never
// touched here.
//
// An installed program's package entry declares the type itself (ProgramLocation), so nothing is
// written per user then; an entry of ours left from a build tree is removed instead, since its
// name, the package entry's, would hide the package's menu entry from the user.

#include <filesystem>
#include <optional>

namespace zorvik {

class URLSchemeHandler {
public:
    // `applicationsFolder`: where the entry lives; `executable`: what it runs;
    // `packageHandlesLinks`: the program runs installed, its package's entry opens the links.
    URLSchemeHandler(std::filesystem::path applicationsFolder, std::filesystem::path executable,
                     bool packageHandlesLinks = false);

    // $XDG_DATA_HOME/applications (default ~/.local/share/applications) for this process's
    // executable, judged installed or not by where it runs; none when the executable's path is
    // unknown.
    static std::optional<URLSchemeHandler> mainApp();

    // <applications>/<application id>.desktop.
    std::filesystem::path entryFile() const;
    // The entry's whole text.
    std::string entryText() const;

    // Whether `file` is exactly an entry this or an earlier version wrote (for whatever program);
    // one the user changed is not.
    static bool isEntryOfOurs(const std::filesystem::path& file);

    // Writes the entry atomically when it differs from what is there and then asks for a refresh
    // of the folder's cache (desktop_database.h), which follows off this thread. True when the
    // entry was written. Throws FileError or std::filesystem::filesystem_error when it cannot be
    // written.
    // When the package handles the links: writes nothing, and removes the entry when it is exactly
    // one this handler writes (for whatever program); one the user changed stays.
    bool registerHandler() const;

private:
    static std::string entryTextFor(const std::filesystem::path& program);
    void refreshCache(bool changed) const;

    std::filesystem::path applicationsFolder_;
    std::filesystem::path executable_;
    bool packageHandlesLinks_ = false;
};

}  // namespace zorvik
