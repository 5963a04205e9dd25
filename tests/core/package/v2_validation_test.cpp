/*
 * Table-driven tests for the V2Validation manifest checks and the helpers around them. Each check
 * runs inside a lambda. outcome turns a thrown ManifestV2Error into "field: reason", or "ok" when
 * nothing is thrown, and runValidationTable compares that string with the expected one, labelling
 * each failure with the row name. Cases cover key sets, capped arrays, ranged numbers, colors,
 * regions, ranges, masks, sway polygon simplicity, section lists, WebP chunk layout, image
 * references and the zone and pane readers. The riff, polygon and circle helpers build the byte
 * and JSON inputs those checks read.
 */
#include "core/json/v2_validation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "base/files.h"
#include "core/json/scene_node.h"
#include "core/package/manifest_v2_images.h"
#include "core/zones/water/v2_sway_polygon.h"

namespace zorvik {
namespace {

using V = V2Validation;

SceneNode sceneNode(std::string_view text) {
    return SceneNode::decode(text);
}

// Runs the check and gives "field: reason" of what it threw, or "ok".
std::string outcome(const std::function<void()>& check) {
    // Only ManifestV2Error is turned into text; any other exception escapes and fails the test.
    // EXPECT failures raised inside a check are reported on their own.
    try {
        check();
    } catch (const ManifestV2Error& e) {
        return e.field() + ": " + e.reason();
    }
    return "ok";
}

// One table row: name labels a failing row, check holds the call under test, and expected is the
// string outcome must return.
struct ValidationCase {
    const char* name;
    std::function<void()> check;
    const char* expected;
};

void runValidationTable(const std::vector<ValidationCase>& cases) {
    for (const auto& c : cases) EXPECT_EQ(outcome(c.check), c.expected) << c.name;
}

// what() is "Manifest v2: " followed by field and reason joined by ": ", while field() and
// reason() give the parts alone.
TEST(ManifestV2Error, DescriptionIsPrefixFieldAndReason) {
    const ManifestV2Error e("swimmers[]", "expected object");
    EXPECT_STREQ(e.what(), "Manifest v2: swimmers[]: expected object");
    EXPECT_EQ(e.field(), "swimmers[]");
    EXPECT_EQ(e.reason(), "expected object");
}

TEST(V2Validation, ObjectShapeAndArrays) {
    const SceneNode node = sceneNode(R"({"a": 1, "b": null, "list": [1, 2], "n": null})");
    std::string big = "{\"x\": [";
    // Builds {"x": [0,0,...]} with 513 zeros; only the first entry has no leading comma.
    for (int i = 0; i < 513; ++i) big += i ? ",0" : "0";
    big += "]}";
    const SceneNode node513 = sceneNode(big);
    // Dropping the last four characters ",0]}" and closing again leaves exactly 512 entries, the
    // largest array accepted.
    const SceneNode node512 = sceneNode(big.substr(0, big.size() - 4) + "]}");
    // The array rows show that an absent key gives an empty list unless it is required. A null, a
    // number, or more than 512 entries throws with the same reason.
    runValidationTable({
        {"require false", [] { V::require(false, "f", "r"); }, "f: r"},
        {"require true", [] { V::require(true, "f", "r"); }, "ok"},
        {"keys exact",
         [&] {
             // Required a and b are present (b as null still counts), and optional x may be
             // absent, so the shape passes.
             V::validateKeys(node, "root", {"a", "b"}, {"list", "n", "x"});
         },
         "ok"},
        {"keys missing",
         [&] {
             // A missing required key and an unknown extra key share one reason, so the message
             // does not say which rule failed.
             V::validateKeys(node, "root", {"a", "c"}, {"b", "list", "n"});
         },
         "root: missing or unknown keys"},
        {"keys unknown",
         [&] {
             // n is present but listed in neither set, so it is unknown.
             V::validateKeys(node, "root", {"a"}, {"b", "list"});
         },
         "root: missing or unknown keys"},
        {"keys duplicate names",
         [&] {
             // Names repeated in the key lists are tolerated.
             V::validateKeys(node, "root", {"a", "a", "b"}, {"list", "n", "list"});
         },
         "ok"},
        {"keys not object", [] { V::validateKeys(sceneNode("[]"), "root", {}, {}); }, "root: expected object"},
        {"array absent", [&] { EXPECT_TRUE(V::array(node, "zzz", false).empty()); }, "ok"},
        {"array absent required", [&] { V::array(node, "zzz", true); }, "zzz: expected array (max 512 entries)"},
        {"array null", [&] { V::array(node, "n", false); }, "n: expected array (max 512 entries)"},
        {"array number", [&] { V::array(node, "a", false); }, "a: expected array (max 512 entries)"},
        {"array 2", [&] { EXPECT_EQ(V::array(node, "list", false).size(), 2u); }, "ok"},
        {"array 512", [&] { EXPECT_EQ(V::array(node512, "x", true).size(), 512u); }, "ok"},
        {"array 513", [&] { V::array(node513, "x", true); }, "x: expected array (max 512 entries)"},
    });
}

TEST(V2Validation, Numbers) {
    // Per the rows below, cycleCount takes whole numbers from 1 to 120 and may be absent.
    // optionalBool accepts only true or false, so null fails. An explicit referenceWidth of 0
    // fails even though the default 1536 would pass.
    const SceneNode n = sceneNode(R"({"three": 3.0, "half": 3.5, "null": null, "text": "4", "lo": 0, "hi": 10,
                                 "negzero": -0.0, "big": 1e300})");
    // The absent-key rows show that the fourth argument of V::number makes a missing key an error,
    // and the fifth rejects fractions. Bounds are inclusive, and null or a string never falls back
    // to the default. An absent key's default is itself range-checked, so 50 fails against 0...10.
    // -0.0 comes back without its sign bit.
    runValidationTable({
        {"integer whole", [&] { EXPECT_EQ(V::number(n, "three", 0, true, true, 0, 10), 3); }, "ok"},
        {"integer fraction", [&] { V::number(n, "half", 0, true, true, 0, 10); }, "half: invalid numeric value"},
        {"fraction allowed", [&] { EXPECT_EQ(V::number(n, "half", 0, false, false, 0, 10), 3.5); }, "ok"},
        {"null despite default", [&] { V::number(n, "null", 5, false, false, 0, 10); }, "null: invalid numeric value"},
        {"string", [&] { V::number(n, "text", 5, false, false, 0, 10); }, "text: invalid numeric value"},
        {"lower end", [&] { EXPECT_EQ(V::number(n, "lo", 5, true, false, 0, 10), 0); }, "ok"},
        {"upper end", [&] { EXPECT_EQ(V::number(n, "hi", 5, true, false, 0, 10), 10); }, "ok"},
        {"above", [&] { V::number(n, "hi", 5, true, false, 0, 9.5); }, "hi: invalid numeric value"},
        {"absent default", [&] { EXPECT_EQ(V::number(n, "none", 5, false, true, 0, 10), 5); }, "ok"},
        {"absent default out of range", [&] { V::number(n, "none", 50, false, false, 0, 10); },
         "none: invalid numeric value"},
        {"absent required", [&] { V::number(n, "none", 5, true, false, 0, 10); }, "none: invalid numeric value"},
        {"absent on array node", [] { EXPECT_EQ(V::number(sceneNode("[1]"), "k", 2, false, false, 0, 10), 2); }, "ok"},
        {"negative zero", [&] { EXPECT_FALSE(std::signbit(V::number(n, "negzero", 1, true, true, 0, 1))); }, "ok"},
        {"huge", [&] { V::number(n, "big", 0, true, false, 0, 1e299); }, "big: invalid numeric value"},
        {"checkNumber ok", [] { V::checkNumber(sceneNode("2"), "f", true, 1, 2); }, "ok"},
        {"checkNumber bool", [] { V::checkNumber(sceneNode("true"), "f", false, 0, 1); }, "f: invalid numeric value"},
        {"unitNumbers ok",
         [] {
             // unitNumbers needs every listed key to hold a number in [0, 1].
             V::unitNumbers(sceneNode(R"({"u": 0, "v": 1})"), {"u", "v"});
         },
         "ok"},
        {"unitNumbers second",
         [] {
             // 1.01 is just above the unit range, and the error names the key v alone.
             V::unitNumbers(sceneNode(R"({"u": 0, "v": 1.01})"), {"u", "v"});
         },
         "v: invalid numeric value"},
        {"unitNumbers missing",
         [] {
             // An absent key fails too; there is no default.
             V::unitNumbers(sceneNode(R"({"v": 1})"), {"u", "v"});
         },
         "u: invalid numeric value"},
        {"unitNumbers not object",
         [] {
             // On a non-object the first listed key is reported. With an empty list nothing is
             // checked, so the same node passes.
             V::unitNumbers(sceneNode("3"), {"u", "v"});
         },
         "u: invalid numeric value"},
        {"unitNumbers empty list", [] { V::unitNumbers(sceneNode("3"), {}); }, "ok"},
        {"optionalRanges absent",
         [] {
             // optionalRanges skips absent keys and checks present ones against their inclusive
             // bounds.
             V::optionalRanges(sceneNode("{}"), {{"a", 0, 1}});
         },
         "ok"},
        {"optionalRanges ends",
         [] {
             // Both values sit on an end: a equals its minimum 0 and b its maximum 2.
             V::optionalRanges(sceneNode(R"({"a": 0, "b": 2})"), {{"a", 0, 1}, {"b", 1, 2}});
         },
         "ok"},
        {"optionalRanges outside",
         [] {
             V::optionalRanges(sceneNode(R"({"a": 0, "b": 3})"), {{"a", 0, 1}, {"b", 1, 2}});
         },
         "b: invalid numeric value"},
        {"cycleCount 1", [] { V::cycleCount(sceneNode(R"({"c": 1})"), "c"); }, "ok"},
        {"cycleCount 120", [] { V::cycleCount(sceneNode(R"({"c": 120})"), "c"); }, "ok"},
        {"cycleCount 0", [] { V::cycleCount(sceneNode(R"({"c": 0})"), "c"); }, "c: invalid numeric value"},
        {"cycleCount 121", [] { V::cycleCount(sceneNode(R"({"c": 121})"), "c"); }, "c: invalid numeric value"},
        {"cycleCount 2.5", [] { V::cycleCount(sceneNode(R"({"c": 2.5})"), "c"); }, "c: invalid numeric value"},
        {"cycleCount absent", [] { V::cycleCount(sceneNode("{}"), "c"); }, "ok"},
        {"optionalBool 1", [] { V::optionalBool(sceneNode(R"({"b": 1})"), "b"); }, "b: expected bool"},
        {"optionalBool null", [] { V::optionalBool(sceneNode(R"({"b": null})"), "b"); }, "b: expected bool"},
        {"optionalBool true", [] { V::optionalBool(sceneNode(R"({"b": true})"), "b"); }, "ok"},
        {"optionalBool absent", [] { V::optionalBool(sceneNode("{}"), "b"); }, "ok"},
        {"referenceWidth 0",
         [] { V::number(sceneNode(R"({"referenceWidth": 0})"), "referenceWidth", 1536, false, false, 1, 8192); },
         "referenceWidth: invalid numeric value"},
    });
}

TEST(V2Validation, Colors) {
    // Accepted colors run from the signed 32-bit minimum up to the unsigned 32-bit maximum, and a
    // whole number written with .0 still counts.
    for (const char* ok : {"0", "16777215", "4294967295", "-2147483648", "4294967295.0"})
        EXPECT_EQ(outcome([&] { V::color(sceneNode(std::string("{\"c\": ") + ok + "}"), "c"); }), "ok") << ok;
    // One past either end, a fraction, a string and null all fail.
    for (const char* bad : {"4294967296", "1.5", "-2147483649", "\"0xFF\"", "null"})
        EXPECT_EQ(outcome([&] { V::color(sceneNode(std::string("{\"c\": ") + bad + "}"), "c"); }),
                  "c: invalid numeric value")
            << bad;
    // A color has no default, so an absent key fails.
    EXPECT_EQ(outcome([] { V::color(sceneNode("{}"), "c"); }), "c: invalid numeric value");
}

TEST(V2Validation, RegionsAndRanges) {
    // region and range return closures, so each table row builds and validates its own node when
    // run.
    auto region = [](const char* text) { return [text] { V::region(sceneNode(text), "water.region"); }; };
    auto range = [](const char* text) {
        return [text] {
            // validateRange yields an optional min/max pair; when it yields one, min must not
            // exceed max.
            const auto r = V::validateRange(sceneNode(text), "speedDp", 0, 10);
            if (r) {
                EXPECT_LE(r->first, r->second);
            }
        };
    };
    // A region needs exactly left, top, right and bottom, each in [0, 1], plus an optional feather
    // in [0, 1]. Left must be below right and top below bottom, so equal edges count as empty. A
    // range needs both min and max within the given bounds, with equal values allowed. Numeric
    // errors name only the inner key.
    runValidationTable({
        {"region ok", region(R"({"left": 0, "top": 0.2, "right": 1, "bottom": 0.3, "feather": 1})"), "ok"},
        {"region empty", region(R"({"left": 0.5, "top": 0, "right": 0.5, "bottom": 1})"),
         "water.region: empty or inverted region"},
        {"region inverted", region(R"({"left": 0, "top": 0.9, "right": 1, "bottom": 0.1})"),
         "water.region: empty or inverted region"},
        {"region feather", region(R"({"left": 0, "top": 0, "right": 1, "bottom": 1, "feather": 1.5})"),
         "feather: invalid numeric value"},
        {"region extra key", region(R"({"left": 0, "top": 0, "right": 1, "bottom": 1, "note": 1})"),
         "water.region: missing or unknown keys"},
        {"region missing key", region(R"({"left": 0, "top": 0, "right": 1})"), "water.region: missing or unknown keys"},
        {"region edge outside", region(R"({"left": -0.1, "top": 0, "right": 1, "bottom": 1})"),
         "left: invalid numeric value"},
        {"region bottom text", region(R"({"left": 0, "top": 0, "right": 1, "bottom": "1"})"),
         "bottom: invalid numeric value"},
        {"region array", region("[]"), "water.region: expected object"},
        {"range absent", range("{}"), "ok"},
        {"range ok", range(R"({"speedDp": {"min": 0, "max": 10}})"), "ok"},
        {"range equal", range(R"({"speedDp": {"min": 2, "max": 2}})"), "ok"},
        {"range inverted", range(R"({"speedDp": {"min": 3, "max": 2}})"), "speedDp: min must not exceed max"},
        {"range only min", range(R"({"speedDp": {"min": 3}})"), "speedDp: missing or unknown keys"},
        {"range number", range(R"({"speedDp": 4})"), "speedDp: expected object"},
        {"range null", range(R"({"speedDp": null})"), "speedDp: expected object"},
        {"range min outside", range(R"({"speedDp": {"min": -1, "max": 2}})"), "min: invalid numeric value"},
        {"range max outside", range(R"({"speedDp": {"min": 1, "max": 11}})"), "max: invalid numeric value"},
    });
    // A valid range comes back unchanged as the pair (1.5, 2.5).
    const auto r = V::validateRange(sceneNode(R"({"k": {"min": 1.5, "max": 2.5}})"), "k", 0, 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::make_pair(1.5, 2.5));
}

// std::to_string prints six decimals, so 1e-6 is written as 0.000001 and smaller differences are
// lost.
std::string polygon(const std::vector<std::pair<double, double>>& points) {
    std::string s = "[";
    for (std::size_t i = 0; i < points.size(); ++i)
        s += (i ? "," : "") + std::string("{\"u\":") + std::to_string(points[i].first) +
             ",\"v\":" + std::to_string(points[i].second) + "}";
    return s + "]";
}

// Places n points evenly on a circle of radius 0.4 around (0.5, 0.5), so every point stays within
// 0.1...0.9 and only the count changes between cases.
std::vector<std::pair<double, double>> circle(int n) {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < n; ++i)
        points.emplace_back(0.5 + 0.4 * std::cos(2 * std::numbers::pi * i / n),
                            0.5 + 0.4 * std::sin(2 * std::numbers::pi * i / n));
    return points;
}

