#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/dispatch.h"
#include "base/file_queue.h"
#include "base/user_defaults.h"

namespace zorvik {

enum class ResourceImpact { low = 0, medium = 1, high = 2 };

// One measurement of one theme. Stored as a JSON object keyed by the field names; absent
// optionals are left out.
struct ResourceUse {
    double cpu = 0;         // % of one core
    double gpu = 0;         // % of wall time
    double memoryMB = 0;    // mean footprint, MiB
    double seconds = 0;     // wall time covered
    std::int64_t displays = 0;
    double megapixels = 0;  // backing pixels of all views / 1,000,000
    double fps = 0;
    std::optional<double> date;  // seconds since 2001-01-01 UTC
    // Reference data only.
    std::optional<double> compositorCPU;
    std::optional<double> systemGPUPlaying;
    std::optional<double> systemGPUPaused;
    std::optional<double> powerW;

    friend bool operator==(const ResourceUse&, const ResourceUse&) = default;

    // JSONDecodeError when a required key is missing or of the wrong type.
    static ResourceUse fromJSON(const nlohmann::json& object);
    nlohmann::json toJSON() const;

    ResourceImpact impact() const;
};

// What the gallery shows for a theme, and where the figures come from.
struct ResourceReading {
    enum class Source { thisMac, reference };
    ResourceUse use;
    Source source = Source::thisMac;
    std::string machine;
    std::optional<std::string> date;
};

// One reading of the process counters, nanoseconds and bytes.
struct UsageSample {
    std::uint64_t wall = 0;
    std::uint64_t cpu = 0;
    std::optional<std::uint64_t> gpu;
    std::uint64_t footprint = 0;
};

// Measures what this process costs while one theme plays the same set-up, keeps one merged
// measurement per theme in the user defaults and rates it. Main thread only; the counters of a
// step are read on the file queue (file_queue.h), and the step goes on on the main queue when they
// arrive, steps in the order they were asked for. One reading is on its way at a time: a step
// asked for while one is waiting or being read takes the place of any other still waiting, so
// steps asked for faster than the counters can be read are skipped, never queued, and the last
// one asked for is taken.
class ResourceMonitor {
public:
    struct Hooks {
        std::function<UsageSample()> sample;    // the process counters; called on the file queue
        std::function<double()> now;            // seconds since 2001-01-01 UTC
        std::function<std::string()> machine;   // this machine's description
    };
    static Hooks systemHooks();

    // `resources`: the folder holding "Gallery/resource_reference.json"; none for no reference.
    ResourceMonitor(UserDefaults& defaults, std::optional<std::filesystem::path> resources,
                    Hooks hooks = systemHooks());

    // One sampling step: returns at once; the step is taken once its counters are read, unless
    // a later step takes its place first. A monitor that goes first takes nothing in.
    void record(const std::optional<std::string>& theme, std::int64_t generation, std::int64_t displays,
                double megapixels, double fps);
    std::optional<ResourceReading> reading(const std::string& theme) const;
    nlohmann::json diagnostics() const;

    const std::map<std::string, ResourceUse>& measured() const { return measured_; }
    const std::map<std::string, double>& live() const { return live_; }

    static UsageSample sample();
    static std::optional<std::uint64_t> gpuTime();
    static ResourceUse merge(const ResourceUse& newer, const std::optional<ResourceUse>& stored);

private:
    struct Window {
        double cpu = 0, gpu = 0, wall = 0, footprint = 0;
        std::int64_t samples = 0;
    };
    void step(const UsageSample& s, const std::optional<std::string>& theme, std::int64_t generation,
              std::int64_t displays, double megapixels, double fps);
    void save();

    UserDefaults& defaults_;
    Hooks hooks_;
    std::map<std::string, ResourceUse> measured_;
    std::map<std::string, ResourceUse> reference_;
    std::string referenceMachine_;
    std::optional<std::string> referenceDate_;
    std::optional<std::string> key_;
    std::optional<std::uint64_t> eligibleSince_;
    std::optional<UsageSample> previous_;
    Window window_;
    std::optional<UsageSample> last_;
    std::map<std::string, double> live_;
    // Counters on their way back hold it weakly: gone with the monitor.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
    // Where the counters are read: one reading at a time, the latest step's.
    std::shared_ptr<LatestTaskLane> readings_ = LatestTaskLane::make(dispatchFileWork);
};

}  // namespace zorvik
