#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/fields/styles/prism_beams.h"
#include "core/fields/styles/soft_mesh.h"
#include "core/fields/v2_field_registry.h"
#include "core/fields/v2_field_spec.h"
#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

// A minimal valid entry: every required key, none of the optional ones.
nlohmann::json baseEntry() {
    return nlohmann::json::parse(R"({
        "id": "f1", "mode": "field", "style": "softMesh", "styleVersion": 1,
        "region": {"left": 0, "top": 0, "right": 1, "bottom": 1},
        "period": 60, "palette": [[0.1, 0.2, 0.3], [0.9, 0.8, 0.7]], "seed": 0, "composite": "opaque"})");
}

// The base entry with a JSON merge patch applied: members replaced, added, or removed by null.
SceneNode entry(const std::string& patch = "{}") {
    auto e = baseEntry();
    e.merge_patch(nlohmann::json::parse(patch));
    return SceneNode::decode(e.dump());
}

const std::string kHybrid = R"("composite": "over", "mask": "m")";

V2FieldSpec parseFor120(const SceneNode& node) {
    return V2FieldSpec(node, 120);
}

TEST(FieldSpecTest, RequiredKeysAloneTakeEveryDefault) {
    const V2FieldSpec spec(entry(), 120);
    EXPECT_EQ(spec.style, &V2FieldRegistry::style("softMesh"));
    EXPECT_EQ(spec.version, 1);
    EXPECT_EQ(spec.seed, 0u);
    EXPECT_EQ(spec.period, 60);
    EXPECT_EQ(spec.fps, 12);
    EXPECT_EQ(spec.renderScale, 0.5);
    EXPECT_EQ(spec.posterTime, 0);
    EXPECT_EQ(spec.color, V2FieldColor::srgb);
    EXPECT_EQ(spec.composite, V2FieldComposite::opaque);
    EXPECT_TRUE(spec.isOpaque());
    EXPECT_EQ(spec.region, (Rect{0, 0, 1, 1}));
    EXPECT_FALSE(spec.mask.has_value());
    EXPECT_EQ(spec.palette, (std::vector<FieldVector>{{0.1f, 0.2f, 0.3f, 0}, {0.9f, 0.8f, 0.7f, 0}}));
    EXPECT_EQ(spec.ground, (FieldVector{0.012f, 0.018f, 0.04f, 0}));
    EXPECT_EQ(spec.grain, 0.012);
    EXPECT_EQ(spec.grainSeed, 10845715u);
    EXPECT_EQ(spec.parameters, SoftMesh::uniformBlock(SoftMesh::defaultParameters()));
    EXPECT_EQ(V2FieldSpec(entry(R"({"seed": 7})"), 120).grainSeed, 7u ^ 0xA57E13u);
    EXPECT_EQ(V2FieldSpec(entry(R"({"seed": 4294967295})"), 120).grainSeed, 4294967295u ^ 0xA57E13u);
}

TEST(FieldSpecTest, ReadsEveryOptionalMember) {
    const V2FieldSpec spec(entry(R"({"style": "airglow", "composite": "screen", "mask": "zoneMask",
        "region": {"left": 0.25, "top": 0.1, "right": 0.75, "bottom": 0.6}, "seed": 4294967295,
        "fps": 24, "renderScale": 1, "colorSpace": "p3", "background": [0, 0.5, 1],
        "palette": [[0, 0, 0], [1, 1, 1], [0.5, 0.25, 0.125]], "grain": {"amount": 0.08, "seed": 99},
        "posterTime": 60, "parameters": {"intensity": 2}})"),
                           720);
    EXPECT_EQ(spec.style, &V2FieldRegistry::style("airglow"));
    EXPECT_EQ(spec.seed, 4294967295u);
    EXPECT_EQ(spec.fps, 24);
    EXPECT_EQ(spec.renderScale, 1);
    EXPECT_EQ(spec.color, V2FieldColor::p3);
    EXPECT_EQ(spec.composite, V2FieldComposite::screen);
    EXPECT_FALSE(spec.isOpaque());
    EXPECT_EQ(spec.region, (Rect{0.25, 0.1, 0.5, 0.5}));
    EXPECT_EQ(spec.mask, "zoneMask");
    EXPECT_EQ(spec.palette.size(), 3u);
    EXPECT_EQ(spec.palette[2], (FieldVector{0.5f, 0.25f, 0.125f, 0}));
    EXPECT_EQ(spec.ground, (FieldVector{0, 0.5f, 1, 0}));
    EXPECT_EQ(spec.grain, 0.08);
    EXPECT_EQ(spec.grainSeed, 99u);
    EXPECT_EQ(spec.posterTime, 60);
    EXPECT_EQ(spec.parameters[0].x, 2);
}

