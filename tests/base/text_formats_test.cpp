// Text forms that end up in cache keys, stored files and signatures: they must be exact.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "base/base64.h"
#include "base/iso8601.h"
#include "base/number_text.h"
#include "base/uuid.h"

namespace zorvik {
namespace {

// Takes the view's bytes with no terminator, so "" gives an empty vector.
std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesTheStandardVectors) {
    // The usual base64 test vectors, plus three high bytes that encode to '/' from the standard
    // alphabet.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(bytesOf(plain)), encoded) << plain;
        // Each encoded text must decode back to the plain bytes, so the encoder and the strict
        // decoder are checked as a pair.
        const auto decoded = base64DecodeStrict(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(*decoded, bytesOf(plain));
    }
}

TEST(Base64, StrictDecodingRefusesEverythingNonCanonical) {
    // Every refusal keeps one accepted text per byte string. "Zh==" decodes to the same byte as
    // "Zg==", so only the form with zero bits under the padding passes.
    const char* refused[] = {
        "Zg=",      // length not a multiple of four
        "Zg",       // missing padding
        "Zm9v\n",   // whitespace
        "Zm 9v",    // whitespace inside
        "Zm9v-_==",  // URL-safe alphabet
        "Zh==",     // bits under the padding are not zero
        "Zm9=",     // same for one padding character
        "Zg==Zg==",  // padding before the end
        "Z===",     // three padding characters
        "====",
        "Zm=v",     // padding in the middle of the last group
    };
    for (const char* text : refused) EXPECT_FALSE(base64DecodeStrict(text)) << text;
}

TEST(NumberText, IsTheShortestRoundTripWithPointZeroForWholeNumbers) {
    // Whole numbers gain ".0", and exponents carry a sign and at least two digits. The switch to
    // exponent form is not by size alone: 2^54 prints in full, while 2^55 takes exponent form with
    // 16 significant digits.
    const std::pair<double, const char*> cases[] = {
        {12, "12.0"},   {0.5, "0.5"},    {1e-5, "1e-05"},     {0, "0.0"},        {-0.0, "-0.0"},
        {-3, "-3.0"},   {0.1, "0.1"},    {1e16, "10000000000000000.0"}, {1.5e300, "1.5e+300"},
        {0.0001, "0.0001"}, {123456.789, "123456.789"}, {4294967295.0, "4294967295.0"}, {2.5e20, "2.5e+20"},
        {18014398509481984.0, "18014398509481984.0"}, {36028797018963968.0, "3.602879701896397e+16"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(numberText(value), text) << value;
    // Thirds, Avogadro's number, the smallest subnormal and the largest double must all read back
    // through `strtod` to the same value.
    for (double v : {1.0 / 3, 2.0 / 3e10, 6.02214076e23, 5e-324, 1.7976931348623157e308})
        EXPECT_EQ(std::strtod(numberText(v).c_str(), nullptr), v) << numberText(v);
}

TEST(ISO8601, FormatsWholeSecondsInUTC) {
    // 750 ms past :39 still formats as :39, so the fraction is dropped, not rounded.
    const SystemTime t = SystemTime{} + std::chrono::seconds(1797238659) + std::chrono::milliseconds(750);
    EXPECT_EQ(iso8601UTC(t), "2026-12-14T08:57:39Z");
    EXPECT_EQ(iso8601UTC(SystemTime{}), "1970-01-01T00:00:00Z");
}

TEST(ISO8601, ParsesZuluOffsetsAndFractions) {
    const auto base = parseISO8601("2026-12-14T08:57:39Z");
    ASSERT_TRUE(base);
    EXPECT_EQ(iso8601UTC(*base), "2026-12-14T08:57:39Z");
    // Offsets are subtracted to reach UTC: 10:57 at +02:00 and 07:27 at −01:30 are both 08:57Z.
    EXPECT_EQ(parseISO8601("2026-12-14T10:57:39+02:00"), base);
    EXPECT_EQ(parseISO8601("2026-12-14T07:27:39-01:30"), base);
    const auto fraction = parseISO8601("2026-12-14T08:57:39.25Z");
    ASSERT_TRUE(fraction);
    EXPECT_EQ(*fraction - *base, std::chrono::milliseconds(250));
    // A leap day is accepted in 2024; the same day in 2025 is refused below.
    EXPECT_TRUE(parseISO8601("2024-02-29T00:00:00Z"));
}

TEST(ISO8601, RefusesMalformedOrImpossibleText) {
    // Each text breaks one rule: no zone, a space separator, a day the month lacks, hour 24,
    // trailing text, an empty fraction, a one-digit offset hour, or a two-digit year.
    for (const char* text : {"2026-12-14T08:57:39", "2026-12-14 08:57:39Z", "2026-02-30T00:00:00Z",
                             "2025-02-29T00:00:00Z", "2026-12-14T24:00:00Z", "2026-12-14T08:57:39Zjunk",
                             "2026-12-14T08:57:39.Z", "2026-12-14T08:57:39+2:00", "26-12-14T08:57:39Z", "",
                             // beyond what the clock holds: must not wrap into another century
                             "9999-12-31T23:59:59Z", "1000-01-01T00:00:00Z"})
        EXPECT_FALSE(parseISO8601(text)) << text;
}

TEST(ISO8601, ReferenceDateSecondsCountFrom2001) {
    const auto reference = parseISO8601("2001-01-01T00:00:00Z");
    ASSERT_TRUE(reference);
    // 2001-01-01 is zero, 86400 seconds is one day later, and a negative fraction survives the
    // round trip exactly.
    EXPECT_EQ(referenceDateSeconds(*reference), 0);
    EXPECT_EQ(iso8601UTC(fromReferenceDateSeconds(86400)), "2001-01-02T00:00:00Z");
    EXPECT_EQ(referenceDateSeconds(fromReferenceDateSeconds(-12.5)), -12.5);
}

TEST(UUID, IsUpperCaseVersion4AndUnique) {
    // Upper-case hex only, a version digit of 4, and a variant digit of 8, 9, A or B.
    const std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = makeUUIDString();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A repeated id would leave fewer than 200 entries in the set.
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace zorvik
