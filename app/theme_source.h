#pragma once

// The controller's view of where theme packages come from: which identifiers have a package on
// this machine (installed, else built in) and which the catalog has disabled. The application
// answers through the distribution service; tests may answer from the resources folder alone.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace zorvik {

class ThemeDistribution;

class ThemeSource {
public:
    virtual ~ThemeSource() = default;
    // The installed package, else the built-in one; none when the theme has neither.
    virtual std::optional<std::filesystem::path> packageURL(const std::string& themeID) const = 0;
    // The catalog has an entry for the theme and that entry is disabled.
    virtual bool isDisabled(const std::string& themeID) const = 0;
    // Refreshes the catalog when its refresh interval has passed; nothing without a catalog.
    virtual void refreshIfDue() {}
};

// The distribution service's catalog and packages.
class DistributionThemeSource : public ThemeSource {
public:
    explicit DistributionThemeSource(std::shared_ptr<ThemeDistribution> distribution)
        : distribution_(std::move(distribution)) {}
    std::optional<std::filesystem::path> packageURL(const std::string& themeID) const override;
    bool isDisabled(const std::string& themeID) const override;
    void refreshIfDue() override;

private:
    std::shared_ptr<ThemeDistribution> distribution_;
};

// Only the built-in packages of the resources folder; nothing is disabled.
class BundledThemeSource : public ThemeSource {
public:
    std::optional<std::filesystem::path> packageURL(const std::string& themeID) const override;
    bool isDisabled(const std::string&) const override { return false; }
};

}  // namespace zorvik
