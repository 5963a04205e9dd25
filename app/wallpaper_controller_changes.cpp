// Reactions to changes made elsewhere: the catalog (a theme withdrawn) and the settings store (a
// burst of edits from the settings window).

#include "app/wallpaper_controller.h"

namespace zorvik {

void WallpaperController::catalogChanged() {
    if (selected_ && themes_->isDisabled(*selected_)) {
        // A download still under way must not bring the withdrawn theme back.
        applyIntent_.reset();
        select(defaultThemeID, false);
        rebuildStatusMenu();
        return;
    }
    for (const auto& view : views_)
        if (themes_->isDisabled(view->themeID())) {
            reload(true);
            rebuildStatusMenu();
            return;
        }
    rebuildStatusMenu();
}

void WallpaperController::scheduleReload() {
    MainQueue& queue = MainQueue::shared();
    if (pendingReload_) queue.cancelTimer(pendingReload_);
    std::weak_ptr<WallpaperController> weak = weak_from_this();
    pendingReload_ = queue.postAfter(settingsDebounce, [weak] {
        auto controller = weak.lock();
        if (!controller) return;
        controller->pendingReload_ = 0;
        if (controller->selected_ && !controller->reloadChangesNothing()) controller->reload(true);
    });
}

bool WallpaperController::reloadChangesNothing() const {
    if (!lastReload_ || !selected_ || failure_ || lastReload_->selected != *selected_) return false;
    if (!(lastReload_->tuning == settings_->tuning()) || lastReload_->fit != fit_ || lastReload_->ablation != ablation_)
        return false;
    const auto screens = currentScreens();
    if (screens.size() != lastReload_->entries.size() || screenSignatureOf(screens) != screenSignature_) return false;
    for (std::size_t i = 0; i < screens.size(); ++i) {
        const auto& entry = lastReload_->entries[i];
        if (entry.screen.displayKey != screens[i].displayKey) return false;
        if (themeForScreen(screens[i]).value_or(*selected_) != entry.themeID) return false;
    }
    return true;
}

}  // namespace zorvik
