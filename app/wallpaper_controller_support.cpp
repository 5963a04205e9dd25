// The controller as the support services see it, and its calls into them.

#include "app/wallpaper_controller.h"
#include "platform/desktop/render_bound.h"

namespace zorvik {

// Answers the support services' questions about the controller through a weak reference, so it
// never keeps the controller alive; once the controller is gone, each query returns a fallback: an
// empty list, "unknown", false or normal motion.
class WallpaperController::SupportView : public SupportController {
public:
    explicit SupportView(std::weak_ptr<WallpaperController> controller) : controller_(std::move(controller)) {}

    std::vector<View> views() const override {
        std::vector<View> out;
        if (auto c = controller_.lock())
            for (const auto& view : c->views_) out.push_back({view->themeID(), view->occluded});
        return out;
    }
    std::string state() const override {
        auto c = controller_.lock();
        return c ? c->state_ : "unknown";
    }
    bool userPaused() const override { return read(&WallpaperController::userPaused_); }
    bool asleep() const override { return read(&WallpaperController::asleep); }
    bool displayAsleep() const override { return read(&WallpaperController::displayAsleep); }
    bool isSystemPaused() const override {
        auto c = controller_.lock();
        return c && c->isSystemPaused();
    }
    std::string motion() const override {
        auto c = controller_.lock();
        return LivingSettings::rawValue(c ? c->settings_->motion() : LivingSettings::Motion::normal);
    }
    std::vector<double> screenPixelCounts() const override {
        std::vector<double> out;
        if (auto c = controller_.lock())
            for (const auto& screen : c->currentScreens()) {
                const Size drawn = desktop::renderPixelsOf(screen);
                // Multiplies the width and height of the pixels actually drawn for each current
                // screen, e.g. a drawn 3840×2160 area gives 8294400.
                out.push_back(drawn.width * drawn.height);
            }
        return out;
    }

private:
    // Reads any bool member through a pointer-to-member, so the three flag queries share one
    // lock-and-check and answer false without a controller.
    bool read(bool WallpaperController::*flag) const {
        auto c = controller_.lock();
        return c && (*c).*flag;
    }
    std::weak_ptr<WallpaperController> controller_;
};

void WallpaperController::connectSupport(std::shared_ptr<SupportServices> support) {
    support_ = std::move(support);
    // weak_from_this is empty unless a shared_ptr already owns the controller, and then every
    // query answers its fallback.
    supportView_ = std::make_shared<SupportView>(weak_from_this());
}

void WallpaperController::startSupport() {
    // Does nothing before connectSupport; it hands over the view made there.
    if (support_) support_->start(supportView_);
}

void WallpaperController::recordUsage(std::optional<UsageEvent> event) {
    // Without connected services the event is dropped, as breadcrumbs are below.
    if (support_) support_->recordActivity(event);
}

void WallpaperController::supportBreadcrumb(const std::string& category, const std::string& message,
                                            const std::optional<std::string>& theme) {
    if (support_) support_->breadcrumb(category, message, theme);
}

}  // namespace zorvik
