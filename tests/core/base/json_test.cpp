#include <gtest/gtest.h>

#include "core/base/json.h"

namespace zorvik {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJSONStrict, RefusesDuplicateKeysAtAnyLevel) {
    EXPECT_THROW(parseJSONStrict(R"({"a": 1, "a": 2})"), JSONDecodeError);
    EXPECT_THROW(parseJSONStrict(R"({"x": [{"b": 1, "c": 2, "b": 1}]})"), JSONDecodeError);
    // The same key in sibling objects is no duplicate.
    EXPECT_NO_THROW(parseJSONStrict(R"([{"a": 1}, {"a": 2}, {"o": {"a": 3}}])"));
}

TEST(ParseJSONStrict, NestingStopsAt128Levels) {
    EXPECT_NO_THROW(parseJSONStrict(nested(128)));
    EXPECT_THROW(parseJSONStrict(nested(129)), JSONDecodeError);
    // Far deeper input is refused without exhausting the stack.
    EXPECT_THROW(parseJSONStrict(std::string(1'000'000, '[')), JSONDecodeError);
}

TEST(ParseJSONStrict, RefusesMalformedTextAndNumbersBeyondDoubles) {
    for (const char* text : {"", "{", "[1,]", "{'a': 1}", "1e400", "[-1e400]", "nan", "[1] x", "\"\xff\""}) {
        try {
            parseJSONStrict(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const JSONDecodeError& e) {
            EXPECT_STREQ(e.what(), "The data couldn’t be read because it isn’t in the correct format.");
            EXPECT_FALSE(e.detail().empty());
        }
    }
}

TEST(ParseJSONStrict, BuildsTheSameDocumentAsThePlainParser) {
    const char* text = R"({"a": [1, -2, 3.5, 18446744073709551615, "s", null, true, [[], {}], {"k": [{"z": 0}]}],
                           "b": {"c": {"d": [false, {"e": "f"}]}}, "": ""})";
    EXPECT_EQ(parseJSONStrict(text), nlohmann::json::parse(text));
    EXPECT_EQ(parseJSONStrict("7"), nlohmann::json(7));
    EXPECT_TRUE(parseJSONStrict("2.0").is_number_float());
}

}  // namespace
}  // namespace zorvik
