/*
 * Finds where the program's resources live and reads its properties file. resourceFolder tries
 * ZORVIK_RESOURCES, then a "resources" folder beside the executable or one level above it, then
 * the installed data folder under the prefix left when the configured program folder is stripped
 * from the executable's folder. ApplicationProperties::main reads properties.json (or the
 * ZORVIK_PROPERTIES file) once and keeps it for the process, and any read or parse failure gives
 * empty properties.
 */
#include "base/resources.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "base/files.h"
#include "base/json.h"

namespace zorvik {
namespace {

// 1 MiB; any exception from the capped read makes fromFile return empty properties.
constexpr std::size_t kMaxPropertiesBytes = 1 << 20;

// `folder` without the trailing components of `tail` when it ends with them.
std::optional<std::filesystem::path> withoutTail(const std::filesystem::path& folder, const std::filesystem::path& tail) {
    std::vector<std::filesystem::path> parts(tail.begin(), tail.end());
    std::filesystem::path rest = folder;
    // Matches from the last component back. For example, folder "/opt/z/bin" with tail "bin"
    // leaves "/opt/z"; reaching the root first, with no relative path left, means no match.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        if (rest.filename() != *part || !rest.has_relative_path()) return std::nullopt;
        rest = rest.parent_path();
    }
    return rest;
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload makes a missing or unreadable path count as no folder instead of
    // throwing.
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::filesystem::path> currentExecutable() {
    std::error_code error;
    // Relies on Linux /proc; without it there is no executable and so no folder beside it.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return executable;
}

std::optional<std::filesystem::path> resourceFolder() {
    if (const char* named = std::getenv("ZORVIK_RESOURCES"); named != nullptr && *named != '\0') {
        return std::filesystem::path(named);
    }
    const auto executable = currentExecutable();
    if (!executable) return std::nullopt;
    const auto folder = executable->parent_path();
    // The folder beside the executable is tried before its parent's.
    for (const auto& candidate : {folder / "resources", folder.parent_path() / "resources"}) {
        if (isFolder(candidate)) return candidate;
    }
    if (const auto prefix = installPrefixOf(*executable)) return installedDataFolder(*prefix);
    return std::nullopt;
}

std::optional<std::filesystem::path> installPrefixOf(const std::filesystem::path& executable) {
    const auto folder = executable.lexically_normal().parent_path();
    // A prefix counts only when its data folder exists, so a stray folder of the same name is not
    // taken for an install.
    for (const char* programs : {ZORVIK_INSTALL_BINDIR, ZORVIK_INSTALL_TOOLSDIR}) {
        const auto prefix = withoutTail(folder, std::filesystem::path(programs).lexically_normal());
        if (prefix && isFolder(installedDataFolder(*prefix))) return prefix;
    }
    return std::nullopt;
}

std::filesystem::path installedShareFolder(const std::filesystem::path& prefix) {
    return prefix / ZORVIK_INSTALL_DATAROOTDIR;
}

std::filesystem::path installedDataFolder(const std::filesystem::path& prefix) {
    return installedShareFolder(prefix) / "zorvik";
}

ApplicationProperties::ApplicationProperties(nlohmann::json object) {
    // Only a JSON object is kept; any other value is dropped.
    if (object.is_object()) object_ = std::move(object);
}

ApplicationProperties ApplicationProperties::fromFile(const std::filesystem::path& path) {
    try {
        const Bytes bytes = readFileCapped(path, kMaxPropertiesBytes);
        return ApplicationProperties(
            parseJSONStrict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    } catch (const std::exception&) {
        return ApplicationProperties();
    }
}

const ApplicationProperties& ApplicationProperties::main() {
    // A function-local static is built once, safely under threads, so the environment is read only
    // on the first call.
    static const ApplicationProperties properties = [] {
        if (const char* named = std::getenv("ZORVIK_PROPERTIES"); named != nullptr && *named != '\0') {
            return fromFile(named);
        }
        const auto folder = resourceFolder();
        return folder ? fromFile(*folder / "properties.json") : ApplicationProperties();
    }();
    return properties;
}

std::optional<std::string> ApplicationProperties::string(const std::string& key) const {
    const auto found = object_.find(key);
    // A missing key and a value that is not a string both give none.
    if (found == object_.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string appShortVersion(const ApplicationProperties& properties) {
    return properties.string("CFBundleShortVersionString").value_or("0.1.0");
}

}  // namespace zorvik
