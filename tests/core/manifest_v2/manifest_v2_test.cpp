/*
 * Tests ManifestV2::load, the reader that turns a version-2 manifest's bytes and its package
 * folder into a ManifestV2 record, or else throws a ManifestV2Error that names a field and a
 * reason. Each test edits a V2PackageBuilder's JSON document and files, writes them into a scoped
 * runtime folder through loadPackage, and compares any refusal with expectRefused. Tables of
 * DocumentCase edits are each applied to a fresh valid document by runDocumentCases. Many
 * accepting cases expect the reader's last refusal, an unreferenced file, because reaching it
 * shows that every earlier rule passed.
 */
#include "core/package/manifest_v2.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <fstream>
#include <functional>
#include <limits>
#include <span>

#include "base/json.h"
#include "core/package/manifest_v2_contents.h"
#include "core/package/webp_master.h"
#include "runtime_folder.h"
#include "helpers/package_builder_v2.h"

namespace zorvik {
namespace {

using nlohmann::json;
using test::PNGKind;
using test::V2PackageBuilder;
using test::WebPKind;

// Writes the builder's document and files to disk before reading, so every edit made since the
// last write is seen; expectedID, when given, must equal the manifest's id.
ManifestV2 loadPackage(V2PackageBuilder& builder, const std::optional<std::string>& expectedID = std::nullopt) {
    builder.write();
    return ManifestV2::load(builder.manifestBytes(), builder.directory(), expectedID);
}

// The read must fail with exactly this field and reason.
void expectRefused(V2PackageBuilder& builder, const std::string& field, const std::string& reason,
                   const std::optional<std::string>& expectedID = std::nullopt) {
    try {
        loadPackage(builder, expectedID);
        ADD_FAILURE() << "loaded; expected " << field << ": " << reason;
    } catch (const ManifestV2Error& e) {
        // Field and reason are compared separately, and the message is checked to be exactly
        // "Manifest v2: " + field + ": " + reason.
        EXPECT_EQ(e.field(), field) << e.what();
        EXPECT_EQ(e.reason(), reason) << e.what();
        EXPECT_EQ(std::string(e.what()), "Manifest v2: " + field + ": " + reason);
    }
}

struct DocumentCase {
    const char* name;
    std::function<void(json&)> edit;
    const char* field;  // nullptr: the document loads
    // Ignored when field is nullptr.
    const char* reason;
};

class ManifestV2Test : public ::testing::Test {
protected:
    test::ScopedRuntimeFolder runtime;
    V2PackageBuilder builder;

