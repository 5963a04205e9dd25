#pragma once

// The user-facing texts of the update side, in one place for the dialogs, the banner and the
// settings section.

#include <string>

#include "base/display_text.h"

namespace zorvik::UpdateTexts {

inline constexpr const char* notConfigured = "Updates are not configured yet.";
inline constexpr const char* upToDate = "Zorvik is up to date.";
inline constexpr const char* checkFailed = "Zorvik could not check for updates.";
inline constexpr const char* downloadFailed = "Zorvik could not download the update.";
inline constexpr const char* downloadButton = "Download";
inline constexpr const char* notNowButton = "Not Now";
inline constexpr const char* okButton = "OK";

// "Zorvik V is available. You have W." (the dialog of a check the user asked for). The version
// comes from the update feed: shown escaped.
inline std::string updateAvailable(const std::string& version, const std::string& current) {
    return "Zorvik " + displayText(version) + " is available. You have " + current + ".";
}
// "Zorvik V is available" (the banner's update row).
inline std::string bannerAvailable(const std::string& version) {
    return "Zorvik " + displayText(version) + " is available";
}

}  // namespace zorvik::UpdateTexts
