// The displays as the controller sees them: which theme each one shows, the texts that key still
// images and tell whether the display set changed, and the rebuild after a change.

#include <algorithm>

#include "app/wallpaper_controller.h"
#include "base/number_text.h"
#include "platform/desktop/x11/x11_desktop_layer.h"

namespace zorvik {

DesktopEnvironment DesktopEnvironment::of(void* x11Display, std::shared_ptr<const Backend> backend) {
    return of(std::make_shared<desktop::X11DesktopLayer>(x11Display, nullptr), std::move(backend));
}

DesktopEnvironment DesktopEnvironment::of(desktop::XConnection& connection, std::shared_ptr<const Backend> backend) {
    return of(std::make_shared<desktop::X11DesktopLayer>(connection), std::move(backend));
}

std::string WallpaperController::stillKey(const std::string& themeID, double width, double height, double scale) {
    return themeID + ":" + numberText(width) + ":" + numberText(height) + ":" + numberText(scale);
}

std::string WallpaperController::screenSignatureOf(const std::vector<desktop::Screen>& screens) {
    std::vector<std::string> parts;
    for (const auto& screen : screens) {
        const Rect& f = screen.frame;
        parts.push_back(screen.displayKey + ":(" + numberText(f.x) + ", " + numberText(f.y) + ", " +
                        numberText(f.width) + ", " + numberText(f.height) + "):" +
                        numberText(screen.backingScaleFactor));
    }
    std::sort(parts.begin(), parts.end());
    std::string signature;
    for (std::size_t i = 0; i < parts.size(); ++i) signature += (i ? "|" : "") + parts[i];
    return signature;
}

std::string WallpaperController::screenSignature() const { return screenSignatureOf(currentScreens()); }

std::vector<desktop::Screen> WallpaperController::currentScreens() const {
    return desktop_.screens ? desktop_.screens() : std::vector<desktop::Screen>{};
}

// A display's own choice counts only while it can be shown; otherwise the display falls back to
// the selected theme rather than going blank.
std::optional<std::string> WallpaperController::themeForScreen(const desktop::Screen& screen) const {
    if (!selected_) return std::nullopt;
    if (settings_->sameThemeOnAllDisplays()) return selected_;
    const auto& byDisplay = settings_->themeByDisplay();
    const auto found = byDisplay.find(screen.displayKey);
    if (found == byDisplay.end()) return selected_;
    if (!themes_->packageURL(found->second)) return selected_;
    if (themes_->isDisabled(found->second)) return selected_;
    return found->second;
}

// Screen notices come in bursts and also for edits that move nothing (a rewritten EDID, a mode
// set to itself); only a change of a key, frame or scale is worth rebuilding every display.
void WallpaperController::screensChanged() {
    if (!selected_) return;
    if (screenSignature() == screenSignature_) return;
    supportBreadcrumb("display", "changed");
    reload(true);
}

}  // namespace zorvik
