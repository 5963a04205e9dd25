/*
 * Runs the built validator, sample-package and render tools as child processes through
 * test::runTool and checks their exit status and captured output. Packages come from
 * PackageBuilder, seeded with a valid version-1 layout and then given a broken manifest or none at
 * all. The sample package written by one tool is passed to the validator and then rendered twice,
 * once by each renderer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "base/files.h"
#include "platform/graphics/image_decoder.h"
#include "helpers/package_builder.h"
#include "helpers/temporary_folder.h"
#include "tool_run.h"

namespace zorvik {
namespace {

using test::ToolRun;

// Passes the package directory as the validator's only argument; the result carries its exit
// status and printed output.
ToolRun validate(const std::filesystem::path& directory) { return test::runTool(ZV_VALIDATE, {directory.string()}); }

// Every malformed manifest's output must begin with this line; its apostrophes are the typographic
// ’, so output using a plain ' would not match.
constexpr const char* kFormatText = "The data couldn’t be read because it isn’t in the correct format.\n";

// The first line is the text a user sees; a malformed manifest gets a second line saying what the
// reader found, so each fault can be told apart.
TEST(ZvValidate, PrintsTheIdOrTheRefusalWithTheJSONDetail) {
    test::PackageBuilder valid;
    test::PackageBuilder::writeValidVersion1(valid);
    const ToolRun ok = validate(valid.directory());
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.output, "ok " + valid.manifest["id"].get<std::string>() + "\n");

    // An empty detail accepts any non-empty second line; the duplicate-key and NUL cases pin their
    // exact text.
    const struct {
        const char* name;
        std::string manifest;
        std::string detail;
    } cases[] = {
        {"duplicate key", R"({"id": "a", "id": "b"})", "duplicate key \"id\""},
        {"missing brace", R"({"id": "a")", ""},
        {"NUL tail", std::string("{}\0x", 4), "NUL byte at offset 2"},
    };
    // One entry per case at the end means no two faults printed the same detail.
    std::set<std::string> details;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::PackageBuilder b;
        test::PackageBuilder::writeValidVersion1(b);
        b.writeManifestText(c.manifest);
        const ToolRun run = validate(b.directory());
        EXPECT_EQ(run.status, 1);
        // rfind from position 0 can only match at the start, so this checks for a prefix rather
        // than searching the whole output.
        ASSERT_EQ(run.output.rfind(kFormatText, 0), 0u) << run.output;
        const std::string detail = run.output.substr(std::string(kFormatText).size());
        ASSERT_FALSE(detail.empty());
        EXPECT_EQ(detail.back(), '\n');
        if (!c.detail.empty()) {
            EXPECT_EQ(detail, c.detail + "\n");
        }
        details.insert(detail);
    }
    // Fewer entries than cases would mean two different faults printed the same detail.
    EXPECT_EQ(details.size(), std::size(cases));

    // Other refusals stay one line.
    test::PackageBuilder missing;
    test::PackageBuilder::writeValidVersion1(missing);
    // Removing the manifest from an otherwise valid package gives a refusal that is not a parse
    // fault.
    std::filesystem::remove(missing.directory() / "manifest.json");
    const ToolRun run = validate(missing.directory());
    EXPECT_EQ(run.status, 1);
    // Exactly one newline means no detail line follows the refusal.
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
}

// The sample package is one the application installs and plays: the checker calls it ok and the
// production layer tree draws it, as does the CPU compositor.
TEST(ZvSamplePackage, WritesAPackageThatValidatesAndPlays) {
    test::TemporaryFolder folder;
    const std::filesystem::path package = folder / "sample.zvdesktop";
    const ToolRun written = test::runTool(ZV_SAMPLE_PACKAGE, {package.string()});
    ASSERT_EQ(written.status, 0) << written.output;
    const ToolRun ok = validate(package);
    EXPECT_EQ(ok.output, "ok sample-dawn\n");
    EXPECT_EQ(ok.status, 0);
    // An empty extra-argument list renders with the layer tree, and appending --cpu switches to
    // the CPU compositor; each writes its own PNG.
    for (const std::vector<std::string>& renderer : {std::vector<std::string>{}, {"--cpu"}}) {
        SCOPED_TRACE(renderer.empty() ? "layer tree" : "CPU compositor");
        const std::filesystem::path out = folder / (renderer.empty() ? "tree.png" : "cpu.png");
        std::vector<std::string> arguments{package.string(), "320x180", "4.0", out.string()};
        arguments.insert(arguments.end(), renderer.begin(), renderer.end());
        const ToolRun rendered = test::runTool(ZV_RENDER, arguments);
        EXPECT_EQ(rendered.status, 0) << rendered.output;
        // The PNG is read with a cap of 1 << 22 bytes (4 MiB), and its decoded width must equal
        // the 320 requested.
        EXPECT_EQ(ImageSource::open(readFileCapped(out, 1 << 22)).createImage()->width(), 320);
    }
}

}  // namespace
}  // namespace zorvik
