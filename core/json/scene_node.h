#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/geometry.h"

namespace zorvik {

// The engine's one immutable JSON value. Copies share their payload, so handing a sub-node to a
// reader costs no deep copy. Accessors never fail: a missing member or one of the wrong kind
// reads as null, empty or the caller's default.
class SceneNode {
public:
    enum class Kind { object, array, number, string, boolean, null };
    using Object = std::unordered_map<std::string, SceneNode>;
    using Array = std::vector<SceneNode>;

    SceneNode() = default;  // null
    explicit SceneNode(double number) : value_(number) {}
    explicit SceneNode(bool flag) : value_(flag) {}
    explicit SceneNode(std::string text) : value_(std::make_shared<const std::string>(std::move(text))) {}
    explicit SceneNode(const char* text) : SceneNode(std::string(text)) {}
    explicit SceneNode(Object object) : value_(std::make_shared<const Object>(std::move(object))) {}
    explicit SceneNode(Array array) : value_(std::make_shared<const Array>(std::move(array))) {}

    // Decodes one UTF-8 JSON document; throws JSONDecodeError (malformed text, duplicate keys,
    // nesting deeper than 128, numbers beyond the double range).
    static SceneNode decode(std::string_view json);

    Kind kind() const;
    bool isObject() const { return kind() == Kind::object; }
    bool isArray() const { return kind() == Kind::array; }
    bool isNumber() const { return kind() == Kind::number; }
    bool isString() const { return kind() == Kind::string; }
    bool isBool() const { return kind() == Kind::boolean; }
    bool isNull() const { return kind() == Kind::null; }

    // null when this is not an object or has no such key.
    SceneNode member(std::string_view key) const;
    // True when this is an object listing the key, even with a null value.
    bool hasKey(std::string_view key) const;
    // Keys of an object in the map's own order; empty for every other kind.
    std::vector<std::string> objectKeys() const;
    const Array& arrayValue() const;
    const std::string& stringValue() const;
    double number(std::string_view key, double defaultValue) const;
    // The member's boolean; the default for anything else (0 and 1 are not booleans).
    bool boolean(std::string_view key, bool defaultValue) const;
    // False for null and an empty array, true for everything else.
    bool hasValue() const;
    // For an object: x = left, y = top, width = right - left, height = bottom - top (missing
    // edges read as 0); the zero rectangle otherwise.
    Rect regionRect() const;

    // Payload access for readers that have checked the kind.
    double numberValue(double defaultValue = 0) const;
    bool boolValue(bool defaultValue = false) const;
    const Object& objectValue() const;

private:
    using Value = std::variant<std::monostate, std::shared_ptr<const Object>, std::shared_ptr<const Array>,
                               double, std::shared_ptr<const std::string>, bool>;
    Value value_;
};

}  // namespace zorvik
