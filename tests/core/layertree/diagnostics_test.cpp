#include <gtest/gtest.h>

#include "core/layertree/module_keys.h"
#include "core/layertree/v2_diagnostics.h"
#include "core/layertree/v2_write_counters.h"
#include "switches_fixture.h"

namespace zorvik {
namespace {

using DiagnosticsTest = test::EngineSwitchesTest;

TEST_F(DiagnosticsTest, DefaultSnapshotInTableOrder) {
    EXPECT_TRUE(V2Diagnostics::isDefault());
    const auto snapshot = V2Diagnostics::snapshot();
    const auto expected = nlohmann::ordered_json::parse(R"({
        "guards": true, "particlePrecompute": true, "shareImages": true, "counting": false,
        "freezeLayers": false, "suppressZones": false, "hiddenClasses": [], "probe": "off", "rate12": [],
        "linkRate": 0.0, "rainMetal": true, "frameSurfaces": true, "zoneRings": true, "displayImages": true,
        "foamTiles": true, "fieldRate": 12.0, "fieldScale": 0.5, "fieldFinish": "native", "fieldColor": "srgb"})");
    EXPECT_EQ(snapshot.dump(), expected.dump());
}

TEST_F(DiagnosticsTest, SnapshotSortsSetsAndIsDefaultNoticesEverySwitch) {
    V2Diagnostics::setHiddenClasses({"smoke", "blink", "leaf"});
    V2Diagnostics::setRate12({"water", "breath"});
    V2Diagnostics::setProbe(V2Diagnostics::Probe::tiny);
    const auto snapshot = V2Diagnostics::snapshot();
    EXPECT_EQ(snapshot["hiddenClasses"].dump(), R"(["blink","leaf","smoke"])");
    EXPECT_EQ(snapshot["rate12"].dump(), R"(["breath","water"])");
    EXPECT_EQ(snapshot["probe"], "tiny");
    EXPECT_FALSE(V2Diagnostics::isDefault());

    V2Diagnostics::resetAll();
    V2Diagnostics::setLinkRate(45);
    EXPECT_FALSE(V2Diagnostics::isDefault());
    V2Diagnostics::resetAll();
    V2Diagnostics::setFoamTiles(false);
    EXPECT_FALSE(V2Diagnostics::isDefault());
}

TEST_F(DiagnosticsTest, SetOverrideAcceptsOnlyTheListedValues) {
    struct Case {
        const char* name;
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"fieldRate", "24", true},    {"fieldRate", "8", true},      {"fieldRate", "12.0", true},
        {"fieldRate", " 24", false},  {"fieldRate", "24 ", false},   {"fieldRate", "16", false},
        {"fieldRate", "", false},     {"fieldRate", "24x", false},   {"fieldRate", "nan", false},
        {"fieldRate", "+24", true},   {"fieldRate", "0x18", true},   {"fieldRate", "2.4e1", true},
        {"fieldRate", "\t24", false}, {"fieldRate", "24\n", false}, {"fieldRate", "1,2e1", false},
        {"fieldScale", "0.25", true}, {"fieldScale", "1", true},     {"fieldScale", "0.3", false},
        {"fieldFinish", "direct", true}, {"fieldFinish", "Direct", false},
        {"fieldColor", "p3", true},   {"fieldColor", "srgb", true},  {"fieldColor", "P3", false},
        {"guards", "false", false},   {"unknown", "1", false},
    };
    for (const Case& c : cases) {
        V2Diagnostics::resetAll();
        EXPECT_EQ(V2Diagnostics::setOverride(c.name, c.value), c.accepted) << c.name << "=" << c.value;
        if (!c.accepted) {
            EXPECT_TRUE(V2Diagnostics::isDefault()) << c.name << "=" << c.value;
        }
    }
}

