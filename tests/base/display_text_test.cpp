/*
 * Tests displayText, which turns arbitrary bytes into printable one-line text. Controls,
 * bidirectional formatting characters, line separators and invalid UTF-8 become backslash escapes,
 * while letters of any script and backslashes pass through. Escaping already escaped text changes
 * nothing. An optional cap counts characters as they are shown and cuts the result with an
 * ellipsis.
 */
#include "base/display_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/utf8.h"

namespace zorvik {
namespace {

// One case: a label for the trace, the input bytes and the text expected back.
struct DisplayCase {
    const char* what;
    std::string text;
    std::string shown;
};

TEST(DisplayText, EscapesWhatCouldActAndKeepsWhatIsRead) {
    const DisplayCase cases[] = {
        {"plain text", "meadow_noon", "meadow_noon"},
        {"letters of any script", "Grüße 草原 שלום 🌼", "Grüße 草原 שלום 🌼"},
        {"a forged log line", "a\nzorvik: FAKE LINE", "a\\nzorvik: FAKE LINE"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"a terminal escape and the bell", "\x1b[31mred\x07", "\\x1b[31mred\\x07"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 controls (CSI, NEL)", "a\xC2\x9B" "31m\xC2\x85", "a\\u009b31m\\u0085"},
        {"right-to-left override", "txt.\xE2\x80\xAEgnp", "txt.\\u202egnp"},
        {"every embedding and override", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
         "\\u202a\\u202b\\u202c\\u202d"},
        {"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
        {"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200e\\u200f\\u061c"},
        {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a\\u2028b\\u2029"},
        {"a stray byte", "ok\xFF", "ok\\xff"},
        {"a cut-off sequence", "\xE2\x80", "\\xe2\\x80"},
        {"an overlong slash", "\xC0\xAF", "\\xc0\\xaf"},
        {"a surrogate", "\xED\xA0\x80", "\\xed\\xa0\\x80"},
        {"a backslash stays", "C:\\n", "C:\\n"},
        {"characters near the escaped ones stay", "\xE2\x80\x8D\xE2\x80\xAF\xC2\xA0",
         "\xE2\x80\x8D\xE2\x80\xAF\xC2\xA0"},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shown = displayText(c.text);
        EXPECT_EQ(shown, c.shown);
        // Stray and malformed bytes come back as hex escapes, so the output is valid UTF-8 even
        // when the input is not.
        EXPECT_TRUE(isValidUTF8(shown));
        // Escaped text is left as it is: a message that quotes an escaped value can be escaped again.
        EXPECT_EQ(displayText(shown), shown);
    }
}

TEST(DisplayText, ALongTextIsCutAtACharacterWithAnEllipsis) {
    const DisplayCase cases[] = {
        {"at the cap", std::string(10, 'a'), std::string(10, 'a')},
        {"one past the cap", std::string(11, 'a'), std::string(10, 'a') + "…"},
        {"multi-byte characters count once", "ééééééééééé", "éééééééééé…"},
        {"a four-byte character is never split", std::string(9, 'a') + "🌼🌼", std::string(9, 'a') + "🌼…"},
        {"an escape is never split", std::string(8, 'a') + "\x1b", std::string(8, 'a') + "…"},
        {"an escape counts as what it shows", std::string(6, 'a') + "\x1b" "b", std::string(6, 'a') + "\\x1b…"},
        {"stray bytes count as their escapes", "\xFF\xFF\xFF", "\\xff\\xff…"},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.what);
        // With a cap of 10, in "an escape counts as what it shows" six letters plus the
        // four-character escape make exactly ten, so the escape fits and the b is cut; with eight
        // letters the escape would reach twelve, so it is dropped whole.
        EXPECT_EQ(displayText(c.text, 10), c.shown);
    }
    // Without a cap argument the limit is kDisplayValueMaxCharacters, so 5000 characters come back
    // at that length plus the ellipsis.
    EXPECT_EQ(displayText(std::string(5000, 'x')), std::string(kDisplayValueMaxCharacters, 'x') + "…");
    // A cap of zero keeps empty text empty, while any character becomes the ellipsis alone, which
    // is not counted against the cap.
    EXPECT_EQ(displayText("", 0), "");
    EXPECT_EQ(displayText("a", 0), "…");
}

}  // namespace
}  // namespace zorvik
