#include "core/fields/canonical_json.h"

#include <gtest/gtest.h>

#include <limits>

#include "field_test_support.h"

namespace zorvik {
namespace {

using field_test::json;

TEST(CanonicalJSONTest, WritesEachKindCompactly) {
    struct Case {
        std::string input;
        std::string canonical;
    };
    for (const auto& c : std::vector<Case>{
             {"null", "null"},
             {"true", "true"},
             {"false", "false"},
             {"12", "12.0"},
             {"720", "720.0"},
             {"0", "0.0"},
             {"-0.0", "-0.0"},
             {"0.5", "0.5"},
             {"-3.25", "-3.25"},
             {"0.0001", "0.0001"},
             {"0.00001", "1e-05"},
             {"2.5e20", "2.5e+20"},
             {"0.1", "0.1"},
             {R"("field")", R"("field")"},
             {"[]", "[]"},
             {"{}", "{}"},
             {"[1, [2, {}], null]", "[1.0,[2.0,{}],null]"},
             {R"( { "mode" : "field", "seed" : 7, "region" : {"left": 0, "top": 0, "right": 1, "bottom": 1} } )",
              R"({"mode":"field","region":{"bottom":1.0,"left":0.0,"right":1.0,"top":0.0},"seed":7.0})"},
         }) {
        EXPECT_EQ(canonicalJSON(json(c.input)), c.canonical) << c.input;
    }
}

TEST(CanonicalJSONTest, SortsKeysByCodePoint) {
    EXPECT_EQ(canonicalJSON(json(R"({"b": 1, "é": 2, "a": 3, "B": 4, "ab": 5})")),
              R"({"B":4.0,"a":3.0,"ab":5.0,"b":1.0,"é":2.0})");
}

TEST(CanonicalJSONTest, MemberOrderDoesNotMatter) {
    EXPECT_EQ(canonicalJSON(json(R"({"x": {"p": [1, 2], "q": "r"}, "y": null})")),
              canonicalJSON(json(R"({"y": null, "x": {"q": "r", "p": [1, 2]}})")));
    EXPECT_NE(canonicalJSON(json(R"({"p": [1, 2]})")), canonicalJSON(json(R"({"p": [2, 1]})")));
}

TEST(CanonicalJSONTest, EscapesStringsAndKeys) {
    EXPECT_EQ(canonicalJSON(SceneNode("a\"b\\c\nd\te\x01")), R"("a\"b\\c\nd\te\u0001")");
    EXPECT_EQ(canonicalJSON(json(R"({"k\"ey": "ünï"})")), R"({"k\"ey":"ünï"})");
}

// Bare keys and unescaped strings let different entries meet in one text, and two zones would
// then share a pass that draws only one of them.
TEST(CanonicalJSONTest, DifferentNodesNeverShareAText) {
    const std::vector<std::pair<std::string, std::string>> pairs{
        {R"({"a": "1\",b:\"2"})", R"({"a": "1", "b": "2"})"},
        {R"({"a:1.0,b": 2})", R"({"a": 1, "b": 2})"},
        {R"({"a": "x\"]"})", R"({"a": ["x"]})"},
        {R"(["a\",\"b"])", R"(["a", "b"])"},
        {R"({"1": 1})", R"({"1.0": 1})"},
        {R"("null")", "null"},
        {R"("1.0")", "1"},
        {"[true]", R"(["true"])"},
    };
    for (const auto& [a, b] : pairs) EXPECT_NE(canonicalJSON(json(a)), canonicalJSON(json(b))) << a << " vs " << b;
}

TEST(CanonicalJSONTest, ArbitraryBytesStayDistinct) {
    // Not valid UTF-8, yet still told apart rather than replaced or refused.
    EXPECT_NE(canonicalJSON(SceneNode(std::string("\xff"))), canonicalJSON(SceneNode(std::string("\xfe"))));
    EXPECT_EQ(canonicalJSON(SceneNode(std::string("\xff"))), "\"\xff\"");
}

}  // namespace
}  // namespace zorvik
