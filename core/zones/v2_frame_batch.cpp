#include "core/zones/v2_frame_batch.h"

#include <algorithm>

#include "core/base/dispatch.h"
#include "core/base/host_time.h"
#include "platform/gpu/command_buffer.h"
#include "platform/gpu/counter_sample_buffer.h"
#include "platform/gpu/device.h"
#include "platform/layers/transaction.h"

namespace zorvik {

std::shared_ptr<V2FrameBatch> V2FrameBatch::make() { return std::make_shared<V2FrameBatch>(); }

V2FrameBatch::V2FrameBatch() : device_(sharedMetalDevice()) {
    calibration_ = device_->sampleTimestamps();
    for (int i = 0; i < 2; ++i)
        if (auto samples = device_->makeCounterSampleBuffer(samplesPerBuffer)) free_.push_back(std::move(samples));
    supportsZoneTiming_ = free_.size() == 2;
}

bool V2FrameBatch::submit(const std::vector<ZoneRender>& zones, bool exact, bool allowRetry,
                          std::function<void()> update) {
    std::shared_ptr<LayerUpdate> shared;
    if (update) shared = std::make_shared<LayerUpdate>(LayerUpdate{std::move(update), nextUpdateSequence_++});
    if (zones.empty()) {
        if (shared) runUpdates({shared});
        return true;
    }
    const bool hasField = std::any_of(zones.begin(), zones.end(), [](const ZoneRender& z) { return z.first->fieldPass; });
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
        const std::int64_t generation = zone->beginSubmission();
        double time = givenTime;
        if (zone->fieldPass && zone->frozenFrame)
            time = zone->posterTime();
        else if (zone->fieldPass && !exact)
            time = zone->cadence.quantize(time);
        requests.push_back({zone, time, generation, shared, retryAllowed, exact || inheritsExact, 0});
    }
    return encodeBatch(std::move(requests));
}

void V2FrameBatch::defer(Request request) {
    if (!(request.retryAllowed || request.exact)) return;
    if (request.zone->generation != request.generation) return;
    if (!request.exact && request.attempts >= maxRetries) {
        std::lock_guard guard(lock_);
        ++counters_.forcedTimeouts;
        return;
    }
    ++request.attempts;
    pending_.push_back(std::move(request));
    if (retryScheduled_) return;
    retryScheduled_ = true;
    MainQueue::shared().postAfter(retryDelay, [weak = weak_from_this()] {
        if (auto batch = weak.lock()) batch->flushPending();
    });
}

void V2FrameBatch::flushPending() {
    retryScheduled_ = false;
    std::vector<Request> requests = std::move(pending_);
    pending_.clear();
    encodeBatch(std::move(requests));
}

