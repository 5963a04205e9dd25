/*
 * Builds, recognizes, writes or removes the per-user Desktop Entry that names the program as its
 * URL scheme's handler, then refreshes the folder's MIME cache when something changed.
 * entryTextFor() is the single source of the entry's text, used both to write it and, in
 * isEntryOfOurs(), to tell an untouched entry from one the user edited. registerHandler() chooses
 * writing or removal by packageHandlesLinks_ and passes whether anything changed to
 * refreshCache().
 */
#include "platform/system/url_scheme_handler.h"

#include <string>
#include <utility>

#include "base/files.h"
#include "base/xdg_folders.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_database.h"
#include "platform/system/desktop_entry.h"
#include "platform/system/program_location.h"

namespace zorvik {

URLSchemeHandler::URLSchemeHandler(std::filesystem::path applicationsFolder, std::filesystem::path executable,
                                   bool packageHandlesLinks)
    : applicationsFolder_(std::move(applicationsFolder)),
      executable_(std::move(executable)),
      packageHandlesLinks_(packageHandlesLinks) {}

std::optional<URLSchemeHandler> URLSchemeHandler::mainApp() {
    auto location = ProgramLocation::current();
    if (!location) return std::nullopt;
    // Without a known location there is no executable to run, so there is no handler.
    return URLSchemeHandler(xdgDataHome() / "applications", std::move(location->executable), location->installed());
}

std::filesystem::path URLSchemeHandler::entryFile() const {
    return applicationsFolder_ / desktopEntryName();
}

std::string URLSchemeHandler::entryTextFor(const std::filesystem::path& program) {
    // Exec ends in " %u", so the launcher passes the single URL as the one argument.
    return "[Desktop Entry]\nType=Application\nName=Zorvik\nNoDisplay=true\nMimeType=x-scheme-handler/zorvik;\n"
           "StartupWMClass=zorvik\nExec=" +
           desktopExecValue(program) + " %u\n";
}

bool URLSchemeHandler::isEntryOfOurs(const std::filesystem::path& file) {
    const auto values = readDesktopEntry(file);
    if (!values) return false;
    const auto exec = values->find("Exec");
    // The program is recovered from Exec itself: " %u" stripped, the rest unquoted, exactly one
    // argument required, so the text can be rebuilt for that program.
    if (exec == values->end() || !exec->second.ends_with(" %u")) return false;
    const auto arguments = parseDesktopExecValue(exec->second.substr(0, exec->second.size() - 3));
    if (!arguments || arguments->size() != 1) return false;
    // Any exception from the read counts as not ours.
    try {
        const Bytes bytes = readFileCapped(file, 64 * 1024);
        const std::string text(bytes.begin(), bytes.end());
        std::string written = entryTextFor(arguments->front());
        // Byte-for-byte equality: any edit by the user makes the entry not ours.
        if (text == written) return true;
        // Versions before the entry named the windows' class wrote it without that line.
        const std::string windowClass = "StartupWMClass=zorvik\n";
        // entryTextFor always contains the window-class line, so find cannot miss; the same text
        // without it is the older form.
        return text == written.erase(written.find(windowClass), windowClass.size());
    } catch (const std::exception&) {
        return false;
    }
}

std::string URLSchemeHandler::entryText() const {
    return entryTextFor(executable_);
}

bool URLSchemeHandler::registerHandler() const {
    if (packageHandlesLinks_) {
        const bool ours = isEntryOfOurs(entryFile());
        // Only an untouched entry is removed; an edited one stays.
        if (ours) std::filesystem::remove(entryFile());
        refreshCache(ours);
        // False because nothing was written, even after a removal.
        return false;
    }
    // Whether the entry was written decides both the refresh and the result.
    const bool written = writeDesktopEntry(entryFile(), entryText());
    refreshCache(written);
    return written;
}

void URLSchemeHandler::refreshCache(bool changed) const {
    // Also when an earlier launch wrote the entry while the tool was not installed yet; a folder
    // we never wrote to is left alone.
    std::error_code error;
    // Without an applications folder there is nothing to refresh, and nothing is created.
    if (!std::filesystem::is_directory(applicationsFolder_, error)) return;
    // Refreshes on a change, or, when running uninstalled, whenever the cache is missing, e.g.
    // after an entry was written while the cache tool was absent.
    if (changed || (!packageHandlesLinks_ && !std::filesystem::exists(applicationsFolder_ / "mimeinfo.cache", error)))
        refreshDesktopDatabase(applicationsFolder_);
}

}  // namespace zorvik
