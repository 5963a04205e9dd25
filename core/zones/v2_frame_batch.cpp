/*
 * Turns per-zone frame requests into drawn and published surfaces. submit stamps each zone with a
 * new generation and picks its time. encodeBatch groups requests that share a surface pool and
 * time, orders the groups, and either commits one GL command buffer per group (read back into
 * memory surfaces when needed) or queues a CPU frame on the render pool. Busy or slotless requests
 * are dropped or deferred to a timed retry. Completions record timing and then publish the slot to
 * every zone of the group in one transaction, unless a completion gate holds it for
 * publishReleased.
 */
#include "core/zones/v2_frame_batch.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "base/dispatch.h"
#include "base/host_time.h"
#include "core/zones/v2_pass_cpu.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/counter_sample_buffer.h"
#include "platform/gpu/device.h"
#include "platform/layers/transaction.h"

namespace zorvik {

std::shared_ptr<V2FrameBatch> V2FrameBatch::make() { return std::make_shared<V2FrameBatch>(); }

// hostTime is the default clock; setClock returns to it when given an empty function.
V2FrameBatch::V2FrameBatch() : clock_(hostTime) {}

// Fetches the device once and takes a CPU/GPU timestamp pair that completion measures tick length
// against. It also tries one sample buffer: if that cannot be made, zone timing stays off and
// takeSamples returns null.
void V2FrameBatch::ensureDevice() {
    if (device_) return;
    device_ = sharedMetalDevice();
    calibration_ = device_->sampleTimestamps();
    auto samples = device_->makeCounterSampleBuffer(gpu::CounterSampleBuffer::samplesPerPass);
    std::lock_guard guard(lock_);
    if (samples) free_.push_back(std::move(samples));
    supportsZoneTiming_ = !free_.empty();
}

bool V2FrameBatch::supportsZoneTiming() {
    ensureDevice();
    return supportsZoneTiming_;
}

int V2FrameBatch::renderThreads() const {
    std::lock_guard guard(lock_);
    return renderThreads_;
}

// Negative counts become 0, meaning the pool default; the pool is dropped so the next CPU commit
// rebuilds it with the new count, and renderThreads reports 0 until then.
void V2FrameBatch::setRenderThreadCount(int count) {
    renderThreadCount_ = std::max(count, 0);
    renderPool_.reset();
    std::lock_guard guard(lock_);
    renderThreads_ = 0;
}

// GPU surfaces report "gpu"; memory surfaces report CPU pass or GL read-back, from the zone's own
// lookup once made, else from what is registered for its mode.
const char* V2FrameBatch::pathName(const V2Zone& zone) {
    if (!zone.surfaces || !zone.surfaces->isInMemory()) return "gpu";
    if (zone.cpuPassLookedUp) return v2CpuPathName(zone.cpuPass ? V2CpuPath::cpuPass : V2CpuPath::glReadback);
    return v2CpuPathName(V2CpuPasses::pathFor(zone.mode));
}

void V2FrameBatch::setClock(std::function<double()> clock) { clock_ = clock ? std::move(clock) : hostTime; }

// Applied at once to frames already held, so clearing the gate publishes all of them.
void V2FrameBatch::setCompletionGate(std::function<bool(const V2Zone&)> gate) {
    completionGate_ = std::move(gate);
    publishReleased();
}

bool V2FrameBatch::submit(const std::vector<ZoneRender>& zones, bool exact, bool allowRetry,
                          std::function<void()> update) {
    publishReleased();
    // The update runs in its own transaction before anything is encoded, and is counted as one.
    if (update) {
        Transaction::Scope transaction;
        update();
        std::lock_guard guard(lock_);
        ++counters_.transactions;
    }
    if (zones.empty()) return true;
    // A single zone with a field pass turns retries off for every request of this submission.
    const bool hasField = std::any_of(zones.begin(), zones.end(), [](const ZoneRender& z) { return z.first->hasFieldPass(); });
    const bool retryAllowed = allowRetry && !hasField;
    std::vector<Request> requests;
    requests.reserve(zones.size());
    for (const auto& [zone, givenTime] : zones) {
        bool inheritsExact = false;
        // A fresh submission supersedes a retry of the same zone, and keeps its forced mark.
        for (auto it = pending_.begin(); it != pending_.end(); ++it) {
            if (it->zone != zone) continue;
            inheritsExact = it->exact;
            pending_.erase(it);
            break;
        }
        // A new generation per submission: older pending or queued requests of the zone are
        // discarded where defer and encodeBatch compare generations.
        const std::int64_t generation = zone->beginSubmission();
        double time = givenTime;
        // A frozen field-pass zone always draws its poster time; otherwise a non-exact field-pass
        // time is quantized by the zone's cadence, so close submissions can share a time and a
        // group.
        if (zone->hasFieldPass() && zone->frozenFrame)
            time = zone->posterTime();
        else if (zone->hasFieldPass() && !exact)
            time = zone->cadence.quantize(time);
        requests.push_back({zone, time, generation, retryAllowed, exact || inheritsExact, 0});
    }
    return encodeBatch(std::move(requests));
}

void V2FrameBatch::defer(Request request) {
    // Only retryable or exact requests of the zone's current generation are kept; exact ones retry
    // without limit, others give up after maxRetries attempts and count a forced timeout.
    if (!(request.retryAllowed || request.exact)) return;
    if (request.zone->generation != request.generation) return;
    if (!request.exact && request.attempts >= maxRetries) {
        std::lock_guard guard(lock_);
        ++counters_.forcedTimeouts;
        return;
    }
    ++request.attempts;
    pending_.push_back(std::move(request));
    // Deferrals share one timer: retryScheduled_ holds off further posts until flushPending runs,
    // and the weak reference lets the retry lapse if the batch is gone.
    if (retryScheduled_) return;
    retryScheduled_ = true;
    MainQueue::shared().postAfter(retryDelay, [weak = weak_from_this()] {
        if (auto batch = weak.lock()) batch->flushPending();
    });
}

void V2FrameBatch::flushPending() {
    // Cleared first so deferrals made while encoding schedule a new retry; pending_ is moved out
    // and cleared before encoding because encodeBatch may defer requests back into it.
    retryScheduled_ = false;
    std::vector<Request> requests = std::move(pending_);
    pending_.clear();
    encodeBatch(std::move(requests));
}

bool V2FrameBatch::encodeBatch(std::vector<Request> requests) {
    // Requests whose zone was submitted again since are stale and dropped.
    std::erase_if(requests, [](const Request& r) { return r.generation != r.zone->generation; });
    if (requests.empty()) return true;

    // Requests with the same pool and time render the same pixels: one group, one pass.
    std::vector<Group> groups;
    // Each group is matched through its first request. Three displays sharing one pool at time 2.0
    // form one group: one pass, and reusedPasses grows by 2.
    for (Request& request : requests) {
        const auto same = [&](const Group& g) {
            return g.requests.front().zone->surfaces == request.zone->surfaces && g.requests.front().time == request.time;
        };
        auto it = std::find_if(groups.begin(), groups.end(), same);
        if (it == groups.end()) {
            groups.push_back({});
            it = std::prev(groups.end());
        }
        it->requests.push_back(std::move(request));
    }

    // The zone whose frame is oldest goes first: the GL frames read back take turns, and when the
    // render threads cannot start every CPU frame before its deadline, the frames dropped are those
    // of the zones shown last, not always those of the zones handed over after the others.
    for (Group& group : groups) group.readBack = readsBack(group);
    // Groups that do not read back sort first, then by last publication, oldest first, so a zone
    // last published at 1.5 goes before one at 2.0; the stable sort keeps submission order among
    // ties.
    std::vector<std::pair<double, Group>> byAge;
    byAge.reserve(groups.size());
    for (Group& group : groups) byAge.emplace_back(group.requests.front().zone->lastPublished(), std::move(group));
    std::stable_sort(byAge.begin(), byAge.end(), [](const auto& a, const auto& b) {
        if (a.second.readBack != b.second.readBack) return a.second.readBack < b.second.readBack;
        return a.first < b.first;
    });
    // byAge holds one entry per group, so every group is written back.
    for (std::size_t i = 0; i < groups.size(); ++i) groups[i] = std::move(byAge[i].second);

    bool committed = false;
    for (Group& group : groups) {
        // A zone still showing its late frame skips this one rather than queueing behind it:
        // late frames are dropped, and they cost no other zone anything. So is a GL frame to be
        // read back while another one is in flight.
        const bool busy = std::any_of(group.requests.begin(), group.requests.end(),
                                      [](const Request& r) { return r.zone->framesInFlight > 0; }) ||
                          (group.readBack && readBacksInFlight_ > 0);
        if (busy) {
            // Exact requests of a busy group are deferred instead of dropped.
            for (Request& request : group.requests) {
                if (request.exact) {
                    defer(std::move(request));
                    continue;
                }
                request.zone->recordDroppedInFlight();
                std::lock_guard guard(lock_);
                ++counters_.skipped;
            }
            continue;
        }
        // One slot serves the whole group, since its zones share the pool.
        if (auto slot = group.requests.front().zone->acquireSurface()) {
            group.slot = *slot;
            // How long the main thread spends handing one frame over (encoding and committing a
            // GL pass, or queueing a CPU one): what playback may cost it per zone.
            const double start = hostTime();
            // The batch returns true if any group committed.
            committed = commitGroup(std::move(group)) || committed;
            const double spent = hostTime() - start;
            std::lock_guard guard(lock_);
            counters_.longestHandOver = std::max(counters_.longestHandOver, spent);
            continue;
        }
        // Without a free slot, a non-exact request whose zone has starved longer than
        // starvationLimit_ is skipped and counted; every other request is deferred.
        const double now = clock_();
        for (Request& request : group.requests) {
            const auto starvedSince = request.zone->statistics().starvedSince;
            if (!request.exact && starvedSince && now - *starvedSince > starvationLimit_) {
                std::lock_guard guard(lock_);
                ++counters_.starvedSkips;
                continue;
            }
            defer(std::move(request));
        }
    }
    return committed;
}

// True only for memory surfaces whose zone V2CpuPasses::attach reports no CPU pass for; those
// frames are drawn by the GL pass and read back.
bool V2FrameBatch::readsBack(const Group& group) {
    V2Zone& zone = *group.requests.front().zone;
    if (!zone.surfaces || !zone.surfaces->isInMemory()) return false;
    return !V2CpuPasses::attach(zone);
}

bool V2FrameBatch::commitGroup(Group group) {
    const V2ZoneRef zone = group.requests.front().zone;
    const bool inMemory = zone->surfaces->isInMemory();
    // Memory surfaces with a CPU pass go to the render threads; all others are encoded for the
    // GPU.
    if (inMemory && zone->cpuPass) return commitCpuGroup(std::move(group));

    std::shared_ptr<gpu::Texture> target = group.slot.texture;
    std::shared_ptr<gpu::CommandBuffer> commands;
    // An exception while getting the device, read-back texture or command buffer ends like a
    // missing one: the slot is released and each zone records an error with zero seconds.
    try {
        ensureDevice();
        // A memory slot's GL frame goes through a texture of its own and is read back.
        if (inMemory) target = zone->surfaces->readBackTarget(group.slot.index, device_);
        if (target) commands = device_->makeCommandBuffer();
    } catch (const std::exception&) {
        commands = nullptr;
    }
    if (!commands) {
        zone->surfaces->release(group.slot.index, false);
        for (const Request& request : group.requests) request.zone->recordCompletion(true, 0.0);
        return false;
    }
    // Null when timing is unsupported; returned to the pool on encode failure here, otherwise in
    // completion.
    auto samples = takeSamples();
    if (!zone->encode(*commands, target, {}, group.requests.front().time, samples, 0)) {
        // Costs only this group's frame: its slot goes back and its zones count an error.
        zone->surfaces->release(group.slot.index, false);
        for (const Request& request : group.requests) request.zone->recordCompletion(true, 0.0);
        returnSamples(std::move(samples));
        return false;
    }
    // framesInFlight rises only after a successful encode; publish lowers it, so the zone counts
    // as busy until then.
    for (const Request& request : group.requests) {
        request.zone->recordSubmitted();
        ++request.zone->framesInFlight;
    }
    if (inMemory) {
        gpu::Surface& surface = *group.slot.surface;
        // Registered before commit so the slot's bytes are filled when the GPU finishes.
        commands->readBackAfterCompletion(target, surface.baseAddress(), surface.bytesPerRow());
    }
    {
        std::lock_guard guard(lock_);
        ++counters_.commits;
        ++counters_.renderPasses;
        counters_.reusedPasses += static_cast<std::int64_t>(group.requests.size()) - 1;
        if (inMemory) ++counters_.readBackFrames;
        ++inFlight_;
    }
    // Not under lock_; completion lowers it, which lets the next read-back group through.
    if (inMemory) ++readBacksInFlight_;
    // Completion handlers run on the main queue, so completion and publication happen together.
    auto held = std::make_shared<Group>(std::move(group));
    // The handler keeps the batch alive until the GPU completes and shares the group it will
    // publish.
    commands->addCompletedHandler([batch = shared_from_this(), samples, held](gpu::CommandBuffer& done) {
        batch->completion(done, samples, held);
    });
    commands->commit();
    return true;
}

bool V2FrameBatch::commitCpuGroup(Group group) {
    const V2ZoneRef zone = group.requests.front().zone;
    // Made on the first CPU frame, with renderThreadCount_ or, when that is 0, the default count.
    if (!renderPool_) {
        renderPool_ = std::make_unique<V2ZoneRenderPool>(
            renderThreadCount_ > 0 ? renderThreadCount_ : V2ZoneRenderPool::defaultThreadCount());
        std::lock_guard guard(lock_);
        renderThreads_ = renderPool_->threadCount();
    }
    // One exact request makes the whole group's frame exact.
    const bool exact = std::any_of(group.requests.begin(), group.requests.end(), [](const Request& r) { return r.exact; });
    const std::shared_ptr<gpu::Surface> surface = group.slot.surface;
    const int width = surface->width(), height = surface->height();

    V2ZoneRenderPool::Frame frame;
    frame.pass = zone->cpuPass;
    frame.inputs.time = group.requests.front().time;
    frame.inputs.pixelSize = {static_cast<double>(width), static_cast<double>(height)};
    // The span covers the surface's whole allocation in 32-bit words; stride is bytesPerRow in
    // pixels.
    frame.pixels = {reinterpret_cast<std::uint32_t*>(surface->baseAddress()), surface->allocationSize() / 4};
    frame.stride = static_cast<int>(surface->bytesPerRow() / 4);
    frame.rect = {0, 0, width, height};
    // A frame that could not even start within its zone's frame period is stale: the zone's next
    // one is due. Exact frames (first frames, stills, posters) are always drawn.
    const double period = 1.0 / std::max(zone->cadence.fps, 1.0);
    // The frame must start within one period, at least 1/60 s: 24 fps gives about 41.7 ms, 120 fps
    // is raised to 16.7 ms, and fps below 1 counts as 1, giving 1 s.
    frame.deadline = exact || !dropsLateFrames_ ? std::numeric_limits<double>::infinity()
                                                : hostTime() + std::max(period, 1.0 / 60);
    frame.keepAlive = surface;
    // What the zone's frames took so far splits this one (bands by cost; none known yet: by rows).
    if (const V2Zone::Statistics s = zone->statistics(); s.presented > 0)
        frame.expectedSeconds = s.totalGPU / static_cast<double>(s.presented);
    // A paced frame is shown no earlier than half a period after hand-over: about 20.8 ms at 24
    // fps.
    if (!exact && pacesFrames_) group.publishAt = hostTime() + 0.5 * period;
    try {
        // Runs on this thread before queueing; if it throws, the slot is freed and the zones
        // record an error.
        zone->cpuPass->prepareFrame(frame.inputs);
    } catch (const std::exception&) {
        zone->surfaces->release(group.slot.index, false);
        for (const Request& request : group.requests) request.zone->recordCompletion(true, 0.0);
        return false;
    }
    auto held = std::make_shared<Group>(std::move(group));
    // A paced frame waits for two events, the render thread finishing (drawn) and its publication
    // time (due). Each sets its flag under the handoff mutex, and only the later one calls
    // cpuFinished, so it runs once.
    if (held->publishAt > 0) held->handoff = std::make_shared<Handoff>();
    frame.done = [weak = weak_from_this(), held](V2ZoneRenderPool::Outcome outcome, double seconds) {
        if (const auto& handoff = held->handoff) {
            std::lock_guard lock(handoff->mutex);
            handoff->drawn = true;
            handoff->outcome = outcome;
            handoff->seconds = seconds;
            if (!handoff->due) return;  // its publication time brings it
        }
        dispatchMain([weak, held, outcome, seconds] {
            if (auto batch = weak.lock()) batch->cpuFinished(held, outcome, seconds);
        });
    };
    // A refused frame is released and dropped before framesInFlight is raised.
    if (!renderPool_->submit(std::move(frame))) {
        // The render threads are that far behind: dropped, like a late frame.
        zone->surfaces->release(held->slot.index, false);
        for (const Request& request : held->requests) request.zone->recordDroppedInFlight();
        std::lock_guard guard(lock_);
        ++counters_.lateCPUFrames;
        return false;
    }
    for (const Request& request : held->requests) {
        request.zone->recordSubmitted();
        ++request.zone->framesInFlight;
    }
    if (held->handoff)
        MainQueue::shared().postAfter(held->publishAt - hostTime(), [weak = weak_from_this(), held] {
            const auto batch = weak.lock();
            if (!batch) return;
            Handoff& handoff = *held->handoff;
            V2ZoneRenderPool::Outcome outcome{};
            double seconds = 0;
            {
                std::lock_guard lock(handoff.mutex);
                handoff.due = true;
                if (!handoff.drawn) return;  // still drawing: its render thread brings it
                outcome = handoff.outcome;
                seconds = handoff.seconds;
            }
            batch->cpuFinished(held, outcome, seconds);
        });
    std::lock_guard guard(lock_);
    ++counters_.commits;
    ++counters_.renderPasses;
    counters_.reusedPasses += static_cast<std::int64_t>(held->requests.size()) - 1;
    ++inFlight_;
    return true;
}

void V2FrameBatch::cpuFinished(const std::shared_ptr<Group>& group, V2ZoneRenderPool::Outcome outcome,
                               double seconds) {
    using Outcome = V2ZoneRenderPool::Outcome;
    // Render time is split evenly: 0.03 s over three zones is 0.01 s each.
    const double share = seconds / static_cast<double>(group->requests.size());
    for (const Request& request : group->requests) request.zone->recordCompletion(outcome == Outcome::failed, share);
    // Late or stopped frames are never published, so the slot, framesInFlight and inFlight_ are
    // released here instead of in publish.
    if (outcome == Outcome::late || outcome == Outcome::stopped) {
        group->requests.front().zone->surfaces->release(group->slot.index, false);
        for (const Request& request : group->requests) {
            request.zone->framesInFlight = std::max(request.zone->framesInFlight - 1, 0);
            request.zone->recordDroppedInFlight();
        }
        std::lock_guard guard(lock_);
        ++counters_.lateCPUFrames;
        counters_.cpuPassSeconds += seconds;
        --inFlight_;
        return;
    }
    {
        std::lock_guard guard(lock_);
        counters_.cpuPassSeconds += seconds;
        if (outcome == Outcome::drawn) ++counters_.cpuPassFrames;
    }
    // A failed frame is still published, marked failed.
    const bool failed = outcome == Outcome::failed;
    if (completionGate_ && !completionGate_(*group->requests.front().zone)) {
        held_.push_back({group, failed});
        return;
    }
    // A paced frame comes here at its phase at the earliest (see setPacesFrames): a newer frame
    // of the zone waited for it, in flight meanwhile.
    publish(*group, failed);
}

std::shared_ptr<gpu::CounterSampleBuffer> V2FrameBatch::takeSamples() {
    // Without timing support no buffer is used; otherwise a pooled one is reset and reused, or a
    // new one made, which may be null.
    if (!supportsZoneTiming_) return nullptr;
    {
        std::lock_guard guard(lock_);
        if (!free_.empty()) {
            auto samples = std::move(free_.back());
            free_.pop_back();
            samples->reset();
            return samples;
        }
    }
    return device_->makeCounterSampleBuffer(gpu::CounterSampleBuffer::samplesPerPass);
}

void V2FrameBatch::returnSamples(std::shared_ptr<gpu::CounterSampleBuffer> samples) {
    if (!samples) return;
    std::lock_guard guard(lock_);
    free_.push_back(std::move(samples));
}

void V2FrameBatch::completion(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                              const std::shared_ptr<Group>& group) {
    const bool failed = commands.status() == gpu::CommandBufferStatus::error;
    // Lowered even for a failed command buffer, so later read-back groups are not held back.
    if (group->readBack) readBacksInFlight_ = std::max(readBacksInFlight_ - 1, 0);
    const gpu::TimestampPair now = device_->sampleTimestamps();
    // Tick length comes from the drift since calibration: if the CPU clock advanced 1,000,000 ns
    // while the GPU counter advanced 2,000,000, a tick is 0.5 ns. Until the GPU counter advances,
    // 1 ns is assumed.
    double secondsPerTick = 1e-9;
    if (now.gpuNanoseconds > calibration_.gpuNanoseconds)
        secondsPerTick = static_cast<double>(now.cpuNanoseconds - calibration_.cpuNanoseconds) /
                         static_cast<double>(now.gpuNanoseconds - calibration_.gpuNanoseconds) * 1e-9;
    std::optional<double> share;
    if (samples)
        if (const auto data = samples->resolve(0, gpu::CounterSampleBuffer::samplesPerPass)) {
            const std::uint64_t* s = data->data();
            const auto bad = gpu::CounterSampleBuffer::errorValue;
            // The samples hold two intervals, s[0]..s[1] and s[2]..s[3]; 100, 300, 400, 500 give
            // 300 ticks, converted and split over the group. An error value or reversed pair
            // leaves the share unset.
            if (s[0] != bad && s[1] != bad && s[2] != bad && s[3] != bad && s[1] >= s[0] && s[3] >= s[2])
                share = static_cast<double>((s[1] - s[0]) + (s[3] - s[2])) * secondsPerTick /
                        static_cast<double>(group->requests.size());
        }
    for (const Request& request : group->requests) request.zone->recordCompletion(failed, share);
    {
        std::lock_guard guard(lock_);
        counters_.gpuSeconds += std::max(commands.gpuEndTime() - commands.gpuStartTime(), 0.0);
    }
    returnSamples(samples);
    if (completionGate_ && !completionGate_(*group->requests.front().zone)) {
        held_.push_back({group, failed});
        return;
    }
    // A failed frame is published at once even when it finished before publishAt.
    if (const double early = group->publishAt - hostTime(); early > 0 && !failed) {
        // Drawn before its phase: shown then (see setPacesFrames). A newer frame of the zone
        // waits for this one, which stays in flight meanwhile.
        std::weak_ptr<V2FrameBatch> weak = weak_from_this();
        MainQueue::shared().postAfter(early, [weak, group] {
            if (auto batch = weak.lock()) batch->publish(*group, false);
        });
        return;
    }
    publish(*group, failed);
}

void V2FrameBatch::publishReleased() {
    if (held_.empty()) return;
    // Moved out first so frames the gate still blocks go back into held_ in their order.
    std::vector<Finished> held = std::move(held_);
    held_.clear();
    for (Finished& finished : held) {
        if (completionGate_ && !completionGate_(*finished.group->requests.front().zone))
            held_.push_back(std::move(finished));
        else
            publish(*finished.group, finished.failed);
    }
}

void V2FrameBatch::publish(const Group& group, bool failed) {
    const double now = clock_();
    {
        // All zones of a group publish in one transaction, so displays sharing the pool change
        // together; inFlight_ drops once per group, matching the single increment at commit.
        Transaction::Scope transaction;
        for (const Request& request : group.requests) {
            request.zone->framesInFlight = std::max(request.zone->framesInFlight - 1, 0);
            request.zone->publish(group.slot.index, group.slot.surface, request.generation, failed, request.time, now);
        }
    }
    std::lock_guard guard(lock_);
    ++counters_.transactions;
    --inFlight_;
}

int V2FrameBatch::inFlight() const {
    std::lock_guard guard(lock_);
    return inFlight_;
}

V2FrameBatch::Counters V2FrameBatch::counters() const {
    std::lock_guard guard(lock_);
    return counters_;
}

void V2FrameBatch::resetCounters() {
    std::lock_guard guard(lock_);
    counters_ = {};
}

nlohmann::ordered_json V2FrameBatch::diagnostics() const {
    // Counters are copied under lock_ and the JSON built afterwards; renderThreads() takes lock_
    // itself, so it is called outside the guard.
    Counters c;
    int inFlight = 0;
    {
        std::lock_guard guard(lock_);
        c = counters_;
        inFlight = inFlight_;
    }
    nlohmann::ordered_json d;
    d["commandBufferCommits"] = c.commits;
    d["inFlight"] = inFlight;
    d["skippedBusyFrames"] = c.skipped;
    d["GPUSeconds"] = c.gpuSeconds;
    d["zoneGPUTimestamps"] = supportsZoneTiming_;
    d["contentsTransactions"] = c.transactions;
    d["renderPasses"] = c.renderPasses;
    d["identicalPassesReused"] = c.reusedPasses;
    d["forcedFrameTimeouts"] = c.forcedTimeouts;
    d["surfaceRetryTimeouts"] = c.forcedTimeouts;
    d["persistentlyBusySkips"] = c.starvedSkips;
    d["presentationMethod"] =
        "GPU completion (or the render threads' end of a CPU frame) then one disabled-actions transaction per zone; "
        "a zone with a frame in flight drops its next";
    // The CPU backend's side: frames of CPU passes and of GL passes read back, CPU frames that
    // could not start in time, the render threads, and whether the GL device was needed at all.
    d["cpuPassFrames"] = c.cpuPassFrames;
    d["cpuPassSeconds"] = c.cpuPassSeconds;
    d["readBackFrames"] = c.readBackFrames;
    d["lateCPUFramesDropped"] = c.lateCPUFrames;
    d["renderThreads"] = renderThreads();
    d["glDevice"] = hasDevice();
    d["longestHandOverSeconds"] = c.longestHandOver;
    return d;
}

}  // namespace zorvik
