/*
 * Runs the field-poster and render tools as separate processes on a small field zone spec, and
 * checks their exit status, printed text and PNG output. A well-formed request ends with 0. A
 * masked, half-width hybrid is refused with 1 and a reason. Arguments that do not parse end with
 * 2. The render test puts the same field in a version-2 package and checks that its 12-second
 * period closes the loop.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/files.h"
#include "platform/graphics/image_decoder.h"
#include "helpers/package_builder_v2.h"
#include "helpers/temporary_folder.h"
#include "tool_run.h"

namespace zorvik {
namespace {

// An opaque field over the whole frame with a 12-second period. Later steps edit this text by
// exact substring, so its spellings of "opaque" and "right": 1 must stay as written.
const char* const kField = R"({"id": "sky", "mode": "field", "style": "softMesh", "styleVersion": 1,
    "region": {"left": 0, "top": 0, "right": 1, "bottom": 1}, "period": 12,
    "palette": [[0.1, 0.2, 0.5], [0.9, 0.5, 0.4]], "seed": 2, "composite": "opaque"})";

ImageRef decoded(const std::filesystem::path& file) {
    const Bytes png = readFileCapped(file, 1 << 22);
    return ImageSource::open(png).createImage();
}

// A field entry becomes a PNG of the asked size; a refused one prints its reason.
TEST(ZvFieldPoster, WritesTheStillOrPrintsTheRefusal) {
    test::TemporaryFolder folder;
    const auto spec = folder / "field.json";
    writeFileAtomically(spec, std::string(kField));
    const auto out = folder / "poster.png";
    const test::ToolRun ok = test::runTool(ZV_FIELD_POSTER, {spec.string(), "poster", "64", "36", out.string()});
    ASSERT_EQ(ok.status, 0) << ok.output;
    const ImageRef poster = decoded(out);
    EXPECT_EQ(poster->width(), 64);
    EXPECT_EQ(poster->height(), 36);
    EXPECT_EQ(test::runTool(ZV_FIELD_POSTER, {spec.string(), "2.5", "64", "36", out.string()}).status, 0);

    std::string hybrid = kField;
    // Replaces the 8 characters of "opaque", so the composite becomes over with a mask and the
    // zone becomes a hybrid.
    hybrid.replace(hybrid.find("\"opaque\""), 8, R"("over", "mask": "m.png")");
    // The 10 characters of "right": 1 become 0.5, so the region covers only the left half of the
    // frame.
    hybrid.replace(hybrid.find("\"right\": 1"), 10, "\"right\": 0.5");
    writeFileAtomically(spec, hybrid);
    const test::ToolRun refused = test::runTool(ZV_FIELD_POSTER, {spec.string(), "0", "64", "36", out.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("fieldPoster: hybrids retain their supplied painted master"), std::string::npos)
        << refused.output;
    // A time that is not a number, like a zero width, is an argument error with status 2, not the
    // refusal's 1.
    EXPECT_EQ(test::runTool(ZV_FIELD_POSTER, {spec.string(), "soon", "64", "36", out.string()}).status, 2);
    EXPECT_EQ(test::runTool(ZV_FIELD_POSTER, {spec.string(), "0", "0", "36", out.string()}).status, 2);
}

// A version-2 package whose opaque field zone covers the still renders the field, and its loop
// closes: the frames at 1 s and at 1 s + the period are equal.
TEST(ZvRender, RendersFieldZonesAndTheirLoopCloses) {
    test::V2PackageBuilder package;
    package.setPNGMaster(16, 9);
    package.document["zones"] = nlohmann::json::array({nlohmann::json::parse(kField)});
    package.write();
    test::TemporaryFolder frames;  // outside the package, which must list every file it holds
    const auto frame = [&](const char* t) {
        const auto out = frames / (std::string("frame-") + t + ".png");
        const test::ToolRun run = test::runTool(ZV_RENDER, {package.directory().string(), "64x36", t, out.string()});
        EXPECT_EQ(run.status, 0) << run.output;
        return decoded(out);
    };
    // With the field's period of 12, the frame at 13 s is the one at 1 s a loop later, and 4 s
    // lies in between.
    const ImageRef start = frame("1"), later = frame("4"), loop = frame("13");
    const auto bytes = [](const ImageRef& image) {
        return std::vector<std::uint8_t>(image->data(), image->data() + image->byteCount());
    };
    EXPECT_EQ(bytes(start), bytes(loop));
    EXPECT_NE(bytes(start), bytes(later));
}

}  // namespace
}  // namespace zorvik
