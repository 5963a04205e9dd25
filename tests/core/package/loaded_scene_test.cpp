/*
 * Tests LoadedScene::load, which reads a package folder's manifest.json and its declared image
 * assets, checks them against the manifest and decodes the images. The file also covers
 * MotionError texts, version1Period and the SceneNode/ScenePackage decoders. Table tests start
 * each case from a fresh valid version-1 package built by PackageBuilder and apply one Change.
 * outcome() then maps the result to a short label, so each case pins both acceptance and the kind
 * of error raised. The limits exercised are a manifest under 524,288 bytes, at most 24 assets, a
 * background of at most 8,388,608 bytes, a package total including the manifest of at most
 * 41,943,040 bytes, image sides of at most 8192 pixels, and a combined pixel budget.
 */
#include "core/package/loaded_scene.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "base/json.h"
#include "core/package/motion_error.h"
#include "helpers/package_builder.h"

namespace zorvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::PackageBuilder;
using test::PNGKind;
using test::WebPKind;

// "ok", or which error the load threw: "invalid" (MotionError::invalid), "json", "file".
std::string outcome(const fs::path& dir, const std::optional<std::string>& expectedId = std::nullopt) {
    // MotionError is caught first so its case can be told apart. Any exception type not listed
    // escapes and fails the calling test.
    try {
        LoadedScene::load(dir, expectedId);
        return "ok";
    } catch (const MotionError& e) {
        return e == MotionError::invalid() ? "invalid" : "other motion error";
    } catch (const JSONDecodeError&) {
        return "json";
    } catch (const FileError&) {
        return "file";
    } catch (const ManifestV2Error&) {
        return "v2";
    }
}

using Change = std::function<void(PackageBuilder&)>;

// Edits the manifest document and writes it.
Change edit(std::function<void(json&)> f) {
    // The edited document is written back, so the manifest on disk matches the edit before the
    // load reads it.
    return [f](PackageBuilder& b) {
        f(b.manifest);
        b.writeManifest();
    };
}

// name labels the failure message, and expected is one of the labels outcome() returns.
struct Case {
    const char* name;
    Change change;
    const char* expected;
};

// Each case starts from a valid package with a 32×24 RGBA "master.png".
void runTable(const std::vector<Case>& cases) {
    // A new builder for each case keeps one case's files and edits from leaking into the next.
    for (const auto& c : cases) {
        PackageBuilder b;
        PackageBuilder::writeValidVersion1(b);
        c.change(b);
        EXPECT_EQ(outcome(b.directory()), c.expected) << c.name;
    }
}

// A manifest file of exactly `size` bytes: the document followed by spaces.
void writePaddedManifest(PackageBuilder& b, std::size_t size) {
    // The padding spaces keep the JSON valid while reaching an exact byte count. ASSERT_LE stops
    // the helper if the compact dump is already longer than the requested size.
    std::string text = b.manifest.dump();
    ASSERT_LE(text.size(), size);
    text.resize(size, ' ');
    b.writeManifestText(text);
}

// Builds a width×height RGB PNG and then pads it with zeros to an exact file size, so byte limits
// can be tested without large pixel dimensions.
Bytes paddedPNG(int width, int height, std::size_t size) {
    Bytes png = test::makePNG(width, height, PNGKind::rgb).file;
    png.resize(size, 0);  // bytes after IEND are never read by the decoder
    return png;
}

TEST(MotionError, CasesAndTexts) {
    const std::pair<MotionError, const char*> cases[] = {
        {MotionError::unsupported(), "Animation for this theme is still being prepared."},
        {MotionError::invalid(), "The animation download could not be verified. Please try again."},
        {MotionError::exportFailed(), "The animation could not be exported. Please try again."},
        {MotionError::interrupted(), "Export was interrupted. Keep Zorvik open and try again."},
    };
    for (const auto& [error, text] : cases) EXPECT_STREQ(error.what(), text);
    // Equality compares only the case, so a factory value equals one built directly from the
    // matching Case.
    EXPECT_EQ(MotionError::invalid(), MotionError(MotionError::Case::invalid));
    EXPECT_FALSE(MotionError::invalid() == MotionError::unsupported());
}

