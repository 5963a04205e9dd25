/*
 * Checks that LoadedScene reads a version-2 package through the version-2 manifest reader and
 * exposes that record. Each test builds a package in a scoped runtime folder with
 * V2PackageBuilder, writes it, loads it, and then inspects either the scene or the refusal. The
 * image map the scene reports and the v2 record's own map are expected to hold the same entries
 * and to empty together when purged.
 */
#include <gtest/gtest.h>

#include "core/package/loaded_scene.h"
#include "core/package/manifest_v2.h"
#include "runtime_folder.h"
#include "helpers/package_builder_v2.h"

namespace zorvik {
namespace {

using test::V2PackageBuilder;

class LoadedSceneV2Test : public ::testing::Test {
protected:
    test::ScopedRuntimeFolder runtime;
    V2PackageBuilder builder;
};

TEST_F(LoadedSceneV2Test, SchemaVersionTwoIsReadByTheVersionTwoReader) {
    builder.setWebPMaster(16, 9);
    builder.addPNG("unused.png", 2, 2);
    builder.document["period"] = 48;
    // A floating-point 2.0 still selects the version-2 reader, so the refusal below comes from
    // that reader's rules.
    builder.document["schemaVersion"] = 2.0;
    builder.write();
    // Only the version-2 reader knows the unreferenced-file rule.
    try {
        LoadedScene::load(builder.directory(), "test-theme");
        FAIL() << "loaded";
    } catch (const ManifestV2Error& e) {
        EXPECT_STREQ(e.what(), "Manifest v2: assets: unreferenced files are not permitted");
    }
}

TEST_F(LoadedSceneV2Test, CarriesTheRecordItsManifestImagesAndPeriod) {
    builder.setWebPMaster(16, 9);
    builder.document["period"] = 48;
    builder.write();
    const auto scene = LoadedScene::load(builder.directory(), "test-theme");
    ASSERT_NE(scene->v2(), nullptr);
    // 48 seconds is four loops of the 12-second loop checked on the next line.
    EXPECT_EQ(scene->period(), 48);
    EXPECT_EQ(scene->loopSeconds(), 12);
    EXPECT_EQ(scene->manifest().schemaVersion, 2);
    EXPECT_EQ(scene->manifest().background, "master.webp");
    EXPECT_TRUE(scene->signature().isNull());
    // A version-2 scene carries no signature and no foreground image.
    EXPECT_FALSE(scene->foreground());
    ASSERT_EQ(scene->images().count("master.webp"), 1u);
    // The scene's entry and the v2 record's entry compare equal, so purging through the scene is
    // expected to empty the record's map as well.
    EXPECT_EQ(scene->images().at("master.webp"), scene->v2()->images.at("master.webp"));

    scene->purgeBackgroundImage();
    EXPECT_TRUE(scene->images().empty());
    EXPECT_TRUE(scene->v2()->images.empty());
}

TEST_F(LoadedSceneV2Test, PurgeImagesEmptiesBothMaps) {
    V2PackageBuilder::writeValid(builder);
    // Loaded without an expected identity, so any valid id is accepted.
    const auto scene = LoadedScene::load(builder.directory());
    scene->purgeImages();
    EXPECT_TRUE(scene->images().empty());
    EXPECT_TRUE(scene->v2()->images.empty());
}

}  // namespace
}  // namespace zorvik