TEST(FieldSpecTest, EveryRuleRefusesWithItsFieldAndReason) {
    const std::string period = "field period must divide scene period, which must divide 720 seconds";
    const std::string unsupported = "unsupported value";
    const std::string hybrid = "hybrid fields require a master-size alpha PNG";
    const std::string opaque = "opaque requires the full viewport and no mask";
    const std::string colors = "2...8 RGB colors required";
    const std::string three = "three encoded RGB components required";
    const std::string nine = "[[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0],[0,0,0]]";
    const std::vector<Row> rows{
        {R"({"seed": null})", "zones.field", kKeys},
        {R"({"id": null})", "zones.field", kKeys},
        {R"({"feather": 0})", "zones.field", kKeys},
        {R"({"FPS": 12})", "zones.field", kKeys},
        {R"({"mode": "water"})", "field.mode", "field required"},
        {R"({"mode": 1})", "field.mode", "field required"},
        {R"({"style": "Airglow"})", "field.style", "unknown style: Airglow"},
        {R"({"style": 3})", "field.style", "unknown style: "},
        {R"({"styleVersion": 2})", "field.styleVersion", "unsupported style version"},
        {R"({"styleVersion": 1.5})", "styleVersion", kNumeric},
        {R"({"styleVersion": 0})", "styleVersion", kNumeric},
        {R"({"styleVersion": 101})", "styleVersion", kNumeric},
        {R"({"styleVersion": "1"})", "styleVersion", kNumeric},
        {R"({"period": 0.5})", "period", kNumeric},
        {R"({"period": 721})", "period", kNumeric},
        {R"({"period": 50})", "field.period", period},
        {R"({"period": 40, "posterTime": 40})", "", ""},
        {R"({"period": 120})", "", ""},
        {R"({"period": 240})", "field.period", period},
        {R"({"fps": 10})", "field.fps", "24, 12 or 8 required (integer subdivision of 24)"},
        {R"({"fps": 30})", "fps", kNumeric},
        {R"({"fps": "12"})", "fps", kNumeric},
        {R"({"fps": 8})", "", ""},
        {R"({"renderScale": 0.3})", "field.renderScale", "1, 0.5 or 0.25 required"},
        {R"({"renderScale": 2})", "renderScale", kNumeric},
        {R"({"renderScale": 0.25})", "", ""},
        {R"({"colorSpace": "P3"})", "field.colorSpace/composite", unsupported},
        {R"({"colorSpace": 1})", "field.colorSpace/composite", unsupported},
        {R"({"colorSpace": "p3"})", "", ""},
        {R"({"composite": "multiply"})", "field.colorSpace/composite", unsupported},
        {R"({"composite": 0})", "field.colorSpace/composite", unsupported},
        {R"({"region": [0, 0, 1, 1]})", "field.region", kObject},
        {R"({"region": {"feather": 0}})", "field.region", kKeys},
        {R"({"region": {"top": null}})", "field.region", kKeys},
        {R"({"region": {"left": -0.1}})", "left", kNumeric},
        {R"({"region": {"bottom": "1"}})", "bottom", kNumeric},
        {"{" + kHybrid + R"(, "region": {"left": 0.5, "right": 0.5}})", "field.region", "empty or inverted region"},
        {"{" + kHybrid + R"(, "region": {"top": 0.7, "bottom": 0.6}})", "field.region", "empty or inverted region"},
        {R"({"composite": "over"})", "field.mask", hybrid},
        {R"({"composite": "add", "mask": ""})", "field.mask", hybrid},
        {R"({"composite": "screen", "mask": 3})", "field.mask", hybrid},
        {"{" + kHybrid + "}", "", ""},
        {R"({"mask": "m"})", "field.composite", opaque},
        {R"({"mask": ""})", "field.composite", opaque},
        {R"({"mask": false})", "field.composite", opaque},
        {R"({"region": {"right": 0.9}})", "field.composite", opaque},
        {R"({"seed": -1})", "seed", kNumeric},
        {R"({"seed": 4294967296})", "seed", kNumeric},
        {R"({"seed": 1.5})", "seed", kNumeric},
        {R"({"palette": "red"})", "palette", kArray},
        {R"({"palette": [[1, 0, 0]]})", "field.palette", colors},
        {R"({"palette": )" + nine + "}", "field.palette", colors},
        {R"({"palette": [[1, 0.5], [0, 0, 0]]})", "field.palette", three},
        {R"({"palette": [[0, 0, 0], "red"]})", "field.palette", three},
        {R"({"palette": [[1.2, 0, 0], [0, 0, 0]]})", "field.palette", kNumeric},
        {R"({"palette": [[0, 0, 0], [0, null, 0]]})", "field.palette", kNumeric},
        {R"({"background": [1, 1]})", "field.background", three},
        {R"({"background": [0, 0, -0.1]})", "field.background", kNumeric},
        {R"({"grain": {"amount": 0.1, "seed": 1}})", "amount", kNumeric},
        {R"({"grain": {"amount": 0.01}})", "field.grain", kKeys},
        {R"({"grain": {"amount": 0.01, "seed": 1, "size": 2}})", "field.grain", kKeys},
        {R"({"grain": 0.01})", "field.grain", kObject},
        {R"({"grain": {"amount": 0.01, "seed": -1}})", "seed", kNumeric},
        {R"({"grain": {"amount": 0, "seed": 4294967295}})", "", ""},
        {R"({"posterTime": 60})", "", ""},
        {R"({"posterTime": -1})", "posterTime", kNumeric},
        {R"({"posterTime": 60.5})", "posterTime", kNumeric},
        // The style's own parser decides about "parameters", whatever their kind.
        {R"({"parameters": {"forms": 6}})", "forms", kNumeric},
        {R"({"parameters": {"speed": 1}})", "softMesh.parameters", kKeys},
        {R"({"parameters": [1]})", "softMesh.parameters", kObject},
        // The first failing step wins.
        {R"({"mode": "water", "style": "x"})", "field.mode", "field required"},
        {R"({"style": "x", "styleVersion": 0})", "field.style", "unknown style: x"},
        {R"({"fps": 10, "renderScale": 0.3})", "field.fps", "24, 12 or 8 required (integer subdivision of 24)"},
        {R"({"composite": "over", "region": {"left": 2}})", "left", kNumeric},
        {R"({"seed": -1, "palette": []})", "seed", kNumeric},
        {R"({"posterTime": -1, "parameters": {"forms": 6}})", "posterTime", kNumeric},
    };
    expectRows(parseFor120, rows, entry);
}

