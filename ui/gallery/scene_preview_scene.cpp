#include "ui/gallery/scene_preview_scene.h"

#include "app/v2_zone_display_driver.h"
#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/layertree/v2_layer_tree.h"

namespace zorvik {

std::shared_ptr<PreviewDrivenScene> PreviewDrivenScene::make(desktop::Screen screen,
                                                             std::shared_ptr<V2LayerTree> tree, bool still) {
    return std::shared_ptr<PreviewDrivenScene>(new PreviewDrivenScene(std::move(screen), std::move(tree), still));
}

PreviewDrivenScene::~PreviewDrivenScene() { V2ZoneDisplayDriver::shared().detach(this); }

void PreviewDrivenScene::startDriving(float fps) {
    if (still_) return;
    for (const auto& zone : tree_->zones()) zone->setFrameRate(fps, tree_->gridFPS());
    tree_->resume(hostTime());
    // Effects written per tick on the grid move only while something ticks them, so a tree
    // without zones is attached for those too; a keyframe-only tree runs on the compositor's
    // own pacing and stays off the driver.
    const bool perTick = !tree_->zones().empty() || tree_->gridFPS() > 0 || tree_->needsTicks();
    if (tree_->paused() || !perTick) return;
    V2ZoneDisplayDriver::shared().attach(shared_from_this(), fps);
}

void PreviewDrivenScene::stopDriving() {
    V2ZoneDisplayDriver::shared().detach(this);
    tree_->pause();
    for (const auto& zone : tree_->zones()) {
        ++zone->generation;
        zone->clearContents();
    }
    frameReady = nullptr;
}

void PreviewDrivenScene::presentedFrame() {
    if (firstFrame_) return;
    firstFrame_ = true;
    // Never from inside a batch or a publication.
    std::weak_ptr<PreviewDrivenScene> weak = weak_from_this();
    dispatchMain([weak] {
        if (auto scene = weak.lock())
            if (scene->frameReady) scene->frameReady();
    });
}

}  // namespace zorvik
