/*
 * Measures the process's own CPU, GPU and memory use while one theme plays, keeps the results per
 * theme in the user defaults, and answers a theme's reading from the shipped reference first and
 * from local measurements second. record takes a sample on the readings_ queue, then hands it to
 * step on the main thread. step updates the live figures on every call. It adds to a measurement
 * window only while one key holds: theme, generation, displays, whole megapixels and fps. Once 15
 * seconds of warm-up have passed and the window reaches 60 seconds, the result is merged into the
 * stored one and saved. Hooks supply the sampler, clock and machine name, and systemHooks gives
 * the real ones.
 */
#include "app/resource_monitor.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/dispatch.h"
#include "base/file_queue.h"
#include "base/files.h"
#include "base/iso8601.h"
#include "base/json.h"
#include "base/number_text.h"
#include "platform/gpu/gpu_time.h"
#include "platform/gpu/render_backend.h"
#include "platform/system/process_usage.h"

namespace zorvik {
namespace {

constexpr const char* kStoreKey = "resourceUse.v2";
// Removed at construction; its data is never read.
constexpr const char* kOldStoreKey = "resourceUse";
// 1 MiB cap on the reference file.
constexpr std::size_t kMaxReferenceBytes = 1 << 20;
// Monotonic nanoseconds: 15 s of warm-up, and 60 s of accumulated wall time before a result.
constexpr std::uint64_t kWarmUp = 15'000'000'000ULL;
constexpr double kResultWall = 60'000'000'000.0;
// Seconds: the most weight a stored measurement keeps in a merge.
constexpr double kOldWeightCap = 600;

// Throws for a missing or non-numeric key; decodeUses then fails as a whole.
double requiredNumber(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) throw JSONDecodeError(std::string("bad key \"") + key + "\"");
    return found->get<double>();
}

// Null counts the same as absent.
std::optional<double> optionalNumber(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_number()) throw JSONDecodeError(std::string("bad key \"") + key + "\"");
    return found->get<double>();
}

std::map<std::string, ResourceUse> decodeUses(const nlohmann::json& object) {
    if (!object.is_object()) throw JSONDecodeError("expected an object of measurements");
    std::map<std::string, ResourceUse> uses;
    for (const auto& [theme, use] : object.items()) uses.emplace(theme, ResourceUse::fromJSON(use));
    return uses;
}

// The whole part of megapixels for set-up keys and merges, safe for any double.
std::int64_t wholeMegapixels(double megapixels) {
    // NaN and infinities give 0. The clamp keeps the cast inside the int64 range; 5.9 gives 5 and
    // -1.5 gives -1.
    if (!std::isfinite(megapixels)) return 0;
    return static_cast<std::int64_t>(std::clamp(std::trunc(megapixels), -9.0e18, 9.0e18));
}

}  // namespace

ResourceUse ResourceUse::fromJSON(const nlohmann::json& object) {
    if (!object.is_object()) throw JSONDecodeError("expected a measurement object");
    ResourceUse use;
    use.cpu = requiredNumber(object, "cpu");
    use.gpu = requiredNumber(object, "gpu");
    use.memoryMB = requiredNumber(object, "memoryMB");
    use.seconds = requiredNumber(object, "seconds");
    const auto displays = object.find("displays");
    // Must be a JSON integer: a stored 2.0 parses as a float and is rejected.
    if (displays == object.end() || !displays->is_number_integer())
        throw JSONDecodeError("bad key \"displays\"");
    use.displays = displays->get<std::int64_t>();
    use.megapixels = requiredNumber(object, "megapixels");
    use.fps = requiredNumber(object, "fps");
    use.date = optionalNumber(object, "date");
    use.compositorCPU = optionalNumber(object, "compositorCPU");
    use.systemGPUPlaying = optionalNumber(object, "systemGPUPlaying");
    use.systemGPUPaused = optionalNumber(object, "systemGPUPaused");
    use.powerW = optionalNumber(object, "powerW");
    return use;
}

