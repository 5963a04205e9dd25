/*
 * Tests decoding of catalog records from JSON: each test takes a full theme or catalog from the
 * fixture's JSON builders, edits one part, and checks the decoded struct or that JSONDecodeError
 * is thrown. The tests cover strict typing, the full 64-bit integer range, strict parsing of whole
 * documents, strict base64 in the signed envelope, and agreement between the envelope's own
 * decoder and the general strict reader. They also cover field-by-field equality, the resource
 * reference's writer round trip, and localized title lookup driven by the locale environment
 * variables. Theme identifier grammar and whole-file hashing close the file. LocaleEnvironmentTest
 * clears the locale variables before each of its tests and restores them afterwards, so results do
 * not depend on the host's environment.
 */
#include "distribution/catalog_records.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "base/json.h"
#include "base/sha256.h"
#include "catalog_fixture.h"
#include "distribution/distribution_error.h"
#include "distribution/file_digest.h"
#include "distribution/locale_language.h"
#include "distribution/theme_id.h"

namespace zorvik {
namespace {

using nlohmann::json;
using testing::bytesOf;

// Every decode in this file goes through this one call, so a failure surfaces as the exception
// thrown by CatalogTheme::fromJSON.
CatalogTheme decodeTheme(const json& value) { return CatalogTheme::fromJSON(value); }

TEST(CatalogRecordsTest, DecodesEveryFieldOfATheme) {
    // The fixture fills every field from the id and version, so the expected values below are the
    // fixture's own and must change with it.
    const auto theme = decodeTheme(testing::themeJSON("night-harbour", 4));
    EXPECT_EQ(theme.id, "night-harbour");
    EXPECT_EQ(theme.titles.at("en"), "Seaside Daisies");
    EXPECT_EQ(theme.titles.at("de"), "Gänseblümchen am Meer");
    EXPECT_EQ(theme.collection, "Landscapes");
    EXPECT_EQ(theme.light, "Day");
    EXPECT_EQ(theme.version, 4);
    EXPECT_EQ(theme.archive.url.text(), "https://catalog.zorvik.test/themes/night-harbour/theme.zvarchive");
    EXPECT_EQ(theme.archive.bytes, 48'000'000);
    EXPECT_EQ(theme.archive.sha256, std::string(64, 'a'));
    EXPECT_EQ(theme.minAppVersion, "1.2");
    EXPECT_EQ(theme.poster.bytes, 900'000);
    EXPECT_EQ(theme.thumbnail.bytes, 80'000);
    // The fixture leaves disabled out, and an absent key decodes to an empty optional rather than
    // false.
    EXPECT_FALSE(theme.disabled.has_value());
    ASSERT_TRUE(theme.resources.has_value());
    EXPECT_EQ(theme.resources->gpu, 7.0);  // an integer token in a floating-point field
    EXPECT_EQ(theme.resources->displays, 2);
    EXPECT_EQ(theme.resources->powerW, 4.5);
    // An absent optional resource number stays empty; it is not defaulted to zero.
    EXPECT_FALSE(theme.resources->compositorCPU.has_value());
    EXPECT_EQ(theme.resources->machine, "reference laptop");
    EXPECT_FALSE(theme.resources->measured.has_value());
}

TEST(CatalogRecordsTest, OptionalFieldsMayBeAbsentOrNullAndExtraKeysAreIgnored) {
    auto value = testing::themeJSON("a");
    // Removing an optional object and adding an unknown key ("tags") must both still decode.
    value.erase("resources");
    value["tags"] = {"calm"};
    auto theme = decodeTheme(value);
    EXPECT_FALSE(theme.resources.has_value());
    // isDisabled() reports false when the flag is absent.
    EXPECT_FALSE(theme.isDisabled());

    // An explicit JSON null is read the same as an absent key for both optional fields.
    value["disabled"] = nullptr;
    value["resources"] = nullptr;
    theme = decodeTheme(value);
    EXPECT_FALSE(theme.disabled.has_value());
    EXPECT_FALSE(theme.resources.has_value());

    value["disabled"] = true;
    EXPECT_TRUE(decodeTheme(value).isDisabled());
}

// Each edit of a valid theme that must fail the decode with the JSON reader's own error.
TEST(CatalogRecordsTest, StrictTypesFailTheWholeDecode) {
    // Each row edits a fresh copy of a valid theme, so every failure comes from that row's single
    // change.
    const struct {
        const char* name;
        std::function<void(json&)> edit;
    } cases[] = {
        {"fractional version", [](json& t) { t["version"] = 2.5; }},
        {"version written 2.0", [](json& t) { t["version"] = json::parse("2.0"); }},
        {"version written 1e3", [](json& t) { t["version"] = json::parse("1e3"); }},
        {"bytes as a string", [](json& t) { t["archive"]["bytes"] = "12"; }},
        {"bytes of 2^63", [](json& t) { t["archive"]["bytes"] = json::parse("9223372036854775808"); }},
        {"bytes below -2^63", [](json& t) { t["archive"]["bytes"] = json::parse("-9223372036854775809"); }},
        {"missing id", [](json& t) { t.erase("id"); }},
        {"null id", [](json& t) { t["id"] = nullptr; }},
        {"collection as a number", [](json& t) { t["collection"] = 3; }},
        {"title that is not text", [](json& t) { t["titles"]["fr"] = 1; }},
        {"titles as an array", [](json& t) { t["titles"] = json::array({"x"}); }},
        {"disabled as text", [](json& t) { t["disabled"] = "yes"; }},
        {"archive as text", [](json& t) { t["archive"] = "https://catalog.zorvik.test/a"; }},
        {"url with a space", [](json& t) { t["poster"]["url"] = "https://catalog.zorvik.test/a b.jpg"; }},
        {"empty url", [](json& t) { t["poster"]["url"] = ""; }},
        {"missing sha256", [](json& t) { t["thumbnail"].erase("sha256"); }},
        {"resources without cpu", [](json& t) { t["resources"].erase("cpu"); }},
        {"fractional displays", [](json& t) { t["resources"]["displays"] = 1.5; }},
        {"optional number as text", [](json& t) { t["resources"]["powerW"] = "4"; }},
        {"optional text as a number", [](json& t) { t["resources"]["machine"] = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = testing::themeJSON("a");
        c.edit(value);
        // The theme alone must fail to decode.
        EXPECT_THROW(decodeTheme(value), JSONDecodeError);
        // One bad theme fails the catalog around it.
        auto catalog = testing::catalogJSON();
        // The catalog from the fixture is valid on its own, so appending the edited theme is the
        // only fault and the whole catalog decode must throw; no partial catalog is returned.
        catalog["themes"].push_back(value);
        EXPECT_THROW(ThemeCatalog::decode(bytesOf(catalog.dump())), JSONDecodeError);
    }
}

// These are the exact limits; one past them, 2^63 or -2^63 - 1, fails in the table above. Signs
// are not checked here, since a negative size still decodes.
TEST(CatalogRecordsTest, IntegerFieldsTakeTheWhole64BitRange) {
    auto value = testing::themeJSON("a");
    value["archive"]["bytes"] = json::parse("9223372036854775807");
    value["poster"]["bytes"] = json::parse("-9223372036854775808");
    const auto theme = decodeTheme(value);
    EXPECT_EQ(theme.archive.bytes, INT64_MAX);
    EXPECT_EQ(theme.poster.bytes, INT64_MIN);
}

TEST(CatalogRecordsTest, DocumentsAreParsedStrictly) {
    // Duplicate keys would let two readers see two different catalogs.
    EXPECT_THROW(ThemeCatalog::decode(bytesOf(R"({"schemaVersion":1,"version":1,"version":2,)"
                                              R"("publishedAt":"2026-03-01T12:00:00Z","themes":[]})")),
                 JSONDecodeError);
    // A top-level array is refused even though it is valid JSON.
    EXPECT_THROW(ThemeCatalog::decode(bytesOf("[]")), JSONDecodeError);
    // A truncated document is a reader error.
    EXPECT_THROW(ThemeCatalog::decode(bytesOf(R"({"schemaVersion":1)")), JSONDecodeError);
    // A publishedAt of "x" decodes, so its format is checked later, not by the reader. An empty
    // themes array is a valid catalog.
    const auto empty = ThemeCatalog::decode(
        bytesOf(R"({"schemaVersion":1,"version":1,"publishedAt":"x","themes":[]})"));
    EXPECT_TRUE(empty.themes.empty());
}

TEST(CatalogRecordsTest, EnvelopeFieldsAreStrictBase64) {
    // The empty signature string decodes as valid base64, so the refusals below come only from the
    // payload's form or a missing field.
    EXPECT_EQ(SignedCatalog::decode(bytesOf(R"({"payload":"aGk=","signature":""})")).payload, bytesOf("hi"));
    for (const char* bad : {
             R"({"payload":"aGk","signature":""})",         // no padding
             R"({"payload":"aG\nk=","signature":""})",      // embedded line break
             R"({"payload":"aG k=","signature":""})",       // space
             R"({"payload":"aGk-","signature":""})",        // URL-safe alphabet
             R"({"payload":"aGl=","signature":""})",        // bits under the padding
             R"({"payload":"aGk="})",                        // signature missing
             R"({"payload":7,"signature":""})",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(SignedCatalog::decode(bytesOf(bad)), JSONDecodeError);
    }
}

// The envelope has a fast road for its plainest form; every envelope must come out of it exactly
// as the general strict reader would read it.
TEST(CatalogRecordsTest, EnvelopeDecodingAgreesWithTheGeneralReader) {
    // Maps the general reader's failure to nullopt so each input yields a comparable expected
    // result.
    const auto general = [](std::string_view text) -> std::optional<SignedCatalog> {
        try {
            return SignedCatalog::fromJSON(parseJSONStrict(text));
        } catch (const JSONDecodeError&) {
            return std::nullopt;
        }
    };
    for (const char* text : {
             R"({"payload":"aGk=","signature":"AAAA"})",
             R"( { "signature" : "AAAA" ,"payload":"aGk=" } )",
             "{\"payload\":\"aGk=\",\r\n\t\"signature\":\"AAAA\"}\n",
             R"({"payload":"\/w==","signature":"AAAA"})",             // an escaped slash is still base64
             R"({"payload":"aGk=","signature":"AAAA","note":"x"})",   // extra keys are ignored
             R"({"payload":"aGk=","signature":"AAAA","n":[1,{"a":null}]})",
             R"({"payload":"aGk=","signature":"AAAA","n":"caf\u00e9 caf)" "\xC3\xA9" R"("})",
             R"({"payload":"aGk=","signature":"AAAA","payload":"aGk="})",   // duplicate key
             R"({"payload":"aGk=","signature":"AAAA","n":"a","n":"b"})",
             R"({"payload":"aGk=","signature":"AAAA","n":")" "\xFF" R"("})",  // not UTF-8
             R"({"payload":"aGk=","signature":"AA\nAA"})",
             R"({"payload":"aGk=","signature":"AAAA",})",
             R"({"payload":"aGk=","signature":"AAAA"}x)",
             R"({"payload":"aGk=","signature":"AAAA"}{})",
             R"({"payload":"aGk=" "signature":"AAAA"})",
             R"({"payload":"aGk=","signature":"AAAA)",
             R"({"payload":"aGk="})",
             R"({"payload":"aGk=","signature":null})",
             R"({})",
             R"([])",
             "",
         }) {
        SCOPED_TRACE(text);
        const auto expected = general(text);
        // Either both readers succeed with the same bytes or both throw; an input accepted by
        // decode but refused by the general reader fails the assertion.
        try {
            const auto decoded = SignedCatalog::decode(bytesOf(text));
            ASSERT_TRUE(expected.has_value());
            EXPECT_EQ(decoded.payload, expected->payload);
            EXPECT_EQ(decoded.signature, expected->signature);
        } catch (const JSONDecodeError&) {
            EXPECT_FALSE(expected.has_value());
        }
    }
    // The JSON escape is undone before base64 decoding: "\/w==" becomes "/w==", which decodes to
    // the single byte 0xFF.
    EXPECT_EQ(SignedCatalog::decode(bytesOf(R"({"payload":"\/w==","signature":""})")).payload, Bytes{0xFF});
}

TEST(CatalogRecordsTest, EqualityComparesEveryFieldAndUrlsAsWritten) {
    const auto base = decodeTheme(testing::themeJSON("a"));
    EXPECT_EQ(base, decodeTheme(testing::themeJSON("a")));
    auto value = testing::themeJSON("a");
    // Only the host's letter case differs, yet the assets compare unequal, so URLs are compared as
    // text and not normalized.
    value["archive"]["url"] = "https://CATALOG.zorvik.test/themes/a/theme.zvarchive";
    EXPECT_NE(decodeTheme(value).archive, base.archive);
    value = testing::themeJSON("a");
    value["titles"]["fr"] = "Marguerites";
    EXPECT_NE(decodeTheme(value), base);
    value = testing::themeJSON("a");
    // The fixture's seconds value is 60 (see the writer test below), so 61 is a one-field change.
    value["resources"]["seconds"] = 61;
    EXPECT_NE(decodeTheme(value), base);
}

TEST(ThemeResourceReferenceTest, WriterLeavesAbsentOptionalsOutAndReadsBack) {
    const auto reference = decodeTheme(testing::themeJSON("a")).resources.value();
    // toJSON omits optionals that are empty rather than writing null; the nine keys below are the
    // fixture's set.
    const auto written = reference.toJSON();
    EXPECT_EQ(written, json::parse(R"({"cpu":3.5,"gpu":7.0,"memoryMB":180.25,"seconds":60.0,"megapixels":8.3,)"
                                   R"("fps":30.0,"displays":2,"powerW":4.5,"machine":"reference laptop"})"));
    EXPECT_EQ(written.dump().find("null"), std::string::npos);
    // Dumping to text and reading back must give an equal reference, so nothing is lost in the
    // text form.
    EXPECT_EQ(ThemeResourceReference::fromJSON(json::parse(written.dump())), reference);

    ThemeResourceReference full = reference;
    full.compositorCPU = 1.5;
    full.systemGPUPlaying = 12;
    full.systemGPUPaused = 2;
    full.measured = "2026-02-11";
    // The nine fixture keys plus the four optionals set above give 13 keys.
    EXPECT_EQ(full.toJSON().size(), 13u);
    EXPECT_EQ(ThemeResourceReference::fromJSON(full.toJSON()), full);
}

TEST(CatalogThemeTest, LocalizedTitleFallsBackToEnglishThenTheId) {
    auto value = testing::themeJSON("harbour");
    value["titles"] = {{"en", "Harbour"}, {"fr", "Port"}, {"es", ""}};
    const auto theme = decodeTheme(value);
    // Lookup is by exact key: "fr" finds "Port", and "de" is missing, so it falls back to the
    // English title.
    EXPECT_EQ(theme.localizedTitle("fr"), "Port");
    EXPECT_EQ(theme.localizedTitle("de"), "Harbour");
    EXPECT_EQ(theme.localizedTitle("es"), "");  // an existing empty title is returned as it is
    // Language keys are case-sensitive, so "FR" misses and falls back to English.
    EXPECT_EQ(theme.localizedTitle("FR"), "Harbour");

    value["titles"] = {{"fr", "Port"}};
    // With no English title the fallback is the theme id itself.
    EXPECT_EQ(decodeTheme(value).localizedTitle("de"), "harbour");
}

class LocaleEnvironmentTest : public ::testing::Test {
protected:
    // Records each variable's value, or that it was unset, before clearing it, so every test
    // starts from the default locale.
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            // Puts each variable back exactly as found: the value with overwrite, or unset if it
            // was absent.
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }
    // LC_ALL comes first because it overrides the other two; the three variables together decide
    // the message language.
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The language is read from the environment on every call, not cached. LC_ALL beats LC_MESSAGES,
// which beats LANG. Only the leading language part is kept: "zh_Hant_TW" gives "zh" and
// "fr_FR@euro" gives "fr". The "C" locale and an empty environment both give "en".
TEST_F(LocaleEnvironmentTest, LanguageComesFromTheMessageLocaleEachTime) {
    EXPECT_EQ(currentLanguageCode(), "en");
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(currentLanguageCode(), "de");
    setenv("LC_MESSAGES", "zh_Hant_TW", 1);
    EXPECT_EQ(currentLanguageCode(), "zh");
    setenv("LC_ALL", "fr_FR@euro", 1);
    EXPECT_EQ(currentLanguageCode(), "fr");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(currentLanguageCode(), "en");

    auto value = testing::themeJSON("harbour");
    value["titles"] = {{"en", "Harbour"}, {"fr", "Port"}};
    setenv("LC_ALL", "fr_CA.UTF-8", 1);
    // With no argument, localizedTitle uses currentLanguageCode: "fr_CA.UTF-8" gives "fr", which
    // finds "Port", while "de" is missing and falls back to English.
    EXPECT_EQ(decodeTheme(value).localizedTitle(), "Port");
    setenv("LC_ALL", "de_AT.UTF-8", 1);
    EXPECT_EQ(decodeTheme(value).localizedTitle(), "Harbour");
}

TEST(ThemeIDTest, AcceptsOnlyTheIdentifierGrammar) {
    // The built-in default id must itself satisfy the grammar tested below.
    EXPECT_EQ(ThemeDefaults::defaultThemeID, "living_seaside_daisies_v2");
    // Taken together, the cases allow lower-case ASCII letters, digits, '-' and '_', with a letter
    // or digit first, and a length of 1 to 100. Upper case, dots, slashes, spaces, non-ASCII
    // bytes, an embedded NUL, an empty id and 101 characters are refused.
    for (const std::string& valid : std::vector<std::string>{"living_seaside_daisies_v2", "0", "a-b_c", std::string(100, 'x')})
        EXPECT_TRUE(isValidThemeID(valid)) << valid;
    for (const std::string& invalid : std::vector<std::string>{"Living", "_x", "-x", "a b", "", "a.b", "../x", "a/b", "caf\xC3\xA9",
                                      std::string("a\0b", 3), std::string(101, 'x')})
        EXPECT_FALSE(isValidThemeID(invalid)) << invalid;
}

TEST(FileDigestTest, HashesWholeFilesAcrossReadBoundaries) {
    // Naming the folder by process id keeps concurrent test runs from sharing files.
    const auto folder = std::filesystem::temp_directory_path() / ("zorvik-digest-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Sizes of 0, 2^20 and 2^20 + 1 bytes: an empty file, an exact power of two, and one byte past
    // it.
    for (std::size_t size : {std::size_t{0}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1}) {
        Bytes content(size);
        // Each byte is i * 31 + 7 truncated to eight bits, so the content varies and misplaced
        // chunks would change the digest.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<std::uint8_t>(i * 31 + 7);
        const auto file = folder / ("file-" + std::to_string(size));
        // The temporary ofstream is destroyed at the end of the statement, which flushes and
        // closes the file before it is hashed.
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                    static_cast<std::streamsize>(size));
        // The streamed file digest must match the digest of the same bytes held in memory.
        EXPECT_EQ(sha256OfFile(file), sha256HexOf(content)) << size;
    }
    // A fixed expected value checks the empty file independently of sha256HexOf.
    EXPECT_EQ(sha256OfFile(folder / "file-0"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // An unreadable path throws FileError rather than yielding a digest.
    EXPECT_THROW(sha256OfFile(folder / "missing"), FileError);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace zorvik
