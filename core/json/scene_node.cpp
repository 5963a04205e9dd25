#include "core/json/scene_node.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace zorvik {

namespace {

const SceneNode::Array kEmptyArray;
const SceneNode::Object kEmptyObject;
const std::string kEmptyString;

// Builds nodes straight from parser events, without an intermediate DOM, refusing duplicate
// keys, excessive depth and non-finite numbers as it goes.
class Builder : public nlohmann::json_sax<nlohmann::json> {
public:
    SceneNode result;
    std::string problem;

    bool null() override { return put(SceneNode()); }
    bool boolean(bool v) override { return put(SceneNode(v)); }
    bool number_integer(number_integer_t v) override { return put(SceneNode(static_cast<double>(v))); }
    bool number_unsigned(number_unsigned_t v) override { return put(SceneNode(static_cast<double>(v))); }
    bool number_float(number_float_t v, const string_t&) override {
        if (!std::isfinite(v)) return fail("number out of range");
        return put(SceneNode(v));
    }
    // Strings and keys are copied, not moved: moving would take the lexer's buffer, which then
    // has to grow again, character by character, for the next token.
    bool string(string_t& v) override { return put(SceneNode(std::string(v))); }
    bool binary(binary_t&) override { return fail("binary value"); }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& k) override {
        frames_[depth_ - 1].members.emplace_back(k, SceneNode());
        return true;
    }
    bool end_object() override {
        auto& members = frames_[depth_ - 1].members;
        // Sized once for all members rather than rehashed as they arrive.
        SceneNode::Object object;
        object.reserve(members.size());
        for (auto& [key, value] : members)
            if (!object.try_emplace(std::move(key), std::move(value)).second)
                return fail("duplicate key " + quotedForDetail(key));
        return close(SceneNode(std::move(object)));
    }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override {
        auto& elements = frames_[depth_ - 1].elements;
        SceneNode::Array array;
        array.reserve(elements.size());
        std::move(elements.begin(), elements.end(), std::back_inserter(array));
        return close(SceneNode(std::move(array)));
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        return fail(e.what());
    }

private:
    // One open object or array. Frames outlive their use so that the next container at the same
    // depth reuses their storage; only the finished node is allocated to its exact size.
    struct Frame {
        bool isObject = false;
        std::vector<std::pair<std::string, SceneNode>> members;
        SceneNode::Array elements;
    };
    bool open(bool isObject) {
        if (depth_ >= kMaxJSONDepth) return fail("nesting too deep");
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& f = frames_[depth_++];
        f.isObject = isObject;
        f.members.clear();
        f.elements.clear();
        return true;
    }
    bool close(SceneNode node) {
        --depth_;
        return put(std::move(node));
    }
    bool put(SceneNode node) {
        if (depth_ == 0) {
            result = std::move(node);
            return true;
        }
        Frame& f = frames_[depth_ - 1];
        if (f.isObject)
            f.members.back().second = std::move(node);
        else
            f.elements.push_back(std::move(node));
        return true;
    }
    bool fail(std::string why) {
        if (problem.empty()) problem = std::move(why);
        return false;
    }
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
};

}  // namespace

SceneNode SceneNode::decode(std::string_view json) {
    refuseNULBytes(json);
    Builder builder;
    const bool ok = nlohmann::json::sax_parse(json.begin(), json.end(), &builder, nlohmann::json::input_format_t::json,
                                              true, false);
    if (!ok || !builder.problem.empty())
        throw JSONDecodeError(builder.problem.empty() ? "malformed JSON" : builder.problem);
    return std::move(builder.result);
}

SceneNode::Kind SceneNode::kind() const {
    switch (value_.index()) {
        case 1:
            return Kind::object;
        case 2:
            return Kind::array;
        case 3:
            return Kind::number;
        case 4:
            return Kind::string;
        case 5:
            return Kind::boolean;
        default:
            return Kind::null;
    }
}

const SceneNode::Object& SceneNode::objectValue() const {
    if (auto p = std::get_if<std::shared_ptr<const Object>>(&value_)) return **p;
    return kEmptyObject;
}

SceneNode SceneNode::member(std::string_view key) const {
    const Object& object = objectValue();
    if (object.empty()) return {};
    auto it = object.find(std::string(key));
    return it == object.end() ? SceneNode() : it->second;
}

bool SceneNode::hasKey(std::string_view key) const {
    const Object& object = objectValue();
    return !object.empty() && object.count(std::string(key)) > 0;
}

std::vector<std::string> SceneNode::objectKeys() const {
    std::vector<std::string> keys;
    const Object& object = objectValue();
    keys.reserve(object.size());
    for (const auto& entry : object) keys.push_back(entry.first);
    return keys;
}

const SceneNode::Array& SceneNode::arrayValue() const {
    if (auto p = std::get_if<std::shared_ptr<const Array>>(&value_)) return **p;
    return kEmptyArray;
}

const std::string& SceneNode::stringValue() const {
    if (auto p = std::get_if<std::shared_ptr<const std::string>>(&value_)) return **p;
    return kEmptyString;
}

double SceneNode::numberValue(double defaultValue) const {
    if (auto p = std::get_if<double>(&value_)) return *p;
    return defaultValue;
}

bool SceneNode::boolValue(bool defaultValue) const {
    if (auto p = std::get_if<bool>(&value_)) return *p;
    return defaultValue;
}

double SceneNode::number(std::string_view key, double defaultValue) const {
    return member(key).numberValue(defaultValue);
}

bool SceneNode::boolean(std::string_view key, bool defaultValue) const {
    return member(key).boolValue(defaultValue);
}

bool SceneNode::hasValue() const {
    if (isNull()) return false;
    if (isArray()) return !arrayValue().empty();
    return true;
}

Rect SceneNode::regionRect() const {
    if (!isObject()) return {};
    const double left = number("left", 0), top = number("top", 0);
    return {left, top, number("right", 0) - left, number("bottom", 0) - top};
}

}  // namespace zorvik
