#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/fields/v2_field_registry.h"
#include "field_test_support.h"

namespace zorvik {
namespace {

using namespace field_test;

struct Expected {
    std::string name;
    std::string forms;
    std::string finish;
};

TEST(FieldRegistryTest, ListsTheTwelveStylesInTheirFixedOrder) {
    const std::vector<Expected> expected{
        {"softMesh", "softMeshForms", "fieldFinish"},       {"silkPetals", "silkPetalsForms", "fieldFinish"},
        {"auroraVeil", "auroraVeilForms", "fieldFinish"},   {"darkChromeWaves", "darkChromeWavesForms", "fieldFinish"},
        {"eclipse", "eclipseForms", "fieldFinish"},         {"pastelMesh", "pastelMeshForms", "fieldFinish"},
        {"prismBeams", "prismBeamsForms", "fieldFinish"},   {"eventHorizon", "eventHorizonForms", "fieldFinish"},
        {"nebulaDrift", "nebulaDriftForms", "fieldFinish"}, {"contourFlow", "contourFlowForms", "fieldFinish"},
        {"lavaDrift", "lavaDriftForms", "lavaDriftFinish"}, {"airglow", "airglowForms", "fieldFinish"},
    };
    const auto styles = V2FieldRegistry::styles();
    ASSERT_EQ(styles.size(), expected.size());
    for (std::size_t i = 0; i < styles.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(styles[i].name, expected[i].name);
        EXPECT_EQ(styles[i].version, 1);
        EXPECT_EQ(styles[i].formsFunction, expected[i].forms);
        EXPECT_EQ(styles[i].finishFunction, expected[i].finish);
        // Only the silk petals run a pass between forms and finish.
        EXPECT_EQ(styles[i].extraPass.has_value(), expected[i].name == "silkPetals");
        EXPECT_EQ(&V2FieldRegistry::style(expected[i].name), &styles[i]);
    }
}

TEST(FieldRegistryTest, LookupIsExact) {
    EXPECT_EQ(V2FieldRegistry::style("airglow").name, "airglow");
    for (const std::string name : {"Airglow", " airglow", "airglow ", "", "soft_mesh"}) {
        SCOPED_TRACE(name);
        try {
            V2FieldRegistry::style(name);
            ADD_FAILURE() << "found";
        } catch (const ManifestV2Error& error) {
            EXPECT_EQ(error.field(), "field.style");
            EXPECT_EQ(error.reason(), "unknown style: " + name);
        }
    }
}

// Every style's defaults are an accepted parameter set: what a manifest without "parameters" gets.
TEST(FieldRegistryTest, EveryStylesDefaultsPassItsOwnParserAndFitTheBlockLimit) {
    for (const auto& style : V2FieldRegistry::styles()) {
        SCOPED_TRACE(std::string(style.name));
        const SceneNode& defaults = style.defaultParameters();
        EXPECT_TRUE(defaults.isObject());
        EXPECT_TRUE(defaults.objectKeys().empty());
        EXPECT_EQ(&style.defaultParameters(), &defaults);  // made once and shared
        const UniformBlock block = style.uniformBlock(defaults);
        EXPECT_GE(block.size(), 1u);
        EXPECT_LE(block.size(), 32u);
        for (const auto& row : block)
            EXPECT_TRUE(std::isfinite(row.x) && std::isfinite(row.y) && std::isfinite(row.z) && std::isfinite(row.w));
        EXPECT_EQ(style.uniformBlock(json("{}")), block);
    }
}

// The shape every parser shares: an object of known keys, refused under "<name>.parameters".
TEST(FieldRegistryTest, EveryStyleRefusesNonObjectsAndUnknownKeys) {
    for (const auto& style : V2FieldRegistry::styles()) {
        const std::string field = std::string(style.name) + ".parameters";
        SCOPED_TRACE(field);
        const std::vector<Row> rows{
            {"null", field, kObject},
            {"[]", field, kObject},
            {"12", field, kObject},
            {R"("{}")", field, kObject},
            {R"({"speed": 1})", field, kKeys},
            {R"({"": 1})", field, kKeys},
        };
        expectRows(style.uniformBlock, rows);
    }
}

}  // namespace
}  // namespace zorvik
