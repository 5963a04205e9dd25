// The strict version-2 primitives on arbitrary JSON: each either returns or throws
// ManifestV2Error (anything else escapes and is a finding), and what passes keeps its promises.
#include "core/json/v2_validation.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "base/json.h"
#include "core/json/scene_node.h"
#include "core/zones/water/v2_sway_polygon.h"

namespace {

using zorvik::SceneNode;
using V = zorvik::V2Validation;

template <typename F>
bool passes(F&& check) {
    try {
        check();
        return true;
    } catch (const zorvik::ManifestV2Error& e) {
        if (std::string_view(e.what()).rfind("Manifest v2: ", 0) != 0) std::abort();
        return false;
    }
}

void check(bool condition) {
    if (!condition) std::abort();
}

void exercise(const SceneNode& node) {
    std::vector<std::string> keys = node.objectKeys();
    for (const char* k : {"left", "top", "right", "bottom", "feather", "min", "max", "u", "v", "polygon"})
        keys.emplace_back(k);
    passes([&] { V::validateKeys(node, "f", {"left", "top"}, {"feather"}); });
    for (const auto& key : keys) {
        passes([&] {
            const auto elements = V::array(node, key, false);
            check(elements.size() <= 512);
        });
        passes([&] {
            const double v = V::number(node, key, 0.5, false, true, -3, 1e6);
            check(std::isfinite(v) && v >= -3 && v <= 1e6 && v == std::round(v));
        });
        passes([&] { V::cycleCount(node, key); });
        passes([&] { V::optionalBool(node, key); });
        passes([&] { V::color(node, key); });
        passes([&] {
            const auto range = V::validateRange(node, key, -1, 1);
            if (range) check(range->first <= range->second);
        });
        const SceneNode member = node.member(key);
        if (passes([&] { V::region(member, "region"); })) {
            const auto r = member.regionRect();
            check(r.width > 0 && r.height > 0);
            passes([&] { V::validateMask(node.member("mask"), member); });
            if (passes([&] { V::validateMask(member.member("mask"), member); }))
                check(zorvik::V2Sway::isSimplePolygon(member.member("mask").member("polygon").arrayValue()));
        }
        const auto& elements = member.arrayValue();
        passes([&] { V::fadeValues(elements); });
        passes([&] { V::gustCycles(elements); });
        if (!elements.empty()) passes([&] { V::flipbookSequence(elements, elements); });
        (void)zorvik::V2Sway::isSimplePolygon(elements);
        (void)V::waterZones(elements);
        (void)V::allOpaqueFieldZones(elements);
        (void)V::isDisplayP3(V::firstOpaqueFieldZone(elements));
        (void)V::totalBeads(elements);
        (void)V::identifiers(elements);
    }
    passes([&] { V::unitNumbers(node, {"u", "v"}); });
    passes([&] { V::optionalRanges(node, {{"feather", 0, 1}, {"alpha", -1, 2}}); });
    check(V::hasAnyKey(node.objectKeys(), node) == !node.objectValue().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)V::checkWebPHeader(std::span(data, size));
    SceneNode root;
    try {
        root = SceneNode::decode(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const zorvik::JSONDecodeError&) {
        return 0;
    }
    exercise(root);
    for (const auto& element : root.arrayValue()) exercise(element);
    return 0;
}
