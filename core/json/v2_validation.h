#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/geometry.h"
#include "core/json/scene_node.h"

namespace zorvik {

// A refused version-2 manifest: what() is "Manifest v2: <field>: <reason>", the field as
// displayText shows it; field() is the field itself.
class ManifestV2Error : public Error {
public:
    ManifestV2Error(std::string field, std::string reason);
    const std::string& field() const { return field_; }
    const std::string& reason() const { return reason_; }

private:
    std::string field_;
    std::string reason_;
};

// A numeric range check: the key of a member and the closed interval its number must lie in.
struct KeyRange {
    std::string key;
    double min;
    double max;
};

using AssetMap = std::map<std::string, SceneNode>;

// The strict checks every version-2 section reader is written with. Each either returns or
// throws ManifestV2Error naming the field and the reason; none changes the node it reads.
struct V2Validation {
    static void require(bool condition, const std::string& field, const std::string& reason);
    static void validateKeys(const SceneNode& node, const std::string& field,
                             const std::vector<std::string>& required, const std::vector<std::string>& optional);

    // The member's elements (at most 512); empty when absent and not required.
    static std::vector<SceneNode> array(const SceneNode& node, const std::string& key, bool required);
    static double number(const SceneNode& node, const std::string& key, double defaultValue, bool required,
                         bool integer, double min, double max);
    static void checkNumber(const SceneNode& value, const std::string& field, bool integer, double min,
                            double max);
    static void unitNumbers(const SceneNode& node, const std::vector<std::string>& keys);
    // Visited in the order given.
    static void optionalRanges(const SceneNode& node, const std::vector<KeyRange>& ranges);
    static void cycleCount(const SceneNode& node, const std::string& key);
    static void optionalBool(const SceneNode& node, const std::string& key);
    static void color(const SceneNode& node, const std::string& key);

    static void region(const SceneNode& node, const std::string& field);
    static std::optional<std::pair<double, double>> validateRange(const SceneNode& node, const std::string& key,
                                                                  double lo, double hi);
    static void validateMask(const SceneNode& mask, const SceneNode& region);

    static std::vector<double> fadeValues(const std::vector<SceneNode>& values);
    static std::vector<double> gustCycles(const std::vector<SceneNode>& values);
    static std::vector<int> flipbookSequence(const std::vector<SceneNode>& sequence,
                                             const std::vector<SceneNode>& frames);

    // True only for a lossless (VP8L) WebP whose first image chunk is not lossy or animated.
    static bool checkWebPHeader(std::span<const std::uint8_t> bytes);
    // Two lower-case hexadecimal digits per byte.
    static std::vector<std::string> sha256Hex(std::span<const std::uint8_t> digest);

    static std::vector<SceneNode> waterZones(const std::vector<SceneNode>& zones);
    static std::vector<SceneNode> opaqueFieldZones(const std::vector<SceneNode>& zones);
    static std::optional<SceneNode> firstOpaqueFieldZone(const std::vector<SceneNode>& zones);
    static bool allOpaqueFieldZones(const std::vector<SceneNode>& zones);
    static std::optional<bool> isDisplayP3(const std::optional<SceneNode>& zone);

    static std::vector<std::string> stringValues(const std::vector<SceneNode>& nodes);
    static std::vector<std::string> identifiers(const std::vector<SceneNode>& nodes);
    static std::vector<std::string> lastPathComponents(const std::vector<std::filesystem::path>& urls);
    static double totalBeads(const std::vector<SceneNode>& panes);
    static double totalRunners(const std::vector<SceneNode>& panes);
    static bool hasAnyKey(const std::vector<std::string>& keys, const SceneNode& node);
    static bool overlapsAny(const std::vector<Rect>& rects, const Rect& rect);

    // The number test behind every numeric primitive.
    static bool isValidNumber(const SceneNode& value, bool integer, double min, double max);
};

}  // namespace zorvik
