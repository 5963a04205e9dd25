/*
 * Builds a field spec from a scene node, checking each member through V2Validation and storing the
 * checked values, with defaults for absent optional members. The style is looked up first, because
 * the style version and the parameter block are checked against it. The period must divide a scene
 * period that divides 720 seconds, and fps and render scale must come from small fixed sets. A
 * non-opaque composite needs a mask; an opaque one needs the full region and no mask.
 */
#include "core/fields/v2_field_spec.h"

#include <cmath>

#include "core/fields/canonical_json.h"
#include "core/fields/v2_field_registry.h"
#include "core/json/v2_validation.h"

namespace zorvik {

namespace {

const char* const kNumeric = "invalid numeric value";
// The largest 32-bit unsigned value, so the casts of checked seeds to std::uint32_t stay in range.
constexpr double kMaxSeed = 4294967295.0;

// a divides b: a whole number of a-long loops fills b exactly (up to rounding of the quotient).
bool divides(double a, double b) {
    // Rejects a non-positive a, an a larger than b, and NaN, since every comparison with NaN is
    // false. For example, divides(60, 720) gives q = 12 and is true; divides(50, 720) gives q =
    // 14.4 and is false.
    if (!(a > 0 && a <= b)) return false;
    const double q = b / a;
    return std::fabs(q - std::round(q)) < 1e-9;
}

bool isOneOf(double value, std::initializer_list<double> allowed) {
    for (const double a : allowed)
        if (value == a) return true;
    return false;
}

double required(const SceneNode& node, const std::string& key, bool integer, double min, double max) {
    return V2Validation::number(node, key, 0, true, integer, min, max);
}

// Passes false for both the required and the integer flags, so fps and renderScale are then
// matched against exact sets.
double optional(const SceneNode& node, const std::string& key, double defaultValue, double min, double max) {
    return V2Validation::number(node, key, defaultValue, false, false, min, max);
}

// The text of an optional text member: its default when absent, empty when it is not text.
std::string textOr(const SceneNode& node, const std::string& key, const std::string& defaultValue) {
    return node.hasKey(key) ? node.member(key).stringValue() : defaultValue;
}

bool isFinite(const FieldVector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

}  // namespace

FieldVector V2FieldSpec::encodedRGB(const SceneNode& node, const std::string& field) {
    V2Validation::require(node.isArray() && node.arrayValue().size() == 3, field,
                          "three encoded RGB components required");
    const auto& c = node.arrayValue();
    for (const auto& component : c)
        V2Validation::require(V2Validation::isValidNumber(component, false, 0, 1), field, kNumeric);
    // The components stay encoded, as given in 0…1, and w is 0.
    return FieldVector::of(c[0].numberValue(), c[1].numberValue(), c[2].numberValue(), 0);
}

V2FieldSpec::V2FieldSpec(const SceneNode& node, double scenePeriod)
    : V2FieldSpec(node, scenePeriod,
                  [](std::string_view name) -> const V2FieldStyle& { return V2FieldRegistry::style(name); }) {}

// The style lookup is passed in; the other constructor supplies the registry.
V2FieldSpec::V2FieldSpec(const SceneNode& node, double scenePeriod, const StyleLookup& styleLookup) {
    V2Validation::validateKeys(
        node, "zones.field",
        {"id", "mode", "style", "styleVersion", "region", "period", "palette", "seed", "composite"},
        {"fps", "renderScale", "colorSpace", "mask", "background", "grain", "posterTime", "parameters"});
    const SceneNode mode = node.member("mode");
    V2Validation::require(mode.isString() && mode.stringValue() == "field", "field.mode", "field required");

    style = &styleLookup(node.member("style").stringValue());

    // Must follow the style lookup, because the version has to equal style->version.
    version = static_cast<std::int64_t>(required(node, "styleVersion", true, 1, 100));
    V2Validation::require(version == style->version, "field.styleVersion", "unsupported style version");

    period = required(node, "period", false, 1, 720);
    // For example, a scene period of 120 divides 720 six times and a field period of 30 divides it
    // four times, so this passes; a field period of 50 gives 2.4 and fails.
    V2Validation::require(std::isfinite(scenePeriod) && scenePeriod > 0 && scenePeriod <= 720 &&
                              divides(scenePeriod, 720) && divides(period, scenePeriod),
                          "field.period", "field period must divide scene period, which must divide 720 seconds");

    fps = optional(node, "fps", 12, 8, 24);
    V2Validation::require(isOneOf(fps, {8, 12, 24}), "field.fps", "24, 12 or 8 required (integer subdivision of 24)");

    renderScale = optional(node, "renderScale", 0.5, 0.25, 1);
    V2Validation::require(isOneOf(renderScale, {0.25, 0.5, 1}), "field.renderScale", "1, 0.5 or 0.25 required");

    const auto colorCase = fromRawValue<V2FieldColor>(textOr(node, "colorSpace", "srgb"));
    const auto compositeCase = fromRawValue<V2FieldComposite>(node.member("composite").stringValue());
    V2Validation::require(colorCase && compositeCase, "field.colorSpace/composite", "unsupported value");
    color = *colorCase;
    composite = *compositeCase;

    const SceneNode regionNode = node.member("region");
    V2Validation::validateKeys(regionNode, "field.region", {"left", "top", "right", "bottom"}, {});
    V2Validation::region(regionNode, "field.region");
    region = regionNode.regionRect();

    // This runs only after composite and region have been assigned.
    if (!isOpaque()) {
        const SceneNode maskNode = node.member("mask");
        V2Validation::require(maskNode.isString() && !maskNode.stringValue().empty(), "field.mask",
                              "hybrid fields require a master-size alpha PNG");
        mask = maskNode.stringValue();
    } else {
        V2Validation::require(region == Rect{0, 0, 1, 1} && !node.hasKey("mask"), "field.composite",
                              "opaque requires the full viewport and no mask");
    }

    seed = static_cast<std::uint32_t>(required(node, "seed", true, 0, kMaxSeed));

    const auto colors = V2Validation::array(node, "palette", true);
    V2Validation::require(colors.size() >= 2 && colors.size() <= 8, "field.palette", "2...8 RGB colors required");
    for (const auto& entry : colors) palette.push_back(encodedRGB(entry, "field.palette"));

    // An absent background falls back to a fixed dark encoded colour.
    ground = node.hasKey("background") ? encodedRGB(node.member("background"), "field.background")
                                       : FieldVector{0.012f, 0.018f, 0.04f, 0};

    if (!node.hasKey("grain")) {
        grain = 0.012;
        // Without a grain member, the grain seed is the field seed XORed with a fixed constant, so
        // it changes whenever the seed changes.
        grainSeed = seed ^ 0xA57E13u;
    } else {
        const SceneNode grainNode = node.member("grain");
        V2Validation::validateKeys(grainNode, "field.grain", {"amount", "seed"}, {});
        grain = required(grainNode, "amount", false, 0, 0.08);
        grainSeed = static_cast<std::uint32_t>(required(grainNode, "seed", true, 0, kMaxSeed));
    }

    // The upper bound is the period that was already checked, so this must come after it.
    posterTime = optional(node, "posterTime", 0, 0, period);

    // An absent parameters member falls back to the style's defaults, and the style turns either
    // into rows of four-component vectors.
    parameters =
        style->uniformBlock(node.hasKey("parameters") ? node.member("parameters") : style->defaultParameters());
    // The block must have 1 to 32 rows, with every component finite.
    bool blockIsValid = !parameters.empty() && parameters.size() <= 32;
    for (const auto& row : parameters) blockIsValid = blockIsValid && isFinite(row);
    V2Validation::require(blockIsValid, "field.parameters", "invalid style uniform block");

    // Only a style with an extra pass is checked: its scale must be 0.25, 0.5 or 1, and its gain
    // must be finite and non-negative.
    if (const auto& extra = style->extraPass)
        V2Validation::require(isOneOf(extra->scale, {0.25, 0.5, 1}) && std::isfinite(extra->gain) && extra->gain >= 0,
                              "field.extraPass", "invalid low-resolution pass descriptor");

    key = canonicalJSON(node);
}

}  // namespace zorvik
