/*
 * Tests the Theme record. They check its JSON decoding and encoding, the strict key and type
 * checks that raise JSONDecodeError, equality and std::hash over every field, the mapping from an
 * id to a category, and the lookup of a bundled image in a resources folder. sample() is the
 * shared valid document that each test copies and then edits.
 */
#include "core/package/builtin_theme.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

// Every required key is present, "livingPackageUrl" is left out so the optional stays empty, and
// "extra" is a key the decoder must drop.
nlohmann::json sample() {
    return {{"id", "living_seaside_daisies_v2"},
            {"title", "Seaside Daisies"},
            {"category", "Nature"},
            {"imageUrl", "https://example.test/a.webp"},
            {"thumbUrl", "https://example.test/a.jpg"},
            {"enabled", true},
            {"sortOrder", 3},
            {"defaultEffectId", "living"},
            {"extra", "ignored"}};
}

TEST(ThemeRecord, ReadsAndWritesItsKeysWithTheOptionalPackageOnlyWhenPresent) {
    const Theme theme = Theme::fromJSON(sample());
    EXPECT_EQ(theme.id, "living_seaside_daisies_v2");
    EXPECT_EQ(theme.sortOrder, 3);
    EXPECT_FALSE(theme.livingPackageUrl.has_value());
    // An empty optional is left out of the encoded object entirely rather than written as null.
    EXPECT_FALSE(theme.toJSON().contains("livingPackageUrl"));
    EXPECT_FALSE(theme.toJSON().contains("extra"));
    // Decoding the encoded form gives back an equal record, so encoding keeps every field the
    // decoder reads.
    EXPECT_EQ(Theme::fromJSON(theme.toJSON()), theme);

    auto withPackage = sample();
    withPackage["livingPackageUrl"] = "file:///themes/a.zvdesktop";
    const Theme packaged = Theme::fromJSON(withPackage);
    EXPECT_EQ(packaged.livingPackageUrl, "file:///themes/a.zvdesktop");
    EXPECT_EQ(packaged.toJSON()["livingPackageUrl"], "file:///themes/a.zvdesktop");
    // The two records differ only in the optional URL, so this shows that equality compares it.
    EXPECT_NE(packaged, theme);
}

TEST(ThemeRecord, AMissingKeyOrAWrongTypeFails) {
    for (const char* key :
         {"id", "title", "category", "imageUrl", "thumbUrl", "enabled", "sortOrder", "defaultEffectId"}) {
        auto missing = sample();
        missing.erase(key);
        EXPECT_THROW(Theme::fromJSON(missing), JSONDecodeError) << key;
    }
    // Each pair keeps the key but gives it the wrong JSON type. The text "true" is not a bool and
    // 1.5 is not an integer. The optional URL also fails when it is present as a number.
    const std::vector<std::pair<const char*, nlohmann::json>> wrong = {
        {"enabled", "true"}, {"sortOrder", 1.5}, {"sortOrder", "3"}, {"title", 7}, {"livingPackageUrl", 1}};
    for (const auto& [key, value] : wrong) {
        auto changed = sample();
        changed[key] = value;
        EXPECT_THROW(Theme::fromJSON(changed), JSONDecodeError) << key;
    }
}

TEST(ThemeRecord, EqualityAndHashingCoverEveryField) {
    const Theme a = Theme::fromJSON(sample());
    Theme b = a;
    b.sortOrder = 4;
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<Theme>()(a), std::hash<Theme>()(b));
    Theme c = a;
    // An empty string is a present value, distinct from an absent one, for both equality and the
    // hash.
    c.livingPackageUrl = "";
    EXPECT_NE(a, c);
    EXPECT_NE(std::hash<Theme>()(a), std::hash<Theme>()(c));
    // A copy hashes the same, so the hash depends only on field values.
    EXPECT_EQ(std::hash<Theme>()(a), std::hash<Theme>()(Theme(a)));
}

TEST(ThemeRecord, CategoriesAndResourceImages) {
    // The lookup is case-sensitive: changing the first letter's case falls back to "Fantasy", the
    // same as an id the lookup does not know.
    EXPECT_EQ(Theme::categoryForId("living_seaside_daisies_v2"), "Nature");
    EXPECT_EQ(Theme::categoryForId("living_blossom_peek_v2"), "Cozy");
    EXPECT_EQ(Theme::categoryForId("Living_seaside_daisies_v2"), "Fantasy");
    EXPECT_EQ(Theme::categoryForId("someone_elses_theme"), "Fantasy");

    test::TemporaryFolder resources;
    // Only the file's existence matters to the lookup. "RIFF" is just enough content to create it.
    writeFileAtomically(resources.path() / "living_seaside_daisies_v2.webp", std::string("RIFF"));
    const Theme present = Theme::fromJSON(sample());
    // The expected path is the resources folder joined with the theme id plus ".webp". It is
    // returned only when that file exists, otherwise nullopt.
    EXPECT_EQ(present.resourceImageURL(resources.path()), resources.path() / "living_seaside_daisies_v2.webp");
    Theme absent = present;
    absent.id = "living_jungle_pond_v2";
    EXPECT_EQ(absent.resourceImageURL(resources.path()), std::nullopt);
}

}  // namespace
}  // namespace zorvik
