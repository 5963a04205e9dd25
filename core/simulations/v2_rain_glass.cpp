#include "core/simulations/v2_rain_glass.h"

#include <algorithm>
#include <cmath>

#include "base/constants.h"
#include "core/simulations/split_mix.h"

namespace zorvik {

namespace {

constexpr std::uint64_t beadSlotSalt = 1;
constexpr std::uint64_t runnerSlotSalt = 3;
// The reader's per-glass limits; a model built outside the reader with more gets none.
constexpr double maximumBeads = 4000;
constexpr double maximumRunners = 64;
// Far beyond any glass the reader admits (period 86 400 s over lives of at least 2.8 s), and
// far inside the range of a 64-bit cycle number.
constexpr double maximumLives = 2147483647.0;

bool finite(double x) { return std::isfinite(x); }

// A range key: used only when present and not null; a missing or non-numeric end reads as 0.
V2RainGlass::Range readRange(const SceneNode& spec, const char* key, V2RainGlass::Range defaults) {
    const SceneNode node = spec.member(key);
    if (node.isNull()) return defaults;
    return {node.number("min", 0), node.number("max", 0)};
}

// The low 32 bits of a whole number; the default for a value no 64-bit whole number holds.
std::uint32_t readColor(const SceneNode& node, const char* key, std::uint32_t defaults) {
    const SceneNode value = node.member(key);
    if (!value.isNumber()) return defaults;
    const double x = value.numberValue();
    if (!(x > -9.2e18 && x < 1.8e19)) return defaults;
    const auto whole = x < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(x)) : static_cast<std::uint64_t>(x);
    return static_cast<std::uint32_t>(whole & 0xFFFFFFFFu);
}

// A slot count the model can hold: 0 for anything negative, non-finite or beyond the limit.
std::int64_t readCount(const SceneNode& spec, const char* key, double defaults, double limit) {
    const double x = spec.number(key, defaults);
    if (!(x >= 0 && x <= limit)) return 0;
    return static_cast<std::int64_t>(x);
}

bool ordered(V2RainGlass::Range range) {
    return finite(range.lower) && finite(range.upper) && range.lower <= range.upper;
}

}  // namespace

double V2RainGlass::Noise::next() {
    state += 0x9E3779B97F4A7C15ULL;
    return static_cast<double>(mix(state) >> 11) * 0x1.0p-53;
}

std::uint64_t V2RainGlass::mix(std::uint64_t z) { return splitMix64(z); }

std::uint64_t V2RainGlass::hash(std::uint64_t seed, std::uint64_t salt, std::uint64_t slot, std::uint64_t cycle) {
    return mix(seed + mix(cycle ^ (slot << 28) ^ (salt << 56)));
}

V2RainGlass::V2RainGlass(const SceneNode& spec, double referenceWidth, double sceneHeight, double scenePeriod) {
    readSpec(spec, referenceWidth, sceneHeight, scenePeriod);

    Noise phases{mix(seed)};
    gustPhases.first = tau * phases.next();
    gustPhases.second = tau * phases.next();

    beadSlots = makeSlots(beadCount_, beadSeconds_, beadSlotSalt);
    runnerSlots = makeSlots(runnerCount_, runnerSeconds_, runnerSlotSalt);
    runnersByPane.assign(panes.size(), {});
    beadsByPane.assign(panes.size(), {});
    for (std::size_t i = 0; i < runnerSlots.size(); ++i)
        runnersByPane[static_cast<std::size_t>(runnerSlots[i].pane)].push_back(static_cast<int>(i));
    for (std::size_t i = 0; i < beadSlots.size(); ++i)
        beadsByPane[static_cast<std::size_t>(beadSlots[i].pane)].push_back(static_cast<int>(i));

    beadK_.assign(beadSlots.size(), std::numeric_limits<std::int64_t>::min());
    beadNow_.assign(beadSlots.size(), Bead{});
    runnerK_.assign(runnerSlots.size(), std::numeric_limits<std::int64_t>::min());
    runnerNow_.assign(runnerSlots.size(), Life{});

    // A wipe search looks at the runner cycles one bead's life overlaps. The beads alive at one
    // time overlap the cycles within one bead life either side of it, so each runner slot keeps
    // that many lives and a frame's searches never evict a life another bead still needs. (The
    // size only saves work: an evicted life is made again, identical. The cap bounds memory for
    // glasses the reader refuses.)
    double longestBead = 0;
    for (const auto& slot : beadSlots) longestBead = std::max(longestBead, slot.duration);
    lifeCaches_.resize(runnerSlots.size());
    for (std::size_t r = 0; r < runnerSlots.size(); ++r) {
        const double span = std::min(2 * longestBead / runnerSlots[r].duration, 1024.0);
        const auto capacity = static_cast<std::size_t>(span) + 3;
        lifeCaches_[r].lifeNumber.assign(capacity, -1);
        lifeCaches_[r].lives.assign(capacity, Life{});
    }
}

