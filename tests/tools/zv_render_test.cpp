/*
 * Runs the render tool as a separate process on packages built in temporary folders, and checks
 * its output files, printed text and exit status. A loadable package gives a PNG of the asked
 * size. A refused package prints one line and exits with 1, and malformed arguments exit with 2.
 * The water package helper serves two tests: one covers loop checks and frame sequences across
 * renderer options, the other compares the GL and CPU compositors on the same still.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/graphics/image_decoder.h"
#include "base/motion_error.h"
#include "helpers/checker_png.h"
#include "helpers/package_builder.h"
#include "helpers/package_builder_v2.h"
#include "helpers/temporary_folder.h"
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

    // A size of 32x24 at scale 2 yields an image 64 pixels wide, so the written image is the asked
    // size times the scale.
    const test::ToolRun cpu = test::runTool(ZV_RENDER, {package.directory().string(), "32x24@2", "0", out.string(), "--cpu"});
    EXPECT_EQ(cpu.status, 0) << cpu.output;
    EXPECT_EQ(ImageSource::open(readFileCapped(out, 1 << 20)).createImage()->width(), 64);

    package.manifest["scene"]["warps"] = {1};
    package.writeManifest();
    const test::ToolRun refused =
        test::runTool(ZV_RENDER, {package.directory().string(), "64x48", "0", out.string()});
    EXPECT_EQ(refused.status, 1);
    // An authored warps module that the engine cannot play refuses the package as a whole, and the
    // printed line is compared exactly, newline included.
    EXPECT_EQ(refused.output, "Engine v2: unsupported authored modules: warps. No effects were dropped.\n");

    // A size that does not parse is an argument error, status 2.
    EXPECT_EQ(test::runTool(ZV_RENDER, {package.directory().string(), "64by48", "0", out.string()}).status, 2);
}

// A version-2 package whose water zone moves over a 12-second loop.
std::filesystem::path writeWaterPackage(test::V2PackageBuilder& builder) {
    // The loop and the zone's period are both 12 s, so a loop check at the package's own period
    // closes, while the one with --period 5 below does not.
    builder.document["loopSeconds"] = 12;
    builder.document["period"] = 12;
    builder.addAsset("master.png", test::checkerPNG(160, 90), 160, 90, "png");
    builder.useAsMaster("master.png");
    builder.document["zones"] = nlohmann::json::array(
        {{{"id", "pond"}, {"mode", "water"}, {"fps", 24}, {"displacementPx", 4}, {"period", 12},
          {"region", {{"left", 0.1}, {"top", 0.5}, {"right", 0.9}, {"bottom", 0.95}}},
          {"glint", {{"amount", 0.2}, {"threshold", 0.5}, {"wavelengthPx", 64}, {"cyclesPerPeriod", 2}}},
          {"bands", nlohmann::json::array()}, {"ripples", nlohmann::json::array()},
          {"flow", {{"generated", "tiling-sine-v1"}, {"seed", 7}}}}});
    return builder.write();
}

TEST(ZvRender, ChecksLoopsAndWritesSequences) {
    test::V2PackageBuilder builder;
    const std::string package = writeWaterPackage(builder).string();
    test::TemporaryFolder folder;  // outside the package, which must list every file it holds
    const std::filesystem::path out = folder / "still.png", diff = folder / "diff.png";

    // Each renderer is checked with no options (production), with the CPU compositor, and with the
    // offline renderer plus its sway and drift options. A closed loop prints nothing.
    for (const std::vector<std::string>& renderer :
         {std::vector<std::string>{}, {"--cpu"}, {"--offline", "--modules", "--sway", "0.5", "--drift", "2"}}) {
        // The trace names only the first option, so the offline run shows as --offline.
        SCOPED_TRACE(renderer.empty() ? "production" : renderer[0]);
        std::vector<std::string> arguments{package, "160x90", "1.5", out.string(), "--loop-check"};
        arguments.insert(arguments.end(), renderer.begin(), renderer.end());
        const test::ToolRun closed = test::runTool(ZV_RENDER, arguments);
        EXPECT_EQ(closed.status, 0) << closed.output;
        EXPECT_EQ(closed.output, "");
    }
    // Checked against a 5-second period, the water does not repeat. The result is status 2, a
    // message starting with the maximum difference, and a difference image at the frame size.
    const test::ToolRun open = test::runTool(
        ZV_RENDER, {package, "160x90", "1.5", out.string(), "--loop-check", "--period", "5", "--diff", diff.string()});
    EXPECT_EQ(open.status, 2);
    // rfind from position 0 can match only at the start, so this checks the message's prefix.
    EXPECT_EQ(open.output.rfind("loop not closed: max difference ", 0), 0u) << open.output;
    EXPECT_NE(open.output.find(" pixels\n"), std::string::npos) << open.output;
    const ImageRef difference = ImageSource::open(readFileCapped(diff, 1 << 20)).createImage();
    EXPECT_EQ(difference->width(), 160);

    const std::filesystem::path frames = folder / "frames";
    // Starting at t = 2, three frames at 24 fps land in the folder, named from zero with five
    // digits.
    const test::ToolRun sequence = test::runTool(ZV_RENDER, {package, "160x90", "2", "--sequence", "3", "24", frames.string()});
    ASSERT_EQ(sequence.status, 0) << sequence.output;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(frames)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"frame-00000.png", "frame-00001.png", "frame-00002.png"}));
    const ImageRef first = ImageSource::open(readFileCapped(frames / names[0], 1 << 20)).createImage();
    EXPECT_EQ(first->height(), 90);

    EXPECT_EQ(test::runTool(ZV_RENDER, {package, "160x90", "1", out.string(), "--sway", "2"}).status, 2);  // offline only
    // At scale 2 a width of 9000 becomes 18000 pixels. The tool refuses this with status 1 and
    // prints MotionError::invalid's message.
    const test::ToolRun tooLarge = test::runTool(ZV_RENDER, {package, "9000x90@2", "0", out.string()});
    EXPECT_EQ(tooLarge.status, 1);
    EXPECT_EQ(tooLarge.output, MotionError::invalid().what() + std::string("\n"));
}

// The production still through either compositor: the same picture, zone included, within a
// few codes (bilinear weights and rounding differ), and a loop closed on the CPU compositor too.
TEST(ZvRender, BothBackendsDrawTheSameStill) {
    test::V2PackageBuilder builder;
    const std::string package = writeWaterPackage(builder).string();
    test::TemporaryFolder folder;
    const std::filesystem::path gl = folder / "gl.png", cpu = folder / "cpu.png";
    const test::ToolRun a = test::runTool(ZV_RENDER, {package, "160x90", "1.5", gl.string(), "--backend", "gl"});
    ASSERT_EQ(a.status, 0) << a.output;
    const test::ToolRun b =
        test::runTool(ZV_RENDER, {package, "160x90", "1.5", cpu.string(), "--backend", "cpu", "--loop-check"});
    ASSERT_EQ(b.status, 0) << b.output;
    const ImageRef x = ImageSource::open(readFileCapped(gl, 1 << 20)).createImage();
    const ImageRef y = ImageSource::open(readFileCapped(cpu, 1 << 20)).createImage();
    ASSERT_EQ(x->width(), y->width());
    ASSERT_EQ(x->height(), y->height());
    ASSERT_EQ(x->bytesPerRow(), y->bytesPerRow());
    // Counts bytes, each channel apart, that differ by more than 2 codes, and at most one in a
    // thousand may. If a row holds 640 bytes (160 pixels of 4), the 90 rows allow 57.
    long long off = 0;
    for (int row = 0; row < x->height(); ++row)
        for (std::size_t i = 0; i < x->bytesPerRow(); ++i) off += std::abs(int(x->row(row)[i]) - int(y->row(row)[i])) > 2;
    EXPECT_LE(off, x->height() * static_cast<long long>(x->bytesPerRow()) / 1000);

    // An unknown backend name is an argument error, status 2, and so is --backend cpu given
    // together with --cpu.
    EXPECT_EQ(test::runTool(ZV_RENDER, {package, "160x90", "1", cpu.string(), "--backend", "vulkan"}).status, 2);
    EXPECT_EQ(test::runTool(ZV_RENDER, {package, "160x90", "1", cpu.string(), "--backend", "cpu", "--cpu"}).status, 2);
}

}  // namespace
}  // namespace zorvik
