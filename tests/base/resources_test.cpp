/*
 * Tests where resources are found and how properties are read. `ZORVIK_RESOURCES` overrides the
 * resource folder. Otherwise an install prefix is recognised from the executable's path and the
 * data folder beside it. `XDG_DATA_DIRS` yields only absolute folders, with defaults when none
 * remain. Application properties come from a JSON object file and expose only string values.
 */
#include "base/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/xdg_folders.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

// The variable is unset afterwards rather than restored, so later tests run without it.
TEST(ResourceFolder, TheEnvironmentNamesItWhenSet) {
    ::setenv("ZORVIK_RESOURCES", "/opt/zorvik-test/resources", 1);
    EXPECT_EQ(resourceFolder(), std::filesystem::path("/opt/zorvik-test/resources"));
    ::unsetenv("ZORVIK_RESOURCES");
}

// An install is known by its layout alone: a program in bin/ or libexec/zorvik/ with the data
// beside them in share/zorvik/.
TEST(ResourceFolder, AnInstallIsFoundFromWhereItsProgramsLie) {
    // Only usr/share/zorvik and build/resources are created, so every other layout below lacks an
    // installed data folder.
    test::TemporaryFolder folder;
    const auto prefix = folder.path() / "usr";
    std::filesystem::create_directories(prefix / "share" / "zorvik");
    std::filesystem::create_directories(folder.path() / "build" / "resources");
    struct Case {
        const char* what;
        std::filesystem::path executable;
        std::optional<std::filesystem::path> prefix;
    };
    // A prefix is returned only for a program in bin/ or libexec/zorvik/ whose share/zorvik
    // exists. A "." component still counts, but a build tree with its own resources folder does
    // not.
    const std::vector<Case> cases = {
        {"the application", prefix / "bin" / "zorvik", prefix},
        {"a tool", prefix / "libexec" / "zorvik" / "zv-render", prefix},
        {"named with dots", prefix / "bin" / "." / "zorvik", prefix},
        {"a tool in a folder of another name", prefix / "libexec" / "other" / "zv-render", std::nullopt},
        {"a program in the prefix itself", prefix / "zorvik", std::nullopt},
        {"a build tree", folder.path() / "build" / "main" / "zorvik", std::nullopt},
        {"a bin folder without data beside", folder.path() / "bin" / "zorvik", std::nullopt},
        {"the root's bin", "/bin/zorvik-nowhere", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(installPrefixOf(c.executable), c.prefix) << c.what;
    EXPECT_EQ(installedDataFolder(prefix), prefix / "share" / "zorvik");
    EXPECT_EQ(installedShareFolder(prefix), prefix / "share");
}

TEST(ResourceFolder, TheSystemDataFoldersAreTheAbsoluteOnesNamed) {
    // The value is copied at once because `setenv` may invalidate the pointer `getenv` returned.
    const char* saved = std::getenv("XDG_DATA_DIRS");
    const std::string before = saved ? saved : "";
    // Relative entries and empty pieces are dropped, and a trailing slash is kept as written. When
    // nothing absolute remains, the two defaults are used.
    const std::vector<std::pair<const char*, std::vector<std::filesystem::path>>> cases = {
        {"/opt/share:/usr/share/", {"/opt/share", "/usr/share/"}},
        {"relative:/usr/share::", {"/usr/share"}},
        {"", {"/usr/local/share", "/usr/share"}},
        {"only/relative", {"/usr/local/share", "/usr/share"}},
    };
    for (const auto& [value, folders] : cases) {
        ::setenv("XDG_DATA_DIRS", value, 1);
        EXPECT_EQ(xdgDataDirs(), folders) << value;
    }
    ::unsetenv("XDG_DATA_DIRS");
    EXPECT_EQ(xdgDataDirs(), (std::vector<std::filesystem::path>{"/usr/local/share", "/usr/share"}));
    // Restored only if it was set before; otherwise it stays unset.
    if (saved) ::setenv("XDG_DATA_DIRS", before.c_str(), 1);
}

TEST(ApplicationProperties, ReadsStringsAndTreatsEverythingElseAsAbsent) {
    test::TemporaryFolder folder;
    const auto path = folder.path() / "properties.json";
    // A string, a number and an empty string value, so each kind of answer from `string` can be
    // checked.
    writeFileAtomically(path, std::string(R"({"ZorvikCatalogURL": "https://example.test/catalog.json",
                                              "CFBundleShortVersionString": 2, "empty": ""})"));
    const auto properties = ApplicationProperties::fromFile(path);
    EXPECT_EQ(properties.string("ZorvikCatalogURL"), "https://example.test/catalog.json");
    // A number is absent rather than converted to text, while the empty string is present.
    EXPECT_EQ(properties.string("CFBundleShortVersionString"), std::nullopt);
    EXPECT_EQ(properties.string("empty"), "");
    EXPECT_EQ(properties.string("ZorvikCatalogPublicKey"), std::nullopt);
}

TEST(ApplicationProperties, AMissingOrMalformedFileHasNoProperties) {
    test::TemporaryFolder folder;
    // Duplicate keys make the file malformed, and an array is no object. Both read as no
    // properties, like a missing file.
    writeFileAtomically(folder.path() / "bad.json", std::string("{\"a\": \"x\", \"a\": \"y\"}"));
    writeFileAtomically(folder.path() / "array.json", std::string("[\"a\"]"));
    for (const char* name : {"missing.json", "bad.json", "array.json"}) {
        EXPECT_EQ(ApplicationProperties::fromFile(folder.path() / name).string("a"), std::nullopt) << name;
    }
}

}  // namespace
}  // namespace zorvik
