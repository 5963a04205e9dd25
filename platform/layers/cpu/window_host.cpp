#include "platform/layers/cpu/window_host.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "base/dispatch.h"
#include "base/render_thread.h"
#include "platform/gpu/surface.h"

namespace zorvik {

namespace {

CpuTarget pixelsOf(const PresentTarget::Buffer& buffer, int width, int height) {
    return {reinterpret_cast<std::uint8_t*>(buffer.pixels.data()), width, height, buffer.stride * 4};
}

}  // namespace

std::shared_ptr<CpuWindowHost> CpuWindowHost::make(std::unique_ptr<PresentTarget> target, ColorSpace outputSpace) {
    if (!target) throw std::invalid_argument("CPU window host: no target");
    if (target->buffer(0).pixels.empty())
        throw std::invalid_argument("CPU window host: the target's buffers are not pixels in memory");
    std::shared_ptr<CpuWindowHost> host(new CpuWindowHost(std::move(target), std::move(outputSpace)));
    host->outlet_->target = host->target_.get();
    host->outlet_->host = host;
    host->thread_ = std::thread([raw = host.get()] { raw->run(); });
    return host;
}

CpuWindowHost::CpuWindowHost(std::unique_ptr<PresentTarget> target, ColorSpace outputSpace)
    : target_(std::move(target)),
      renderer_(target_->width(), target_->height(), std::move(outputSpace)),
      width_(target_->width()),
      height_(target_->height()) {}

CpuWindowHost::~CpuWindowHost() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    // A frame waiting for its buffer (a window that stopped taking frames) ends the wait.
    target_->cancelWaits();
    if (thread_.joinable()) thread_.join();
    // A leader's frame in flight passes this target by from now on; the target itself goes
    // only after this.
    {
        std::lock_guard lock(outlet_->mutex);
        outlet_->leader = nullptr;
    }
    if (auto leader = leader_.lock()) std::erase_if(leader->followers_, [](const auto& f) { return f.expired(); });
    for (const auto& weak : followers_)
        if (auto follower = weak.lock()) follower->drawOwnFrames();
}

void CpuWindowHost::follow(const std::shared_ptr<CpuWindowHost>& leader) {
    const std::shared_ptr<CpuWindowHost> current = leader_.lock();
    if (leader == current) return;
    std::erase_if(followers_, [](const auto& f) { return f.expired(); });
    if (leader && (leader.get() == this || leader->width_ != width_ || leader->height_ != height_))
        throw std::invalid_argument("CPU window host: a host follows another host of its own size");
    if (leader && (leader->following() || !followers_.empty()))
        throw std::invalid_argument("CPU window host: a leader does not follow and a follower does not lead");
    if (current)
        std::erase_if(current->followers_, [&](const auto& f) {
            const auto shared = f.lock();
            return !shared || shared.get() == this;
        });
    if (!leader) {
        drawOwnFrames();
        return;
    }
    {
        // Once this returns, this host's thread no longer touches the target.
        std::lock_guard lock(outlet_->mutex);
        outlet_->leader = leader.get();
        outlet_->lacking.invalidate();
    }
    leader_ = leader;
    leader->followers_.push_back(weak_from_this());
    // This host's tree is not drawn while it follows: its zones' pools may reuse what it showed.
    renderer_.releaseShownSurfaces();
    // Only the leader's next frame reaches this host's buffers, and a picture that holds still (a
    // paused desktop) brings none: until then this window would keep what it drew itself, which
    // need not be that picture. So the leader draws its picture again now, whole.
    leader->invalidate();
    if (leader->onReady && leader->pacing_.root()) leader->onReady();
}

void CpuWindowHost::drawOwnFrames() {
    leader_.reset();
    {
        std::lock_guard lock(outlet_->mutex);
        outlet_->leader = nullptr;
    }
    // The buffers hold the leader's frames, which this host's renderer knows nothing of.
    renderer_.invalidate();
    pacing_.setNeedsDisplay();
    if (onReady && pacing_.root()) onReady();
}

