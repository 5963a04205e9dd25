// Field posters: one still of a field entry alone, read back and written as a PNG.

#include <gtest/gtest.h>

#include <string>

#include "base/files.h"
#include "base/motion_error.h"
#include "core/layertree/v2_production_renderer.h"
#include "core/json/v2_validation.h"
#include "platform/gpu/device.h"
#include "platform/gpu/texture.h"
#include "platform/graphics/image_decoder.h"
#include "helpers/temporary_folder.h"

namespace zorvik {
namespace {

std::string entry(double period, const std::string& composite = "opaque", const std::string& extra = "") {
    const bool opaque = composite == "opaque";
    return R"({"id": "f", "mode": "field", "style": "softMesh", "styleVersion": 1,
        "region": {"left": 0, "top": 0, "right": )" +
           std::string(opaque ? "1" : "0.5") + R"(, "bottom": 1}, "period": )" + std::to_string(period) +
           R"(, "palette": [[0.1, 0.2, 0.3], [0.9, 0.8, 0.7]], "seed": 4, "composite": ")" + composite + "\"" +
           (opaque ? "" : R"(, "mask": "m.png")") + extra + "}";
}

std::string wrapped(const std::string& field, double period) {
    return R"({"period": )" + std::to_string(period) + R"(, "field": )" + field + "}";
}

void expectRefused(const std::string& json, const std::string& field, const std::string& reason) {
    try {
        V2ProductionRenderer::fieldPoster(json, 0.0, 8, 8);
        ADD_FAILURE() << "accepted " << json;
    } catch (const ManifestV2Error& error) {
        EXPECT_EQ(error.field(), field);
        EXPECT_EQ(error.reason(), reason);
    }
}

TEST(FieldPosterTest, ScenePeriodComesFromTheWrapperOrIs720) {
    const std::string period = "field period must divide scene period, which must divide 720 seconds";
    // 240 divides 720 but not 360.
    EXPECT_NO_THROW(V2ProductionRenderer::fieldPoster(entry(240), 0.0, 8, 8));
    expectRefused(wrapped(entry(240), 360), "field.period", period);
    EXPECT_NO_THROW(V2ProductionRenderer::fieldPoster(wrapped(entry(120), 360), 0.0, 8, 8));
    // A wrapper without "period" falls back to 720.
    EXPECT_NO_THROW(V2ProductionRenderer::fieldPoster(R"({"field": )" + entry(240) + "}", 0.0, 8, 8));
    expectRefused(entry(60, "over"), "fieldPoster", "hybrids retain their supplied painted master");
}

TEST(FieldPosterTest, PosterTimeIsTheDefaultAndThePNGDecodesBack) {
    const std::string json = entry(60, "opaque", R"(, "posterTime": 12, "grain": {"amount": 0.02, "seed": 9})");
    const ImageRef poster = V2ProductionRenderer::fieldPoster(json, std::nullopt, 48, 27);
    ASSERT_EQ(poster->width(), 48);
    ASSERT_EQ(poster->height(), 27);
    EXPECT_EQ(poster->colorSpace(), ColorSpace::sRGB());
    const ImageRef atTwelve = V2ProductionRenderer::fieldPoster(json, 12.0, 48, 27);
    const ImageRef atZero = V2ProductionRenderer::fieldPoster(json, 0.0, 48, 27);
    EXPECT_TRUE(std::equal(poster->data(), poster->data() + poster->byteCount(), atTwelve->data()));
    EXPECT_FALSE(std::equal(poster->data(), poster->data() + poster->byteCount(), atZero->data()));

    test::TemporaryFolder folder;
    V2ProductionRenderer::writePNG(*poster, folder / "poster.png");
    const Bytes bytes = readFileCapped(folder / "poster.png", 1 << 20);
    const ImageRef decoded = ImageSource::open(bytes).createImage();
    ASSERT_EQ(decoded->width(), 48);
    ASSERT_EQ(decoded->height(), 27);
    for (int y = 0; y < 27; ++y)
        for (int x = 0; x < 48 * 4; ++x) ASSERT_EQ(decoded->row(y)[x], poster->row(y)[x]) << x << ", " << y;

    EXPECT_THROW(V2ProductionRenderer::writePNG(*poster, folder / "missing" / "poster.png"), MotionError);
}

TEST(FieldPosterTest, ReadbackFlipsRowsWhenAsked) {
    const ImageRef upright = V2ProductionRenderer::fieldPoster(entry(60), 3.0, 4, 5);
    // Re-read the same pixels through a texture to compare both orders.
    auto texture = sharedMetalDevice()->makeTexture(
        {gpu::TextureType::texture2D, gpu::PixelFormat::bgra8Unorm, 4, 5, 1, gpu::shaderRead});
    texture->replace(upright->data(), upright->bytesPerRow());
    const ImageRef flipped = V2ProductionRenderer::image(*texture, ColorSpace::displayP3(), true);
    EXPECT_EQ(flipped->colorSpace(), ColorSpace::displayP3());
    for (int y = 0; y < 5; ++y)
        EXPECT_TRUE(std::equal(flipped->row(y), flipped->row(y) + 16, upright->row(4 - y))) << y;
}

TEST(FieldPosterTest, HeadlessErrorsCarryTheirDomainAndCode) {
    const DomainError error = V2ProductionRenderer::headlessError("nonfinite time");
    EXPECT_EQ(error.domain(), "Zorvik.Headless");
    EXPECT_EQ(error.code(), 1);
    EXPECT_STREQ(error.what(), "nonfinite time");
}

}  // namespace
}  // namespace zorvik
