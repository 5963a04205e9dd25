#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/files.h"
#include "platform/graphics/image_decoder.h"
#include "support/package_builder.h"
#include "tool_run.h"

namespace zorvik {
namespace {

// A loadable package renders to a PNG of the asked size; a refused one prints its reason.
TEST(ZvRender, WritesTheFrameOrPrintsTheRefusal) {
    test::PackageBuilder package;
    test::PackageBuilder::writeValidVersion1(package);
    const std::filesystem::path out = package.directory() / "frame.png";
    const test::ToolRun ok = test::runTool(ZV_RENDER, {package.directory().string(), "64x48", "1.5", out.string()});
    ASSERT_EQ(ok.status, 0) << ok.output;
    const Bytes png = readFileCapped(out, 1 << 20);
    const ImageRef frame = ImageSource::open(png).createImage();
    EXPECT_EQ(frame->width(), 64);
    EXPECT_EQ(frame->height(), 48);

    const test::ToolRun variant = test::runTool(
        ZV_RENDER, {package.directory().string(), "64x48", "0", out.string(), "--variant", "reference-c3"});
    EXPECT_EQ(variant.status, 0) << variant.output;

    package.manifest["scene"]["warps"] = {1};
    package.writeManifest();
    const test::ToolRun refused =
        test::runTool(ZV_RENDER, {package.directory().string(), "64x48", "0", out.string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "Engine v2: unsupported authored modules: warps. No effects were dropped.\n");

    EXPECT_EQ(test::runTool(ZV_RENDER, {package.directory().string(), "64by48", "0", out.string()}).status, 2);
}

}  // namespace
}  // namespace zorvik
