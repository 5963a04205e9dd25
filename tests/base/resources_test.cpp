#include "base/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "tests/helpers/temporary_folder.h"

namespace zorvik {
namespace {

TEST(ResourceFolder, TheEnvironmentNamesItWhenSet) {
    ::setenv("ZORVIK_RESOURCES", "/opt/zorvik-test/resources", 1);
    EXPECT_EQ(resourceFolder(), std::filesystem::path("/opt/zorvik-test/resources"));
    ::unsetenv("ZORVIK_RESOURCES");
}

TEST(ApplicationProperties, ReadsStringsAndTreatsEverythingElseAsAbsent) {
    test::TemporaryFolder folder;
    const auto path = folder.path() / "properties.json";
    writeFileAtomically(path, std::string(R"({"ZorvikCatalogURL": "https://example.test/catalog.json",
                                              "CFBundleShortVersionString": 2, "empty": ""})"));
    const auto properties = ApplicationProperties::fromFile(path);
    EXPECT_EQ(properties.string("ZorvikCatalogURL"), "https://example.test/catalog.json");
    EXPECT_EQ(properties.string("CFBundleShortVersionString"), std::nullopt);
    EXPECT_EQ(properties.string("empty"), "");
    EXPECT_EQ(properties.string("ZorvikCatalogPublicKey"), std::nullopt);
}

TEST(ApplicationProperties, AMissingOrMalformedFileHasNoProperties) {
    test::TemporaryFolder folder;
    writeFileAtomically(folder.path() / "bad.json", std::string("{\"a\": \"x\", \"a\": \"y\"}"));
    writeFileAtomically(folder.path() / "array.json", std::string("[\"a\"]"));
    for (const char* name : {"missing.json", "bad.json", "array.json"}) {
        EXPECT_EQ(ApplicationProperties::fromFile(folder.path() / name).string("a"), std::nullopt) << name;
    }
}

}  // namespace
}  // namespace zorvik
