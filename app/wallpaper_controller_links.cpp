// The controller's side of the link road: it owns the ThemeLinks that decide what a URL, a
// download-and-apply request, a removal or an update check does, and answers the road's questions
// about the settings, the selection and the views through a small host adapter.

#include "app/wallpaper_controller.h"

namespace zorvik {

class WallpaperController::LinkHost : public ThemeLinkHost {
public:
    explicit LinkHost(WallpaperController& controller) : controller_(controller) {}

    bool sameThemeOnAllDisplays() const override { return controller_.settings_->sameThemeOnAllDisplays(); }
    // The settings save the choice and report the change, which schedules the reload that shows it.
    void setThemeForDisplay(const std::string& displayKey, const std::string& themeID) override {
        auto byDisplay = controller_.settings_->themeByDisplay();
        byDisplay[displayKey] = themeID;
        controller_.settings_->setThemeByDisplay(std::move(byDisplay));
    }
    ThemeApplyIntent& applyIntent() override { return controller_.applyIntent_; }
    std::optional<std::string> selectedTheme() const override { return controller_.selected_; }
    std::vector<std::string> shownThemes() const override {
        std::vector<std::string> shown;
        for (const auto& view : controller_.views_) shown.push_back(view->themeID());
        return shown;
    }
    // An install that reported success without a package must not start another download.
    void select(const std::string& themeID) override {
        if (controller_.themes_->packageURL(themeID)) controller_.select(themeID, false);
    }
    void openGallery() override { controller_.openGallery(); }
    void closeWelcome() override {
        if (controller_.welcomeWindow_) controller_.welcomeWindow_->dismiss();
        if (controller_.linkServices_.closeWelcome) controller_.linkServices_.closeWelcome();
    }
    void notifyLinkFailure(const std::string& reason) override { controller_.tellUser(reason); }
    void notifyUpdateNotice(const std::string& notice) override {
        const auto& gallery = controller_.galleryWindow_;
        if (gallery && gallery->isVisible()) return;
        controller_.tellUser(notice);
    }

private:
    WallpaperController& controller_;
};

void WallpaperController::connectLinks(LinkServices services) {
    if (links_ || !services.installer || !services.updates || !services.defaults) return;
    if (!services.activity) services.activity = std::make_shared<DistributionActivitySink>();
    linkServices_ = std::move(services);
    linkHost_ = std::make_unique<LinkHost>(*this);
    links_ = ThemeLinks::make(*linkHost_, *linkServices_.installer, *linkServices_.updates, *linkServices_.defaults);
}

void WallpaperController::queueStartupURLs(std::vector<Link> links) {
    if (links_) links_->queueStartupURLs(std::move(links));
}

void WallpaperController::finishLinkStartup() {
    if (links_) links_->finishStartup();
}

void WallpaperController::handleURL(const Link& link) {
    if (links_) links_->handleURL(link);
}

void WallpaperController::downloadAndApply(const std::string& themeID, const std::optional<std::string>& displayKey) {
    if (links_) links_->downloadAndApply(themeID, displayKey);
}

void WallpaperController::removeDownload(const std::string& themeID) {
    if (links_) links_->removeDownload(themeID);
}

void WallpaperController::checkUpdates() {
    if (links_) links_->checkUpdates();
}

void WallpaperController::openGallery() {
    if (linkServices_.activity) linkServices_.activity->recordActivity(UsageEvent::galleryOpen);
    if (galleryWindow_) galleryWindow_->show(*this);
    if (linkServices_.showGallery) linkServices_.showGallery();
}

bool WallpaperController::startupReady() const { return links_ && links_->startupReady(); }

bool WallpaperController::openedByURL() const { return links_ && links_->openedByURL(); }

}  // namespace zorvik