TEST(LoadedScene, LoadsAValidPackageWithEveryImageKind) {
    PackageBuilder b;
    b.manifest["id"] = "forest-dawn";
    // With loopSeconds 8 and one DRIFT warp of 1 cycle per loop, the period is two loops, 16
    // seconds, as checked below.
    b.manifest["scene"] = {{"loopSeconds", 8}, {"warps", json::array({{{"kind", "DRIFT"}, {"cyclesPerLoop", 1}}})}};
    b.manifest["desktop"] = {{"source", {{"size", {4096, 2304}}, {"rebase", {{"crop", {0, 0, 4096, 2304}}}}}},
                             {"dpReference", {{"window", {1440, 900}}, {"phoneBackground", {390, 844}}}},
                             {"focusV", 0.5}};
    b.addPNG("master.png", 64, 36, PNGKind::rgb);
    b.addPNG("rgba.png", 5, 4, PNGKind::rgba);
    b.addPNG("grey.png", 5, 4, PNGKind::grayAlpha);
    b.addPNG("palette.png", 5, 4, PNGKind::palette);
    b.addPNG("rotated.png", 6, 3, PNGKind::exifOrientation6);
    b.addPNG("moving.png", 4, 4, PNGKind::animated);
    b.addWebP("lossless.webp", 7, 5, WebPKind::lossless);
    b.addWebP("lossy.webp", 16, 16, WebPKind::lossy);
    // Hidden files and files not listed in the manifest are not loaded, which is why exactly eight
    // images are expected: master.png plus the seven others added here.
    b.addHiddenFile(".DS_Store");
    b.writeFile("unlisted.txt", "ignored by version 1");
    b.writeManifest();

    const auto scene = LoadedScene::load(b.directory(), "forest-dawn");
    EXPECT_EQ(scene->manifest().id, "forest-dawn");
    EXPECT_EQ(scene->manifest().schemaVersion, 1);
    EXPECT_EQ(scene->manifest().background, "master.png");
    EXPECT_EQ(scene->manifest().desktop.number("focusV", -1), 0.5);
    EXPECT_EQ(scene->images().size(), 8u);
    EXPECT_EQ(scene->images().at("master.png")->width(), 64);
    // An RGB source decodes with no alpha (noneSkipFirst), while a palette source decodes
    // premultiplied with alpha first.
    EXPECT_EQ(scene->images().at("master.png")->alphaInfo(), AlphaInfo::noneSkipFirst);
    EXPECT_EQ(scene->images().at("palette.png")->alphaInfo(), AlphaInfo::premultipliedFirst);
    EXPECT_EQ(scene->images().at("lossless.webp")->height(), 5);
    // A version-1 load has no version-2 data, no signature and no foreground.
    EXPECT_EQ(scene->v2(), nullptr);
    EXPECT_TRUE(scene->signature().isNull());
    EXPECT_EQ(scene->foreground(), nullptr);
    EXPECT_EQ(scene->loopSeconds(), 8);
    EXPECT_EQ(scene->period(), 16);

    // Dropping the background removes only its entry. purgeImages then empties the rest.
    scene->purgeBackgroundImage();
    EXPECT_EQ(scene->images().count("master.png"), 0u);
    EXPECT_EQ(scene->images().size(), 7u);
    scene->purgeImages();
    EXPECT_TRUE(scene->images().empty());
}

TEST(LoadedScene, ManifestFileRules) {
    // The manifest must be a regular file, not a symbolic link, folder or FIFO, and shorter than
    // 524,288 bytes; each of these problems is refused as invalid. A manifest that is absent is
    // reported as a file error instead. The JSON reader is strict: duplicate keys, nesting past
    // 128, a non-object top level and any bytes after the document all fail decoding.
    runTable({
        {"manifest of 524,287 bytes", [](PackageBuilder& b) { writePaddedManifest(b, 524287); }, "ok"},
        {"manifest of 524,288 bytes", [](PackageBuilder& b) { writePaddedManifest(b, 524288); }, "invalid"},
        {"symbolic link to a valid manifest", [](PackageBuilder& b) { b.symlinkManifest(); }, "invalid"},
        {"manifest is a folder",
         [](PackageBuilder& b) {
             fs::remove(b.directory() / "manifest.json");
             fs::create_directory(b.directory() / "manifest.json");
         },
         "invalid"},
        {"manifest is a FIFO",
         [](PackageBuilder& b) {
             fs::remove(b.directory() / "manifest.json");
             ASSERT_EQ(::mkfifo((b.directory() / "manifest.json").c_str(), 0600), 0);
         },
         "invalid"},
        {"no manifest", [](PackageBuilder& b) { fs::remove(b.directory() / "manifest.json"); }, "file"},
        {"malformed JSON", [](PackageBuilder& b) { b.writeManifestText("{\"schemaVersion\": 1,"); }, "json"},
        {"duplicate key",
         [](PackageBuilder& b) {
             std::string text = b.manifest.dump();
             // Inserting right after the opening brace adds a second "id" key alongside the
             // existing one.
             text.insert(1, "\"id\": \"other\", ");
             b.writeManifestText(text);
         },
         "json"},
        {"nesting deeper than 128",
         [](PackageBuilder& b) {
             // Here 130 nested arrays inside the manifest go past the depth of 128.
             b.manifest["scene"]["deep"] = json::parse(std::string(130, '[') + std::string(130, ']'));
             b.writeManifest();
         },
         "json"},
        {"not an object", [](PackageBuilder& b) { b.writeManifestText("[1, 2]"); }, "json"},
        {"valid manifest followed by NUL and garbage",
         [](PackageBuilder& b) { b.writeManifestText(b.manifest.dump() + std::string("\0{{{garbage", 11)); }, "json"},
    });
    // A package folder that does not exist is a file error, not an invalid package.
    EXPECT_EQ(outcome("/nonexistent/zorvik/package"), "file");
}

