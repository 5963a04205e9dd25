#include "core/layertree/desktop_theme.h"

#include <gtest/gtest.h>

#include "core/package/motion_error.h"
#include "core/layertree/v2_motion.h"
#include "core/package/manifest_v2.h"
#include "helpers/package_builder.h"
#include "helpers/package_builder_v2.h"

namespace zorvik {
namespace {

using test::PackageBuilder;

MotionError::Case loadFailure(const PackageBuilder& builder, const std::optional<std::filesystem::path>& backdrop = {}) {
    try {
        DesktopTheme::load(builder.directory(), "test-theme", backdrop);
    } catch (const MotionError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "the theme loaded";
    return MotionError::Case::interrupted;
}

class DesktopThemeTest : public testing::Test {
protected:
    void SetUp() override { PackageBuilder::writeValidVersion1(builder); }
    void writeScene(const char* json) {
        builder.manifest["scene"] = nlohmann::json::parse(json);
        builder.writeManifest();
    }
    PackageBuilder builder;
};

TEST_F(DesktopThemeTest, InUseUnknownModulesAreRefused) {
    for (const char* value : {"[1]", "false", "0", "\"\"", "{}"}) {
        writeScene((std::string(R"({"loopSeconds":12,"fog":)") + value + "}").c_str());
        EXPECT_EQ(loadFailure(builder), MotionError::Case::unsupported) << value;
    }
    for (const char* value : {"[]", "null"}) {
        writeScene((std::string(R"({"loopSeconds":12,"fog":)") + value + "}").c_str());
        EXPECT_NO_THROW(DesktopTheme::load(builder.directory(), "test-theme")) << value;
    }
}

TEST_F(DesktopThemeTest, SupportedModulesLoadWhateverTheyHold) {
    writeScene(R"({"loopSeconds":12,"id":5,"blinks":false,"sprites":{},"light":0,"rays":"x","warps":[]})");
    const auto theme = DesktopTheme::load(builder.directory(), "test-theme");
    EXPECT_EQ(theme->id(), "test-theme");
    EXPECT_FALSE(theme->isV2());
    EXPECT_FALSE(theme->hasStaticBackdrop());
    EXPECT_FALSE(theme->hasWarps());
    EXPECT_TRUE(theme->hasLight());
}

TEST_F(DesktopThemeTest, AnswersStayTheSameAfterBothReleases) {
    writeScene(R"({"loopSeconds":12,"warps":[{"kind":"SWAY"}],"light":{}})");
    const auto theme = DesktopTheme::load(builder.directory(), "test-theme");
    EXPECT_EQ(theme->scene()->images().count("master.png"), 1u);
    EXPECT_TRUE(theme->hasWarps());
    EXPECT_TRUE(theme->hasLight());
    theme->releaseMaster();
    EXPECT_TRUE(theme->scene()->images().empty());
    theme->releaseImages();
    theme->releaseMaster();  // twice, in either order
    EXPECT_EQ(theme->id(), "test-theme");
    EXPECT_FALSE(theme->isV2());
    EXPECT_TRUE(theme->hasWarps());
    EXPECT_TRUE(theme->hasLight());
}

TEST_F(DesktopThemeTest, WarpsAndLightQueries) {
    struct Case {
        const char* scene;
        bool warps;
        bool light;
    };
    const Case cases[] = {
        {R"({"loopSeconds":12,"warps":{}})", false, false},
        {R"({"loopSeconds":12,"warps":[],"light":null})", false, false},
        {R"({"loopSeconds":12,"warps":[1],"light":false})", true, true},
    };
    for (const Case& c : cases) {
        writeScene(c.scene);
        const auto theme = DesktopTheme::load(builder.directory(), "test-theme");
        EXPECT_EQ(theme->hasWarps(), c.warps) << c.scene;
        EXPECT_EQ(theme->hasLight(), c.light) << c.scene;
    }
}

TEST_F(DesktopThemeTest, BackdropIsDecodedOrRefusedAsExport) {
    builder.writeManifest();
    const auto png = test::makePNG(6, 4);
    const auto backdrop = builder.directory().parent_path() / (builder.directory().filename().string() + "-backdrop.png");
    writeFileAtomically(backdrop, png.file);
    const auto theme = DesktopTheme::load(builder.directory(), "test-theme", backdrop);
    ASSERT_TRUE(theme->hasStaticBackdrop());
    EXPECT_EQ(theme->staticBackdrop()->width(), 6);
    theme->releaseImages();
    EXPECT_TRUE(theme->hasStaticBackdrop());  // the backdrop stays until the theme goes
    removeItemQuietly(backdrop);

    EXPECT_EQ(loadFailure(builder, builder.directory() / "no-such-file.png"), MotionError::Case::exportFailed);
    const auto text = builder.directory().parent_path() / (builder.directory().filename().string() + "-text.png");
    writeFileAtomically(text, std::string("not an image"));
    EXPECT_EQ(loadFailure(builder, text), MotionError::Case::exportFailed);
    removeItemQuietly(text);
}

TEST_F(DesktopThemeTest, PackageErrorsPassThroughUnchanged) {
    builder.writeManifest();
    EXPECT_THROW(DesktopTheme::load(builder.directory(), "another-id"), MotionError);
    EXPECT_THROW(DesktopTheme::load(builder.directory() / "missing", "test-theme"), FileError);
    // A package error wins over a bad backdrop: the package is loaded first.
    builder.manifest["scene"] = nlohmann::json::parse(R"({"loopSeconds":0})");
    builder.writeManifest();
    EXPECT_EQ(loadFailure(builder, builder.directory() / "no-such-file.png"), MotionError::Case::invalid);
}

TEST(DesktopThemeVersion2, AValidPackagePassesTheModuleCheck) {
    test::V2PackageBuilder builder;
    builder.setPNGMaster(40, 20);
    builder.document["focus"] = {{"u", 0.25}, {"v", 0.5}};
    builder.document["period"] = 24;
    builder.document["light"] = nlohmann::json::parse(R"({"amount":0.02,"warmColor":16744448,"coolColor":255})");
    builder.write();
    const auto theme = DesktopTheme::load(builder.directory(), "test-theme");
    EXPECT_TRUE(theme->isV2());
    EXPECT_FALSE(theme->hasWarps());
    EXPECT_TRUE(theme->hasLight());

    // The motion context places a version-2 artwork by its focus and reads its period.
    const V2Motion motion(theme->scene(), {20, 20}, true, V2Tuning());
    EXPECT_EQ(motion.artworkRect(), (Rect{0, 0, 40, 20}));  // crop (0, 0, 20, 20): the focus sits left
    EXPECT_EQ(motion.facts().period, 24);

    theme->releaseMaster();
    EXPECT_TRUE(theme->scene()->images().empty());
    EXPECT_TRUE(theme->scene()->v2()->images.empty());
    EXPECT_TRUE(theme->isV2());
    EXPECT_EQ(V2Motion(theme->scene(), {20, 20}, true, V2Tuning()).artworkRect(), motion.artworkRect());
}

}  // namespace
}  // namespace zorvik
