/*
 * Tests SceneNode::decode and the accessors on the parsed tree. Each JSON kind maps to one Kind
 * case, and every number is stored as a double. An accessor used on the wrong kind returns an
 * empty value or the caller's default instead of throwing. Copies share one payload. Malformed
 * text, duplicate keys and nesting deeper than 128 levels throw JSONDecodeError.
 */
#include "core/json/scene_node.h"

#include <gtest/gtest.h>

#include "base/json.h"

namespace zorvik {
namespace {

SceneNode decode(std::string_view text) {
    return SceneNode::decode(text);
}

TEST(SceneNode, DecodesEachJSONKindToItsCase) {
    EXPECT_EQ(decode("1").kind(), SceneNode::Kind::number);
    EXPECT_EQ(decode("1").numberValue(), 1.0);
    EXPECT_EQ(decode("true").kind(), SceneNode::Kind::boolean);
    // boolValue takes a fallback, and passing true shows that a real false wins over it.
    EXPECT_EQ(decode("false").boolValue(true), false);
    EXPECT_EQ(decode("null").kind(), SceneNode::Kind::null);
    EXPECT_EQ(decode("\"hi\"").stringValue(), "hi");
    EXPECT_EQ(decode("{}").kind(), SceneNode::Kind::object);
    EXPECT_EQ(decode("[]").kind(), SceneNode::Kind::array);
    // Integers, fractions and exponents are all the same double.
    EXPECT_EQ(decode("3").numberValue(), decode("3.0").numberValue());
    EXPECT_EQ(decode("3e0").numberValue(), 3.0);
    EXPECT_EQ(decode("-0").numberValue(), 0.0);
    // Integers at and beyond the 64-bit limits are accepted and compare equal to the nearest
    // double.
    EXPECT_EQ(decode("18446744073709551615").numberValue(), 18446744073709551615.0);
    EXPECT_EQ(decode("-9223372036854775808").numberValue(), -9223372036854775808.0);
    EXPECT_EQ(decode("\"\\u00e9\\ud83d\\ude00\"").stringValue(), "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(SceneNode, NullMembersArePresentButReadAsNull) {
    const SceneNode node = decode(R"({"a": null})");
    EXPECT_TRUE(node.member("a").isNull());
    EXPECT_EQ(node.objectKeys(), std::vector<std::string>{"a"});
    EXPECT_TRUE(node.hasKey("a"));
    EXPECT_FALSE(node.hasKey("b"));
    // A null member still counts for hasKey and objectKeys, yet number() falls back to the
    // default, here 7.
    EXPECT_EQ(node.number("a", 7), 7);
}

TEST(SceneNode, AccessorsOnTheWrongKindGiveEmptyValuesOrDefaults) {
    for (const char* text : {"[1]", "5", "\"s\"", "true", "null"}) {
        const SceneNode node = decode(text);
        EXPECT_TRUE(node.member("x").isNull()) << text;
        EXPECT_TRUE(node.objectKeys().empty()) << text;
        EXPECT_EQ(node.number("x", 2), 2) << text;
        EXPECT_EQ(node.regionRect(), Rect{}) << text;
    }
    EXPECT_EQ(decode("5").stringValue(), "");
    EXPECT_TRUE(decode(R"({"a": 1})").arrayValue().empty());
    const SceneNode o = decode(R"({"s": "4", "zero": 0, "one": 1, "t": true})");
    // There is no coercion: the string "4" is not a number, 0 and 1 are not booleans, and true is
    // not a number, so each of these returns the given default.
    EXPECT_EQ(o.number("s", 2), 2);
    EXPECT_EQ(o.boolean("zero", true), true);
    EXPECT_EQ(o.boolean("one", false), false);
    EXPECT_EQ(o.boolean("t", false), true);
    EXPECT_EQ(o.number("t", 9), 9);
}

TEST(SceneNode, HasValueIsFalseOnlyForNullAndEmptyArrays) {
    const std::pair<const char*, bool> cases[] = {{"null", false}, {"[]", false},   {"{}", true},    {"\"\"", true},
                                                  {"0", true},     {"false", true}, {"[null]", true}};
    for (const auto& [text, expected] : cases) EXPECT_EQ(decode(text).hasValue(), expected) << text;
    // A default-constructed node has no value, the same as decoded null.
    EXPECT_FALSE(SceneNode().hasValue());
}

TEST(SceneNode, RegionRectKeepsInvertedEdges) {
    // Edges are not sorted. Width is right minus left, 0.2 - 0.6 = -0.4. The missing bottom reads
    // as 0, so height is 0 - 0.1 = -0.1.
    const Rect r = decode(R"({"left": 0.6, "top": 0.1, "right": 0.2})").regionRect();
    EXPECT_DOUBLE_EQ(r.x, 0.6);
    EXPECT_DOUBLE_EQ(r.y, 0.1);
    EXPECT_DOUBLE_EQ(r.width, -0.4);
    EXPECT_DOUBLE_EQ(r.height, -0.1);
}

TEST(SceneNode, CopiesShareTheirPayload) {
    const SceneNode root = decode(R"({"list": [1, 2, 3], "text": "abc"})");
    const SceneNode copy = root;
    // Equal addresses show that a copy and member() hand out the same object, array and string
    // rather than duplicates.
    EXPECT_EQ(&copy.objectValue(), &root.objectValue());
    EXPECT_EQ(&root.member("list").arrayValue(), &copy.member("list").arrayValue());
    EXPECT_EQ(&root.member("text").stringValue(), &copy.member("text").stringValue());
}

TEST(SceneNode, RefusesDuplicateKeysExcessiveDepthAndMalformedText) {
    // Duplicate keys are refused at any depth, including in an object nested inside an array.
    const char* refused[] = {R"({"a": 1, "a": 1})",
                             R"([{"k": {"x": 0, "x": 0}}])",
                             "[1, 2",
                             "{\"a\" 1}",
                             "1e999",
                             "[1] [2]",
                             "",
                             "tru",
                             "\"\\ud800\"",
                             "\"\xc3\x28\"",
                             "\"a\x01\"",
                             "01"};
    for (const char* text : refused) EXPECT_THROW(decode(text), JSONDecodeError) << text;
    // The string is 19 bytes, with a NUL after a valid object; the whole view is read, so the
    // trailing bytes make it fail.
    EXPECT_THROW(decode(std::string("{\"a\": 1}\0{{{garbage", 19)), JSONDecodeError);
    const auto nested = [](int depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    // 128 levels is the deepest nesting accepted and 129 fails, for arrays here and for objects
    // below.
    EXPECT_NO_THROW(decode(nested(128, '[', ']')));
    EXPECT_THROW(decode(nested(129, '[', ']')), JSONDecodeError);
    std::string objects;
    for (int i = 0; i < 129; ++i) objects += "{\"a\":";
    objects += "1" + std::string(129, '}');
    EXPECT_THROW(decode(objects), JSONDecodeError);
    // Two million unclosed brackets must also end in JSONDecodeError.
    EXPECT_THROW(decode(std::string(2'000'000, '[')), JSONDecodeError);
}

}  // namespace
}  // namespace zorvik
