/*
 * Checks ThemeApplyIntent's tokens. beginApply takes a target, either one display key or nullopt
 * for all displays, and returns a token. isCurrentApply(token, target) holds only while that token
 * is the latest for that same target. Any later request or a reset makes an earlier token stale,
 * except a request for a different single display when the earlier one was also for a single
 * display.
 */
#include "app/theme_apply_intent.h"

#include <gtest/gtest.h>

namespace zorvik {
namespace {

using Key = std::optional<std::string>;

TEST(ThemeApplyIntent, ALaterRequestDecidesWhetherAnEarlierTokenStaysCurrent) {
    struct Case {
        const char* name;
        Key earlier;
        Key later;  // "reset" resets instead
        bool earlierStaysCurrent;
    };
    const std::vector<Case> cases = {
        {"display A then display A", "A", "A", false},       {"display A then display B", "A", "B", true},
        {"display A then all", "A", std::nullopt, false},    {"all then display A", std::nullopt, "A", false},
        {"all then all", std::nullopt, std::nullopt, false}, {"display A then reset", "A", "reset", false},
        {"all then reset", std::nullopt, "reset", false},
    };
    for (const Case& c : cases) {
        ThemeApplyIntent intent;
        const std::string token = intent.beginApply(c.earlier);
        ASSERT_TRUE(intent.isCurrentApply(token, c.earlier)) << c.name;
        if (c.later == Key("reset"))
            intent.reset();
        else
            intent.beginApply(c.later);
        EXPECT_EQ(intent.isCurrentApply(token, c.earlier), c.earlierStaysCurrent) << c.name;
    }
}

TEST(ThemeApplyIntent, TokensAnswerOnlyForTheirOwnTarget) {
    ThemeApplyIntent intent;
    // Before any beginApply, no token is current for either kind of target.
    EXPECT_FALSE(intent.isCurrentApply("anything", std::nullopt));
    EXPECT_FALSE(intent.isCurrentApply("anything", Key("A")));

    const std::string forA = intent.beginApply(Key("A"));
    EXPECT_FALSE(intent.isCurrentApply(forA, std::nullopt));
    EXPECT_FALSE(intent.isCurrentApply(forA, Key("B")));

    const std::string all = intent.beginApply(std::nullopt);
    const std::string againForA = intent.beginApply(Key("A"));
    // The display request after the all-displays request makes the all token stale, and the token
    // for A is current only when asked about A.
    EXPECT_FALSE(intent.isCurrentApply(all, std::nullopt));
    EXPECT_TRUE(intent.isCurrentApply(againForA, Key("A")));
    EXPECT_FALSE(intent.isCurrentApply(againForA, std::nullopt));

    const std::string second = intent.beginApply(Key("A"));
    // Each beginApply returns a new token, even for the same target, and only the newest one stays
    // current.
    EXPECT_NE(second, againForA);
    EXPECT_FALSE(intent.isCurrentApply(againForA, Key("A")));
    EXPECT_TRUE(intent.isCurrentApply(second, Key("A")));
}

}  // namespace
}  // namespace zorvik
