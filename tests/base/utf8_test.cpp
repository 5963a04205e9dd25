#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik {
namespace {

TEST(UTF8, AcceptsWellFormedTextOnly) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ascii", true},
        {"Grüße", true},
        {"\xE2\x9C\x93", true},          // U+2713
        {"\xF0\x9F\x8C\xBC", true},      // U+1F33C
        {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
        {std::string("a\0b", 3), true},  // NUL is a character
        {"\x80", false},                 // a continuation byte alone
        {"\xC3", false},                 // cut off
        {"\xC3\x28", false},             // bad continuation
        {"\xC0\xAF", false},             // overlong "/"
        {"\xE0\x80\xAF", false},         // overlong "/"
        {"\xED\xA0\x80", false},         // surrogate
        {"\xF4\x90\x80\x80", false},     // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xE2\x9C", false},
        {"ok\xFF", false},
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(isValidUTF8(text), valid) << testing::PrintToString(text);
}

}  // namespace
}  // namespace zorvik