bool V2FrameBatch::encodeBatch(std::vector<Request> requests) {
    std::erase_if(requests, [](const Request& r) { return r.generation != r.zone->generation; });
    if (requests.empty()) return true;

    std::shared_ptr<gpu::CounterSampleBuffer> samples;
    {
        std::unique_lock guard(lock_);
        if (inFlight_ > 1) {
            ++counters_.skipped;
            guard.unlock();
            for (Request& request : requests) defer(std::move(request));
            return false;
        }
        ++inFlight_;
        if (supportsZoneTiming_ && !free_.empty()) {
            samples = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (samples) samples->reset();

    auto commands = device_->makeCommandBuffer();
    if (!commands) {
        finishBuffer(samples);
        return false;
    }

    // Requests with the same pool and time render the same pixels: one group, one pass.
    std::vector<Group> groups;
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

    std::vector<Group> acquired;
    std::vector<Request> unavailable;
    for (Group& group : groups) {
        if (auto slot = group.requests.front().zone->acquireSurface()) {
            group.slot = *slot;
            acquired.push_back(std::move(group));
        } else {
            for (Request& request : group.requests) unavailable.push_back(std::move(request));
        }
    }
    const double now = hostTime();
    for (Request& request : unavailable) {
        const auto starvedSince = request.zone->statistics().starvedSince;
        if (!request.exact && starvedSince && now - *starvedSince > starvationLimit_) {
            std::lock_guard guard(lock_);
            ++counters_.starvedSkips;
            continue;
        }
        defer(std::move(request));
    }

    // Encode; a group whose zone cannot encode gives its slot back and counts an error on its
    // zones, and the others go on.
    std::vector<Group> encoded;
    const std::size_t timedCapacity = samples ? samples->sampleCount() / gpu::CounterSampleBuffer::samplesPerPass : 0;
    for (Group& group : acquired) {
        const V2ZoneRef& zone = group.requests.front().zone;
        if (encoded.size() < timedCapacity) group.firstSample = encoded.size() * gpu::CounterSampleBuffer::samplesPerPass;
        const bool ok = zone->encode(*commands, group.slot.texture, {}, group.requests.front().time,
                                     group.firstSample ? samples : nullptr, group.firstSample.value_or(0));
        if (!ok) {
            zone->surfaces->release(group.slot.index, false);
            for (const Request& request : group.requests) request.zone->recordCompletion(true, 0.0);
            continue;
        }
        for (const Request& request : group.requests) request.zone->recordSubmitted();
        encoded.push_back(std::move(group));
    }
    if (encoded.empty()) {
        finishBuffer(samples);
        return false;
    }

    const std::size_t timedGroups = std::min(encoded.size(), timedCapacity);
    std::int64_t reused = 0;
    for (const Group& group : encoded) reused += static_cast<std::int64_t>(group.requests.size()) - 1;
    {
        std::lock_guard guard(lock_);
        ++counters_.commits;
        counters_.renderPasses += static_cast<std::int64_t>(encoded.size());
        counters_.reusedPasses += reused;
    }
    // Completion handlers run on the main queue, so completion and publication happen together.
    auto held = std::make_shared<std::vector<Group>>(std::move(encoded));
    commands->addCompletedHandler([batch = shared_from_this(), samples, held, timedGroups](gpu::CommandBuffer& done) {
        batch->completion(done, samples, *held, timedGroups);
    });
    commands->commit();
    return true;
}

void V2FrameBatch::finishBuffer(std::shared_ptr<gpu::CounterSampleBuffer> samples) {
    std::lock_guard guard(lock_);
    --inFlight_;
    if (samples) free_.push_back(std::move(samples));
}

void V2FrameBatch::completion(gpu::CommandBuffer& commands, const std::shared_ptr<gpu::CounterSampleBuffer>& samples,
                              std::vector<Group>& groups, std::size_t timedGroups) {
    const bool failed = commands.status() == gpu::CommandBufferStatus::error;
    const gpu::TimestampPair now = device_->sampleTimestamps();
    double secondsPerTick = 1e-9;
    if (now.gpuNanoseconds > calibration_.gpuNanoseconds)
        secondsPerTick = static_cast<double>(now.cpuNanoseconds - calibration_.cpuNanoseconds) /
                         static_cast<double>(now.gpuNanoseconds - calibration_.gpuNanoseconds) * 1e-9;
    std::optional<std::vector<std::uint64_t>> data;
    if (samples && timedGroups > 0) data = samples->resolve(0, timedGroups * gpu::CounterSampleBuffer::samplesPerPass);

    for (const Group& group : groups) {
        std::optional<double> share;
        if (group.firstSample && data && *group.firstSample + 4 <= data->size()) {
            const std::uint64_t* s = data->data() + *group.firstSample;
            const auto bad = gpu::CounterSampleBuffer::errorValue;
            if (s[0] != bad && s[1] != bad && s[2] != bad && s[3] != bad && s[1] >= s[0] && s[3] >= s[2])
                share = static_cast<double>((s[1] - s[0]) + (s[3] - s[2])) * secondsPerTick /
                        static_cast<double>(group.requests.size());
        }
        for (const Request& request : group.requests) request.zone->recordCompletion(failed, share);
    }
    {
        std::lock_guard guard(lock_);
        counters_.gpuSeconds += std::max(commands.gpuEndTime() - commands.gpuStartTime(), 0.0);
    }
    finishBuffer(samples);
    publish(groups, failed);
}

void V2FrameBatch::publish(std::vector<Group>& groups, bool failed) {
    std::vector<std::shared_ptr<LayerUpdate>> updates;
    Transaction::Scope transaction;
    for (Group& group : groups) {
        for (const Request& request : group.requests) {
            const bool shown = request.zone->publish(group.slot.index, group.slot.surface, request.generation, failed,
                                                     request.time);
            if (shown && request.update &&
                std::find(updates.begin(), updates.end(), request.update) == updates.end())
                updates.push_back(request.update);
        }
    }
    runUpdates(std::move(updates));
}

void V2FrameBatch::runUpdates(std::vector<std::shared_ptr<LayerUpdate>> updates) {
    // A later submission's layer writes, once made, are never overwritten by an earlier one's.
    std::sort(updates.begin(), updates.end(), [](const auto& a, const auto& b) { return a->sequence < b->sequence; });
    Transaction::Scope transaction;
    for (const auto& update : updates) {
        if (update->sequence <= lastUpdateRun_) continue;
        lastUpdateRun_ = update->sequence;
        update->apply();
    }
    std::lock_guard guard(lock_);
    ++counters_.transactions;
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
    d["presentationMethod"] = "GPU completion then one disabled-actions CATransaction";
    return d;
}

}  // namespace zorvik