nlohmann::json ResourceUse::toJSON() const {
    nlohmann::json object = {{"cpu", cpu},           {"gpu", gpu}, {"memoryMB", memoryMB},
                             {"seconds", seconds},   {"displays", displays},
                             {"megapixels", megapixels}, {"fps", fps}};
    const std::pair<const char*, const std::optional<double>*> optionals[] = {
        {"date", &date},
        {"compositorCPU", &compositorCPU},
        {"systemGPUPlaying", &systemGPUPlaying},
        {"systemGPUPaused", &systemGPUPaused},
        {"powerW", &powerW}};
    for (const auto& [key, value] : optionals) {
        // Absent optionals are left out rather than written as null.
        if (*value) object[key] = **value;
    }
    return object;
}

ResourceImpact ResourceUse::impact() const {
    // Comparisons as written: a NaN fails each, so it rates high without power and reaches no
    // power threshold.
    if (powerW) {
        int reached = 0;
        // For example 0.25 W reaches the first two thresholds and rates medium. A memory of 1024
        // MB or more rates high whatever the power.
        for (const double threshold : {0.119, 0.198, 0.302, 0.352}) reached += *powerW >= threshold;
        if (memoryMB >= 1024 || reached == 4) return ResourceImpact::high;
        if (reached >= 2) return ResourceImpact::medium;
        return ResourceImpact::low;
    }
    // The compositor's share counts only when it is known and not negative; for example 20 + 10
    // gives 30, which is medium if the GPU figure is below 16.
    const double totalCPU = compositorCPU && *compositorCPU >= 0 ? cpu + *compositorCPU : cpu;
    double effectiveGPU = gpu;
    if (systemGPUPlaying && systemGPUPaused) {
        const double difference = *systemGPUPlaying - *systemGPUPaused;
        // The GPU figure is the larger of the process's own and the system's playing-minus-paused
        // difference.
        if (!std::isnan(difference)) effectiveGPU = std::max(gpu, difference);
    }
    if (totalCPU < 25 && effectiveGPU < 12 && memoryMB < 1024) return ResourceImpact::low;
    if (totalCPU < 40 && effectiveGPU < 16 && memoryMB < 1024) return ResourceImpact::medium;
    return ResourceImpact::high;
}

std::optional<std::uint64_t> ResourceMonitor::gpuTime() {
    // The kernel's account covers every GPU context of the process; without DRM descriptors
    // (software rendering) the command buffers' own timestamps are the account.
    if (const auto drm = drmEngineTime()) return drm;
    return gpu::processGPUTime();
}

UsageSample ResourceMonitor::sample() {
    UsageSample s;
    s.cpu = processCPUTime();
    s.footprint = processFootprint();
    s.wall = monotonicTime();
    s.gpu = gpuTime();
    return s;
}

ResourceMonitor::Hooks ResourceMonitor::systemHooks() {
    return {&ResourceMonitor::sample, [] { return referenceDateSeconds(std::chrono::system_clock::now()); },
            [] { return machineName(); }};
}