TEST(LoadedScene, DocumentRules) {
    // A missing key or wrong JSON type is a decoding error, while a present value that breaks a
    // rule is invalid. schemaVersion must be an integer-valued number, so 1.0 passes, and 3 is
    // read as version 1 and refused. "scene" null is invalid but missing is a decoding error.
    // Values inside scene, such as loopSeconds, are refused as invalid even when mistyped.
    // loopSeconds must be above 0 and at most 86400.
    runTable({
        {"schemaVersion 3 takes the version-1 path", edit([](json& m) { m["schemaVersion"] = 3; }), "invalid"},
        {"schemaVersion as text", edit([](json& m) { m["schemaVersion"] = "1"; }), "json"},
        {"schemaVersion 1.5", edit([](json& m) { m["schemaVersion"] = 1.5; }), "json"},
        {"schemaVersion 1.0", edit([](json& m) { m["schemaVersion"] = 1.0; }), "ok"},
        {"schemaVersion missing", edit([](json& m) { m.erase("schemaVersion"); }), "json"},
        {"product other", edit([](json& m) { m["product"] = "Zorvik"; }), "invalid"},
        {"product missing", edit([](json& m) { m.erase("product"); }), "json"},
        {"id a number", edit([](json& m) { m["id"] = 5; }), "json"},
        {"background missing", edit([](json& m) { m.erase("background"); }), "json"},
        {"background names no asset", edit([](json& m) { m["background"] = "other.png"; }), "invalid"},
        {"scene missing", edit([](json& m) { m.erase("scene"); }), "json"},
        {"scene null", edit([](json& m) { m["scene"] = nullptr; }), "invalid"},
        {"loopSeconds 0", edit([](json& m) { m["scene"]["loopSeconds"] = 0; }), "invalid"},
        {"loopSeconds negative", edit([](json& m) { m["scene"]["loopSeconds"] = -4; }), "invalid"},
        {"loopSeconds missing", edit([](json& m) { m["scene"].erase("loopSeconds"); }), "invalid"},
        {"loopSeconds as text", edit([](json& m) { m["scene"]["loopSeconds"] = "12"; }), "invalid"},
        {"loopSeconds tiny", edit([](json& m) { m["scene"]["loopSeconds"] = 1e-9; }), "ok"},
        {"loopSeconds a day", edit([](json& m) { m["scene"]["loopSeconds"] = 86400; }), "ok"},
        {"loopSeconds over a day", edit([](json& m) { m["scene"]["loopSeconds"] = 86400.001; }), "invalid"},
        {"loopSeconds 1e300", edit([](json& m) { m["scene"]["loopSeconds"] = 1e300; }), "invalid"},
        {"assets empty", edit([](json& m) { m["assets"] = json::object(); }), "invalid"},
        {"assets an array", edit([](json& m) { m["assets"] = json::array(); }), "json"},
        {"asset without width", edit([](json& m) { m["assets"]["master.png"].erase("width"); }), "json"},
        {"asset bytes 1.5", edit([](json& m) { m["assets"]["master.png"]["bytes"] = 1.5; }), "json"},
        {"asset width beyond 64 bits", edit([](json& m) { m["assets"]["master.png"]["width"] = 1e300; }), "json"},
        {"asset digest a number", edit([](json& m) { m["assets"]["master.png"]["sha256"] = 1; }), "json"},
        {"unknown keys ignored", edit([](json& m) {
             // Unknown keys are ignored both at the top level and inside an asset entry.
             m["extra"] = {1, 2};
             m["assets"]["master.png"]["format"] = "png";
         }),
         "ok"},
        {"desktop null means none", edit([](json& m) { m["desktop"] = nullptr; }), "ok"},
    });
}

TEST(LoadedScene, ExpectedIdMustMatchExactly) {
    // The expected id must match exactly: a different case and the empty string both refuse, while
    // nullopt skips the check.
    PackageBuilder b;
    b.manifest["id"] = "tide-pool";
    PackageBuilder::writeValidVersion1(b);
    EXPECT_EQ(outcome(b.directory(), "tide-pool"), "ok");
    EXPECT_EQ(outcome(b.directory(), "Tide-Pool"), "invalid");
    EXPECT_EQ(outcome(b.directory(), ""), "invalid");
    EXPECT_EQ(outcome(b.directory()), "ok");
}

