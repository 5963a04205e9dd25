#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zorvik {

// The installed read-only data (themes, gallery files, engine tables, properties.json).
// ZORVIK_RESOURCES names it when set and not empty; otherwise it is the "resources" folder beside
// the executable or beside the executable's folder (the build tree puts tools and the application
// one level below it). None when neither exists.
std::optional<std::filesystem::path> resourceFolder();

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
