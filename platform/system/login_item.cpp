/*
 * Manages the login item as an autostart Desktop Entry. registerItem builds the entry text from
 * the executable path with desktopExecValue and desktopStringValue and writes it only when it
 * differs. status, repairStaleEntry and isEntryOfOurs read it back through readDesktopEntry and
 * parseDesktopExecValue. turnedOff detects the user's off switch: status then reports not
 * registered, and repairStaleEntry leaves the entry alone.
 */
#include "platform/system/login_item.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/resources.h"
#include "base/xdg_folders.h"
#include "platform/system/application_id.h"
#include "platform/system/desktop_entry.h"

namespace zorvik {
namespace {

std::string errorText(int code) {
    return std::generic_category().message(code);
}

bool hasEntryValue(const std::map<std::string, std::string>& values, const std::string& key, const std::string& value) {
    const auto found = values.find(key);
    return found != values.end() && found->second == value;
}

// Turned off by the user: KDE's autostart settings hide the entry, GNOME's disable it. The session
// starts neither, and a repair must not turn it back on.
bool turnedOff(const std::map<std::string, std::string>& values) {
    return hasEntryValue(values, "Hidden", "true") || hasEntryValue(values, "X-GNOME-Autostart-enabled", "false");
}

}  // namespace

LoginItem::LoginItem(std::filesystem::path autostartFolder, std::optional<std::filesystem::path> executable)
    : autostartFolder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

LoginItem LoginItem::mainApp() {
    return LoginItem(xdgConfigHome() / "autostart", currentExecutable());
}

std::filesystem::path LoginItem::entryFile() const {
    return autostartFolder_ / desktopEntryName();
}

bool LoginItem::isEntryOfOurs(const std::map<std::string, std::string>& values) {
    if (!hasEntryValue(values, "Type", "Application") || !hasEntryValue(values, "Name", "Zorvik")) return false;
    const auto exec = values.find("Exec");
    if (exec == values.end()) return false;
    const auto arguments = parseDesktopExecValue(exec->second);
    // Exactly one absolute argument: an entry with extra arguments or a bare program name is not
    // one this code writes.
    if (!arguments || arguments->size() != 1 || !std::filesystem::path(arguments->front()).is_absolute()) return false;
    // TryExec is compared with the escaped path because readDesktopEntry returns values still
    // escaped, as registerItem wrote them.
    const auto tryExec = values.find("TryExec");
    return tryExec == values.end() || tryExec->second == desktopStringValue(arguments->front());
}

LoginItemStatus LoginItem::status() const {
    // Without a known executable there is nothing to compare the entry against.
    if (!executable_) return LoginItemStatus::notFound;
    const auto entry = readDesktopEntry(entryFile());
    if (!entry) return LoginItemStatus::notRegistered;
    const auto exec = entry->find("Exec");
    if (exec == entry->end()) return LoginItemStatus::notRegistered;
    const auto arguments = parseDesktopExecValue(exec->second);
    // A lexical path comparison: the first argument must name the executable exactly as stored;
    // further arguments are not checked.
    if (!arguments || arguments->empty() || std::filesystem::path(arguments->front()) != *executable_)
        return LoginItemStatus::notRegistered;
    if (turnedOff(*entry)) return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

void LoginItem::registerItem() {
    if (!executable_) throw LoginItemError(errorText(ENOENT));
    // Each registration writes X-GNOME-Autostart-enabled=true and no Hidden key, so registering
    // turns a disabled item back on; an identical file is left as it is.
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=" + desktopExecValue(*executable_) +
                              "\nTryExec=" + desktopStringValue(executable_->string()) +
                              "\nX-GNOME-Autostart-enabled=true\n";
    try {
        writeDesktopEntry(entryFile(), entry);
    } catch (const FileError& e) {
        // A FileError with code 0 carries no errno, so its own message is used.
        throw LoginItemError(e.code() != 0 ? errorText(e.code()) : std::string(e.what()));
    }
}

void LoginItem::unregisterItem() {
    std::error_code error;
    std::filesystem::remove(entryFile(), error);
    // A missing entry is not an error, so unregistering twice succeeds.
    if (error && error != std::errc::no_such_file_or_directory) throw LoginItemError(error.message());
}

bool LoginItem::repairStaleEntry() {
    const auto entry = readDesktopEntry(entryFile());
    if (!entry || turnedOff(*entry)) return false;
    const auto exec = entry->find("Exec");
    if (exec == entry->end()) return false;
    const auto arguments = parseDesktopExecValue(exec->second);
    if (!arguments || arguments->empty()) return false;
    const std::filesystem::path program = arguments->front();
    std::error_code error;
    // A bare name is looked up on PATH by the session: not ours to judge.
    if (!program.is_absolute() || std::filesystem::exists(program, error) || error) return false;
    // Example: an entry naming /build/old/zorvik after that folder moved is rewritten with this
    // executable's path, or removed when that path is unknown.
    if (executable_)
        registerItem();
    else
        unregisterItem();
    return true;
}

}  // namespace zorvik