TEST(LoadedScene, SchemaVersionTwoGoesToTheVersionTwoReader) {
    // Shaped so the version-1 decode would fail with a JSON decoding error ("product" missing):
    // any other outcome shows the document went to the version-2 reader.
    for (const char* version : {"2", "2.0", "2e0"}) {
        // Any spelling of the number 2 routes the document to the version-2 reader. Only the text
        // "2" stays on the version-1 path and fails decoding there.
        PackageBuilder b;
        b.writeManifestText(std::string("{\"schemaVersion\": ") + version + ", \"id\": \"x\"}");
        const std::string result = outcome(b.directory());
        EXPECT_NE(result, "json") << version;
        EXPECT_NE(result, "ok") << version;
    }
    PackageBuilder text;
    text.writeManifestText(R"({"schemaVersion": "2", "id": "x"})");
    EXPECT_EQ(outcome(text.directory()), "json");
}

TEST(LoadedScene, AssetCountAndKeys) {
    // A key containing '/' or NUL cannot be a file name, so a plain file is written and its
    // manifest entry is moved to the bad key. Other keys are written as real files, so a refusal
    // comes from the key rule and not from a missing file.
    auto withAsset = [](std::string key) {
        return [key](PackageBuilder& b) {
            b.addPNG(key.find('/') == std::string::npos && key.find('\0') == std::string::npos ? key : "plain.png", 2,
                     2);
            if (key.find('/') != std::string::npos || key.find('\0') != std::string::npos) {
                b.manifest["assets"][key] = b.manifest["assets"]["plain.png"];
                b.manifest["assets"].erase("plain.png");
            }
            b.writeManifest();
        };
    };
    runTable({
        {"24 assets",
         [](PackageBuilder& b) {
             // The valid package already holds master.png, so starting at 1 adds 23 more for 24 in
             // total. The next case reaches 25.
             for (int i = 1; i < 24; ++i) b.addPNG("a" + std::to_string(i) + ".png", 2, 2);
             b.writeManifest();
         },
         "ok"},
        {"25 assets",
         [](PackageBuilder& b) {
             for (int i = 1; i < 25; ++i) b.addPNG("a" + std::to_string(i) + ".png", 2, 2);
             b.writeManifest();
         },
         "invalid"},
        {"key with a slash", withAsset("sub/x.png"), "invalid"},
        {"key with a backslash", withAsset("a\\b.png"), "invalid"},
        {"key ..", edit([](json& m) { m["assets"][".."] = m["assets"]["master.png"]; }), "invalid"},
        {"key .", edit([](json& m) { m["assets"]["."] = m["assets"]["master.png"]; }), "invalid"},
        {"empty key", edit([](json& m) { m["assets"][""] = m["assets"]["master.png"]; }), "invalid"},
        {"key beginning with two dots", withAsset("..hidden.png"), "ok"},
        {"unicode key",
         withAsset("fl\xc3\xbc"
                   "gel.png"),
         "ok"},
        // A NUL would cut the path at "master.png" and read a file other than the one declared.
        {"key with NUL",
         [](PackageBuilder& b) {
             // The length of 15 keeps the NUL, giving a key that differs from "master.png" only
             // after the NUL.
             b.manifest["assets"][std::string("master.png\0.txt", 15)] = b.manifest["assets"]["master.png"];
             b.writeManifest();
         },
         "invalid"},
        {"key with a newline", withAsset("line\nbreak.png"), "invalid"},
        {"key with a tab", withAsset("tab\t.png"), "invalid"},
        {"key with DEL", withAsset("del\x7f.png"), "invalid"},
        {"key with a C1 control", withAsset("c1\xc2\x85.png"), "invalid"},
    });
}

