#include "distribution/distribution_error.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using Kind = DistributionError::Kind;

TEST(DistributionErrorTest, EveryKindCarriesItsUserText) {
    const std::string verify = "The download could not be verified. Please try again.";
    const struct {
        Kind kind;
        std::string text;
    } cases[] = {
        {Kind::invalidCatalog, verify},
        {Kind::signature, verify},
        {Kind::rollback, verify},
        {Kind::unsafeURL, "The download address could not be verified."},
        {Kind::integrity, verify},
        {Kind::unsafeArchive, verify},
        {Kind::incompatible, "Update Zorvik to use this wallpaper."},
        {Kind::disabled, "This wallpaper is currently unavailable."},
        {Kind::unconfigured, "Downloads are not configured yet."},
    };
    for (const auto& c : cases) {
        const DistributionError error(c.kind);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.errorDescription(), c.text);
        EXPECT_STREQ(error.what(), error.errorDescription());
        EXPECT_FALSE(error.status().has_value());
    }
}

TEST(DistributionErrorTest, HttpCarriesItsStatusButNotInItsText) {
    const auto unavailable = DistributionError::http(503);
    const auto missing = DistributionError::http(404);
    EXPECT_EQ(unavailable.kind(), Kind::http);
    EXPECT_EQ(unavailable.status(), 503);
    EXPECT_EQ(missing.status(), 404);
    EXPECT_STREQ(unavailable.errorDescription(), "The server is unavailable. Please try again.");
    EXPECT_STREQ(unavailable.errorDescription(), missing.errorDescription());
}

}  // namespace
}  // namespace zorvik