void V2RainGlass::readSpec(const SceneNode& spec, double referenceWidth, double sceneHeight, double scenePeriod) {
    const double w = referenceWidth, h = sceneHeight;
    width = w;
    const double seedNumber = spec.number("seed", 1);
    const bool seedFits = seedNumber >= 0 && seedNumber < 18446744073709551616.0;
    seed = seedFits ? static_cast<std::uint64_t>(seedNumber) : 0;
    period = spec.number("period", scenePeriod);
    for (const auto& pane : spec.member("panes").isArray() ? spec.member("panes").arrayValue() : SceneNode::Array{}) {
        if (!pane.isObject()) {
            panes.push_back({});
            continue;
        }
        const double left = pane.number("left", 0), top = pane.number("top", 0);
        const double right = pane.number("right", 0), bottom = pane.number("bottom", 0);
        panes.push_back({w * left, h * top, w * std::abs(right - left), h * std::abs(bottom - top)});
    }
    alpha = spec.number("alpha", 1);
    trail = spec.number("trailSeconds", 2.5);
    beadRadius = readRange(spec, "beadRadiusDp", beadRadius);
    runnerRadius = readRange(spec, "runnerRadiusDp", runnerRadius);
    speed = readRange(spec, "speedDp", speed);
    const SceneNode lightNode = spec.member("light");
    light = {w * lightNode.number("u", 0), h * lightNode.number("v", 0)};
    reach = w * lightNode.number("reach", 0.6);
    const SceneNode gustNode = spec.member("gust");
    gustMinimum = gustNode.number("minimum", 0.55);
    const SceneNode cycles = gustNode.member("cycles");
    if (cycles.isArray()) {
        std::vector<double> numbers;
        for (const auto& element : cycles.arrayValue())
            if (element.isNumber()) numbers.push_back(element.numberValue());
        if (numbers.size() == 2) gustCycles = {numbers[0], numbers[1]};
    }
    highlight = readColor(spec, "highlightColor", highlight);
    const SceneNode lensNode = spec.member("lens");
    lens = {readColor(lensNode, "top", lens[0]), readColor(lensNode, "middle", lens[1]),
            readColor(lensNode, "bottom", lens[2])};
    beadSeconds_ = spec.number("beadSeconds", 28);
    runnerSeconds_ = spec.number("runnerSeconds", 36);

    // Slots need somewhere to live, a period to divide and a life length; beads and runners also
    // need their ranges in order. What is missing leaves those slots out.
    const bool common = seedFits && !panes.empty() && finite(period) && period > 0;
    beadCount_ = common && finite(beadSeconds_) && beadSeconds_ > 0 && ordered(beadRadius)
                     ? readCount(spec, "beads", 2400, maximumBeads)
                     : 0;
    runnerCount_ = common && finite(runnerSeconds_) && runnerSeconds_ > 0 && finite(trail) && ordered(runnerRadius) &&
                           ordered(speed)
                       ? readCount(spec, "runners", 14, maximumRunners)
                       : 0;
}

std::vector<V2RainGlass::Slot> V2RainGlass::makeSlots(std::int64_t count, double seconds, std::uint64_t salt) const {
    double total = 0;
    for (const auto& pane : panes) total += pane.width * pane.height;
    std::vector<Slot> slots;
    slots.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        Noise noise{hash(seed, salt, static_cast<std::uint64_t>(i), 0)};
        Slot slot;
        const double u = noise.next();
        slot.pane = static_cast<int>(panes.size()) - 1;
        double sum = 0;
        for (std::size_t p = 0; p < panes.size(); ++p) {
            sum += panes[p].width * panes[p].height;
            if (sum / total > u) {
                slot.pane = static_cast<int>(p);
                break;
            }
        }
        const double lives = period / (seconds * (0.7 + 0.6 * noise.next()));
        slot.lives = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::min(lives, maximumLives)));
        slot.duration = period / static_cast<double>(slot.lives);
        slot.offset = noise.next() * slot.duration;
        slots.push_back(slot);
    }
    return slots;
}

double V2RainGlass::gust(double at) const {
    const double theta = tau * at / period;
    const double wave = std::sin(theta * gustCycles.first + gustPhases.first) +
                        std::sin(theta * gustCycles.second + gustPhases.second);
    return gustMinimum + (1 - gustMinimum) * (0.5 + wave / 4);
}

int V2RainGlass::direction(double x, double y) const {
    const double turns = std::atan2(light.y - y, light.x - x) / tau * directions;
    const auto index = static_cast<int>(std::round(turns));
    return ((index % directions) + directions) % directions;
}

int V2RainGlass::glintLevel(double glint) {
    const double level = 4 * glint;
    if (!(level > 0)) return 0;
    return level >= 3 ? 3 : static_cast<int>(level);
}

}  // namespace zorvik
