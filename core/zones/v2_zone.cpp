/*
 * Builds zones and runs their main-thread life. make assembles a zone from a Setup, isDue and
 * setFrameRate drive its cadence, and the publication methods decide whether a finished frame
 * reaches the layer. Generations guard that decision: beginSubmission stamps each frame, while
 * invalidate and direct raises of `generation` set a barrier. isShowable admits only frames above
 * the barrier, not beyond the current generation, and newer than the last one published. publish
 * then shows the surface, returns the pool slot and records timing under the lock, and diagnostics
 * reads those figures into JSON.
 */
#include "core/zones/v2_zone.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/host_time.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"

namespace zorvik {

namespace {

// For example, ("pool", 7) gives "pool-7".
std::string identityText(const char* kind, std::uint64_t id) { return std::string(kind) + "-" + std::to_string(id); }

}  // namespace

// An in-memory pool is made without touching the device; any other pool gets the shared device.
// Both are sRGB.
std::shared_ptr<V2ZoneSurfacePool> V2Zone::surfacesFor(const Setup& setup) {
    if (setup.inMemory)
        return V2ZoneSurfacePool::makeInMemory(V2FieldColor::srgb, setup.surfaceCount, setup.pixelSize.width,
                                               setup.pixelSize.height);
    return std::make_shared<V2ZoneSurfacePool>(sharedMetalDevice(), V2FieldColor::srgb, setup.surfaceCount,
                                               setup.pixelSize.width, setup.pixelSize.height);
}

std::shared_ptr<V2Zone> V2Zone::make(Setup setup) {
    auto zone = std::make_shared<V2Zone>();
    zone->id = std::move(setup.id);
    // find reads setup.mode before the next line moves it out; swapping the two lines would look
    // the kind up in a moved-from string.
    zone->kind = V2ZoneKinds::find(setup.mode);
    zone->mode = std::move(setup.mode);
    zone->layer = Layer::make();
    zone->pixelSize = setup.pixelSize;
    // A shared pool is used as given; only without one does the zone get a pool of its own.
    zone->surfaces = setup.surfaces ? std::move(setup.surfaces) : surfacesFor(setup);
    // A zone on memory surfaces draws on the CPU and needs the device only for a GL fallback.
    if (!zone->surfaces->isInMemory() && !zone->device) zone->device = sharedMetalDevice();
    // Only a given pool can be P3, since surfacesFor always asks for sRGB.
    zone->colorSpace = zone->surfaces->color() == V2FieldColor::p3 ? ColorSpace::displayP3() : ColorSpace::sRGB();
    zone->fps = setup.fps;
    zone->contentSpeed = setup.contentSpeed;
    zone->cadence = V2ZoneCadence(setup.fps, false);
    zone->glPass = std::move(setup.glPass);
    return zone;
}

// ---- Cadence ----

bool V2Zone::isDue(double t, std::optional<double> checkedAt) {
    // A frozen field zone whose layer already holds its poster time is never due, whatever the
    // cadence says.
    if (hasFieldPass() && frozenFrame && publishedTime && *publishedTime == posterTime()) return false;
    // Field zones snap t to the cadence's slot grid, so the times they render and publish fall on
    // slot boundaries.
    if (hasFieldPass()) t = cadence.quantize(t);
    // The cadence raises `unchanged` only when it keeps a slot because the content would not have
    // moved. Comparing the value before and after the call detects that case, and it is counted
    // for keptFPS and for publish's designed interval.
    const std::int64_t keptBefore = cadence.unchanged;
    const bool due = cadence.shouldRender(t, [this](double a, double b) { return poseChange(a, b); });
    if (cadence.unchanged != keptBefore) {
        std::lock_guard guard(lock_);
        stats_.kept.record(checkedAt ? *checkedAt : hostTime());
        ++stats_.keptSincePublication;
    }
    return due;
}

void V2Zone::setFrameRate(double playbackFPS, double grid) {
    if (hasFieldPass()) {
        const double r = std::min(playbackFPS, fps);
        // A field's rate snaps down to 24, 12 or 8. For example, playback at 30 gives 24, 20 gives
        // 12, and 10 gives 8; even 5 gives 8.
        cadence.fps = r >= 24 ? 24 : r >= 12 ? 12 : 8;
        cadence.epochAligned = true;
    } else {
        cadence.fps = std::min(playbackFPS, fps);
        if (grid > 0) cadence.fps = std::min(cadence.fps, grid);
        // Slots align to time 0 only when a grid is given; otherwise they count from the cadence's
        // first frame.
        cadence.epochAligned = grid > 0;
    }
    // The slot counting and the scheduler counters restart, so diagnostics count from the new
    // rate.
    cadence.reset();
    cadence.scheduled = 0;
    cadence.notDue = 0;
    cadence.unchanged = 0;
}

void V2Zone::resetCadence() {
    cadence.reset();
    std::lock_guard guard(lock_);
    // With `last` at 0, the next publication starts a fresh run and no interval is measured across
    // the reset.
    stats_.last = 0;
    stats_.previousSceneTime.reset();
    stats_.keptSincePublication = 0;
}

double V2Zone::poseChange(double a, double b) const {
    // The state's own measure wins when it gives one. Otherwise the change is elapsed time times
    // the speed bound: 0.1 s at the Setup default of 1,000,000 gives 100,000 pixels, which is
    // always enough to be due.
    if (state)
        if (const std::optional<double> change = state->contentChange(a, b)) return *change;
    return std::abs(b - a) * contentSpeed;
}

nlohmann::ordered_json V2Zone::motionSample(double t) const {
    nlohmann::ordered_json sample;
    // These are neutral values, and the state overwrites those it knows.
    sample["angle"] = 0.0;
    sample["gust"] = 1.0;
    sample["dx"] = 0.0;
    sample["dy"] = 0.0;
    sample["breath"] = 0.0;
    if (state) state->sampleMotion(t, sample);
    return sample;
}

Rect V2Zone::frame(double) const { return layer ? layer->frame() : Rect{}; }

// ---- Publication ----

void V2Zone::noteOutsideRaise() {
    // A generation raised by a direct write since the last submission becomes the barrier. The
    // second test keeps the barrier from moving backwards.
    if (generation != lastSubmittedGeneration_ && generation > invalidatedGeneration_) invalidatedGeneration_ = generation;
}

void V2Zone::invalidate() {
    ++generation;
    invalidatedGeneration_ = generation;
}

void V2Zone::clearContents() {
    if (layer) layer->setContents({});
    // Releasing the show token lets the surface the layer held return to its pool.
    shown_.release();
    if (kind) kind->cleared(*this);
    // Only field zones drop their frames in flight here, so frames of other kinds still in flight
    // may publish after a clear.
    if (!hasFieldPass()) return;
    invalidate();
    publishedGeneration.reset();
    publishedTime.reset();
}

std::optional<V2ZoneSurfacePool::Slot> V2Zone::acquireSurface() {
    std::optional<V2ZoneSurfacePool::Slot> slot;
    if (surfaces) slot = surfaces->acquire();
    std::lock_guard guard(lock_);
    if (slot) {
        stats_.starvedSince.reset();
    } else {
        ++stats_.surfaceBusySkips;
        // Only the first failure of a run stamps starvedSince; a success ends the run.
        if (!stats_.starvedSince) stats_.starvedSince = hostTime();
    }
    return slot;
}

std::int64_t V2Zone::beginSubmission() {
    // The outside raise must be captured before lastSubmittedGeneration_ catches up. Afterwards it
    // could no longer be told apart from this submission's own raise.
    noteOutsideRaise();
    lastSubmittedGeneration_ = ++generation;
    return generation;
}

bool V2Zone::isShowable(std::int64_t frameGeneration) {
    noteOutsideRaise();
    // For example, with the barrier at 5, the generation at 8 and 6 published: frames 7 and 8 are
    // showable, 6 is not newer, 5 is behind the barrier, and 9 was never issued.
    return frameGeneration > invalidatedGeneration_ && frameGeneration <= generation &&
           (!publishedGeneration || frameGeneration > *publishedGeneration);
}

bool V2Zone::encode(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::Texture>& target,
                    const MotionOverrides& overrides, double time,
                    const std::shared_ptr<gpu::CounterSampleBuffer>& samples, std::size_t firstSample) const {
    return glPass && glPass->encode(*this, commands, target, overrides, time, samples, firstSample);
}

bool V2Zone::publish(int slotIndex, const std::shared_ptr<gpu::Surface>& surface, std::int64_t frameGeneration,
                     bool failed, double time, std::optional<double> publishedAt) {
    if (failed || !surface || !isShowable(frameGeneration)) {
        // A failed or stale frame gives its slot back marked unshown, and it is counted as
        // obsolete either way.
        if (surfaces) surfaces->release(slotIndex, false);
        std::lock_guard guard(lock_);
        ++stats_.obsoleteCompletions;
        return false;
    }
    if (layer) layer->setContents(surface);
    // A swimmer's patch follows the fish: its layer moves to where this frame was drawn.
    if (const std::optional<Rect> frame = movingFrame(time); frame && layer && layer->frame() != *frame)
        layer->setFrame(*frame);
    // The surface is marked shown before its slot is released, so the pool never hands out the
    // surface the layer still displays.
    shown_ = surface->markShown();
    if (surfaces) surfaces->release(slotIndex, true);
    publishedGeneration = frameGeneration;
    publishedTime = time;
    // The cadence's slot follows the time actually shown, at the same quantization isDue uses.
    if (hasFieldPass()) cadence.note(cadence.quantize(time));
    if (kind) kind->published(*this);
    {
        std::lock_guard guard(lock_);
        Statistics& s = stats_;
        const double now = publishedAt ? *publishedAt : hostTime();
        ++s.presented;
        s.reached.record(now);
        s.lastSceneTime = time;
        if (s.first == 0) s.first = now;
        if (s.last > 0) {
            ++s.intervals;
            const double gap = now - s.last;
            if (gap > 0.04) ++s.slowIntervals;
            // At fps 30, the threshold is 1.2 / 30 + 0.001 = 0.041 s.
            if (gap > 1.2 / fps + 0.001) ++s.scaledSlowIntervals;
            // Late: longer than the scene step between the frames, one 60 Hz refresh and 2 ms.
            if (s.previousSceneTime && gap > (time - *s.previousSceneTime) + 1.0 / 60 + 0.002) ++s.lateIntervals;
            s.maxGap = std::max(s.maxGap, gap);
            if (cadence.fps > 0) {
                const double period = 1 / cadence.fps;
                // At 24 fps with two slots kept, the designed gap is 3/24 = 0.125 s. The interval
                // counts as even if it lands within 0.0104 s of that.
                const double designed = period * static_cast<double>(1 + s.keptSincePublication);
                if (std::abs(gap - designed) <= 0.25 * period) ++s.evenIntervals;
            }
        }
        s.keptSincePublication = 0;
        s.last = now;
        s.previousSceneTime = time;
    }
    // The callback runs after the lock is released, so it may read statistics without deadlock.
    if (onPublish) onPublish();
    return true;
}

// ---- Statistics ----

void V2Zone::recordSubmitted() {
    std::lock_guard guard(lock_);
    ++stats_.submitted;
}

void V2Zone::recordCompletion(bool error, std::optional<double> gpuSeconds) {
    std::lock_guard guard(lock_);
    if (error) ++stats_.errors;
    if (gpuSeconds)
        stats_.totalGPU += std::max(*gpuSeconds, 0.0);
    else
        ++stats_.missingGPUTiming;
}

void V2Zone::recordDroppedInFlight() {
    std::lock_guard guard(lock_);
    ++stats_.droppedInFlight;
}

double V2Zone::reachedFPS(double now) const {
    std::lock_guard guard(lock_);
    return stats_.reached.recent(now);
}

double V2Zone::lastPublished() const {
    std::lock_guard guard(lock_);
    return stats_.last;
}

void V2Zone::resetStatistics() {
    std::lock_guard guard(lock_);
    // Only the last scene time and any ongoing starvation survive the reset; every counter and
    // meter starts over.
    Statistics kept;
    kept.lastSceneTime = stats_.lastSceneTime;
    kept.starvedSince = stats_.starvedSince;
    stats_ = kept;
}

V2Zone::Statistics V2Zone::statistics() const {
    std::lock_guard guard(lock_);
    return stats_;
}

nlohmann::ordered_json V2Zone::diagnostics() const {
    // The figures are copied under the lock, and the JSON is built without holding it.
    const Statistics s = statistics();
    const Rect layerFrame = layer ? layer->frame() : Rect{};
    nlohmann::ordered_json d;
    d["presentationMethod"] = "CALayer IOSurface publication after GPU completion; not a display-presented callback";
    d["contentsPublished"] = s.presented;
    d["surfaceCount"] = surfaces ? surfaces->slots().size() : 0;
    d["surfacePoolIdentity"] = surfaces ? identityText("pool", surfaces->id()) : "none";
    d["metalFireflyCount"] = 0;  // the firefly kind counts its own
    d["surfaceBusySkips"] = s.surfaceBusySkips;
    // This key repeats the busy-skip count under a second name.
    d["surfaceUnavailableAttempts"] = s.surfaceBusySkips;
    d["obsoleteCompletions"] = s.obsoleteCompletions;
    d["sourceTextureIdentity"] = background ? identityText("texture", background->id()) : "none";
    d["nextDrawableCalls"] = s.acquireCalls;
    d["nextDrawableSeconds"] = s.acquireSeconds;
    d["nextDrawableMaximumSeconds"] = s.acquireMaximum;
    d["nextDrawableOver8ms"] = s.acquireOver8ms;
    d["maskTextureIdentity"] = maskTexture ? identityText("texture", maskTexture->id()) : "none";
    d["id"] = id;
    d["mode"] = mode;
    // The kind's own figures keep their places; a kind without them shows 0.
    d["swayAmplitudeRadians"] = 0.0;
    d["swayRadiusBackingPixels"] = 0.0;
    d["submitted"] = s.submitted;
    d["presented"] = s.presented;
    d["missedDrawables"] = s.missed;
    d["errors"] = s.errors;
    d["unpresented"] = s.unpresented;
    d["firstPresented"] = s.first;
    d["lastPresented"] = s.last;
    d["lastPresentedSceneTime"] = s.lastSceneTime;
    d["maximumGap"] = s.maxGap;
    d["presentationIntervals"] = s.intervals;
    d["intervalsOver40ms"] = s.slowIntervals;
    d["intervalsOver120PercentNominalPlus1ms"] = s.scaledSlowIntervals;
    d["lateIntervals"] = s.lateIntervals;
    d["lateThreshold"] =
        "scene submission interval + 1/60 s + 2 ms (allows intended pose holds and display quantization)";
    d["schedulerNotDue"] = cadence.notDue;
    d["schedulerUnchanged"] = cadence.unchanged;
    d["GPUSeconds"] = s.totalGPU;
    d["missingGPUTiming"] = s.missingGPUTiming;
    d["GPUSecondsMethod"] =
        "render stage GPU timestamps (vertex + fragment), divided among consumers of an identical shared pass; "
        "independent batch command duration also reported";
    d["drawablePixels"] = {pixelSize.width, pixelSize.height};
    d["drawableFramePoints"] = {layerFrame.x, layerFrame.y, layerFrame.width, layerFrame.height};
    d["maxDisplacementBackingPixels"] = 0.0;
    d["periodSeconds"] = period;
    d["configuredFPS"] = fps;
    d["effectiveFPS"] = cadence.fps;
    // What the zone reached beside what it was designed for (effectiveFPS); a zone whose content
    // rests keeps slots on purpose, one that is late drops them. Frames drawn and slots kept add
    // up to the designed rate when the zone keeps up.
    const double now = hostTime();
    d["reachedFPS"] = s.reached.recent(now);
    d["averageFPS"] = s.reached.average();
    d["keptFPS"] = s.kept.recent(now);
    d["averageKeptFPS"] = s.kept.average();
    d["framesDroppedInFlight"] = s.droppedInFlight;
    // The state and the kind run last and may overwrite the zeros written above for their own
    // figures.
    if (state) state->diagnose(d);
    if (kind) kind->diagnose(*this, d);
    return d;
}

}  // namespace zorvik
