#include "base/resources.h"

#include <cstdlib>
#include <system_error>

#include "base/files.h"
#include "base/json.h"

namespace zorvik {
namespace {

constexpr std::size_t kMaxPropertiesBytes = 1 << 20;

std::optional<std::filesystem::path> executableFolder() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return executable.parent_path();
}

bool isFolder(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

}  // namespace

std::optional<std::filesystem::path> resourceFolder() {
    if (const char* named = std::getenv("ZORVIK_RESOURCES"); named != nullptr && *named != '\0') {
        return std::filesystem::path(named);
    }
    const auto folder = executableFolder();
    if (!folder) return std::nullopt;
    for (const auto& candidate : {*folder / "resources", folder->parent_path() / "resources"}) {
        if (isFolder(candidate)) return candidate;
    }
    return std::nullopt;
}

ApplicationProperties::ApplicationProperties(nlohmann::json object) {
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
    if (found == object_.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::string appShortVersion(const ApplicationProperties& properties) {
    return properties.string("CFBundleShortVersionString").value_or("0.1.0");
}

}  // namespace zorvik
