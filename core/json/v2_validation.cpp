#include "core/json/v2_validation.h"

#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "base/display_text.h"
#include "core/json/simple_polygon.h"

namespace zorvik {

namespace {

const char* const kExpectedObject = "expected object";
const char* const kKeys = "missing or unknown keys";
const char* const kArray = "expected array (max 512 entries)";
const char* const kNumeric = "invalid numeric value";

void checkKeySet(const SceneNode& node, const std::string& field, const std::vector<std::string>& required,
                 const std::vector<std::string>& optional) {
    if (!node.isObject()) throw ManifestV2Error(field, kExpectedObject);
    const auto& object = node.objectValue();
    for (const auto& key : required)
        if (!object.count(key)) throw ManifestV2Error(field, kKeys);
    for (const auto& [key, value] : object) {
        (void)value;
        bool known = false;
        for (const auto& r : required) known = known || r == key;
        for (const auto& o : optional) known = known || o == key;
        if (!known) throw ManifestV2Error(field, kKeys);
    }
}

}  // namespace

// A field's path quotes the package's own keys and names: the text a user may read escapes them.
ManifestV2Error::ManifestV2Error(std::string field, std::string reason)
    : Error("Manifest v2: " + displayText(field) + ": " + reason),
      field_(std::move(field)),
      reason_(std::move(reason)) {}

bool V2Validation::isValidNumber(const SceneNode& value, bool integer, double min, double max) {
    if (!value.isNumber()) return false;
    const double v = value.numberValue();
    if (!std::isfinite(v) || v < min || v > max) return false;
    return !integer || v == std::round(v);
}

void V2Validation::require(bool condition, const std::string& field, const std::string& reason) {
    if (!condition) throw ManifestV2Error(field, reason);
}

void V2Validation::validateKeys(const SceneNode& node, const std::string& field,
                                const std::vector<std::string>& required, const std::vector<std::string>& optional) {
    checkKeySet(node, field, required, optional);
}

std::vector<SceneNode> V2Validation::array(const SceneNode& node, const std::string& key, bool required) {
    if (!required && !node.hasKey(key)) return {};
    const SceneNode value = node.member(key);
    if (!value.isArray() || value.arrayValue().size() > 512) throw ManifestV2Error(key, kArray);
    return value.arrayValue();
}

double V2Validation::number(const SceneNode& node, const std::string& key, double defaultValue, bool required,
                            bool integer, double min, double max) {
    if (node.hasKey(key) || required) {
        const SceneNode value = node.member(key);
        if (!isValidNumber(value, integer, min, max)) throw ManifestV2Error(key, kNumeric);
        return value.numberValue() == 0 ? 0.0 : value.numberValue();
    }
    if (!isValidNumber(SceneNode(defaultValue), integer, min, max)) throw ManifestV2Error(key, kNumeric);
    return defaultValue;
}

void V2Validation::checkNumber(const SceneNode& value, const std::string& field, bool integer, double min,
                               double max) {
    if (!isValidNumber(value, integer, min, max)) throw ManifestV2Error(field, kNumeric);
}

void V2Validation::unitNumbers(const SceneNode& node, const std::vector<std::string>& keys) {
    for (const auto& key : keys)
        if (!node.hasKey(key) || !isValidNumber(node.member(key), false, 0, 1)) throw ManifestV2Error(key, kNumeric);
}

void V2Validation::optionalRanges(const SceneNode& node, const std::vector<KeyRange>& ranges) {
    for (const auto& range : ranges)
        if (node.hasKey(range.key) && !isValidNumber(node.member(range.key), false, range.min, range.max))
            throw ManifestV2Error(range.key, kNumeric);
}

void V2Validation::cycleCount(const SceneNode& node, const std::string& key) {
    if (node.hasKey(key) && !isValidNumber(node.member(key), true, 1, 120)) throw ManifestV2Error(key, kNumeric);
}

void V2Validation::optionalBool(const SceneNode& node, const std::string& key) {
    if (node.hasKey(key) && !node.member(key).isBool()) throw ManifestV2Error(key, "expected bool");
}

void V2Validation::color(const SceneNode& node, const std::string& key) {
    if (!node.hasKey(key) || !isValidNumber(node.member(key), true, -2147483648.0, 4294967295.0))
        throw ManifestV2Error(key, kNumeric);
}

void V2Validation::region(const SceneNode& node, const std::string& field) {
    checkKeySet(node, field, {"left", "top", "right", "bottom"}, {"feather"});
    unitNumbers(node, {"left", "top", "right", "bottom"});
    if (!(node.number("left", 0) < node.number("right", 0) && node.number("top", 0) < node.number("bottom", 0)))
        throw ManifestV2Error(field, "empty or inverted region");
    optionalRanges(node, {{"feather", 0, 1}});
}

std::optional<std::pair<double, double>> V2Validation::validateRange(const SceneNode& node, const std::string& key,
                                                                     double lo, double hi) {
    if (!node.hasKey(key)) return std::nullopt;
    const SceneNode range = node.member(key);
    checkKeySet(range, key, {"min", "max"}, {});
    if (!isValidNumber(range.member("min"), false, lo, hi)) throw ManifestV2Error("min", kNumeric);
    if (!isValidNumber(range.member("max"), false, lo, hi)) throw ManifestV2Error("max", kNumeric);
    const double min = range.number("min", 0), max = range.number("max", 0);
    if (!(min <= max)) throw ManifestV2Error(key, "min must not exceed max");
    return std::make_pair(min, max);
}

void V2Validation::validateMask(const SceneNode& mask, const SceneNode& regionNode) {
    checkKeySet(mask, "mask", {"polygon", "featherPx"}, {});
    if (!isValidNumber(mask.member("featherPx"), false, 1, 512)) throw ManifestV2Error("featherPx", kNumeric);
    const auto points = array(mask, "polygon", true);
    if (points.size() < 3 || points.size() > 128) throw ManifestV2Error("mask.polygon", "3...128 points required");
    const Rect r = regionNode.regionRect();
    for (const auto& point : points) {
        checkKeySet(point, "mask.polygon[]", {"u", "v"}, {});
        unitNumbers(point, {"u", "v"});
        const double u = point.number("u", 0), v = point.number("v", 0);
        if (!(r.minX() <= u && u <= r.maxX() && r.minY() <= v && v <= r.maxY()))
            throw ManifestV2Error("mask.polygon", "point outside region");
    }
    if (!isSimplePolygon(points))
        throw ManifestV2Error("mask.polygon", "nondegenerate simple polygon required");
}

std::vector<double> V2Validation::fadeValues(const std::vector<SceneNode>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const auto& v : values) {
        if (!isValidNumber(v, false, -1, 2)) throw ManifestV2Error("drifters.fadeU", kNumeric);
        out.push_back(v.numberValue());
    }
    return out;
}