void CpuWindowHost::setRoot(LayerRef root) {
    pacing_.setRoot(std::move(root));
}

void CpuWindowHost::invalidate() {
    if (auto leader = leader_.lock()) {
        // A follower's lost pixels come back with its leader's next frame, drawn whole.
        leader->invalidate();
        if (leader->onReady) leader->onReady();
        return;
    }
    renderer_.invalidate();
    pacing_.setNeedsDisplay();
}

FrameStats CpuWindowHost::tick(double time) {
    if (!needsFrame(time)) return {};
    if (busy_) {
        // The render thread is still on an earlier frame: this one is dropped, and the frame
        // stays due so the thread's next free moment brings the newest state.
        ++dropped_;
        pacing_.setNeedsDisplay();
        return {};
    }
    pacing_.drawing();
    std::shared_ptr<const RenderTree> frame = renderer_.prepare(*pacing_.root(), time);
    pacing_.drawn(time);
    if (!frame) return {};  // nothing can differ from the last frame
    frame = readBackSurfaces(std::move(frame));
    std::vector<std::shared_ptr<Outlet>> followers;
    for (const auto& weak : followers_)
        if (auto follower = weak.lock()) followers.push_back(follower->outlet_);
    busy_ = true;
    ++handedOver_;
    {
        std::lock_guard lock(mutex_);
        slot_ = std::move(frame);
        slotFollowers_ = std::move(followers);
    }
    wake_.notify_one();
    FrameStats stats;
    stats.drew = true;
    return stats;
}

std::shared_ptr<const RenderTree> CpuWindowHost::readBackSurfaces(std::shared_ptr<const RenderTree> tree) {
    std::unordered_map<std::uint64_t, ReadBack> kept;
    std::shared_ptr<RenderTree> copy;
    for (std::size_t i = 0; i < tree->nodes.size(); ++i) {
        const SurfaceRef* surface = tree->nodes[i].state.contents.surface();
        // A surface in memory (a zone frame drawn on the CPU) is shown as it is: its pool hands
        // it out again only once no prepared frame shows it.
        if (!surface || !*surface || (*surface)->isInMemory()) continue;
        const std::uint64_t layerId = tree->nodes[i].layerId;
        auto known = readBacks_.find(layerId);
        ReadBack readBack;
        const std::uint64_t picture = contentsPicture(tree->nodes[i].state.contents);
        if (known != readBacks_.end() && known->second.picture == picture) {
            readBack = known->second;
        } else {
            // A zone frame drawn by its GL pass on the software device: its pixels come back once
            // per publication, as an image the render thread may read while the surface is reused.
            readBack.picture = picture;
            readBack.image = (*surface)->makeImage();
            if ((*surface)->isOpaque()) {
                // Its producer vouches for alpha 1: drawn without alpha, it hides what lies below.
                Image::Description opaque{readBack.image->width(), readBack.image->height(),
                                          readBack.image->bytesPerRow(), PixelFormat::bgra8,
                                          AlphaInfo::noneSkipFirst, readBack.image->colorSpace()};
                const std::uint8_t* data = readBack.image->data();
                readBack.image = Image::make(opaque, std::shared_ptr<const void>(readBack.image), data);
            }
        }
        if (!copy) copy = std::make_shared<RenderTree>(*tree);
        copy->nodes[i].state.contents = LayerContents(readBack.image);
        kept[layerId] = std::move(readBack);
    }
    readBacks_ = std::move(kept);
    if (copy) return copy;
    return tree;
}