TEST(LoadedScene, FileAndSizeRules) {
    // The declared byte count must equal the file size exactly, and the digest must be lowercase
    // and match the contents. The declared pixel size must match the decoded image. An asset file
    // that is absent is a file error, while a symbolic link or folder in its place is invalid.
    runTable({
        {"declared bytes one more",
         edit([](json& m) { m["assets"]["master.png"]["bytes"] = m["assets"]["master.png"]["bytes"].get<int>() + 1; }),
         "invalid"},
        {"declared bytes one fewer",
         edit([](json& m) { m["assets"]["master.png"]["bytes"] = m["assets"]["master.png"]["bytes"].get<int>() - 1; }),
         "invalid"},
        {"file grew by a byte", [](PackageBuilder& b) { b.changeFileSize("master.png", 1); }, "invalid"},
        {"bytes 0", edit([](json& m) { m["assets"]["master.png"]["bytes"] = 0; }), "invalid"},
        {"width 0", edit([](json& m) { m["assets"]["master.png"]["width"] = 0; }), "invalid"},
        {"height 8193", edit([](json& m) { m["assets"]["master.png"]["height"] = 8193; }), "invalid"},
        {"asset is missing", [](PackageBuilder& b) { fs::remove(b.directory() / "master.png"); }, "file"},
        {"asset is a symbolic link",
         [](PackageBuilder& b) {
             fs::rename(b.directory() / "master.png", b.directory() / "target.png");
             fs::create_symlink("target.png", b.directory() / "master.png");
         },
         "invalid"},
        {"asset is a folder",
         [](PackageBuilder& b) {
             fs::remove(b.directory() / "master.png");
             fs::create_directory(b.directory() / "master.png");
         },
         "invalid"},
        {"upper-case digest",
         [](PackageBuilder& b) {
             b.uppercaseDigest("master.png");
             b.writeManifest();
         },
         "invalid"},
        {"contents changed", [](PackageBuilder& b) { b.flipByte("master.png", 40); }, "invalid"},
        {"pixel size differs", edit([](json& m) { m["assets"]["master.png"]["width"] = 33; }), "invalid"},
        {"not an image",
         [](PackageBuilder& b) {
             // The digest and size match these 100 bytes, so the refusal comes from decoding, not
             // from verification.
             b.addAsset("master.png", Bytes(100, 'x'), 32, 24);
             b.writeManifest();
         },
         "invalid"},
        {"image cut short with its digest updated",
         [](PackageBuilder& b) {
             Bytes png = b.readFile("master.png");
             png.resize(png.size() - 20);
             // Re-adding the shortened bytes updates the digest and size, so only the decoder can
             // notice the cut.
             b.addAsset("master.png", png, 32, 24);
             b.writeManifest();
         },
         "invalid"},
        {"pixel budget",
         [](PackageBuilder& b) {
             // Each side of 8192 is within the per-side limit (8193 is refused above), but the two
             // declared 8192×8192 images together are refused.
             for (const char* key : {"a.png", "b.png"}) {
                 b.addPNG(key, 2, 2);
                 b.manifest["assets"][key]["width"] = 8192;
                 b.manifest["assets"][key]["height"] = 8192;
             }
             b.writeManifest();
         },
         "invalid"},
    });
}

TEST(LoadedScene, BackgroundMayNotExceedEightMebibytes) {
    // The limit is 8 MiB inclusive and applies only to the asset named as the background.
    runTable({
        {"background of 8,388,608 bytes",
         [](PackageBuilder& b) {
             b.addAsset("master.png", paddedPNG(32, 24, 8388608), 32, 24);
             b.writeManifest();
         },
         "ok"},
        {"background of 8,388,609 bytes",
         [](PackageBuilder& b) {
             b.addAsset("master.png", paddedPNG(32, 24, 8388609), 32, 24);
             b.writeManifest();
         },
         "invalid"},
        {"other asset of 8,388,609 bytes",
         [](PackageBuilder& b) {
             b.addAsset("overlay.png", paddedPNG(32, 24, 8388609), 32, 24);
             b.writeManifest();
         },
         "ok"},
    });
}

TEST(LoadedScene, PackageTotalCountsTheManifest) {
    PackageBuilder b;
    PackageBuilder::writeValidVersion1(b);
    const std::size_t master = b.readFile("master.png").size();
    const std::size_t manifestSize = 2000;
    // Worked example: the assets are master plus big, and with a 2000-byte manifest the total is
    // exactly 41,943,041 bytes, one over the limit.
    const std::size_t big = 41943041 - manifestSize - master;
    b.addAsset("big.png", paddedPNG(8, 8, big), 8, 8);
    writePaddedManifest(b, manifestSize);
    EXPECT_EQ(outcome(b.directory()), "invalid");
    // One byte less of manifest brings the total to 41,943,040, which loads, so the manifest
    // counts toward the package total.
    writePaddedManifest(b, manifestSize - 1);  // the same assets, one byte less of manifest
    EXPECT_EQ(outcome(b.directory()), "ok");
}