TEST_F(DiagnosticsTest, OverridesAtTheDefaultValuesStayDefault) {
    ASSERT_TRUE(V2Diagnostics::setOverride("fieldRate", "24"));
    EXPECT_FALSE(V2Diagnostics::isDefault());
    EXPECT_EQ(V2Diagnostics::snapshot()["fieldRate"], 24.0);
    ASSERT_TRUE(V2Diagnostics::setOverride("fieldRate", "12"));
    ASSERT_TRUE(V2Diagnostics::setOverride("fieldScale", "0.5"));
    ASSERT_TRUE(V2Diagnostics::setOverride("fieldColor", "srgb"));
    EXPECT_TRUE(V2Diagnostics::isDefault());
    EXPECT_EQ(V2Diagnostics::fieldRate(), 12.0);  // set, never back to unset
    ASSERT_TRUE(V2Diagnostics::setOverride("fieldColor", "p3"));
    EXPECT_EQ(V2Diagnostics::snapshot()["fieldColor"], "p3");
    EXPECT_FALSE(V2Diagnostics::isDefault());
}

TEST(V2LayerClass, NamesAndRawValues) {
    EXPECT_EQ(v2_layer_class::name(V2LayerClass::sprite), "sprite");
    EXPECT_EQ(v2_layer_class::name(V2LayerClass::leaf), "leaf");
    EXPECT_EQ(v2_layer_class::fromRawValue(8), V2LayerClass::steam);
    EXPECT_FALSE(v2_layer_class::fromRawValue(16));
    EXPECT_FALSE(v2_layer_class::fromRawValue(-1));
    EXPECT_EQ(v2_layer_class::fromName("meteor"), V2LayerClass::meteor);
    for (int raw = 0; raw < v2_layer_class::count; ++raw)
        EXPECT_EQ(v2_layer_class::rawValue(v2_layer_class::allCases[raw]), raw);
}

TEST_F(DiagnosticsTest, ReportListsOnlyClassesWithCalls) {
    EXPECT_EQ(V2WriteCounters::report().dump(),
              R"({"classes":{},"pathChanges":0,"contentsChanges":0,"counting":false})");
    V2Diagnostics::setCounting(true);
    V2WriteCounters::recordCall(V2LayerClass::rain, true);
    V2WriteCounters::recordCall(V2LayerClass::rain, false);
    V2WriteCounters::recordCall(V2LayerClass::sprite, false);
    V2WriteCounters::recordPathChange();
    EXPECT_EQ(V2WriteCounters::report().dump(),
              R"({"classes":{"sprite":{"calls":1,"changes":0},"rain":{"calls":2,"changes":1}},)"
              R"("pathChanges":1,"contentsChanges":0,"counting":true})");
    V2WriteCounters::reset();
    EXPECT_EQ(V2WriteCounters::calls()[v2_layer_class::rawValue(V2LayerClass::rain)], 0);
}

TEST(ModuleKeys, InUseValuesOfUnknownMembersAreRefusedAndSorted) {
    const SceneNode scene = SceneNode::decode(R"({"id":"x","loopSeconds":12,"zeta":1,"fog":[1],"alpha":{},
        "empty":[],"none":null,"blinks":"anything","light":null})");
    EXPECT_EQ(unsupportedModuleKeys(scene), (std::vector<std::string>{"alpha", "fog", "zeta"}));
    for (const char* value : {"false", "0", "\"\"", "{}", "[1]", "true"})
        EXPECT_EQ(unsupportedModuleKeys(SceneNode::decode(std::string(R"({"fog":)") + value + "}")),
                  std::vector<std::string>{"fog"})
            << value;
    for (const char* value : {"[]", "null"})
        EXPECT_TRUE(unsupportedModuleKeys(SceneNode::decode(std::string(R"({"fog":)") + value + "}")).empty())
            << value;
    EXPECT_TRUE(unsupportedModuleKeys(SceneNode::decode("[1,2]")).empty());
    EXPECT_TRUE(unsupportedModuleKeys(SceneNode(4.0)).empty());
    EXPECT_EQ(supportedModuleKeys().size(), 19u);
}

}  // namespace
}  // namespace zorvik
