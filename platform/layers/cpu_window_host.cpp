/*
 * Runs one window's CPU compositing on a render thread of its own, fed through a slot that holds
 * at most one job. On the main thread, tick builds a render tree from the root, swaps surface
 * contents for read-back images, holds the tree's layers, and moves the job into the slot. busy_
 * makes later ticks drop their frames while the thread works. The thread paints into an acquired
 * buffer, presents the changed rectangles and posts the layers and rectangles back to the main
 * thread, where finished clears busy_. mutex_ guards only the slot and stopping_.
 */
#include "platform/layers/cpu_window_host.h"

#include <stdexcept>

#include "core/base/dispatch.h"
#include "platform/gpu/surface.h"
#include "platform/layers/layer_renderer.h"

namespace zorvik {

std::shared_ptr<CpuWindowHost> CpuWindowHost::make(std::unique_ptr<CpuPresentTarget> target,
                                                   std::unique_ptr<CpuFramePainter> painter) {
    if (!target || !painter) throw std::invalid_argument("CPU window host: no target or painter");
    std::shared_ptr<CpuWindowHost> host(new CpuWindowHost(std::move(target), std::move(painter)));
    // The thread holds a raw pointer; the destructor joins it before the host's members are
    // destroyed.
    host->thread_ = std::thread([raw = host.get()] { raw->run(); });
    return host;
}

CpuWindowHost::CpuWindowHost(std::unique_ptr<CpuPresentTarget> target, std::unique_ptr<CpuFramePainter> painter)
    : target_(std::move(target)), painter_(std::move(painter)), width_(target_->width()), height_(target_->height()) {}

CpuWindowHost::~CpuWindowHost() {
    {
        std::lock_guard lock(mutex_);
        // Set under the lock so the thread's wait predicate cannot check it and then sleep through
        // the notify.
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void CpuWindowHost::setRoot(LayerRef root) {
    root_ = std::move(root);
    needsDisplay_ = true;
}

void CpuWindowHost::invalidate() {
    invalidate_ = true;
    needsDisplay_ = true;
}

bool CpuWindowHost::needsFrame(double time) const {
    if (!root_) return false;
    // Due when display was asked for or the root, or its change count, differs from the last frame
    // handed over; otherwise only once the next change time is reached.
    if (needsDisplay_ || root_->id() != drawnRootId_ || root_->changeCount() != drawnChangeCount_) return true;
    return nextChange_ && time >= *nextChange_;
}

bool CpuWindowHost::tick(double time) {
    if (!needsFrame(time)) return false;
    if (busy_) {
        // The render thread is still on an earlier frame: this one is dropped, and the frame
        // stays due so the thread's next free moment brings the newest state.
        ++dropped_;
        // Keeping the frame due is what makes finished call onReady.
        needsDisplay_ = true;
        return false;
    }
    needsDisplay_ = false;
    drawnRootId_ = root_->id();
    drawnChangeCount_ = root_->changeCount();
    Job job;
    job.tree.build(*root_, time, width_, height_);
    nextChange_ = LayerRenderer::nextChangeTime(*root_, time);
    readBackSurfaces(job.tree);
    job.layers.reserve(job.tree.nodes.size());
    // Holding each node's layer keeps it alive while the render thread reads the tree.
    for (const RenderNode& node : job.tree.nodes) job.layers.push_back(const_cast<Layer*>(node.layer)->shared_from_this());
    job.invalidate = invalidate_;
    invalidate_ = false;
    busy_ = true;
    ++handedOver_;
    {
        std::lock_guard lock(mutex_);
        slot_ = std::move(job);
    }
    wake_.notify_one();
    return true;
}

void CpuWindowHost::readBackSurfaces(RenderTree& tree) {
    std::unordered_map<std::uint64_t, ReadBack> kept;
    for (RenderNode& node : tree.nodes) {
        const SurfaceRef* surface = node.state.contents.surface();
        if (!surface || !*surface) continue;
        const std::uint64_t layerId = node.layer->id();
        auto known = readBacks_.find(layerId);
        ReadBack readBack;
        // Same layer, same surface id: the earlier image is reused. Only layers seen this tick go
        // into kept, so images of layers no longer showing a surface are released.
        if (known != readBacks_.end() && known->second.surfaceId == (*surface)->id()) {
            readBack = known->second;
        } else {
            // A GL zone frame on the software device: its pixels come back once per publication.
            readBack.surfaceId = (*surface)->id();
            readBack.image = (*surface)->makeImage();
        }
        node.state.contents = LayerContents(readBack.image);
        kept[layerId] = std::move(readBack);
    }
    readBacks_ = std::move(kept);
}

void CpuWindowHost::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || slot_.has_value(); });
            // Checked before the slot, so a pending job is abandoned when stopping.
            if (stopping_) return;
            job = std::move(*slot_);
            slot_.reset();
        }
        if (job.invalidate) painter_->invalidate();
        const int index = target_->acquire();
        std::vector<PixelRect> rects = painter_->paint(job.tree, target_->buffer(index), index);
        // With no changed rectangles nothing is presented, yet finished still runs.
        if (!rects.empty()) target_->present(index, rects);
        // The layers go back to the main thread, which alone may release them.
        std::weak_ptr<CpuWindowHost> weak = weak_from_this();
        dispatchMain([weak, rects = std::move(rects), layers = std::move(job.layers)]() mutable {
            layers.clear();
            // If the host is gone first, the layers are still released here on the main thread.
            if (auto host = weak.lock()) host->finished(std::move(rects));
        });
    }
}

void CpuWindowHost::finished(std::vector<PixelRect> rects) {
    busy_ = false;
    ++presented_;
    if (onPresented) onPresented(rects);
    // Asks for another tick only when a frame became due while the thread was busy.
    if (onReady && root_ && needsDisplay_) onReady();
}

}  // namespace zorvik