void CpuWindowHost::run() {
    // As nice as the main thread, but it keeps its core when it hands a frame over here.
    becomeRenderThread(0);
    for (;;) {
        std::shared_ptr<const RenderTree> frame;
        std::vector<std::shared_ptr<Outlet>> followers;
        // Asked before the host's lock is taken: the followers' locks are never taken under it.
        const double patience = behind_.empty() ? 0.0 : catchUpWait();
        {
            std::unique_lock lock(mutex_);
            const auto woken = [&] { return stopping_ || slot_ != nullptr; };
            if (behind_.empty())
                wake_.wait(lock, woken);
            else
                wake_.wait_for(lock, std::chrono::duration<double>(patience), woken);
            if (stopping_) return;
            if (!slot_) {
                lock.unlock();
                catchUp();
                continue;
            }
            frame = std::move(slot_);
            followers = std::move(slotFollowers_);
        }
        if (beforeDraw_) beforeDraw_();
        std::vector<PixelRect> rects;
        {
            std::lock_guard own(outlet_->mutex);
            // A frame handed over before this host began to follow another is not drawn.
            if (outlet_->leader == nullptr) {
                const int index = target_->acquire();
                const CpuTarget pixels = pixelsOf(target_->buffer(index), width_, height_);
                const FrameStats drawn = renderer_.draw(*frame, pixels);
                copied_ += drawn.copiedPixels;
                if (drawn.drew) rects = renderer_.damageRectangles();
                if (!rects.empty()) {
                    target_->present(index, rects);
                    lastDrawn_ = pixels;
                    behind_.clear();
                    for (const auto& follower : followers)
                        if (!copyInto(*follower, pixels, rects)) behind_.push_back(follower);
                }
            }
        }
        // The tree goes back to the main thread, which made it and alone releases what it holds.
        std::weak_ptr<CpuWindowHost> weak = weak_from_this();
        dispatchMain([weak, rects = std::move(rects), frame = std::move(frame)]() mutable {
            frame.reset();
            if (auto host = weak.lock()) host->finished(std::move(rects));
        });
    }
}

bool CpuWindowHost::copyInto(Outlet& follower, const CpuTarget& drawn, const std::vector<PixelRect>& damage) const {
    std::lock_guard lock(follower.mutex);
    if (follower.leader != this) return true;  // it went back to its own frames, or is gone
    // A follower whose window takes no frame soon (its compositor is slow, or stopped calling
    // back for a hidden or vanished output) is passed by, or this host's own window would wait
    // for it: what it missed is kept, and brought when it takes a frame again.
    const std::optional<int> index = follower.target->acquireWithin(followerPatience);
    if (!index) {
        follower.lacking.miss(damage);
        return false;
    }
    const CpuTarget buffer = pixelsOf(follower.target->buffer(*index), width_, height_);
    std::vector<PixelRect> rects =
        follower.lacking.drawInto({buffer.pixels, buffer.stride}, damage, {0, 0, width_, height_});
    if (rects.empty()) return true;  // it lacked nothing of the frame drawn last
    for (const PixelRect& r : rects) copyRect(drawn, buffer, r);
    follower.target->present(*index, rects);
    dispatchMain([weak = follower.host, rects = std::move(rects)] {
        if (auto host = weak.lock())
            if (host->onPresented) host->onPresented(rects);
    });
    return true;
}

void CpuWindowHost::catchUp() {
    if (!lastDrawn_) {
        behind_.clear();
        return;
    }
    std::vector<std::shared_ptr<Outlet>> still;
    for (const auto& follower : behind_)
        if (!copyInto(*follower, *lastDrawn_, {})) still.push_back(follower);
    behind_ = std::move(still);
}

double CpuWindowHost::catchUpWait() const {
    for (const auto& follower : behind_) {
        std::lock_guard lock(follower->mutex);
        if (follower->leader == this && !follower->target->stalled()) return followerPatience;
    }
    return stalledFollowerPatience;
}

void CpuWindowHost::finished(std::vector<PixelRect> rects) {
    busy_ = false;
    // The frame is in the window's buffers now: its zone surfaces are read again only by a frame
    // prepared later, which marks what it shows itself. A zone's previous frame is free for its
    // next one as soon as it is no longer its front, so two surfaces serve a zone.
    renderer_.releaseShownSurfaces();
    ++presented_;
    if (onPresented) onPresented(rects);
    if (onReady && pacing_.root() && pacing_.needsDisplay()) onReady();
}

}  // namespace zorvik