std::vector<double> V2Validation::gustCycles(const std::vector<SceneNode>& values) {
    std::vector<double> out;
    out.reserve(values.size());
    for (const auto& v : values) {
        if (!isValidNumber(v, true, 1, 120)) throw ManifestV2Error("gust.cycles", kNumeric);
        out.push_back(v.numberValue());
    }
    return out;
}

std::vector<int> V2Validation::flipbookSequence(const std::vector<SceneNode>& sequence,
                                                const std::vector<SceneNode>& frames) {
    std::vector<int> out;
    out.reserve(sequence.size());
    const double last = static_cast<double>(frames.size()) - 1;
    for (const auto& v : sequence) {
        if (!isValidNumber(v, true, 0, last)) throw ManifestV2Error("flipbooks.sequence", kNumeric);
        out.push_back(static_cast<int>(v.numberValue()));
    }
    return out;
}

bool V2Validation::checkWebPHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 20) return false;
    auto fourcc = [&](std::size_t at, const char* code) {
        return bytes[at] == code[0] && bytes[at + 1] == code[1] && bytes[at + 2] == code[2] && bytes[at + 3] == code[3];
    };
    if (!fourcc(0, "RIFF") || !fourcc(8, "WEBP")) return false;
    std::size_t offset = 12;
    while (bytes.size() - offset >= 8) {
        const std::uint64_t size = static_cast<std::uint64_t>(bytes[offset + 4]) | (bytes[offset + 5] << 8) |
                                   (bytes[offset + 6] << 16) | (static_cast<std::uint64_t>(bytes[offset + 7]) << 24);
        if (size > bytes.size() - offset - 8) return false;
        if (fourcc(offset, "VP8L")) return true;
        if (fourcc(offset, "VP8 ") || fourcc(offset, "ANIM")) return false;
        offset += 8 + size + (size & 1);
        if (offset > bytes.size()) return false;
    }
    return false;
}

