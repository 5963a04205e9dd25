#pragma once

// The application as the handler of its URL scheme: a hidden Desktop Entry in the user's
// applications folder that declares the "x-scheme-handler/zorvik" type and runs our executable
// with the URL. GLib (gio open, browsers) finds scheme handlers only through the folder's
// mimeinfo.cache, so the cache is rebuilt after every change; the user's own handler choice in
// mimeapps.list is never touched.

#include <filesystem>
#include <optional>

namespace zorvik {

class URLSchemeHandler {
public:
    // `applicationsFolder`: where the entry lives; `executable`: what it runs.
    URLSchemeHandler(std::filesystem::path applicationsFolder, std::filesystem::path executable);

    // $XDG_DATA_HOME/applications (default ~/.local/share/applications) for this process's
    // executable; none when the executable's path is unknown.
    static std::optional<URLSchemeHandler> mainApp();

    std::filesystem::path entryFile() const { return applicationsFolder_ / "zorvik.desktop"; }
    // The entry's whole text.
    std::string entryText() const;

    // Writes the entry atomically when it differs from what is there and then runs
    // "update-desktop-database" on the folder when that program is installed. True when the entry
    // was written. Throws FileError or std::filesystem::filesystem_error when it cannot be written.
    bool registerHandler() const;

private:
    std::filesystem::path applicationsFolder_;
    std::filesystem::path executable_;
};

}  // namespace zorvik