TEST(FieldSpecTest, RefusesWhatIsNotAnObject) {
    const std::vector<Row> rows{
        {"[]", "zones.field", kObject},
        {"null", "zones.field", kObject},
        {R"("field")", "zones.field", kObject},
    };
    expectRows(parseFor120, rows);
}

TEST(FieldSpecTest, FieldPeriodDividesTheScenePeriodWhichDivides720) {
    struct Case {
        double scenePeriod;
        double fieldPeriod;
        bool accepted;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const Case c : {Case{120, 40, true}, Case{120, 50, false}, Case{700, 70, false}, Case{700, 700, false},
                         Case{720, 720, true}, Case{720, 7.5, true}, Case{7.5, 2.5, true}, Case{1, 1, true},
                         Case{60, 120, false}, Case{0, 1, false}, Case{-120, 40, false}, Case{nan, 40, false},
                         Case{inf, 40, false}, Case{1440, 40, false}, Case{240, 7, false}, Case{240, 1.5, true}}) {
        SCOPED_TRACE(testing::Message() << c.scenePeriod << " / " << c.fieldPeriod);
        const SceneNode node = entry(R"({"period": )" + nlohmann::json(c.fieldPeriod).dump() + "}");
        if (c.accepted) {
            EXPECT_EQ(V2FieldSpec(node, c.scenePeriod).period, c.fieldPeriod);
            continue;
        }
        try {
            V2FieldSpec spec(node, c.scenePeriod);
            ADD_FAILURE() << "accepted";
        } catch (const ManifestV2Error& error) {
            EXPECT_EQ(error.field(), "field.period");
        }
    }
}