std::vector<std::string> V2Validation::sha256Hex(std::span<const std::uint8_t> digest) {
    std::vector<std::string> out;
    out.reserve(digest.size());
    for (auto b : digest) {
        char text[3];
        std::snprintf(text, sizeof text, "%02x", b);
        out.emplace_back(text);
    }
    return out;
}

std::vector<SceneNode> V2Validation::waterZones(const std::vector<SceneNode>& zones) {
    std::vector<SceneNode> out;
    for (const auto& z : zones)
        if (z.member("mode").stringValue() == "water") out.push_back(z);
    return out;
}

std::vector<SceneNode> V2Validation::opaqueFieldZones(const std::vector<SceneNode>& zones) {
    std::vector<SceneNode> out;
    for (const auto& z : zones)
        if (z.member("mode").stringValue() == "field" && z.member("composite").stringValue() == "opaque")
            out.push_back(z);
    return out;
}

std::optional<SceneNode> V2Validation::firstOpaqueFieldZone(const std::vector<SceneNode>& zones) {
    auto all = opaqueFieldZones(zones);
    if (all.empty()) return std::nullopt;
    return all.front();
}

bool V2Validation::allOpaqueFieldZones(const std::vector<SceneNode>& zones) {
    return opaqueFieldZones(zones).size() == zones.size();
}

std::optional<bool> V2Validation::isDisplayP3(const std::optional<SceneNode>& zone) {
    if (!zone) return std::nullopt;
    return zone->member("colorSpace").stringValue() == "p3";
}

std::vector<std::string> V2Validation::stringValues(const std::vector<SceneNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.stringValue());
    return out;
}

std::vector<std::string> V2Validation::identifiers(const std::vector<SceneNode>& nodes) {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.member("id").stringValue());
    return out;
}

std::vector<std::string> V2Validation::lastPathComponents(const std::vector<std::filesystem::path>& urls) {
    std::vector<std::string> out;
    for (const auto& u : urls) out.push_back(u.filename().string());
    return out;
}

double V2Validation::totalBeads(const std::vector<SceneNode>& panes) {
    double total = 0;
    for (const auto& p : panes) total += p.member("beads").isNumber() ? p.number("beads", 0) : 2400;
    return total;
}

double V2Validation::totalRunners(const std::vector<SceneNode>& panes) {
    double total = 0;
    for (const auto& p : panes) total += p.member("runners").isNumber() ? p.number("runners", 0) : 14;
    return total;
}

bool V2Validation::hasAnyKey(const std::vector<std::string>& keys, const SceneNode& node) {
    if (!node.isObject()) return false;
    for (const auto& k : keys)
        if (node.hasKey(k)) return true;
    return false;
}

bool V2Validation::overlapsAny(const std::vector<Rect>& rects, const Rect& rect) {
    for (const auto& r : rects) {
        const double w = std::min(r.maxX(), rect.maxX()) - std::max(r.minX(), rect.minX());
        const double h = std::min(r.maxY(), rect.maxY()) - std::max(r.minY(), rect.minY());
        if (w > 1e-9 && h > 1e-9) return true;
    }
    return false;
}

}  // namespace zorvik
