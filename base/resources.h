#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvik {

// This process's executable (/proc/self/exe); none when the system cannot tell.
std::optional<std::filesystem::path> currentExecutable();

// The installed read-only data (themes, gallery files, engine tables, properties.json).
// ZORVIK_RESOURCES names it when set and not empty; otherwise it is found from the executable:
// the "resources" folder beside it or beside its folder (the build tree puts tools and the
// application one level below it), else the data folder of the install it runs from
// (installPrefixOf). None when there is none.
std::optional<std::filesystem::path> resourceFolder();

// The prefix of the install `executable` runs from: it lies in <prefix>/bin (the application) or
// <prefix>/libexec/zorvik (the developer tools) and <prefix>/share/zorvik holds the data. None
// anywhere else (a build tree, a program copied on its own). The folders are those the build's
// install rules use.
std::optional<std::filesystem::path> installPrefixOf(const std::filesystem::path& executable);
// <prefix>/share: beside the data folder, the desktop entry's and the icons' folders.
std::filesystem::path installedShareFolder(const std::filesystem::path& prefix);
// <prefix>/share/zorvik.
std::filesystem::path installedDataFolder(const std::filesystem::path& prefix);

// The application's properties (catalog origin and key, version, …) from a JSON object file. A
// missing or malformed file reads as no properties at all: every lookup falls back to its
// caller's default, as an absent key does.
class ApplicationProperties {
public:
    ApplicationProperties() = default;
    explicit ApplicationProperties(nlohmann::json object);
    static ApplicationProperties fromFile(const std::filesystem::path& path);

    // The process's properties: ZORVIK_PROPERTIES names the file when set, else "properties.json"
    // in the resource folder. Read once.
    static const ApplicationProperties& main();

    // The value when present and a string; none otherwise.
    std::optional<std::string> string(const std::string& key) const;
    const nlohmann::json& object() const { return object_; }

private:
    nlohmann::json object_ = nlohmann::json::object();
};

// The application's short version: "CFBundleShortVersionString" when it is a text, else "0.1.0".
std::string appShortVersion(const ApplicationProperties& properties = ApplicationProperties::main());

}  // namespace zorvik