TEST(V2Validation, Masks) {
    const SceneNode region = sceneNode(R"({"left": 0.1, "top": 0.1, "right": 0.9, "bottom": 0.9})");
    // region is captured by reference, so the returned closures must run while this test's region
    // is alive, which runValidationTable does.
    auto mask = [&](std::string text) { return [&region, text] { V::validateMask(sceneNode(text), region); }; };
    auto withPolygon = [&](const std::vector<std::pair<double, double>>& p) {
        return mask(R"({"featherPx": 4, "polygon": )" + polygon(p) + "}");
    };
    // Polygon points may lie on the region edge, 3 to 128 points are allowed, and a crossing
    // outline is refused. featherPx 0.5 and 513 fail while 1.5 and 512 pass. The point rows give
    // three entries so the count is in range.
    runValidationTable({
        {"square", withPolygon({{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}}), "ok"},
        {"on region edge", withPolygon({{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}}), "ok"},
        {"128 points", withPolygon(circle(128)), "ok"},
        {"2 points", withPolygon({{0.2, 0.2}, {0.8, 0.8}}), "mask.polygon: 3...128 points required"},
        {"129 points", withPolygon(circle(129)), "mask.polygon: 3...128 points required"},
        {"outside region", withPolygon({{0.2, 0.2}, {0.95, 0.2}, {0.5, 0.8}}), "mask.polygon: point outside region"},
        {"bow tie", withPolygon({{0.2, 0.2}, {0.8, 0.8}, {0.8, 0.2}, {0.2, 0.8}}),
         "mask.polygon: nondegenerate simple polygon required"},
        {"not object", mask("[]"), "mask: expected object"},
        {"extra key", mask(R"({"featherPx": 4, "polygon": [], "x": 1})"), "mask: missing or unknown keys"},
        {"feather 0.5", mask(R"({"featherPx": 0.5, "polygon": []})"), "featherPx: invalid numeric value"},
        {"feather 513", mask(R"({"featherPx": 513, "polygon": []})"), "featherPx: invalid numeric value"},
        {"polygon not array", mask(R"({"featherPx": 1.5, "polygon": {}})"),
         "polygon: expected array (max 512 entries)"},
        {"point not object", mask(R"({"featherPx": 512, "polygon": [1, 2, 3]})"), "mask.polygon[]: expected object"},
        {"point extra key", mask(R"({"featherPx": 2, "polygon": [{"u": 0.2, "v": 0.2, "w": 0}, {}, {}]})"),
         "mask.polygon[]: missing or unknown keys"},
        {"point not unit", mask(R"({"featherPx": 2, "polygon": [{"u": 0.2, "v": 2}, {}, {}]})"),
         "v: invalid numeric value"},
    });
}

