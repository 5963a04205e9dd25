#include "platform/system/login_item.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/resources.h"
#include "base/xdg_folders.h"
#include "platform/system/desktop_entry.h"

namespace zorvik {
namespace {

std::string errorText(int code) {
    return std::generic_category().message(code);
}

}  // namespace

LoginItem::LoginItem(std::filesystem::path autostartFolder, std::optional<std::filesystem::path> executable)
    : autostartFolder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

LoginItem LoginItem::mainApp() {
    return LoginItem(xdgConfigHome() / "autostart", currentExecutable());
}

LoginItemStatus LoginItem::status() const {
    if (!executable_) return LoginItemStatus::notFound;
    const auto entry = readDesktopEntry(entryFile());
    if (!entry) return LoginItemStatus::notRegistered;
    const auto exec = entry->find("Exec");
    if (exec == entry->end()) return LoginItemStatus::notRegistered;
    const auto arguments = parseDesktopExecValue(exec->second);
    if (!arguments || arguments->empty() || std::filesystem::path(arguments->front()) != *executable_)
        return LoginItemStatus::notRegistered;
    if (const auto hidden = entry->find("Hidden"); hidden != entry->end() && hidden->second == "true")
        return LoginItemStatus::notRegistered;
    return LoginItemStatus::enabled;
}

void LoginItem::registerItem() {
    if (!executable_) throw LoginItemError(errorText(ENOENT));
    const std::string entry = "[Desktop Entry]\nType=Application\nName=Zorvik\nExec=" + desktopExecValue(*executable_) +
                              "\nTryExec=" + desktopStringValue(executable_->string()) +
                              "\nX-GNOME-Autostart-enabled=true\n";
    try {
        writeDesktopEntry(entryFile(), entry);
    } catch (const FileError& e) {
        throw LoginItemError(e.code() != 0 ? errorText(e.code()) : std::string(e.what()));
    }
}

void LoginItem::unregisterItem() {
    std::error_code error;
    std::filesystem::remove(entryFile(), error);
    if (error && error != std::errc::no_such_file_or_directory) throw LoginItemError(error.message());
}

bool LoginItem::repairStaleEntry() {
    const auto entry = readDesktopEntry(entryFile());
    if (!entry) return false;
    if (const auto hidden = entry->find("Hidden"); hidden != entry->end() && hidden->second == "true") return false;
    const auto exec = entry->find("Exec");
    if (exec == entry->end()) return false;
    const auto arguments = parseDesktopExecValue(exec->second);
    if (!arguments || arguments->empty()) return false;
    const std::filesystem::path program = arguments->front();
    std::error_code error;
    // A bare name is looked up on PATH by the session: not ours to judge.
    if (!program.is_absolute() || std::filesystem::exists(program, error) || error) return false;
    if (executable_)
        registerItem();
    else
        unregisterItem();
    return true;
}

}  // namespace zorvik
