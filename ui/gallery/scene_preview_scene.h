#pragma once

// The live scene of a preview: a second client of the display driver beside the desktop views.
// It owns its tree; the driver holds it only weakly. Main thread only.

#include <functional>
#include <memory>

#include "app/v2_driven_view.h"
#include "platform/desktop/screen.h"

namespace zorvik {

class PreviewDrivenScene : public V2DrivenView, public std::enable_shared_from_this<PreviewDrivenScene> {
public:
    static std::shared_ptr<PreviewDrivenScene> make(desktop::Screen screen, std::shared_ptr<V2LayerTree> tree,
                                                    bool still);
    ~PreviewDrivenScene() override;  // leaves the driver
    PreviewDrivenScene(const PreviewDrivenScene&) = delete;
    PreviewDrivenScene& operator=(const PreviewDrivenScene&) = delete;

    const desktop::Screen& screen() const { return screen_; }
    const std::shared_ptr<V2LayerTree>& tree() const override { return tree_; }
    double screenRefreshRate() const override { return screen_.refreshRate; }
    bool still() const { return still_; }

    // Runs at most once, on a later main-queue turn than the first presented frame.
    std::function<void()> frameReady;
    bool firstFrame() const { return firstFrame_; }

    // Sets the zones' rates, starts the clock and attaches to the driver when anything moves per
    // tick. A still scene keeps its first forced frame and is never driven.
    void startDriving(float fps);
    // Leaves the driver, pauses the clock, drops frames in flight and empties the zones.
    void stopDriving();
    void presentedFrame() override;

private:
    PreviewDrivenScene(desktop::Screen screen, std::shared_ptr<V2LayerTree> tree, bool still)
        : screen_(std::move(screen)), tree_(std::move(tree)), still_(still) {}

    const desktop::Screen screen_;
    const std::shared_ptr<V2LayerTree> tree_;
    const bool still_;
    bool firstFrame_ = false;
};

}  // namespace zorvik
