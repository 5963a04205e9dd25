#pragma once

// The controller's view of where theme packages come from: which identifiers have a package on
// this machine (installed, else built in) and which the catalog has disabled. The distribution
// service answers these once it exists; until then the built-in packages of the resources
// folder answer them.

#include <filesystem>
#include <optional>
#include <string>

namespace zorvik {

class ThemeSource {
public:
    virtual ~ThemeSource() = default;
    // The installed package, else the built-in one; none when the theme has neither.
    virtual std::optional<std::filesystem::path> packageURL(const std::string& themeID) const = 0;
    // The catalog has an entry for the theme and that entry is disabled.
    virtual bool isDisabled(const std::string& themeID) const = 0;
};

// Only the built-in packages: "Themes/<id>.zvdesktop" in the resources folder. Nothing is disabled.
class BundledThemeSource : public ThemeSource {
public:
    std::optional<std::filesystem::path> packageURL(const std::string& themeID) const override;
    bool isDisabled(const std::string&) const override { return false; }
};

}  // namespace zorvik
