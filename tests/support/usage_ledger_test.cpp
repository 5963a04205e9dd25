// The usage ledger: splitting, clamping, the 14-day window, pending days and their JSON form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.h"
#include "support_fixture.h"

namespace zorvik::testing {
namespace {

// A single theme identifier of the accepted form.
const std::set<std::string> kOneTheme{"sea"};

// Calls recordDay with the preset, display count and size class fixed. recordDay books everything
// on the day of `at`, while recordUsage splits an interval that ends at `at` across midnight.
void recordSeconds(AppActivityLedger& ledger, const std::string& at, double seconds,
                   const std::set<std::string>& themes = kOneTheme, std::optional<std::string> pause = std::nullopt,
                   std::optional<UsageEvent> event = std::nullopt) {
    ledger.recordDay(utcMoment(at), themes, "normal", pause, 1, "standard", seconds, event);
}

TEST(UsageLedger, EdgeCases) {
    struct Case {
        const char* name;
        std::function<void(AppActivityLedger&)> run;
        std::function<void(const AppActivityLedger&)> check;
    };
    const std::vector<Case> cases = {
        {"an interval across midnight is split",
         [](auto& l) { l.recordUsage(utcMoment("2026-03-02T00:00:05Z"), kOneTheme, "normal", {}, 1, "4k", 15); },
         [](const auto& l) {
             // 15 seconds ending at 00:00:05 put 10 seconds on the day before and 5 seconds on the
             // day of the end.
             EXPECT_EQ(l.days.at("2026-03-01").themeSeconds.at("sea"), 10);
             EXPECT_EQ(l.days.at("2026-03-02").themeSeconds.at("sea"), 5);
             EXPECT_EQ(l.days.at("2026-03-02").presets.at("normal"), 5);
             EXPECT_EQ(l.pending, (std::set<std::string>{"2026-03-01", "2026-03-02"}));
         }},
        {"exactly 60 seconds records",
         [](auto& l) { l.recordUsage(utcMoment("2026-03-02T10:00:00Z"), kOneTheme, "normal", {}, 1, "4k", 60); },
         [](const auto& l) { EXPECT_EQ(l.days.at("2026-03-02").themeSeconds.at("sea"), 60); }},
        {"a day record clamps to 60",
         [](auto& l) { recordSeconds(l, "2026-03-02T10:00:00Z", 75); },
         [](const auto& l) { EXPECT_EQ(l.days.at("2026-03-02").themeSeconds.at("sea"), 60); }},
        {"a negative day record credits nothing but creates the day",
         [](auto& l) { recordSeconds(l, "2026-03-02T10:00:00Z", -5); },
         [](const auto& l) {
             // The day exists with 0 seconds and is pending, even though no time was credited.
             EXPECT_EQ(l.days.at("2026-03-02").themeSeconds.at("sea"), 0);
             EXPECT_TRUE(l.pending.contains("2026-03-02"));
         }},
        {"NaN in a day record counts as 0",
         [](auto& l) { recordSeconds(l, "2026-03-02T10:00:00Z", std::nan("")); },
         [](const auto& l) { EXPECT_EQ(l.days.at("2026-03-02").presets.at("normal"), 0); }},
        {"theme identifiers of the wrong form get no time",
         [](auto& l) {
             recordSeconds(l, "2026-03-02T10:00:00Z", 10,
                           {"Sea", "a b", "-a", "_a", std::string(101, 'a'), "a", "a1-_b", std::string(100, 'z')});
         },
         [](const auto& l) {
             const auto& themes = l.days.at("2026-03-02").themeSeconds;
             // From this case: identifiers start with a lowercase letter, may then contain digits,
             // '-' and '_', and may be up to 100 characters long. "Sea", "a b", "-a", "_a" and a
             // 101-character name get no entry at all.
             EXPECT_EQ(themes, (std::map<std::string, double>{{"a", 10}, {"a1-_b", 10}, {std::string(100, 'z'), 10}}));
         }},
        {"a day with 1,000 themes takes no more theme time",
         [](auto& l) {
             std::set<std::string> many;
             for (int i = 0; i < 1000; ++i) many.insert("t" + std::to_string(i));
             recordSeconds(l, "2026-03-02T10:00:00Z", 1, many);
             // The day already holds 1,000 themes. Neither "new" nor the existing "t1" gets time,
             // but the preset does: 1 + 5 = 6.
             recordSeconds(l, "2026-03-02T10:00:01Z", 5, {"t1", "new"});
         },
         [](const auto& l) {
             const auto& day = l.days.at("2026-03-02");
             EXPECT_EQ(day.themeSeconds.size(), 1000u);
             EXPECT_EQ(day.themeSeconds.at("t1"), 1);
             EXPECT_EQ(day.presets.at("normal"), 6);
         }},
        {"while paused only the pause reason grows",
         [](auto& l) {
             recordSeconds(l, "2026-03-02T10:00:00Z", 10);
             recordSeconds(l, "2026-03-02T10:00:10Z", 20, kOneTheme, "user");
         },
         [](const auto& l) {
             // The paused 20 seconds go only to the "user" reason; theme and preset stay at 10.
             const auto& day = l.days.at("2026-03-02");
             EXPECT_EQ(day.pauseSeconds.at("user"), 20);
             EXPECT_EQ(day.themeSeconds.at("sea"), 10);
             EXPECT_EQ(day.presets.at("normal"), 10);
         }},
        {"every value stops at 86,400",
         [](auto& l) {
             // 1,500 × 60 = 90,000 seconds, which clamps to 86,400. The paused loop does the same
             // for the pause reason.
             for (int i = 0; i < 1500; ++i) recordSeconds(l, "2026-03-02T10:00:00Z", 60);
             for (int i = 0; i < 1500; ++i) recordSeconds(l, "2026-03-02T10:00:00Z", 60, kOneTheme, "sleep");
         },
         [](const auto& l) {
             const auto& day = l.days.at("2026-03-02");
             EXPECT_EQ(day.themeSeconds.at("sea"), 86400);
             EXPECT_EQ(day.presets.at("normal"), 86400);
             EXPECT_EQ(day.pauseSeconds.at("sleep"), 86400);
         }},
        {"display counts are clamped and the size class kept",
         [](auto& l) {
             // A count of -3 clamps to 0. The next day's count of 40 clamps to 16, and the size
             // class is stored as given.
             l.recordDay(utcMoment("2026-03-02T10:00:00Z"), kOneTheme, "normal", {}, -3, "5k-plus", 0, {});
             l.recordDay(utcMoment("2026-03-03T10:00:00Z"), kOneTheme, "normal", {}, 40, "4k", 0, {});
         },
         [](const auto& l) {
             EXPECT_EQ(l.days.at("2026-03-02").displayCount, 0);
             EXPECT_EQ(l.days.at("2026-03-02").displaySizeClass, "5k-plus");
             EXPECT_EQ(l.days.at("2026-03-03").displayCount, 16);
         }},
        {"events are counted under their names",
         [](auto& l) {
             // Zero seconds still counts the event, under the name usageEventName gives.
             recordSeconds(l, "2026-03-02T10:00:00Z", 0, kOneTheme, {}, UsageEvent::themeApply);
             recordSeconds(l, "2026-03-02T10:00:00Z", 0, kOneTheme, {}, UsageEvent::themeApply);
             recordSeconds(l, "2026-03-02T10:00:00Z", 0, kOneTheme, {}, UsageEvent::galleryOpen);
         },
         [](const auto& l) {
             EXPECT_EQ(l.days.at("2026-03-02").events,
                       (std::map<std::string, std::int64_t>{{"themeApply", 2}, {"galleryOpen", 1}}));
         }},
        {"a record 20 days on drops every older day",
         [](auto& l) {
             // The last record is 20 days after the first and 14 after the second, so both older
             // days leave days and pending.
             recordSeconds(l, "2026-03-01T10:00:00Z", 1);
             recordSeconds(l, "2026-03-07T10:00:00Z", 1);
             recordSeconds(l, "2026-03-21T10:00:00Z", 1);
         },
         [](const auto& l) {
             EXPECT_EQ(l.days.size(), 1u);
             EXPECT_EQ(l.pending, (std::set<std::string>{"2026-03-21"}));
         }},
        {"the window keeps 14 days",
         [](auto& l) {
             // The two days are 13 days apart, both inside the 14-day window.
             recordSeconds(l, "2026-03-01T10:00:00Z", 1);
             recordSeconds(l, "2026-03-14T23:59:59Z", 1);
         },
         [](const auto& l) { EXPECT_EQ(l.days.size(), 2u); }},
        {"a clock set back keeps the newer day while it is pending",
         [](auto& l) {
             recordSeconds(l, "2026-03-02T00:10:00Z", 30);
             // The clock went back: this record lands on an earlier day, and the newer day stays
             // because it is still pending.
             recordSeconds(l, "2026-03-01T23:50:00Z", 5);
         },
         [](const auto& l) {
             EXPECT_EQ(l.days.at("2026-03-02").themeSeconds.at("sea"), 30);
             EXPECT_EQ(l.pending, (std::set<std::string>{"2026-03-01", "2026-03-02"}));
         }},
        {"a newer day goes once acknowledged",
         [](auto& l) {
             recordSeconds(l, "2026-03-02T00:10:00Z", 30);
             // Acknowledging the newer day lets the earlier record drop it, so a newer day
             // survives only while pending.
             l.acknowledgeDays(l.pendingDays());
             recordSeconds(l, "2026-03-01T23:50:00Z", 5);
         },
         [](const auto& l) {
             EXPECT_FALSE(l.days.contains("2026-03-02"));
             EXPECT_EQ(l.pending, (std::set<std::string>{"2026-03-01"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ledger per case, so no case sees another's days.
        AppActivityLedger ledger;
        c.run(ledger);
        c.check(ledger);
    }
}

TEST(UsageLedger, IntervalsOutsideTheStepChangeNothing) {
    AppActivityLedger ledger;
    recordSeconds(ledger, "2026-03-01T10:00:00Z", 1);
    // A copy for whole-value comparison; nothing may change, not even the trimming of the old day.
    const AppActivityLedger before = ledger;
    // 20 days on: a valid record would trim the old day.
    for (double seconds : {60.5, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // 60.5, -1, NaN and infinity all fall outside 0 to 60 and are rejected.
        ledger.recordUsage(utcMoment("2026-03-21T10:00:00Z"), kOneTheme, "normal", {}, 1, "4k", seconds);
        EXPECT_EQ(ledger, before) << seconds;
    }
    ledger.recordUsage(utcMoment("2026-03-21T10:00:00Z"), kOneTheme, "normal", {}, 1, "4k", 0);
    EXPECT_EQ(ledger, before) << "an empty interval records nothing";
}

TEST(UsageLedger, PendingDaysAndAcknowledgement) {
    AppActivityLedger ledger;
    recordSeconds(ledger, "2026-03-02T10:00:00Z", 1);
    recordSeconds(ledger, "2026-02-28T10:00:00Z", 1);  // the clock went back: both kept, both pending
    // pendingDays skips a pending key that has no day entry.
    ledger.pending.insert("2026-02-27");                // a key without an entry is skipped
    auto days = ledger.pendingDays();
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, "2026-02-28");
    // Returned in ascending day order, whatever the recording order.
    EXPECT_EQ(days[1].day, "2026-03-02");

    recordSeconds(ledger, "2026-02-28T10:00:01Z", 1);  // grew while "uploading"
    // The earlier day grew after its snapshot, so it stays pending. The unchanged day leaves
    // pending but stays in days.
    ledger.acknowledgeDays(days);
    EXPECT_TRUE(ledger.pending.contains("2026-02-28"));
    EXPECT_FALSE(ledger.pending.contains("2026-03-02"));
    EXPECT_TRUE(ledger.days.contains("2026-03-02"));
}

TEST(UsageLedger, FileForm) {
    AppActivityLedger ledger;
    // Fractional seconds and an event, so the round trip covers doubles and counts.
    recordSeconds(ledger, "2026-03-02T10:00:00Z", 12.5, kOneTheme, {}, UsageEvent::download);
    recordSeconds(ledger, "2026-03-02T10:00:00Z", 3, kOneTheme, "occlusion");
    const auto json = toJSON(ledger);
    // Dumped and strictly parsed back, the ledger compares equal.
    EXPECT_EQ(activityLedgerFromJSON(parseJSONStrict(json.dump())), ledger);
    EXPECT_EQ(json["days"]["2026-03-02"]["events"]["download"], 1);

    auto withoutPending = json;
    withoutPending.erase("pending");
    // The pending member is required.
    EXPECT_THROW(activityLedgerFromJSON(withoutPending), JSONDecodeError);
    for (const char* member : {"day", "themeSeconds", "events", "presets", "pauseSeconds", "displayCount",
                               "displaySizeClass"}) {
        auto broken = json;
        broken["days"]["2026-03-02"].erase(member);
        // Each listed day member is required.
        EXPECT_THROW(activityLedgerFromJSON(broken), JSONDecodeError) << member;
        broken["days"]["2026-03-02"][member] = "text";
        // Text is accepted for the two string members and rejected for the others.
        if (std::string(member) != "day" && std::string(member) != "displaySizeClass") {
            EXPECT_THROW(activityLedgerFromJSON(broken), JSONDecodeError) << member;
        }
    }
    auto fractionalEvent = json;
    fractionalEvent["days"]["2026-03-02"]["events"]["download"] = 1.5;
    // Event counts must be whole numbers.
    EXPECT_THROW(activityLedgerFromJSON(fractionalEvent), JSONDecodeError);
}

TEST(UsageLedger, EventNames) {
    for (auto event : {UsageEvent::themeApply, UsageEvent::download, UsageEvent::removal, UsageEvent::failure,
                       UsageEvent::galleryOpen})
        EXPECT_EQ(usageEventNamed(usageEventName(event)), event);
    // Names are case-sensitive: the name is "themeApply", so "ThemeApply" finds nothing.
    EXPECT_EQ(usageEventNamed("ThemeApply"), std::nullopt);
}

}  // namespace
}  // namespace zorvik::testing