TEST(V2Validation, SwayPolygonsMustBeSimple) {
    // Orientation does not matter, and concave outlines pass.
    const std::pair<const char*, std::vector<std::pair<double, double>>> accepted[] = {
        {"triangle", {{0, 0}, {1, 0}, {0, 1}}},
        {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
        {"concave", {{0, 0}, {1, 0}, {0.5, 0.2}, {1, 1}, {0, 1}}},
        {"circle", circle(64)},
    };
    for (const auto& [name, points] : accepted)
        EXPECT_TRUE(V2Sway::isSimplePolygon(sceneNode(polygon(points)).arrayValue())) << name;
    // Refused cases are fewer than three points, zero area, self-crossing and a repeated vertex,
    // including a last vertex equal to the first. So are a vertex lying on a non-adjacent edge, a
    // point used twice, and a triangle of area 0.5 * 1e-6 * 1e-5 = 5e-12.
    const std::pair<const char*, std::vector<std::pair<double, double>>> refused[] = {
        {"empty", {}},
        {"two points", {{0, 0}, {1, 1}}},
        {"collinear", {{0, 0}, {0.5, 0.5}, {1, 1}}},
        {"bow tie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}},
        {"repeated point", {{0, 0}, {1, 0}, {1, 0}, {0, 1}}},
        {"closing edge zero", {{0, 0}, {1, 0}, {0, 1}, {0, 0}}},
        {"vertex touches a far edge", {{0, 0}, {1, 0}, {1, 1}, {0.5, 0}, {0, 1}}},
        {"shared point", {{0, 0}, {1, 0}, {0.5, 0.5}, {1, 1}, {0, 1}, {0.5, 0.5}}},
        {"tiny area", {{0, 0}, {1e-6, 0}, {0, 1e-5}}},
    };
    for (const auto& [name, points] : refused)
        EXPECT_FALSE(V2Sway::isSimplePolygon(sceneNode(polygon(points)).arrayValue())) << name;
    // Members that are missing or not numbers read as 0.
    EXPECT_TRUE(V2Sway::isSimplePolygon(sceneNode(R"([{"v": "x"}, {"u": 1}, {"u": 1, "v": 1}])").arrayValue()));
    // Entries that are not objects are refused.
    EXPECT_FALSE(V2Sway::isSimplePolygon(sceneNode(R"([1, 2, 3])").arrayValue()));
}

TEST(V2Validation, SectionLists) {
    // fadeValues accepts -1 and 2, refuses 2.5 and reports under drifters.fadeU. gustCycles takes
    // whole numbers such as 1 and 120. A flipbook sequence index must be at least 0 and below the
    // frame count, so 3 fails with three frames.
    runValidationTable({
        {"fade ok",
         [] {
             EXPECT_EQ(V::fadeValues(sceneNode("[-1, 0.5, 2]").arrayValue()), (std::vector<double>{-1, 0.5, 2}));
         },
         "ok"},
        {"fade outside", [] { V::fadeValues(sceneNode("[0, 2.5]").arrayValue()); }, "drifters.fadeU: invalid numeric value"},
        {"gust ok",
         [] {
             EXPECT_EQ(V::gustCycles(sceneNode("[1, 120]").arrayValue()), (std::vector<double>{1, 120}));
         },
         "ok"},
        {"gust fraction", [] { V::gustCycles(sceneNode("[1.5]").arrayValue()); }, "gust.cycles: invalid numeric value"},
        {"sequence ok",
         [] {
             EXPECT_EQ(V::flipbookSequence(sceneNode("[0, 2, 1]").arrayValue(), sceneNode("[{}, {}, {}]").arrayValue()),
                       (std::vector<int>{0, 2, 1}));
         },
         "ok"},
        {"sequence past end", [] { V::flipbookSequence(sceneNode("[3]").arrayValue(), sceneNode("[{}, {}, {}]").arrayValue()); },
         "flipbooks.sequence: invalid numeric value"},
        {"sequence negative", [] { V::flipbookSequence(sceneNode("[-1]").arrayValue(), sceneNode("[{}]").arrayValue()); },
         "flipbooks.sequence: invalid numeric value"},
    });
}

// Builds a WebP RIFF file: "RIFF", a total size left as zero, "WEBP", then each chunk. A chunk is
// its four-byte code, a little-endian 32-bit size, the data, and a pad byte when the length is
// odd. declaredExtra is added to each declared size so a chunk can claim bytes that are not there.
Bytes riff(std::initializer_list<std::pair<std::string, Bytes>> chunks, std::size_t declaredExtra = 0) {
    Bytes out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    for (const auto& [code, data] : chunks) {
        out.insert(out.end(), code.begin(), code.end());
        const std::uint32_t size = static_cast<std::uint32_t>(data.size() + declaredExtra);
        // Low byte first, so a size of 8 is written 08 00 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
        out.insert(out.end(), data.begin(), data.end());
        // RIFF chunks are padded to an even length, and the pad is not counted in the declared
        // size.
        if (data.size() % 2) out.push_back(0);
    }
    return out;
}

TEST(V2Validation, LosslessWebPHeader) {
    const Bytes eight(8, 0);
    // A first VP8L chunk passes, while a lossy "VP8 " chunk fails.
    EXPECT_TRUE(V::checkWebPHeader(riff({{"VP8L", eight}})));
    EXPECT_FALSE(V::checkWebPHeader(riff({{"VP8 ", eight}})));
    // An ANIM chunk ahead of the image fails, whereas VP8X and ICCP ahead of it pass.
    EXPECT_FALSE(V::checkWebPHeader(riff({{"ANIM", eight}, {"VP8L", eight}})));
    EXPECT_TRUE(V::checkWebPHeader(riff({{"VP8X", Bytes(10, 0)}, {"ICCP", Bytes(3, 1)}, {"VP8L", eight}})));
    EXPECT_TRUE(V::checkWebPHeader(riff({{"\xff\x01zz", Bytes(5, 0)}, {"VP8L", eight}})));  // odd, non-ASCII
    EXPECT_FALSE(V::checkWebPHeader(riff({{"VP8L", eight}}, 1)));                           // size beyond the end
    // An empty VP8L chunk makes 20 bytes: 12 of header plus code and size. Cutting to 19 drops the
    // last size byte.
    Bytes nineteen = riff({{"VP8L", Bytes(0, 0)}});
    nineteen.resize(19);
    EXPECT_FALSE(V::checkWebPHeader(nineteen));
    Bytes notWebP = riff({{"VP8L", eight}});
    // Byte 8 is the first byte of the WEBP form type, so changing it makes the file not WebP.
    notWebP[8] = 'X';
    EXPECT_FALSE(V::checkWebPHeader(notWebP));
    EXPECT_FALSE(V::checkWebPHeader(riff({{"EXIF", eight}})));  // no image chunk at all
}

ImageRef tinyImage(AlphaInfo alpha) {
    // A 1x1 image with 4 bytes per row, varying only in its alpha layout.
    Image::Description d;
    d.width = 1;
    d.height = 1;
    d.bytesPerRow = 4;
    d.alphaInfo = alpha;
    return Image::make(d, Bytes(4, 0));
}

TEST(V2Validation, ImageReferences) {
    const ImageMap images = {{"a.png", tinyImage(AlphaInfo::premultipliedFirst)},
                             {"b.webp", tinyImage(AlphaInfo::premultipliedFirst)},
                             {"c.png", tinyImage(AlphaInfo::noneSkipFirst)}};
    const AssetMap assets = {{"a.png", sceneNode(R"({"format": "png"})")},
                             {"b.webp", sceneNode(R"({"format": "webp"})")},
                             {"c.png", sceneNode(R"({"format": "png"})")}};
    std::set<std::string> used;
    // The rows show the arguments as key, needs alpha, needs PNG, then the maps; used is shared
    // across all rows.
    auto check = [&](const char* key, bool alpha, bool png) {
        return [&, key, alpha, png] { checkImageFormat(key, alpha, png, images, assets, used); };
    };
    // A name missing from images fails. A webp asset fails where PNG is required but passes with
    // alpha. An image whose alpha info is noneSkipFirst fails the alpha requirement.
    runValidationTable({
        {"missing", check("x.png", false, false), "x.png: missing image reference"},
        {"webp as png", check("b.webp", false, true), "b.webp: requires PNG"},
        {"webp with alpha", check("b.webp", true, false), "ok"},
        {"opaque needs alpha", check("c.png", true, true), "c.png: requires alpha channel"},
        {"png with alpha", check("a.png", true, true), "ok"},
    });
    // c.png failed and is absent from used, while b.webp is in from its passing row.
    EXPECT_EQ(used, (std::set<std::string>{"a.png", "b.webp"}));
    // A passing check returns the same ImageRef stored in images.
    EXPECT_EQ(checkImageFormat("a.png", false, false, images, assets, used), images.at("a.png"));
    std::set<std::string> none;
    // With an empty asset map a .png name still fails the PNG requirement, so the format comes
    // from the asset entry, not the file name.
    EXPECT_EQ(outcome([&] { checkImageFormat("a.png", false, true, images, {}, none); }), "a.png: requires PNG");
}

TEST(V2Validation, Sha256HexIsTwoLowerCaseDigitsPerByte) {
    const std::vector<std::uint8_t> digest = {0x00, 0xAB, 0x0F, 0xF0};
    // One string per byte, zero-padded and lower case.
    EXPECT_EQ(V::sha256Hex(digest), (std::vector<std::string>{"00", "ab", "0f", "f0"}));
}

TEST(V2Validation, ZonePredicatesAndSmallReaders) {
    // The bare 5 is counted by neither the water nor the opaque field filter.
    const auto zones =
        sceneNode(R"([{"mode": "water", "id": "w"}, {"mode": "field", "composite": "opaque", "colorSpace": "p3"},
                                {"mode": "field", "composite": "over"}, 5])")
            .arrayValue();
    EXPECT_EQ(V::waterZones(zones).size(), 1u);
    EXPECT_EQ(V::opaqueFieldZones(zones).size(), 1u);
    ASSERT_TRUE(V::firstOpaqueFieldZone(zones));
    // isDisplayP3 reads colorSpace "p3" as true, a zone without it as false, and no zone as
    // nullopt.
    EXPECT_EQ(V::isDisplayP3(V::firstOpaqueFieldZone(zones)), true);
    EXPECT_EQ(V::isDisplayP3(zones[0]), false);
    EXPECT_EQ(V::isDisplayP3(std::nullopt), std::nullopt);
    // False for this mixed list; true for an empty list or one holding only the opaque field zone.
    EXPECT_FALSE(V::allOpaqueFieldZones(zones));
    EXPECT_TRUE(V::allOpaqueFieldZones({}));
    EXPECT_TRUE(V::allOpaqueFieldZones({zones[1]}));
    EXPECT_FALSE(V::firstOpaqueFieldZone({}));
    // Every entry yields an id, with "" where id is missing or the entry is not an object.
    EXPECT_EQ(V::identifiers(zones), (std::vector<std::string>{"w", "", "", ""}));
    // Non-string entries become empty strings.
    EXPECT_EQ(V::stringValues(sceneNode(R"(["a", 1, null])").arrayValue()), (std::vector<std::string>{"a", "", ""}));
    EXPECT_EQ(V::lastPathComponents({"/a/b/c.png", "d"}), (std::vector<std::string>{"c.png", "d"}));
    const auto panes = sceneNode(R"([{"beads": 10, "runners": 2}, {}, 3, {"beads": "5"}])").arrayValue();
    // Each pane without a numeric beads count ({}, the number 3, and beads "5") counts as 2400,
    // giving 10 + 3 * 2400. Runners default to 14 the same way, giving 2 + 3 * 14.
    EXPECT_EQ(V::totalBeads(panes), 10 + 2400 * 3);
    EXPECT_EQ(V::totalRunners(panes), 2 + 14 * 3);
    // A key holding null still counts, and an array node has no keys.
    EXPECT_TRUE(V::hasAnyKey({"x", "b"}, sceneNode(R"({"b": null})")));
    EXPECT_FALSE(V::hasAnyKey({"x"}, sceneNode(R"({"b": 1})")));
    EXPECT_FALSE(V::hasAnyKey({"x"}, sceneNode(R"(["x"])")));
    const std::vector<Rect> rects = {{0, 0, 1, 1}};
    // Rect is x, y, width, height, so (0.5, 0.5, 1, 1) overlaps the unit square.
    EXPECT_TRUE(V::overlapsAny(rects, {0.5, 0.5, 1, 1}));
    EXPECT_FALSE(V::overlapsAny(rects, {1, 0, 1, 1}));  // touching only
    // An empty list never overlaps.
    EXPECT_FALSE(V::overlapsAny({}, {0, 0, 1, 1}));
}

}  // namespace
}  // namespace zorvik
