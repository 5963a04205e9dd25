#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "distribution/catalog_records.h"
#include "distribution/theme_archive.h"

namespace zorvik {

// One record of the index "installed.json"; JSON keys are the field names.
struct InstalledTheme {
    std::string id;
    std::string sha256;  // of the archive the package came from
    std::int64_t version = 0;

    static InstalledTheme fromJSON(const nlohmann::json& value, const std::string& path = {});
    nlohmann::json toJSON() const;
    bool operator==(const InstalledTheme&) const = default;
};

// The folder of installed theme packages and its index. Layout of `root`:
//   "installed.json"                              {id: InstalledTheme}, at most 1,000,000 bytes
//   "<id>-<version>-<sha256>.zvdesktop/"          one package folder per installed theme
//   ".install-<UUID>/"                            staging and trash; swept at construction
// Package folders the index does not list (an install killed before it listed its package) are
// removed at construction too.
// An install extracts into a private staging folder, validates it, renames it into place in one
// step and only then lists it, so a crash at any moment shows the state before or after it. A
// lost or damaged index is rebuilt from the package folders rather than forgetting every theme.
//
// Operations are synchronous and not thread-safe: the owner runs them one at a time on one serial
// queue. `validatePackage` is called on that queue.
class ThemeLibrary {
public:
    // Throws when the package at the folder is unusable for the theme id.
    using ValidatePackage = std::function<void(const std::filesystem::path& packageURL, const std::string& id)>;

    static constexpr std::uintmax_t maxIndexBytes = 1'000'000;

    // Creates `root` with its parents and sweeps what interrupted installs and index writes left
    // behind; FileError when `root` cannot be created or listed, or is not private (another
    // user's, or writable by others).
    ThemeLibrary(std::filesystem::path root, ValidatePackage validatePackage);

    const std::filesystem::path& root() const { return root_; }

    // The valid entries of the index, or the package folders' themes when the index is missing
    // or unusable.
    std::map<std::string, InstalledTheme> loadInstalled() const;
    // The package folder of a record inside `root`; it need not exist.
    std::filesystem::path packageURL(const InstalledTheme& theme) const;
    // Verifies the downloaded archive against the catalog, extracts, validates and lists it, and
    // removes the package it replaces; returns the package folder. Throws DistributionError
    // (integrity, disabled, incompatible, rollback, the archive's kinds), the validation's error
    // or FileError; a failure leaves the listed themes and their folders as they were.
    std::filesystem::path installTheme(const CatalogTheme& theme, const std::filesystem::path& archiveURL,
                                       std::string_view appVersion);
    // Unlists the theme, then deletes its package; nothing happens for a theme not listed.
    void removeTheme(std::string_view id);

    // Called before every file-system change; for the crash test only.
    void setStepHook(FileStepHook hook) { step_ = std::move(hook); }

private:
    struct Index;
    Index readIndex() const;
    // Removes the package folders the index does not list, never one it lists.
    void removeUnlistedPackages();
    std::map<std::string, InstalledTheme> rebuildFromPackages() const;
    bool isValidEntry(const std::string& key, const InstalledTheme& theme) const;
    void writeIndex(const Index& loaded, const std::map<std::string, InstalledTheme>& themes);
    // Renames a package out of sight at once, then deletes it; a leftover is swept as staging.
    void discardPackage(const std::filesystem::path& folder, bool reportFailure);
    void step(std::string_view name) const {
        if (step_) step_(name);
    }

    std::filesystem::path root_;
    ValidatePackage validatePackage_;
    FileStepHook step_;
};

}  // namespace zorvik
