#include <gtest/gtest.h>

#include "base/json.h"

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

// The parser stops at a NUL byte as if the input ended there; the text after it must not be
// silently dropped.
TEST(ParseJSONStrict, RefusesRawNulBytesAnywhere) {
    using namespace std::string_literals;
    for (const auto& text : {"{\"a\":1}\0{{{garbage"s, "{\"a\":1}\0"s, "\0"s, "[1,\0 2]"s, "{\"a\0\":1}"s}) {
        try {
            parseJSONStrict(text);
            ADD_FAILURE() << "accepted a NUL byte at " << text.find('\0');
        } catch (const JSONDecodeError& e) {
            EXPECT_EQ(e.detail(), "NUL byte at offset " + std::to_string(text.find('\0')));
        }
    }
    // The escaped form is an ordinary character.
    EXPECT_EQ(parseJSONStrict(R"(["\u0000"])")[0].get<std::string>(), std::string(1, '\0'));
}

// Details quote outside text: a huge or unprintable key must not come back whole or raw.
TEST(ParseJSONStrict, DetailsAreShortAndPrintable) {
    const std::string longKey(3'000'000, 'k');
    try {
        parseJSONStrict("{\"" + longKey + "\":1,\"" + longKey + "\":2}");
        ADD_FAILURE() << "accepted a duplicate key";
    } catch (const JSONDecodeError& e) {
        EXPECT_EQ(e.detail(), "duplicate key \"" + std::string(64, 'k') + "…\"");
    }
    try {
        parseJSONStrict("{\"a\\nb\\u0001\":1,\"a\\nb\\u0001\":2}");
        ADD_FAILURE() << "accepted a duplicate key";
    } catch (const JSONDecodeError& e) {
        EXPECT_EQ(e.detail(), "duplicate key \"a\\nb\\x01\"");
    }
    // The cap counts characters and a cut never splits a UTF-8 sequence: a two-byte "é" after 64
    // ASCII characters is cut, after 63 it is kept whole.
    EXPECT_EQ(quotedForDetail(std::string(64, 'x') + "\xC3\xA9"), "\"" + std::string(64, 'x') + "…\"");
    EXPECT_EQ(quotedForDetail(std::string(63, 'x') + "\xC3\xA9"), "\"" + std::string(63, 'x') + "\xC3\xA9\"");
    // Whatever a parser message holds, the detail stays within its cap.
    try {
        parseJSONStrict("\"" + std::string(1'000'000, 'x') + "\x01\"");
        ADD_FAILURE() << "accepted a control character";
    } catch (const JSONDecodeError& e) {
        EXPECT_LE(e.detail().size(), kMaxJSONDetailCharacters + 3);
        for (const unsigned char c : e.detail()) EXPECT_GE(c, 0x20);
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