ResourceMonitor::ResourceMonitor(UserDefaults& defaults, std::optional<std::filesystem::path> resources, Hooks hooks)
    : defaults_(defaults), hooks_(std::move(hooks)) {
    // Runs on every start, so the old key never comes back.
    defaults_.remove(kOldStoreKey);
    // Only a binary value is decoded; anything else leaves no measurements.
    if (const auto stored = defaults_.value(kStoreKey); stored && stored->is_binary()) {
        try {
            const auto& bytes = stored->get_binary();
            measured_ = decodeUses(
                parseJSONStrict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
        } catch (const std::exception&) {
            measured_.clear();  // one bad entry spoils the whole map
        }
    }
    if (resources) {
        try {
            // The reference sits at <resources>/Gallery/resource_reference.json; a missing,
            // oversized or malformed file lands in the catch below.
            const Bytes bytes = readFileCapped(*resources / "Gallery" / "resource_reference.json", kMaxReferenceBytes);
            const nlohmann::json reference =
                parseJSONStrict(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
            if (!reference.is_object()) throw JSONDecodeError("expected an object");
            const auto machine = reference.find("machine");
            if (machine == reference.end() || !machine->is_string()) throw JSONDecodeError("bad key \"machine\"");
            std::optional<std::string> measured;
            // "measured" may be absent or null; any other non-text value rejects the whole file.
            if (const auto found = reference.find("measured"); found != reference.end() && !found->is_null()) {
                if (!found->is_string()) throw JSONDecodeError("bad key \"measured\"");
                measured = found->get<std::string>();
            }
            const auto themes = reference.find("themes");
            if (themes == reference.end()) throw JSONDecodeError("bad key \"themes\"");
            reference_ = decodeUses(*themes);
            referenceMachine_ = machine->get<std::string>();
            referenceDate_ = measured;
        } catch (const std::exception&) {
            // All three are cleared together, so a reading never mixes a partial reference with
            // another machine's name.
            reference_.clear();
            referenceMachine_.clear();
            referenceDate_.reset();
        }
    }
}

ResourceUse ResourceMonitor::merge(const ResourceUse& newer, const std::optional<ResourceUse>& stored) {
    // Only the same setup merges: equal displays, equal whole megapixels and equal fps; otherwise
    // the newer result replaces the stored one.
    if (!stored || stored->displays != newer.displays ||
        wholeMegapixels(stored->megapixels) != wholeMegapixels(newer.megapixels) || stored->fps != newer.fps)
        return newer;
    // However long the old measurement ran, it weighs at most as much as 600 s of new playback.
    const double w = std::min(stored->seconds, kOldWeightCap);
    const double v = newer.seconds;
    const double t = v + w;
    // The date and the optional figures come from the newer result alone. For example stored cpu
    // 30 over 1200 s and new cpu 20 over 60 s give w 600, t 660 and cpu (1200 + 18000) / 660 ≈
    // 29.1, with seconds 1260.
    ResourceUse merged = newer;
    merged.cpu = (newer.cpu * v + stored->cpu * w) / t;
    merged.gpu = (newer.gpu * v + stored->gpu * w) / t;
    merged.memoryMB = (newer.memoryMB * v + stored->memoryMB * w) / t;
    merged.seconds = newer.seconds + stored->seconds;
    return merged;
}

void ResourceMonitor::record(const std::optional<std::string>& theme, std::int64_t generation,
                             std::int64_t displays, double megapixels, double fps) {
    // The footprint walks every mapping of the process (smaps_rollup): tens of milliseconds in a
    // large one, which the main thread cannot spare while it presents frames. Calls faster than
    // that would otherwise queue readings without end.
    readings_->post([this, alive = std::weak_ptr<char>(alive_), sample = hooks_.sample, theme, generation, displays,
                     megapixels, fps] {
        const UsageSample s = sample();
        dispatchMain([this, alive, s, theme, generation, displays, megapixels, fps] {
            if (alive.lock()) step(s, theme, generation, displays, megapixels, fps);
        });
    });
}

void ResourceMonitor::step(const UsageSample& s, const std::optional<std::string>& theme, std::int64_t generation,
                           std::int64_t displays, double megapixels, double fps) {
    // The first call only stores last_; a sample whose wall time is not later than the previous
    // one updates nothing. CPU and wall share units, so 0.3 s of CPU over 1 s gives 30, a
    // percentage of one core.
    if (last_ && s.wall > last_->wall) {
        const double d = static_cast<double>(s.wall - last_->wall);
        live_ = {{"cpuPercent", (static_cast<double>(s.cpu) - static_cast<double>(last_->cpu)) * 100 / d},
                 {"footprintMB", static_cast<double>(s.footprint) / 1048576.0},
                 {"seconds", d / 1e9}};
        // GPU use is reported only when both samples have it and the counter has not gone
        // backwards.
        if (s.gpu && last_->gpu && *s.gpu >= *last_->gpu)
            live_["gpuPercent"] = static_cast<double>(*s.gpu - *last_->gpu) * 100 / d;
    }
    last_ = s;

    std::optional<std::string> key;
    if (theme) {
        // Including the generation makes a reload start a fresh window even for the same theme and
        // setup.
        key = *theme + "|" + std::to_string(generation) + "|" + std::to_string(displays) + "|" +
              std::to_string(wholeMegapixels(megapixels)) + "|" + numberText(fps);
    }
    // No theme, a changed key, or a first eligible call resets everything; this call only marks
    // the start of eligibility.
    if (!key || key_ != key || !eligibleSince_) {
        key_ = key;
        eligibleSince_ = key ? std::optional<std::uint64_t>(s.wall) : std::nullopt;
        previous_.reset();
        window_ = {};
        return;
    }
    // During warm-up only previous_ advances; the first call after a reset seeds it, and the
    // window sums the pairs that follow.
    if (s.wall - *eligibleSince_ < kWarmUp || !previous_) {
        previous_ = s;
        return;
    }
    // A missing or decreasing GPU counter throws away the window and starts over from this sample.
    if (!previous_->gpu || !s.gpu || *s.gpu < *previous_->gpu) {
        window_ = {};
        previous_ = s;
        return;
    }
    window_.cpu += static_cast<double>(s.cpu) - static_cast<double>(previous_->cpu);
    window_.gpu += static_cast<double>(*s.gpu - *previous_->gpu);
    window_.wall += static_cast<double>(s.wall - previous_->wall);
    // Footprints are summed per sample and averaged when the result is made.
    window_.footprint += static_cast<double>(s.footprint);
    window_.samples += 1;
    if (window_.wall < kResultWall) {
        previous_ = s;
        return;
    }
    ResourceUse result;
    // For example 12 s of CPU over 60 s of wall gives 20.
    result.cpu = window_.cpu * 100 / window_.wall;
    result.gpu = window_.gpu * 100 / window_.wall;
    result.memoryMB = window_.footprint / static_cast<double>(window_.samples) / 1048576.0;
    result.seconds = window_.wall / 1e9;
    result.displays = displays;
    result.megapixels = megapixels;
    result.fps = fps;
    result.date = hooks_.now();
    const auto stored = measured_.find(*theme);
    // Stored by theme alone, so each theme keeps one measurement; merge replaces it when the setup
    // differs.
    measured_[*theme] = merge(result, stored == measured_.end() ? std::nullopt : std::optional(stored->second));
    save();
    window_ = {};
    previous_ = s;
}

// Writes the whole map as compact JSON text inside a binary defaults value, the form the
// constructor reads back.
void ResourceMonitor::save() {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [theme, use] : measured_) object[theme] = use.toJSON();
    std::string text;
    try {
        text = object.dump();
    } catch (const nlohmann::json::exception&) {
        return;  // not encodable (a theme id that is not UTF-8): skip the save, keep it for this run
    }
    defaults_.set(kStoreKey, UserDefaults::Value::binary(std::vector<std::uint8_t>(text.begin(), text.end())));
}

std::optional<ResourceReading> ResourceMonitor::reading(const std::string& theme) const {
    // The reference wins over local results. A local reading carries the machine name as read now
    // and no date.
    if (const auto found = reference_.find(theme); found != reference_.end())
        return ResourceReading{found->second, ResourceReading::Source::reference, referenceMachine_, referenceDate_};
    if (const auto found = measured_.find(theme); found != measured_.end())
        return ResourceReading{found->second, ResourceReading::Source::thisMac, hooks_.machine(), std::nullopt};
    return std::nullopt;
}

nlohmann::json ResourceMonitor::diagnostics() const {
    return {{"method",
             "Zorvik process only: getrusage CPU (% of one core), GPU time from DRM fdinfo engine counters or "
             "the GL timestamps of completed command buffers, smaps_rollup Pss_Anon + Pss_Shmem + SwapPss "
             "footprint"},
            {"live", live_},
            // Which backend draws: "CPU", or the GL renderer's name ("" before the first window).
            {"renderer", gpu::renderBackendLabel()},
            {"measuredThemes", measured_.size()},
            {"referenceThemes", reference_.size()}};
}

}  // namespace zorvik