TEST(LoadedScene, DesktopRules) {
    // Builds a valid desktop block with sizes, dpReference and focusV, then lets f alter one part
    // of it.
    auto desktop = [](std::function<void(json&)> f) {
        return edit([f](json& m) {
            m["desktop"] = {{"source", {{"size", {3000, 2000}}}},
                            {"dpReference", {{"window", {1440, 900}}, {"phoneBackground", {390, 844}}}},
                            {"focusV", 0.4}};
            f(m["desktop"]);
        });
    };
    // focusV is required and must be at most 1. A crop that is a non-empty array needs four
    // non-negative numbers, while an empty or non-array crop is accepted. Sizes need two positive
    // numbers no greater than 32768, fractions allowed. An empty desktop object is invalid, but
    // null means no desktop.
    runTable({
        {"valid", desktop([](json&) {}), "ok"},
        {"focusV missing", desktop([](json& d) { d.erase("focusV"); }), "invalid"},
        {"focusV 1", desktop([](json& d) { d["focusV"] = 1; }), "ok"},
        {"focusV 1.01", desktop([](json& d) { d["focusV"] = 1.01; }), "invalid"},
        {"crop of 4", desktop([](json& d) {
             d["source"]["rebase"]["crop"] = {0, 10, 32768, 5};
         }),
         "ok"},
        {"crop of 3", desktop([](json& d) {
             d["source"]["rebase"]["crop"] = {0, 10, 20};
         }),
         "invalid"},
        {"crop empty", desktop([](json& d) { d["source"]["rebase"]["crop"] = json::array(); }), "ok"},
        {"crop not an array", desktop([](json& d) { d["source"]["rebase"]["crop"] = "all"; }), "ok"},
        {"crop negative", desktop([](json& d) {
             d["source"]["rebase"]["crop"] = {0, -1, 20, 20};
         }),
         "invalid"},
        {"crop text", desktop([](json& d) {
             d["source"]["rebase"]["crop"] = {0, "1", 20, 20};
         }),
         "invalid"},
        {"size with a 0", desktop([](json& d) {
             d["source"]["size"] = {0, 2000};
         }),
         "invalid"},
        {"size of 3", desktop([](json& d) {
             d["dpReference"]["window"] = {1, 2, 3};
         }),
         "invalid"},
        {"size at the limit", desktop([](json& d) {
             d["dpReference"]["phoneBackground"] = {32768, 0.5};
         }),
         "ok"},
        {"size above the limit", desktop([](json& d) {
             d["dpReference"]["phoneBackground"] = {32768.5, 1};
         }),
         "invalid"},
        {"size missing", desktop([](json& d) { d["dpReference"].erase("window"); }), "invalid"},
        {"desktop an empty object", edit([](json& m) { m["desktop"] = json::object(); }), "invalid"},
    });
}

TEST(LoadedScene, AssetsAreCheckedInSortedKeyOrder) {
    // "a.png" is missing (a file error), "b.png" has a wrong digest (invalid): the first in key
    // order is always the one reported, whatever order the manifest lists them in.
    for (const auto& [missing, corrupt, expected] :
         {std::tuple{"a.png", "b.png", "file"}, std::tuple{"b.png", "a.png", "invalid"}}) {
        PackageBuilder b;
        PackageBuilder::writeValidVersion1(b);
        // The corrupt asset is added before the missing one, so in the first tuple the manifest
        // lists "b.png" before "a.png". "a.png" is still the one reported.
        b.addPNG(corrupt, 4, 4);
        b.flipByte(corrupt, 50);
        b.addPNG(missing, 4, 4);
        // Only the file is removed; its manifest entry stays, so the load looks for it and finds
        // nothing.
        fs::remove(b.directory() / missing);
        b.writeManifest();
        // Repeating the load shows the reported error is stable from run to run.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(outcome(b.directory()), expected) << missing;
    }
}

// A file that grows after its attributes were read is the wrong size: the load is refused as
// unverified, never reported as a file-system failure. A second thread keeps lengthening and
// restoring one file (zeros appended, the original bytes untouched) while the package loads.
TEST(LoadedScene, AFileGrowingDuringTheLoadIsRefusedAsUnverified) {
    for (const std::string name : {"master.png", "manifest.json"}) {
        PackageBuilder b;
        PackageBuilder::writeValidVersion1(b);
        const fs::path path = b.directory() / name;
        // Each pass of the grower extends the file by 600,000 zero bytes and then restores its
        // original size.
        const auto size = static_cast<off_t>(fs::file_size(path));
        std::atomic<bool> stop{false};
        std::thread grower([&] {
            while (!stop) {
                ASSERT_EQ(::truncate(path.c_str(), size + 600000), 0);
                ASSERT_EQ(::truncate(path.c_str(), size), 0);
            }
        });
        std::set<std::string> seen;
        // Only the set of distinct outcomes matters. "ok" and "invalid" may both appear, but a
        // file error must never appear.
        for (int i = 0; i < 2000; ++i) seen.insert(outcome(b.directory()));
        stop = true;
        grower.join();
        EXPECT_EQ(seen.count("file"), 0u) << name;
    }
}