    ManifestV2 load(const std::optional<std::string>& expectedID = std::nullopt) {
        return loadPackage(builder, expectedID);
    }
    void expectRefused(const std::string& field, const std::string& reason,
                       const std::optional<std::string>& expectedID = std::nullopt) {
        zorvik::expectRefused(builder, field, reason, expectedID);
    }
    void runDocumentCases(std::span<const DocumentCase> cases);
};

TEST_F(ManifestV2Test, LoadsAPackageWithAWebPMaster) {
    builder.setWebPMaster(16, 9);
    builder.document["focus"] = {{"u", 0.25}, {"v", 1}};
    builder.document["period"] = 36;
    // The expected identity matches the builder's id, so this also passes the identity check.
    const ManifestV2 m = load("test-theme");
    EXPECT_EQ(m.focus, (Point{0.25, 1}));
    EXPECT_EQ(m.period, 36);
    // No referenceWidth was set, so this is the reader's default.
    EXPECT_EQ(m.referenceWidth, 1536);
    EXPECT_EQ(m.directory, builder.directory());
    EXPECT_EQ(m.root.member("id").stringValue(), "test-theme");
    ASSERT_EQ(m.images.size(), 1u);
    const ImageRef master = m.images.at("master.webp");
    EXPECT_EQ(master->width(), 16);
    EXPECT_EQ(master->height(), 9);
    // The WebP master decodes as rgba8, whereas the PNG master in the next test decodes as bgra8.
    EXPECT_EQ(master->pixelFormat(), PixelFormat::rgba8);
    EXPECT_TRUE(m.zones.empty());
    EXPECT_TRUE(m.zoneFlowData.empty());

    const SceneManifest& manifest = m.manifest;
    EXPECT_EQ(manifest.schemaVersion, 2);
    EXPECT_EQ(manifest.product, "zorvik");
    EXPECT_EQ(manifest.id, "test-theme");
    EXPECT_EQ(manifest.background, "master.webp");
    EXPECT_TRUE(manifest.desktop.isNull());
    ASSERT_EQ(manifest.assets.size(), 1u);
    EXPECT_EQ(manifest.assets.at("master.webp").width, 16);
    EXPECT_EQ(manifest.assets.at("master.webp").bytes,
              static_cast<std::int64_t>(builder.package.readFile("master.webp").size()));
    const SceneNode& scene = manifest.scene;
    EXPECT_EQ(scene.member("id").stringValue(), "test-theme");
    EXPECT_EQ(scene.number("loopSeconds", 0), 12);
    // Absent sections read as empty lists; particles live under "atmosphere"; nothing else is
    // stored (no "particles", no "zones", no "light" without a light object).
    const std::vector<std::string> sections = {"sprites", "drifters", "flocks", "waterRings", "steam",
                                               "twinkles", "shootingStars", "flipbooks", "rainGlass",
                                               "swimmers", "blinks", "atmosphere"};
    for (const auto& key : sections) {
        EXPECT_TRUE(scene.member(key).isArray()) << key;
        EXPECT_TRUE(scene.member(key).arrayValue().empty()) << key;
    }
    // Both key lists are sorted so the comparison ignores order and detects any extra or missing
    // key.
    std::vector<std::string> keys = scene.objectKeys();
    std::sort(keys.begin(), keys.end());
    std::vector<std::string> expected = sections;
    expected.insert(expected.end(), {"id", "loopSeconds"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
    EXPECT_TRUE(scene.member("loopSeconds").isNumber());
}

TEST_F(ManifestV2Test, LoadsAPNGMasterAndOptionalKeys) {
    builder.setPNGMaster(20, 10, PNGKind::rgba);
    builder.document["referenceWidth"] = 8192;
    builder.document["light"] = nullptr;
    // As with the scene test, 2.0 is accepted as schema version 2 while the string "2" is refused
    // below.
    builder.document["schemaVersion"] = 2.0;
    const ManifestV2 m = load();
    EXPECT_EQ(m.referenceWidth, 8192);
    EXPECT_EQ(m.images.at("master.png")->width(), 20);
    EXPECT_EQ(m.images.at("master.png")->pixelFormat(), PixelFormat::bgra8);
}

TEST_F(ManifestV2Test, MalformedJSONIsPassedOn) {
    builder.setWebPMaster(4, 4);
    // The text is cut off mid-object, so the JSON decoder's own error reaches the caller instead
    // of a ManifestV2Error.
    builder.package.writeManifestText("{\"schemaVersion\": 2,");
    EXPECT_THROW(ManifestV2::load(builder.manifestBytes(), builder.directory(), std::nullopt), JSONDecodeError);
}

// Each case edits a fresh copy of a valid document.
void ManifestV2Test::runDocumentCases(std::span<const DocumentCase> cases) {
    V2PackageBuilder::writeValid(builder);
    const json valid = builder.document;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting to the valid copy keeps each case's edit from leaking into the next one.
        builder.document = valid;
        c.edit(builder.document);
        if (c.field)
            expectRefused(c.field, c.reason);
        else
            EXPECT_NO_THROW(load());
    }
}

TEST_F(ManifestV2Test, DocumentRules) {
    // The cases show the rules: exact root keys; schemaVersion numerically 2 and product exactly
    // "zorvik", case included; ids of lowercase letters, digits, dash and underscore that do not
    // start with dash or underscore; loopSeconds above 0.05 and at most 3600; period a whole
    // number of loops, at least one loop and at most a day; focus u and v within 0 to 1;
    // referenceWidth 1 to 8192. For example, period 30 over a 12-second loop is 2.5 loops, and
    // 86412 is 7201 loops but over a day.
    const DocumentCase cases[] = {
        {"unknown root key", [](json& d) { d["atmosphere"] = json::array(); }, "manifest", "missing or unknown keys"},
        {"missing period", [](json& d) { d.erase("period"); }, "manifest", "missing or unknown keys"},
        {"schema 3", [](json& d) { d["schemaVersion"] = 3; }, "schemaVersion/product", "unsupported"},
        {"schema text", [](json& d) { d["schemaVersion"] = "2"; }, "schemaVersion/product", "unsupported"},
        {"other product", [](json& d) { d["product"] = "Zorvik"; }, "schemaVersion/product", "unsupported"},
        {"product number", [](json& d) { d["product"] = 1; }, "schemaVersion/product", "unsupported"},
        {"capital in id", [](json& d) { d["id"] = "Test"; }, "id", "invalid identity"},
        {"leading dash", [](json& d) { d["id"] = "-test"; }, "id", "invalid identity"},
        {"leading underscore", [](json& d) { d["id"] = "_test"; }, "id", "invalid identity"},
        {"dot in id", [](json& d) { d["id"] = "a.b"; }, "id", "invalid identity"},
        {"empty id", [](json& d) { d["id"] = ""; }, "id", "invalid identity"},
        {"id number", [](json& d) { d["id"] = 7; }, "id", "invalid identity"},
        {"digits, dash and underscore", [](json& d) { d["id"] = "9a_b-c"; }, nullptr, nullptr},
        {"loop too short", [](json& d) { d["loopSeconds"] = 0.05; }, "loopSeconds", "invalid numeric value"},
        {"loop too long", [](json& d) { d["loopSeconds"] = 3601; }, "loopSeconds", "invalid numeric value"},
        {"period 2.5 loops", [](json& d) { d["period"] = 30; }, "period", "must be an integer multiple of loopSeconds"},
        {"period below loop", [](json& d) { d["period"] = 6; }, "period", "invalid numeric value"},
        {"period over a day", [](json& d) { d["period"] = 86412; }, "period", "invalid numeric value"},
        {"period one loop", [](json& d) { d["period"] = 12; }, nullptr, nullptr},
        {"period within rounding", [](json& d) { d["loopSeconds"] = 0.1; d["period"] = 0.3; }, nullptr, nullptr},
        {"focus not object", [](json& d) { d["focus"] = json::array({0.5, 0.5}); }, "focus", "expected object"},
        {"focus missing v", [](json& d) { d["focus"] = {{"u", 0.5}}; }, "focus", "missing or unknown keys"},
        {"focus extra key", [](json& d) { d["focus"]["w"] = 0; }, "focus", "missing or unknown keys"},
        {"focus u outside", [](json& d) { d["focus"]["u"] = 1.01; }, "u", "invalid numeric value"},
        {"focus v text", [](json& d) { d["focus"]["v"] = "0.5"; }, "v", "invalid numeric value"},
        {"reference width 0", [](json& d) { d["referenceWidth"] = 0; }, "referenceWidth", "invalid numeric value"},
        {"reference width large", [](json& d) { d["referenceWidth"] = 8193; }, "referenceWidth", "invalid numeric value"},
        {"master not object", [](json& d) { d["master"] = "master.webp"; }, "master", "expected object"},
        {"master extra key", [](json& d) { d["master"]["format"] = "webp"; }, "master", "missing or unknown keys"},
        {"assets not object", [](json& d) { d["assets"] = json::array(); }, "assets", "expected object"},
        {"master width differs", [](json& d) { d["master"]["width"] = 17; }, "master", "metadata differs from asset"},
        {"master digest differs", [](json& d) { d["master"]["sha256"] = std::string(64, 'a'); }, "master",
         "metadata differs from asset"},
        {"master not an asset", [](json& d) { d["master"]["file"] = "other.webp"; }, "master.file", "missing image"},
        {"master file number", [](json& d) { d["master"]["file"] = 3; }, "master.file", "missing image"},
    };
    // In the rounding case, 0.3 / 0.1 is 2.9999999999999996 in doubles, and it is still taken as
    // three loops.
    runDocumentCases(cases);
}

// A document with one fault at every step: each fix uncovers the next step's fault, so the
// reported error follows the reader's fixed order.
TEST_F(ManifestV2Test, FirstFailureFollowsTheFixedOrder) {
    // unused.png stays unreferenced once every fault is fixed, and that is the final step's
    // expected refusal.
    V2PackageBuilder::writeValid(builder);
    builder.addPNG("unused.png", 2, 2);
    // Saved before any fault, so that each fix restores the valid value.
    const json valid = builder.document;
    struct Step {
        std::function<void(json&)> fault;
        std::function<void(json&)> fix;
        const char* field;
        const char* reason;
    };
    const Step steps[] = {
        {[](json& d) { d["atmosphere"] = json::array(); }, [](json& d) { d.erase("atmosphere"); }, "manifest",
         "missing or unknown keys"},
        {[](json& d) { d["product"] = "other"; }, [&](json& d) { d["product"] = valid["product"]; },
         "schemaVersion/product", "unsupported"},
        {[](json& d) { d["id"] = "Bad"; }, [&](json& d) { d["id"] = valid["id"]; }, "id", "invalid identity"},
        {[](json& d) { d["loopSeconds"] = 0; }, [&](json& d) { d["loopSeconds"] = valid["loopSeconds"]; },
         "loopSeconds", "invalid numeric value"},
        {[](json& d) { d["period"] = 30; }, [&](json& d) { d["period"] = valid["period"]; }, "period",
         "must be an integer multiple of loopSeconds"},
        {[](json& d) { d["focus"]["u"] = 2; }, [&](json& d) { d["focus"] = valid["focus"]; }, "u",
         "invalid numeric value"},
        {[](json& d) { d["referenceWidth"] = 0; }, [](json& d) { d.erase("referenceWidth"); }, "referenceWidth",
         "invalid numeric value"},
        {[](json& d) { d["master"]["extra"] = 1; }, [](json& d) { d["master"].erase("extra"); }, "master",
         "missing or unknown keys"},
        {[&](json&) { builder.package.addHiddenFile(); },
         [&](json&) { std::filesystem::remove(builder.directory() / ".hidden"); },
         "assets", "unlisted or missing package files"},
        {[](json& d) { d["assets"]["unused.png"]["width"] = 0; }, [&](json& d) { d["assets"] = valid["assets"]; },
         "width", "invalid numeric value"},
        {[](json& d) { d["master"]["height"] = 10; }, [&](json& d) { d["master"] = valid["master"]; }, "master",
         "metadata differs from asset"},
        {[](json& d) { d["sprites"] = "none"; }, [](json& d) { d.erase("sprites"); }, "sprites", nullptr},
        {[](json&) {}, [](json&) {}, "assets", "unreferenced files are not permitted"},
    };
    // Every fault is applied up front, including the file-system one that adds a hidden file; the
    // loop below then peels them off in order.
    for (const auto& step : steps) step.fault(builder.document);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.field);
        // The sprites step gives no reason, so only its field is compared.
        if (step.reason) {
            expectRefused(step.field, step.reason);
        } else {
            // A section's own fault: only its field is fixed here.
            builder.write();
            try {
                ManifestV2::load(builder.manifestBytes(), builder.directory(), std::nullopt);
                ADD_FAILURE() << "loaded";
            } catch (const ManifestV2Error& e) {
                EXPECT_EQ(e.field(), step.field) << e.what();
            }
        }
        // Fixing this step's fault exposes the next step's fault on the following load.
        step.fix(builder.document);
    }
}

TEST_F(ManifestV2Test, IdentityMustMatchTheExpectedOne) {
    V2PackageBuilder::writeValid(builder);
    EXPECT_NO_THROW(load("test-theme"));
    // The same valid package is refused when a different identity is expected, and the refusal is
    // reported as an invalid id.
    expectRefused("id", "invalid identity", "other-theme");
}

TEST_F(ManifestV2Test, AssetCountIsOneToTwentyFour) {
    V2PackageBuilder::writeValid(builder);
    // An empty assets object is zero files, below the minimum of one.
    builder.document["assets"] = json::object();
    expectRefused("assets", "requires 1...24 files");
    V2PackageBuilder many;
    many.setWebPMaster(4, 4);
    // The master plus 23 PNGs makes 24 files, the most allowed; adding extra23.png below makes 25.
    for (int i = 0; i < 23; ++i) many.addPNG("extra" + std::to_string(i) + ".png", 2, 2);
    zorvik::expectRefused(many, "assets", "unreferenced files are not permitted");  // 24 files pass the count
    many.addPNG("extra23.png", 2, 2);
    zorvik::expectRefused(many, "assets", "requires 1...24 files");
}

TEST_F(ManifestV2Test, TheFolderMustHoldExactlyTheListedFiles) {
    V2PackageBuilder::writeValid(builder);
    // The file is on disk but not listed, so the folder's set of files differs from the declared
    // set.
    builder.package.addHiddenFile(".DS_Store");
    expectRefused("assets", "unlisted or missing package files");

    V2PackageBuilder missing;
    missing.setWebPMaster(4, 4);
    missing.document["assets"]["gone.png"] = V2PackageBuilder::assetEntry(Bytes(10, 1), 1, 1, "png");
    missing.write();
    // Here the entry is listed but no file exists; only the error type is checked.
    EXPECT_THROW(ManifestV2::load(missing.manifestBytes(), missing.directory(), std::nullopt), ManifestV2Error);
}

TEST_F(ManifestV2Test, UnsafeNamesThatPassTheListing) {
    builder.setWebPMaster(4, 4);
    // Declared as an asset, the manifest itself makes the sets agree and is then refused by name.
    builder.document["assets"]["manifest.json"] = V2PackageBuilder::assetEntry(Bytes(1, 1), 1, 1, "png");
    // The field joins "assets." with the asset's name as written.
    expectRefused("assets.manifest.json", "unsafe filename");

    builder.document["assets"].erase("manifest.json");
    builder.addPNG("back\\slash.png", 2, 2);
    // The backslash is kept in the field; only the message form is escaped, as the next test
    // shows.
    expectRefused("assets.back\\slash.png", "unsafe filename");
}

// The refusal's text reaches the log: a name that would drive a terminal or forge a line is told
// escaped, while the field keeps the name as the package wrote it.
TEST_F(ManifestV2Test, ARefusedNameIsToldAsTextToRead) {
    builder.setWebPMaster(4, 4);
    const std::string name = "a\x1b[2J\nzorvik: FAKE\\.png";  // refused for its backslash
    builder.addPNG(name, 2, 2);
    try {
        loadPackage(builder);
        ADD_FAILURE() << "loaded";
    } catch (const ManifestV2Error& e) {
        // The field keeps the control characters raw, while the message below shows them as
        // backslash escapes.
        EXPECT_EQ(e.field(), "assets." + name);
        EXPECT_STREQ(e.what(), "Manifest v2: assets.a\\x1b[2J\\nzorvik: FAKE\\.png: unsafe filename");
    }
}

TEST_F(ManifestV2Test, AssetEntryRules) {
    // Entry rules: exact keys; width and height whole numbers from 1 to 8192; bytes at least 1;
    // sha256 exactly 64 lowercase hex characters; then file size, digest and format checked
    // against the real file. Shape faults report the bare key, such as "width", while
    // digest-syntax faults report the full path.
    const DocumentCase cases[] = {
        {"missing format", [](json& d) { d["assets"]["master.webp"].erase("format"); }, "assets.master.webp",
         "missing or unknown keys"},
        {"extra key", [](json& d) { d["assets"]["master.webp"]["name"] = "x"; }, "assets.master.webp",
         "missing or unknown keys"},
        {"entry not object", [](json& d) { d["assets"]["master.webp"] = 5; }, "assets.master.webp", "expected object"},
        {"width 0", [](json& d) { d["assets"]["master.webp"]["width"] = 0; }, "width", "invalid numeric value"},
        {"height fraction", [](json& d) { d["assets"]["master.webp"]["height"] = 8.5; }, "height",
         "invalid numeric value"},
        {"width over 8192", [](json& d) { d["assets"]["master.webp"]["width"] = 8193; }, "width",
         "invalid numeric value"},
        {"bytes 0", [](json& d) { d["assets"]["master.webp"]["bytes"] = 0; }, "bytes", "invalid numeric value"},
        {"upper-case digest",
         [](json& d) {
             // Copies the valid digest and upper-cases each character, so only the case differs.
             std::string digest = d["assets"]["master.webp"]["sha256"];
             for (char& ch : digest) ch = static_cast<char>(std::toupper(ch));
             d["assets"]["master.webp"]["sha256"] = digest;
         },
         "assets.master.webp.sha256", "expected lowercase SHA256"},
        {"short digest", [](json& d) { d["assets"]["master.webp"]["sha256"] = "abc"; }, "assets.master.webp.sha256",
         "expected lowercase SHA256"},
        {"declared size off by one",
         [](json& d) { d["assets"]["master.webp"]["bytes"] = d["assets"]["master.webp"]["bytes"].get<int>() + 1; },
         "master.webp", "file type/size mismatch"},
        {"other digest", [](json& d) { d["assets"]["master.webp"]["sha256"] = std::string(64, '0'); }, "master.webp",
         "SHA256 mismatch"},
        {"other format", [](json& d) { d["assets"]["master.webp"]["format"] = "jpeg"; }, "master.webp",
         "expected PNG or lossless WebP"},
        {"format not matching the name", [](json& d) { d["assets"]["master.webp"]["format"] = "png"; }, "master.webp",
         "expected PNG or lossless WebP"},
    };
    runDocumentCases(cases);
}

TEST_F(ManifestV2Test, PackageSizeLimitCountsTheManifest) {
    builder.setWebPMaster(4, 4);
    builder.package.writeFile("zz.png", Bytes(10, 1));
    // masterBytes is read after setWebPMaster fills in the entry, and it is part of the
    // 100,000,000-byte total with the manifest and zz.png.
    const auto masterBytes = builder.document["assets"]["master.webp"]["bytes"].get<std::int64_t>();
    // Same digit count before and after, so the manifest's own size does not move.
    builder.document["assets"]["zz.png"] = V2PackageBuilder::assetEntry(Bytes(10, 1), 1, 1, "png");
    // A placeholder with as many digits as the final value, so the dump measured next has the
    // final length.
    builder.document["assets"]["zz.png"]["bytes"] = 90'000'000;
    const auto manifestSize = static_cast<std::int64_t>(builder.document.dump().size());
    // For example, with a manifest of m bytes and a master of k bytes, zz.png declares 100,000,000
    // - m - k, so the three total exactly 100,000,000.
    builder.document["assets"]["zz.png"]["bytes"] = 100'000'000 - manifestSize - masterBytes;
    ASSERT_EQ(static_cast<std::int64_t>(builder.document.dump().size()), manifestSize);
    // At the limit the size rule passes, and the load then fails because the real file is only 10
    // bytes.
    expectRefused("zz.png", "file type/size mismatch");  // the size rule passed
    // One byte over the limit is refused before any file's size is compared.
    builder.document["assets"]["zz.png"]["bytes"] = 100'000'000 - manifestSize - masterBytes + 1;
    expectRefused("assets", "package exceeds 100 MB (decimal)");
}

// The budget counts images decoded into private memory; the lossless WebP master goes to a
// file-backed mapping and is left out, so masks of the master's size fit beside an 8192-pixel one.
TEST_F(ManifestV2Test, DecodedPixelBudgetIsCheckedBeforeAnyFileIsRead) {
    const struct {
        const char* name;
        bool webpMaster;
        // Each 8192 x 8192 declaration counts 256 MiB, four bytes per pixel, as the exactly-1024
        // MiB case implies.
        int masks;          // 8192 x 8192 PNGs declared beside the master
        int lastMaskHeight; // height of the last of them
        bool withinBudget;
    } cases[] = {
        {"8192-pixel WebP master and one mask of its size", true, 1, 8192, true},
        {"WebP master and four masks: exactly 1024 MiB", true, 4, 8192, true},
        {"WebP master and five masks", true, 5, 8192, false},
        {"PNG master counts: master and three masks", false, 3, 8192, true},
        {"PNG master and three masks, one row more", false, 4, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V2PackageBuilder b;
        // Tiny files that declare large images: the budget is judged from the declarations alone.
        if (c.webpMaster) b.setWebPMaster(4, 4); else b.setPNGMaster(4, 4, PNGKind::rgb);
        const std::string master = c.webpMaster ? "master.webp" : "master.png";
        // The entry and the master object both declare 8192, so the master's metadata check still
        // agrees.
        for (const char* key : {"width", "height"}) {
            b.document["assets"][master][key] = 8192;
            b.document["master"][key] = 8192;
        }
        for (int i = 0; i < c.masks; ++i) {
            const std::string name = "a" + std::to_string(i) + ".png";
            b.package.writeFile(name, Bytes(10, 1));
            b.document["assets"][name] =
                V2PackageBuilder::assetEntry(Bytes(10, 1), 8192, i + 1 == c.masks ? c.lastMaskHeight : 8192, "png");
        }
        if (c.withinBudget)  // the first file read is the first mask, in name order
            zorvik::expectRefused(b, "a0.png", "image dimensions/orientation/decoding mismatch");
        else
            zorvik::expectRefused(b, "assets", "decoded images exceed 1024 MiB");
    }
}

// A file that grows between its size check and its read is the wrong size, not a read failure.
TEST_F(ManifestV2Test, AFileGrowingDuringTheLoadIsRefusedAsTheWrongSize) {
    V2PackageBuilder::writeValid(builder);
    builder.write();
    const auto path = builder.directory() / "master.webp";
    // The size is captured once so the grower always restores the file to its true length.
    const auto size = static_cast<off_t>(std::filesystem::file_size(path));
    std::atomic<bool> stop{false};
    std::thread grower([&] {
        // Alternates the file between 600000 bytes too long and its real size; if either truncate
        // fails, the thread stops.
        while (!stop) {
            if (::truncate(path.c_str(), size + 600000) != 0 || ::truncate(path.c_str(), size) != 0) return;
        }
    });
    std::set<std::string> outcomes;
    // 300 loads give the race many chances to land between the size check and the read.
    for (int i = 0; i < 300; ++i) {
        try {
            ManifestV2::load(builder.manifestBytes(), builder.directory(), std::nullopt);
            outcomes.insert("loaded");
        } catch (const ManifestV2Error& e) {
            outcomes.insert(e.what());
        } catch (const std::exception& e) {
            // Any other exception is kept with an "other: " prefix so that it fails the check
            // below.
            outcomes.insert(std::string("other: ") + e.what());
        }
    }
    // The flag is set before join so the grower's loop ends and join returns.
    stop = true;
    grower.join();
    for (const auto& outcome : outcomes)
        EXPECT_TRUE(outcome == "loaded" || outcome == "Manifest v2: master.webp: file type/size mismatch")
            << outcome;
}

TEST_F(ManifestV2Test, FileTypeRules) {
    V2PackageBuilder::writeValid(builder);
    builder.addPNG("real.png", 3, 3);
    std::filesystem::create_symlink("real.png", builder.directory() / "link.png");
    // The link gets the real file's entry, so only its being a symlink differs.
    builder.document["assets"]["link.png"] = builder.document["assets"]["real.png"];
    expectRefused("link.png", "file type/size mismatch");

    builder.document["assets"].erase("link.png");
    std::filesystem::remove(builder.directory() / "link.png");
    std::filesystem::create_directory(builder.directory() / "folder.png");
    // The declared bytes come from a 4096-byte buffer; a folder is refused as a wrong file type or
    // size whatever its size.
    builder.document["assets"]["folder.png"] = V2PackageBuilder::assetEntry(Bytes(4096, 0), 1, 1, "png");
    expectRefused("folder.png", "file type/size mismatch");
}

TEST_F(ManifestV2Test, FlowFiles) {
    struct Case {
        const char* name;
        int width, height;
        std::optional<float> poison;
        const char* field;
        const char* reason;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // A flow layout of up to 512 per side is accepted, and the extension must be lower case; the
    // names and sizes here pass the layout rule when the refusal is the unreferenced-file one. The
    // largest finite float passes, while NaN and either infinity are refused.
    const Case cases[] = {
        {"flow.rg32float", 512, 512, std::nullopt, "assets", "unreferenced files are not permitted"},
        {"flow.rg32float", 1, 1, std::nullopt, "assets", "unreferenced files are not permitted"},
        {"flow.rg32float", 513, 2, std::nullopt, "flow.rg32float", "invalid flow layout (max 512 squared)"},
        {"flow.rg32float", 2, 513, std::nullopt, "flow.rg32float", "invalid flow layout (max 512 squared)"},
        {"flow.RG32FLOAT", 4, 4, std::nullopt, "flow.RG32FLOAT", "invalid flow layout (max 512 squared)"},
        {"flow.rg32float", 8, 8, std::numeric_limits<float>::quiet_NaN(), "flow.rg32float",
         "flow contains nonfinite floats"},
        {"flow.rg32float", 8, 8, inf, "flow.rg32float", "flow contains nonfinite floats"},
        {"flow.rg32float", 8, 8, -inf, "flow.rg32float", "flow contains nonfinite floats"},
        {"flow.rg32float", 8, 8, std::numeric_limits<float>::max(), "assets", "unreferenced files are not permitted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        V2PackageBuilder local;
        local.setWebPMaster(4, 4);
        // poison, when set, puts that value into the written flow data.
        local.addFlowField(c.name, c.width, c.height, c.poison);
        zorvik::expectRefused(local, c.field, c.reason);
    }
}

TEST_F(ManifestV2Test, FlowLayoutMustMatchTheDeclaredBytes) {
    builder.setWebPMaster(4, 4);
    builder.addFlowField("flow.rg32float", 4, 4);
    // Each flow cell takes 8 bytes, so 4 x 4 written is 128 bytes against the 256 bytes that the
    // declared 8 x 4 would need.
    builder.document["assets"]["flow.rg32float"]["width"] = 8;  // 8 × 4 × 8 bytes declared for 4 × 4 written
    expectRefused("flow.rg32float", "invalid flow layout (max 512 squared)");
}

TEST_F(ManifestV2Test, ImageFileRules) {
    struct Case {
        const char* name;
        std::function<void(V2PackageBuilder&)> add;
        const char* field;
        const char* reason;
    };
    // An upper-case .PNG and a lossless WebP both pass the image checks and reach the
    // unreferenced-file refusal. Mismatched sizes, orientation, animation or content fail
    // decoding; a .webp asset that is not lossless VP8L is refused as such; WebP content declared
    // png is an encoded-format mismatch; and a flow file cannot serve as the master.
    const Case cases[] = {
        {"upper-case extension", [](V2PackageBuilder& b) { b.addPNG("PART.PNG", 3, 3); }, "assets",
         "unreferenced files are not permitted"},
        {"lossless webp", [](V2PackageBuilder& b) { b.addWebP("part.webp", 3, 3); }, "assets",
         "unreferenced files are not permitted"},
        {"orientation 6", [](V2PackageBuilder& b) { b.addPNG("part.png", 3, 3, PNGKind::exifOrientation6); },
         "part.png", "image dimensions/orientation/decoding mismatch"},
        {"animated png", [](V2PackageBuilder& b) { b.addPNG("part.png", 3, 3, PNGKind::animated); }, "part.png",
         "image dimensions/orientation/decoding mismatch"},
        {"other pixel size",
         [](V2PackageBuilder& b) {
             // A 3 x 4 image declared as 3 x 3.
             const auto image = test::makePNG(3, 4);
             b.addAsset("part.png", image.file, 3, 3, "png");
         },
         "part.png", "image dimensions/orientation/decoding mismatch"},
        {"not an image", [](V2PackageBuilder& b) { b.addAsset("part.png", Bytes(50, 7), 3, 3, "png"); }, "part.png",
         "image dimensions/orientation/decoding mismatch"},
        {"png declared webp",
         [](V2PackageBuilder& b) { b.addAsset("part.webp", test::makePNG(3, 3).file, 3, 3, "webp"); }, "part.webp",
         "WebP must be lossless (VP8L)"},
        {"lossy webp", [](V2PackageBuilder& b) { b.addWebP("part.webp", 3, 3, WebPKind::lossy); }, "part.webp",
         "WebP must be lossless (VP8L)"},
        {"animated webp", [](V2PackageBuilder& b) { b.addWebP("part.webp", 3, 3, WebPKind::animated); }, "part.webp",
         "WebP must be lossless (VP8L)"},
        {"webp declared png",
         [](V2PackageBuilder& b) { b.addAsset("part.png", test::makeWebP(3, 3).file, 3, 3, "png"); }, "part.png",
         "encoded format mismatch"},
        {"flow as master",
         [](V2PackageBuilder& b) {
             b.addFlowField("flow.rg32float", 2, 2);
             b.document["master"]["file"] = "flow.rg32float";
         },
         "master.file", "missing image"},
        {"lossy master",
         [](V2PackageBuilder& b) {
             // The lossless master entry is removed so the lossy one replaces it under the same
             // name.
             b.document["assets"].erase("master.webp");
             b.setWebPMaster(4, 4, WebPKind::lossy);
         },
         "master.webp", "WebP must be lossless (VP8L)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        V2PackageBuilder local;
        local.setWebPMaster(4, 4);
        c.add(local);
        zorvik::expectRefused(local, c.field, c.reason);
    }
}

TEST_F(ManifestV2Test, MasterThatDisagreesWithItsHeaderFailsPreparation) {
    const auto image = builder.setWebPMaster(16, 9);
    // Entry and master both say 10, so the manifest's own metadata agrees and only the file's
    // header disagrees.
    builder.document["assets"]["master.webp"]["height"] = 10;
    builder.document["master"]["height"] = 10;
    try {
        load();
        FAIL() << "loaded";
    } catch (const V2WebPMaster::PreparationError& e) {
        EXPECT_EQ(e.reason(), "header or dimensions differ from the manifest");
    }
}

TEST_F(ManifestV2Test, MastersOfAnyShapeLoad) {
    // Odd widths and heights, down to 1 x 1, cover rows whose byte length is not a round number.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{7, 8}, std::pair{5, 9}, std::pair{33, 2}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        V2PackageBuilder local;
        const auto source = local.setWebPMaster(w, h);
        const ManifestV2 m = loadPackage(local);
        const ImageRef master = m.images.at("master.webp");
        ASSERT_EQ(master->width(), w);
        ASSERT_EQ(master->height(), h);
        // row(y) steps by the image's own row stride; each pixel is 4 bytes, and only the first
        // three channels are compared.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(master->row(y)[4 * x + c], source.expectedRGBA[4 * (y * w + x) + c]);
    }
}

TEST_F(ManifestV2Test, EveryFileMustBeReferenced) {
    V2PackageBuilder::writeValid(builder);
    builder.addPNG("unused.png", 2, 2);
    expectRefused("assets", "unreferenced files are not permitted");
}

// Counts lines of this process's Linux memory map whose text contains "zv-master-".
int mappedMasters() {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.find("zv-master-") != std::string::npos) ++count;
    return count;
}

TEST_F(ManifestV2Test, NothingOfAFailedReadSurvives) {
    const int before = mappedMasters();
    V2PackageBuilder::writeValid(builder);
    builder.addPNG("unused.png", 2, 2);
    expectRefused("assets", "unreferenced files are not permitted");  // after the master was prepared
    // No mapping from the failed read remains after the error.
    EXPECT_EQ(mappedMasters(), before);
    std::error_code ec;
    // The temporary folder is expected to be empty after a failed load.
    EXPECT_TRUE(std::filesystem::is_empty(V2WebPMaster::temporaryFolder(), ec));

    // A loaded master keeps its pixels mapped until the record goes.
    {
        V2PackageBuilder valid;
        V2PackageBuilder::writeValid(valid);
        const ManifestV2 m = loadPackage(valid);
        // Exactly one new mapping exists while the record is alive, yet the temporary folder stays
        // empty.
        EXPECT_EQ(mappedMasters(), before + 1);
        EXPECT_TRUE(std::filesystem::is_empty(V2WebPMaster::temporaryFolder(), ec));
    }
    // Destroying the record at the end of the scope releases its mapping.
    EXPECT_EQ(mappedMasters(), before);
}

TEST(ManifestV2MasterColorSpace, DisplayP3OnlyForTheFirstOpaqueP3Field) {
    struct Case {
        const char* zones;  // JSON of the root's "zones"
        ColorSpace::Name expected;
    };
    // Only the first zone in field mode decides: it gives displayP3 only when it is opaque and its
    // colorSpace is "p3". Zones in other modes are skipped, a first field without colorSpace gives
    // sRGB even if a later field is P3, and null, an empty object or an empty list give sRGB.
    const Case cases[] = {
        {"null", ColorSpace::Name::sRGB},
        {"{}", ColorSpace::Name::sRGB},
        {"[]", ColorSpace::Name::sRGB},
        {R"([{"mode": "field", "composite": "opaque", "colorSpace": "p3"}])", ColorSpace::Name::displayP3},
        {R"([{"mode": "field", "composite": "opaque", "colorSpace": "srgb"}])", ColorSpace::Name::sRGB},
        {R"([{"mode": "field", "composite": "over", "colorSpace": "p3"}])", ColorSpace::Name::sRGB},
        {R"([{"mode": "water"}, {"mode": "field", "composite": "opaque", "colorSpace": "p3"}])",
         ColorSpace::Name::displayP3},
        {R"([{"mode": "field", "composite": "opaque"}, {"mode": "field", "composite": "opaque", "colorSpace": "p3"}])",
         ColorSpace::Name::sRGB},
    };
    for (const auto& c : cases) {
        // Each case's zones text is spliced into a root object and decoded as a scene node.
        const SceneNode root = SceneNode::decode(std::string(R"({"zones": )") + c.zones + "}");
        EXPECT_EQ(masterColorSpace(root).name, c.expected) << c.zones;
    }
}

}  // namespace
}  // namespace zorvik
