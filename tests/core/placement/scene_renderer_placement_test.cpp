/*
 * Checks how SceneRenderer places a scene's artwork in a view and reports its scale. It covers the
 * renderer's defaults, fill versus fit for version 1 manifests, the phone reference that needs a
 * desktop node, a version 2 manifest placed by its focus, and the modules a scene names that the
 * renderer does not support. Every scene is built in memory from a manifest and a zero-filled
 * image, so no package files are read.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/reference/scene_renderer.h"
#include "core/package/manifest_v2.h"

namespace zorvik {
namespace {

// The image is zero-filled at 4 bytes per pixel, with rows packed with no padding.
ImageRef blankImage(int width, int height) {
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::vector<std::uint8_t>(d.bytesPerRow * static_cast<std::size_t>(height)));
}

// The master asset declares the same width and height as the image it is given, and a desktop node
// is added only when desktopJSON is non-null.
std::shared_ptr<LoadedScene> version1(int width, int height, const char* desktopJSON = nullptr,
                                      const char* sceneJSON = R"({"loopSeconds":12})") {
    SceneManifest manifest;
    manifest.schemaVersion = 1;
    manifest.product = "zorvik";
    manifest.id = "placement";
    manifest.background = "master.png";
    manifest.scene = SceneNode::decode(sceneJSON);
    manifest.assets["master.png"] = SceneAsset{std::string(64, 'a'), 10, width, height};
    if (desktopJSON) manifest.desktop = SceneNode::decode(desktopJSON);
    return LoadedScene::make(std::move(manifest), {{"master.png", blankImage(width, height)}});
}

// A 3000 × 1500 source rebased by a crop that starts 100 pixels in, with separate dp reference
// sizes for a phone background and a window.
constexpr const char* kDesktop = R"({"source":{"size":[3000,1500],"rebase":{"crop":[100,0,2800,1500]}},
    "dpReference":{"phoneBackground":[400,800],"window":[1200,800]},"focusV":0.5})";

TEST(SceneRendererPlacement, InitialState) {
    const SceneRenderer renderer(version1(20, 10));
    EXPECT_DOUBLE_EQ(renderer.tau, 2 * M_PI);
    EXPECT_EQ(renderer.density, 1);
    EXPECT_FALSE(renderer.phoneReference);
    EXPECT_FALSE(renderer.fitArtwork);
    EXPECT_TRUE(renderer.cacheGlowTextures);
    EXPECT_EQ(renderer.glowTextureBytes, 0);
    EXPECT_TRUE(renderer.crops.empty());
    EXPECT_FALSE(renderer.rainModels);
    EXPECT_FALSE(renderer.renderingError);
    EXPECT_FALSE(renderer.signatureEmitter);
}

TEST(SceneRendererPlacement, VersionOneFitFillAndPhoneReference) {
    SceneRenderer renderer(version1(2000, 1000));
    // Fill takes the larger scale, max(1000/2000, 1000/1000) = 1, so the 2000-wide artwork
    // overhangs by 500 on each side.
    EXPECT_EQ(renderer.artworkRect(1000, 1000), (Rect{-500, 0, 2000, 1000}));
    EXPECT_TRUE(std::signbit(renderer.artworkRect(1000, 1000).y));  // exactly as high: -0
    renderer.fitArtwork = true;
    // Fit takes the smaller scale, min(0.5, 1) = 0.5, giving 1000 × 500 centred vertically at y =
    // 250.
    EXPECT_EQ(renderer.artworkRect(1000, 1000), (Rect{0, 250, 1000, 500}));
    EXPECT_DOUBLE_EQ(renderer.pointsPerDp(1648, 1000, renderer.artworkRect(1648, 1000)), 4);

    // The phone reference only applies with a desktop node.
    renderer.phoneReference = true;
    // This scene has no desktop node, so the result is unchanged from the plain fit above.
    EXPECT_EQ(renderer.artworkRect(1000, 1000), (Rect{0, 250, 1000, 500}));

    SceneRenderer phone(version1(3000, 1500, kDesktop));
    phone.phoneReference = true;
    // m = max(1600/400, 1000/800) = 4: phone 1600 × 3200 centred; the source at 4× shifted by 4 × 100.
    EXPECT_EQ(phone.artworkRect(1600, 1000), (Rect{0 - 400, (1000 - 3200) / 2.0, 12000, 6000}));
    // m = max(1200/400, 800/800) = 3; (12000 / 3000) / 3.
    EXPECT_DOUBLE_EQ(phone.pointsPerDp(1600, 1000, phone.artworkRect(1600, 1000)), 4.0 / 3);
}

// Placement must come from the manifest's declared asset size, since the decoded background can be
// purged while the renderer still needs it.
TEST(SceneRendererPlacement, ReleasedMasterStillPlacesByItsDeclaredSize) {
    auto scene = version1(2000, 1000);
    SceneRenderer renderer(scene);
    const Rect before = renderer.artworkRect(1000, 1000);
    scene->purgeBackgroundImage();
    EXPECT_EQ(renderer.artworkRect(1000, 1000), before);
}

TEST(SceneRendererPlacement, VersionTwoUsesTheFocusFrame) {
    SceneManifest manifest;
    manifest.schemaVersion = 2;
    manifest.background = "master.png";
    manifest.scene = SceneNode::decode(R"({"id":"v","loopSeconds":12})");
    manifest.assets["master.png"] = SceneAsset{std::string(64, 'a'), 10, 4000, 2000};
    auto v2 = std::make_shared<ManifestV2>();
    v2->focus = {0.5, 0.5};
    v2->referenceWidth = 1000;
    auto scene = LoadedScene::make(std::move(manifest), {{"master.png", blankImage(4000, 2000)}}, v2);
    SceneRenderer renderer(scene);
    renderer.fitArtwork = true;  // version 2 always places by its focus
    const Rect artwork = renderer.artworkRect(1000, 1000);
    // The focus at the centre with a fill scale of max(1000/4000, 1000/2000) = 0.5 gives 2000 ×
    // 1000 at x = −500.
    EXPECT_EQ(artwork, (Rect{-500, 0, 2000, 1000}));
    // The expected 2 is the artwork width 2000 over referenceWidth 1000.
    EXPECT_DOUBLE_EQ(renderer.pointsPerDp(1000, 1000, artwork), 2);
}

TEST(SceneRendererPlacement, ModuleCheckMatchesTheSupportedSet) {
    // loopSeconds and blinks are not reported, but fog and zz are. The expected list is
    // alphabetical, not in the JSON's order.
    const SceneRenderer renderer(version1(20, 10, nullptr, R"({"loopSeconds":12,"zz":1,"fog":{},"blinks":[1]})"));
    EXPECT_EQ(renderer.unsupportedModules(), (std::vector<std::string>{"fog", "zz"}));
    EXPECT_EQ(SceneRenderer::supportedModules().size(), 19u);
    EXPECT_TRUE(SceneRenderer::supportedModules().contains("waterRings"));
}

}  // namespace
}  // namespace zorvik