// No writeValidVersion1 call here; the single addPNG registers master.png as the whole package.
TEST(LoadedScene, ImagesAreDecodedFromTheVerifiedBytes) {
    PackageBuilder b;
    const auto image = b.addPNG("master.png", 6, 5, PNGKind::rgba);
    b.writeManifest();
    const auto scene = LoadedScene::load(b.directory());
    const ImageRef decoded = scene->images().at("master.png");
    // Pixel (1, 0) of the pattern, premultiplied, in B, G, R, A order.
    const std::uint8_t* p = decoded->row(0) + 4;
    const unsigned a = image.expectedRGBA[7];
    EXPECT_EQ(p[3], a);
    // expectedRGBA[4] is the source red for pixel 1. Premultiplying rounds to nearest, for example
    // red 200 with alpha 128 gives (25600 + 127) / 255 = 100.
    EXPECT_EQ(p[2], (image.expectedRGBA[4] * a + 127) / 255);
}

TEST(Period, FollowsTheWarpDrifterAndWaterRules) {
    // Each expected value is loopSeconds times the number of loops after which every element
    // repeats. In the first case, DRIFT 3 takes 2 loops, the drifters take 4 and 6, and the water
    // surface takes 5. The least common multiple is 60 loops, so 60 × 10 = 600. Fractional counts
    // act as their whole part: drifters 2.9 and 3 give lcm(2, 3) = 6 and 60. Non-positive drifter
    // or flock counts and non-object entries add nothing. Without loopSeconds, 12 is used, so the
    // bare DRIFT warp gives 2 × 12 = 24.
    const std::pair<const char*, double> cases[] = {
        {R"({"loopSeconds": 10, "warps": [{"kind": "DRIFT", "cyclesPerLoop": 3}],
             "drifters": [{"loopsPerCrossing": 4}, {"loopsPerCrossing": 6}], "waterSurface": {"loopsPerPeriod": 5}})",
         600},
        {R"({"loopSeconds": 10})", 10},
        {R"({"loopSeconds": 10, "warps": [{"kind": "DRIFT", "cyclesPerLoop": 4}]})", 10},
        {R"({"loopSeconds": 10, "warps": [{"kind": "DRIFT"}]})", 20},
        {R"({"loopSeconds": 10, "warps": [{"kind": "DRIFT", "cyclesPerLoop": "3"}]})", 20},
        {R"({"loopSeconds": 10, "warps": [{"kind": "SWAY", "cyclesPerLoop": 3}]})", 10},
        {R"({"loopSeconds": 10, "warps": [5, {"kind": "DRIFT", "cyclesPerLoop": 2}, {"kind": "DRIFT", "cyclesPerLoop": 2.9}]})",
         10},
        {R"({"loopSeconds": 10, "warps": [{"kind": "DRIFT", "cyclesPerLoop": -3}]})", 20},
        {R"({"loopSeconds": 10, "warps": [{"kind": "DRIFT", "cyclesPerLoop": 1}, {"kind": "DRIFT", "cyclesPerLoop": 1e300}]})",
         20},
        {R"({"loopSeconds": 10, "drifters": [{"loopsPerCrossing": 0}, {"loopsPerCrossing": -5}, {}]})", 10},
        {R"({"loopSeconds": 10, "drifters": [{"loopsPerCrossing": 2.9}, {"loopsPerCrossing": 3}]})", 60},
        {R"({"loopSeconds": 1.5, "waterSurface": {"loopsPerPeriod": 4}})", 6},
        // A surface without its count moves over three loops; 0 and fractions as the drawer reads them.
        {R"({"loopSeconds": 10, "waterSurface": {}})", 30},
        {R"({"loopSeconds": 10, "waterSurface": {"loopsPerPeriod": 0}})", 10},
        {R"({"loopSeconds": 10, "waterSurface": {"loopsPerPeriod": 2.5}})", 20},
        {R"({"loopSeconds": 10, "waterSurface": null})", 10},
        {R"({"loopSeconds": 10, "waterSurface": 4})", 10},
        {R"({"loopSeconds": 1, "drifters": [{"loopsPerCrossing": 4611686018427387904}]})", 4611686018427387904.0},
        {R"({"warps": [{"kind": "DRIFT"}]})", 24},
        // Rays' widths shimmer at half the cycles: an odd whole count closes over two loops.
        {R"({"loopSeconds": 10, "rays": {"alpha": 0.5}})", 20},
        {R"({"loopSeconds": 10, "rays": {"cyclesPerLoop": 2}})", 10},
        {R"({"loopSeconds": 10, "rays": {"cyclesPerLoop": -3}})", 20},
        {R"({"loopSeconds": 10, "rays": {"cyclesPerLoop": 1.5}})", 10},
        {R"({"loopSeconds": 10, "rays": {"rayCount": 0}})", 10},
        {R"({"loopSeconds": 10, "rays": null})", 10},
        {R"({"loopSeconds": 10, "rays": {"cyclesPerLoop": 1e300}})", 10},
        {R"({"loopSeconds": 10, "rays": {}, "warps": [{"kind": "DRIFT"}]})", 20},
        // Every crossing flock repeats after its loops; hovering flocks every loop.
        {R"({"loopSeconds": 10, "flocks": [{"kind": "BIRD", "loopsPerCrossing": 3}, {"kind": "BIRD"}]})", 30},
        {R"({"loopSeconds": 10, "flocks": [{"kind": "BIRD", "loopsPerCrossing": 0}, {"kind": "BIRD", "loopsPerCrossing": -4}]})", 10},
        {R"({"loopSeconds": 10, "flocks": [{"kind": "HOVER", "loopsPerCrossing": 3}, 7]})", 10},
        {R"({"loopSeconds": 10, "flocks": [{"kind": "BIRD", "loopsPerCrossing": 3.7}], "rays": {}})", 60},
    };
    // version1Period works on a decoded scene node directly, with no package on disk.
    for (const auto& [scene, period] : cases) EXPECT_EQ(version1Period(SceneNode::decode(scene)), period) << scene;
}