TEST(FieldSpecTest, KeyIsTheCanonicalEntry) {
    const V2FieldSpec spec(entry(), 120);
    EXPECT_EQ(spec.key, R"({"composite":"opaque","id":"f1","mode":"field","palette":[[0.1,0.2,0.3],[0.9,0.8,0.7]],)"
                        R"("period":60.0,"region":{"bottom":1.0,"left":0.0,"right":1.0,"top":0.0},"seed":0.0,)"
                        R"("style":"softMesh","styleVersion":1.0})");

    const SceneNode reordered = SceneNode::decode(R"({"composite": "opaque", "seed": 0, "palette": [[0.1, 0.2, 0.3],
        [0.9, 0.8, 0.7]], "period": 60, "region": {"bottom": 1, "right": 1, "top": 0, "left": 0},
        "styleVersion": 1, "style": "softMesh", "mode": "field", "id": "f1"})");
    EXPECT_EQ(V2FieldSpec(reordered, 120).key, spec.key);
    EXPECT_NE(V2FieldSpec(entry(R"({"period": 30})"), 120).key, spec.key);
    EXPECT_NE(V2FieldSpec(entry(R"({"parameters": {}})"), 120).key, spec.key);
}

// A style that breaks the rules the registry's styles keep, to reach the last checks.
struct Misbehaving {
    static const SceneNode& defaults() { return emptyFieldParameters(); }
    static UniformBlock empty(const SceneNode&) { return {}; }
    static UniformBlock tooLong(const SceneNode&) { return UniformBlock(33); }
    static UniformBlock longest(const SceneNode&) { return UniformBlock(32); }
    static UniformBlock notANumber(const SceneNode&) { return {{0, 0, 0, std::numeric_limits<float>::quiet_NaN()}}; }
    static UniformBlock infinite(const SceneNode&) { return {{std::numeric_limits<float>::infinity(), 0, 0, 0}}; }
    static UniformBlock one(const SceneNode&) { return {{1, 0, 0, 0}}; }
};

