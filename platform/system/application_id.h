#pragma once

// The application's id as the desktop knows it: a reverse-DNS name of the project's own that names
// the desktop entry ("<id>.desktop": the package's menu entry, the login item and the link
// handler), the icon and the AppStream metadata, and is the Wayland app_id launchers match the
// windows by. The build sets it once (ZORVIK_APP_ID in the top CMakeLists.txt), so the program, the
// package and the tests say the same.

#include <string>
#include <string_view>

namespace zorvik {

std::string_view applicationID();

// "<id>.desktop".
std::string desktopEntryName();

// The name the login item and the link handler had before the application had its id; what an
// earlier version left under it is moved at start (earlier_entries.h).
inline constexpr std::string_view earlierDesktopEntryName = "zorvik.desktop";

}  // namespace zorvik
