// SceneNode decoding of arbitrary bytes. Oracle: the node decoder and the strict nlohmann parse
// must accept exactly the same documents and agree on every value.
#include "core/json/scene_node.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "base/json.h"

namespace {

using zorvik::SceneNode;

bool same(const SceneNode& node, const nlohmann::json& j) {
    switch (node.kind()) {
        case SceneNode::Kind::null:
            return j.is_null();
        case SceneNode::Kind::boolean:
            return j.is_boolean() && node.boolValue() == j.get<bool>();
        case SceneNode::Kind::number:
            return j.is_number() && node.numberValue() == j.get<double>();
        case SceneNode::Kind::string:
            return j.is_string() && node.stringValue() == j.get_ref<const std::string&>();
        case SceneNode::Kind::array: {
            if (!j.is_array() || node.arrayValue().size() != j.size()) return false;
            for (std::size_t i = 0; i < j.size(); ++i)
                if (!same(node.arrayValue()[i], j[i])) return false;
            return true;
        }
        case SceneNode::Kind::object: {
            if (!j.is_object() || node.objectKeys().size() != j.size()) return false;
            for (const auto& [key, value] : j.items())
                if (!node.hasKey(key) || !same(node.member(key), value)) return false;
            return true;
        }
    }
    return false;
}

// The lenient accessors never fail, whatever the node holds.
void readEverything(const SceneNode& node, int depth) {
    (void)node.hasValue();
    (void)node.regionRect();
    (void)node.stringValue();
    for (const auto& key : node.objectKeys()) {
        (void)node.number(key, 1);
        (void)node.boolean(key, true);
        if (depth < 8) readEverything(node.member(key), depth + 1);
    }
    if (depth < 8)
        for (const auto& element : node.arrayValue()) readEverything(element, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<SceneNode> node;
    std::optional<nlohmann::json> reference;
    try {
        node = SceneNode::decode(text);
    } catch (const zorvik::JSONDecodeError&) {
    }
    try {
        reference = zorvik::parseJSONStrict(text);
    } catch (const zorvik::JSONDecodeError&) {
    }
    if (node.has_value() != reference.has_value()) std::abort();
    if (node) {
        if (!same(*node, *reference)) std::abort();
        readEverything(*node, 0);
    }
    return 0;
}
