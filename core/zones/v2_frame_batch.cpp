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

V2FrameBatch::V2FrameBatch() : device_(sharedMetalDevice()), clock_(hostTime) {
    calibration_ = device_->sampleTimestamps();
    if (auto samples = device_->makeCounterSampleBuffer(gpu::CounterSampleBuffer::samplesPerPass))
        free_.push_back(std::move(samples));
    supportsZoneTiming_ = !free_.empty();
}

void V2FrameBatch::setClock(std::function<double()> clock) { clock_ = clock ? std::move(clock) : hostTime; }

void V2FrameBatch::setCompletionGate(std::function<bool(const V2Zone&)> gate) {
    completionGate_ = std::move(gate);
    publishReleased();
}

bool V2FrameBatch::submit(const std::vector<ZoneRender>& zones, bool exact, bool allowRetry,
                          std::function<void()> update) {
    publishReleased();
    if (update) {
        Transaction::Scope transaction;
        update();
        std::lock_guard guard(lock_);
        ++counters_.transactions;
    }
    if (zones.empty()) return true;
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
        requests.push_back({zone, time, generation, retryAllowed, exact || inheritsExact, 0});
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

    bool committed = false;
    for (Group& group : groups) {
        // A zone still showing its late frame skips this one rather than queueing behind it:
        // late frames are dropped, and they cost no other zone anything.
        const bool busy = std::any_of(group.requests.begin(), group.requests.end(),
                                      [](const Request& r) { return r.zone->framesInFlight > 0; });
        if (busy) {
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
        if (auto slot = group.requests.front().zone->acquireSurface()) {
            group.slot = *slot;
            committed = commitGroup(std::move(group)) || committed;
            continue;
        }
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

bool V2FrameBatch::commitGroup(Group group) {
    const V2ZoneRef zone = group.requests.front().zone;
    auto commands = device_->makeCommandBuffer();
    if (!commands) {
        zone->surfaces->release(group.slot.index, false);
        return false;
    }
    auto samples = takeSamples();
    if (!zone->encode(*commands, group.slot.texture, {}, group.requests.front().time, samples, 0)) {
        // Costs only this group's frame: its slot goes back and its zones count an error.
        zone->surfaces->release(group.slot.index, false);
        for (const Request& request : group.requests) request.zone->recordCompletion(true, 0.0);
        returnSamples(std::move(samples));
        return false;
    }
    for (const Request& request : group.requests) {
        request.zone->recordSubmitted();
        ++request.zone->framesInFlight;
    }
    {
        std::lock_guard guard(lock_);
        ++counters_.commits;
        ++counters_.renderPasses;
        counters_.reusedPasses += static_cast<std::int64_t>(group.requests.size()) - 1;
        ++inFlight_;
    }
    // Completion handlers run on the main queue, so completion and publication happen together.
    auto held = std::make_shared<Group>(std::move(group));
    commands->addCompletedHandler([batch = shared_from_this(), samples, held](gpu::CommandBuffer& done) {
        batch->completion(done, samples, held);
    });
    commands->commit();
    return true;
}

std::shared_ptr<gpu::CounterSampleBuffer> V2FrameBatch::takeSamples() {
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
    const gpu::TimestampPair now = device_->sampleTimestamps();
    double secondsPerTick = 1e-9;
    if (now.gpuNanoseconds > calibration_.gpuNanoseconds)
        secondsPerTick = static_cast<double>(now.cpuNanoseconds - calibration_.cpuNanoseconds) /
                         static_cast<double>(now.gpuNanoseconds - calibration_.gpuNanoseconds) * 1e-9;
    std::optional<double> share;
    if (samples)
        if (const auto data = samples->resolve(0, gpu::CounterSampleBuffer::samplesPerPass)) {
            const std::uint64_t* s = data->data();
            const auto bad = gpu::CounterSampleBuffer::errorValue;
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
    publish(*group, failed);
}

void V2FrameBatch::publishReleased() {
    if (held_.empty()) return;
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
        "GPU completion then one disabled-actions transaction per zone; a zone with a frame in flight drops its next";
    return d;
}

}  // namespace zorvik