// Counts too large for 64 bits, a least common multiple that overflows, or a product with
// loopSeconds that cannot be held all raise MotionError instead of giving a wrapped result. For
// example, 2305843009213693951 × 3 × 5 is about 3.46e19, above 2^63.
TEST(Period, CountsBeyondSixtyFourBitsAreRefusedNotOverflowed) {
    for (
        const char* scene : {
            R"({"loopSeconds": 10, "drifters": [{"loopsPerCrossing": 1e300}]})",
            R"({"loopSeconds": 10, "flocks": [{"kind": "BIRD", "loopsPerCrossing": 1e300}]})",
            R"({"loopSeconds": 10, "waterSurface": {"loopsPerPeriod": 9.3e18}})",
            R"({"loopSeconds": 10, "warps": [{"kind": "DRIFT", "cyclesPerLoop": -1e19}]})",
            // Two primes near 2^61 whose least common multiple needs more than 63 bits.
            R"({"loopSeconds": 10, "drifters": [{"loopsPerCrossing": 2305843009213693951}, {"loopsPerCrossing": 3}, {"loopsPerCrossing": 5}]})",
            R"({"loopSeconds": 1e308, "waterSurface": {"loopsPerPeriod": 3}})",
        }) {
        EXPECT_THROW(version1Period(SceneNode::decode(scene)), MotionError) << scene;
    }
    // Through a full load, the same overflow is reported as an invalid package.
    PackageBuilder b;
    b.manifest["scene"]["drifters"] = {{{"loopsPerCrossing", 1e300}}};
    PackageBuilder::writeValidVersion1(b);
    EXPECT_EQ(outcome(b.directory()), "invalid");
}

TEST(LoadedScene, LoopSecondsDefaultsToTwelve) {
    // make builds a scene from a manifest with no image files. A non-number loopSeconds falls back
    // to 12.
    SceneManifest m;
    m.scene = SceneNode::decode(R"({"loopSeconds": "9"})");
    EXPECT_EQ(LoadedScene::make(m, {})->loopSeconds(), 12);
    m.scene = SceneNode::decode(R"({"loopSeconds": 9, "waterSurface": {"loopsPerPeriod": 2}})");
    const auto scene = LoadedScene::make(m, {});
    EXPECT_EQ(scene->loopSeconds(), 9);
    // Nine seconds times a two-loop water surface gives 18.
    EXPECT_EQ(scene->period(), 18);
}

TEST(SceneManifest, DecodesAPackagedManifest) {
    // A packaged document carries a format, a version, a map of file name to text and an embedded
    // manifest. An absent desktop decodes to a null node.
    const auto package = ScenePackage::decode(SceneNode::decode(R"({
        "format": "zvpkg", "version": 3, "files": {"master.png": "ab"},
        "manifest": {"schemaVersion": 1, "product": "zorvik", "id": "x", "background": "master.png",
                     "scene": {"loopSeconds": 4}, "assets": {"master.png": {"sha256": "00", "bytes": 1, "width": 2, "height": 3}}}})"));
    EXPECT_EQ(package.format, "zvpkg");
    EXPECT_EQ(package.version, 3);
    EXPECT_EQ(package.files.at("master.png"), "ab");
    EXPECT_EQ(package.manifest.assets.at("master.png").height, 3);
    EXPECT_TRUE(package.manifest.desktop.isNull());
    // A files value that is not text fails decoding.
    EXPECT_THROW(
        ScenePackage::decode(SceneNode::decode(R"({"format": "z", "version": 1, "files": {"a": 1}, "manifest": {}})")),
        JSONDecodeError);
}

}  // namespace
}  // namespace zorvik
