#include "core/fields/styles/silk_petals.h"

#include "core/fields/styles/style_parsing.h"
#include "core/json/v2_validation.h"

namespace zorvik {

namespace fp = field_parameters;

namespace {

const char* const kPetal = "silkPetals.petal";

std::array<float, 2> viewportPoint(const SceneNode& node, const std::string& key) {
    const auto entries = V2Validation::array(node, key, true);
    V2Validation::require(entries.size() == 2, "silkPetals." + key, "two viewport coordinates required");
    std::array<float, 2> point{};
    for (std::size_t i = 0; i < 2; ++i) {
        V2Validation::checkNumber(entries[i], key, false, -0.6, 1.6);
        point[i] = static_cast<float>(entries[i].numberValue());
    }
    return point;
}

float dot(std::array<float, 2> a, std::array<float, 2> b) {
    return a[0] * b[0] + a[1] * b[1];
}
std::array<float, 2> minus(std::array<float, 2> a, std::array<float, 2> b) {
    return {a[0] - b[0], a[1] - b[1]};
}

float narrow(double value) {
    return static_cast<float>(value);
}

}  // namespace

SilkPetals::Petal::Petal(const SceneNode& node) {
    V2Validation::validateKeys(node, kPetal, {"start", "control", "end", "width"},
                               {"taper", "offset", "phase", "skew"});
    start = viewportPoint(node, "start");
    control = viewportPoint(node, "control");
    end = viewportPoint(node, "end");
    // A sheet needs a long, open centreline whose control point lies between its ends, or the
    // closest-point search and the lens profile degenerate. Checked in the shader's precision.
    const auto cs = minus(control, start), ec = minus(end, control), es = minus(end, start);
    V2Validation::require(dot(cs, cs) > 0.04f && dot(ec, ec) > 0.04f && dot(es, es) > 0.16f, kPetal,
                          "a large nondegenerate centreline is required");
    V2Validation::require(dot(cs, es) > 0.02f && dot(ec, es) > 0.02f, kPetal, "control must advance along the chord");
    width = narrow(V2Validation::number(node, "width", 0, true, false, 0.05, 0.42));
    taper = narrow(fp::number(node, "taper", 0.75, 0.7, 1.8));
    skew = narrow(fp::number(node, "skew", 1.5, 1, 1.8));
    offset = narrow(fp::number(node, "offset", 0, -0.5, 0.5));
    phase = narrow(fp::number(node, "phase", 0, 0, 6.28318530718));
}

std::array<FieldVector, 3> SilkPetals::Petal::packed() const {
    return {{
        {start[0], start[1], control[0], control[1]},
        {end[0], end[1], width, taper},
        {offset, phase, skew, 0},
    }};
}

const SceneNode& SilkPetals::defaultPetals() {
    static const SceneNode petals = SceneNode::decode(R"([
        {"start": [0.05, 1.3], "control": [0.85, 0.85], "end": [1.15, 0.12],
         "width": 0.30, "taper": 0.8, "skew": 1.5, "offset": -0.20, "phase": 2.0},
        {"start": [-0.25, 1.1], "control": [-0.03, 0.45], "end": [0.35, 0.22],
         "width": 0.34, "taper": 0.75, "skew": 1.5, "offset": -0.35, "phase": 4.0},
        {"start": [-0.10, 1.15], "control": [0.35, 0.55], "end": [0.72, 0.18],
         "width": 0.38, "taper": 0.7, "skew": 1.6, "offset": -0.10, "phase": 0.2},
        {"start": [0.03, 1.4], "control": [0.52, 0.93], "end": [0.90, 0.60],
         "width": 0.24, "taper": 0.8, "skew": 1.4, "offset": 0.18, "phase": 5.1}
    ])");
    return petals;
}

SilkPetals::Parameters::Parameters(const SceneNode& node) {
    fp::checkKeys(node, name,
                  {"petals",     "alpha",       "edgeGlow",   "edgeWidth",    "drift",       "fold",     "widthPhase",
                   "vignette",   "bloom",       "shadow",     "translucency", "lightRoll",   "breath",   "foldBreath",
                   "colorSlide", "driftCycles", "rollCycles", "breathCycles", "colorCycles", "highlight"});
    const auto sheets =
        node.hasKey("petals") ? V2Validation::array(node, "petals", true) : defaultPetals().arrayValue();
    V2Validation::require(sheets.size() >= 3 && sheets.size() <= 6, "silkPetals.petals", "3...6 sheets required");
    for (const auto& sheet : sheets) petals.emplace_back(sheet);

    alpha = narrow(fp::number(node, "alpha", 0.62, 0.35, 0.8));
    edgeGlow = narrow(fp::number(node, "edgeGlow", 0.7, 0, 1));
    edgeWidth = narrow(fp::number(node, "edgeWidth", 0.014, 0.01, 0.04));
    drift = narrow(fp::number(node, "drift", 0.045, 0, 0.08));
    fold = narrow(fp::number(node, "fold", 1.2, 0.15, 2));
    widthPhase = narrow(fp::number(node, "widthPhase", 0.025, 0, 0.05));
    vignette = narrow(fp::number(node, "vignette", 0.18, 0, 0.4));
    bloom = narrow(fp::number(node, "bloom", 0.35, 0, 0.5));
    shadow = narrow(fp::number(node, "shadow", 0.42, 0, 0.8));
    translucency = narrow(fp::number(node, "translucency", 0.35, 0, 0.6));
    lightRoll = narrow(fp::number(node, "lightRoll", 0.95, 0, 1.5));
    breath = narrow(fp::number(node, "breath", 0.13, 0, 0.25));
    foldBreath = narrow(fp::number(node, "foldBreath", 0.2, 0, 0.3));
    colorSlide = narrow(fp::number(node, "colorSlide", 0.18, 0, 0.4));
    driftCycles = narrow(static_cast<double>(fp::whole(node, "driftCycles", 4, 1, 40)));
    rollCycles = narrow(static_cast<double>(fp::whole(node, "rollCycles", 10, 1, 40)));
    breathCycles = narrow(static_cast<double>(fp::whole(node, "breathCycles", 6, 1, 40)));
    colorCycles = narrow(static_cast<double>(fp::whole(node, "colorCycles", 5, 1, 40)));
    highlight = fp::highlight(node, name, {1.0f, 0.55f, 0.85f});
}

UniformBlock SilkPetals::Parameters::packed() const {
    UniformBlock block{
        {static_cast<float>(petals.size()), alpha, edgeGlow, edgeWidth},
        {drift, fold, widthPhase, vignette},
        {bloom, shadow, translucency, lightRoll},
        {breath, foldBreath, colorSlide, driftCycles},
        {rollCycles, breathCycles, colorCycles, 0},
        {highlight[0], highlight[1], highlight[2], 0},
    };
    for (const auto& petal : petals)
        for (const auto& row : petal.packed()) block.push_back(row);
    return block;
}

}  // namespace zorvik