TEST(FieldSpecTest, RefusesBlocksAndExtraPassesTheShadersCannotUse) {
    auto parseWith = [](V2FieldStyle style) {
        return V2FieldSpec(entry(), 120, [&style](std::string_view) -> const V2FieldStyle& { return style; });
    };
    auto styleWith = [](UniformBlock (*block)(const SceneNode&), std::optional<V2FieldExtraPass> extra) {
        return V2FieldStyle{"test", 1, "", "testForms", "fieldFinish", &Misbehaving::defaults, extra, block};
    };
    struct Case {
        V2FieldStyle style;
        std::string field;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : std::vector<Case>{
             {styleWith(&Misbehaving::one, std::nullopt), ""},
             {styleWith(&Misbehaving::longest, std::nullopt), ""},
             {styleWith(&Misbehaving::empty, std::nullopt), "field.parameters"},
             {styleWith(&Misbehaving::tooLong, std::nullopt), "field.parameters"},
             {styleWith(&Misbehaving::notANumber, std::nullopt), "field.parameters"},
             {styleWith(&Misbehaving::infinite, std::nullopt), "field.parameters"},
             {styleWith(&Misbehaving::one, V2FieldExtraPass{"bloom", 0.25, 0}), ""},
             {styleWith(&Misbehaving::one, V2FieldExtraPass{"bloom", 0.3, 1}), "field.extraPass"},
             {styleWith(&Misbehaving::one, V2FieldExtraPass{"bloom", 2, 1}), "field.extraPass"},
             {styleWith(&Misbehaving::one, V2FieldExtraPass{"bloom", 0.5, -1}), "field.extraPass"},
             {styleWith(&Misbehaving::one, V2FieldExtraPass{"bloom", 0.5, nan}), "field.extraPass"},
             // The block is checked before the extra pass.
             {styleWith(&Misbehaving::empty, V2FieldExtraPass{"bloom", 2, 1}), "field.parameters"},
         }) {
        if (c.field.empty()) {
            EXPECT_NO_THROW(parseWith(c.style));
            continue;
        }
        try {
            parseWith(c.style);
            ADD_FAILURE() << "accepted; expected " << c.field;
        } catch (const ManifestV2Error& error) {
            EXPECT_EQ(error.field(), c.field);
            EXPECT_EQ(error.reason(), c.field == "field.parameters" ? "invalid style uniform block"
                                                                    : "invalid low-resolution pass descriptor");
        }
    }
}

TEST(FieldSpecTest, StyleVersionMustMatchTheStyle) {
    for (const auto& style : V2FieldRegistry::styles()) {
        SCOPED_TRACE(std::string(style.name));
        const std::string named = R"({"style": ")" + std::string(style.name) + R"(")";
        EXPECT_EQ(V2FieldSpec(entry(named + "}"), 120).style, &style);
        EXPECT_THROW(V2FieldSpec(entry(named + R"(, "styleVersion": 2})"), 120), ManifestV2Error);
    }
}

TEST(FieldEnumsTest, CasesAndTextsRoundTrip) {
    EXPECT_EQ(allCases<V2FieldColor>(), (std::array{V2FieldColor::srgb, V2FieldColor::p3}));
    EXPECT_EQ(allCases<V2FieldFinish>(), (std::array{V2FieldFinish::native, V2FieldFinish::direct}));
    EXPECT_EQ(allCases<V2FieldComposite>(), (std::array{V2FieldComposite::opaque, V2FieldComposite::over,
                                                        V2FieldComposite::add, V2FieldComposite::screen}));
    for (const auto c : allCases<V2FieldComposite>()) EXPECT_EQ(fromRawValue<V2FieldComposite>(rawValue(c)), c);
    EXPECT_EQ(rawValue(V2FieldFinish::direct), "direct");
    EXPECT_EQ(fromRawValue<V2FieldColor>("sRGB"), std::nullopt);
    EXPECT_EQ(compositeNumber(V2FieldComposite::opaque), 0);
    EXPECT_EQ(compositeNumber(V2FieldComposite::screen), 3);
    EXPECT_EQ(colorSpace(V2FieldColor::p3), ColorSpace::displayP3());
    EXPECT_EQ(colorSpace(V2FieldColor::srgb), ColorSpace::sRGB());
    using Mode = PrismBeams::SpectrumMode;
    EXPECT_EQ(allCases<Mode>(), (std::array{Mode::blended, Mode::separated}));
    EXPECT_EQ(rawValue(Mode::blended), "blended");
    EXPECT_EQ(rawValue(Mode::separated), "separated");
    EXPECT_EQ(fromRawValue<Mode>("separated"), Mode::separated);
    EXPECT_EQ(fromRawValue<Mode>("Separated"), std::nullopt);
}

}  // namespace
}  // namespace zorvik
