/*
 * Checks the pure text and layout helpers behind the gallery views, each called directly with
 * literal inputs and no model. It covers number formats in English and German, trimming and
 * folding of search text, and the resource line, bars and scope sentence built from a reading. It
 * also covers display captions, playing texts, header titles, status dots, and the tiling of
 * display frames into a fixed box. The German locale shows where the decimal comma and the space
 * before the percent sign appear.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/gallery/display_arrangement.h"
#include "ui/gallery/gallery_text.h"
#include "ui/gallery/gallery_views.h"

namespace zorvik::test {
namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kGerman(QLocale::German, QLocale::Germany);

TEST(GalleryFormats, PercentMemoryProgressAndSizeInTwoLocales) {
    struct Case {
        QString english, german, got_en, got_de;
    };
    // Below 10 a percent keeps one decimal, so 9.96 gives "10.0%" while 10 gives "10%". Memory
    // stays in whole MB up to 999.5, which rounds to "1000 MB". From 1000 it switches to GB with
    // 1024 MB each, so 1536 gives "1.5 GB". Byte counts use decimal megabytes: 48,000,000 gives
    // "48.0 MB".
    const std::vector<Case> cases = {
        {"0.0%", "0,0%", formatPercent(0, kEnglish), formatPercent(0, kGerman)},
        {"9.5%", "9,5%", formatPercent(9.5, kEnglish), formatPercent(9.5, kGerman)},
        {"10.0%", "10,0%", formatPercent(9.96, kEnglish), formatPercent(9.96, kGerman)},
        {"10%", "10%", formatPercent(10, kEnglish), formatPercent(10, kGerman)},
        {"37%", "37%", formatPercent(37.4, kEnglish), formatPercent(37.4, kGerman)},
        {"999 MB", "999 MB", formatMemory(999.4, kEnglish), formatMemory(999.4, kGerman)},
        {"1000 MB", "1000 MB", formatMemory(999.5, kEnglish), formatMemory(999.5, kGerman)},
        {"1.0 GB", "1,0 GB", formatMemory(1000, kEnglish), formatMemory(1000, kGerman)},
        {"1.5 GB", "1,5 GB", formatMemory(1536, kEnglish), formatMemory(1536, kGerman)},
        {"42%", QString::fromUtf8("42\u00a0%"), formatProgress(0.42, kEnglish), formatProgress(0.42, kGerman)},
        {"0%", QString::fromUtf8("0\u00a0%"), formatProgress(0, kEnglish), formatProgress(0, kGerman)},
        {"48.0 MB", "48,0 MB", formatByteCount(48'000'000, kEnglish), formatByteCount(48'000'000, kGerman)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got_en, c.english);
        EXPECT_EQ(c.got_de, c.german);
    }
}

TEST(GalleryFormats, TrimTouchesOnlySpacesAndTabs) {
    EXPECT_EQ(trimSpacesAndTabs(" \t night \t"), "night");
    // Only spaces and tabs are trimmed, so a trailing newline stays.
    EXPECT_EQ(trimSpacesAndTabs("night\n"), "night\n");
    EXPECT_EQ(trimSpacesAndTabs(" \t "), "");
    // The search form is lowercased, and the combining accent is joined into one accented letter.
    EXPECT_EQ(searchForm("CAFE\u0301"), QString::fromUtf8("caf\u00e9"));
}

// A single display of 1920 × 1080 is 2.0736 megapixels, which the scope text shows as 2.1.
ResourceReading textsReading(double cpu, double gpu, double memory) {
    ResourceReading reading;
    reading.use.cpu = cpu;
    reading.use.gpu = gpu;
    reading.use.memoryMB = memory;
    reading.use.displays = 1;
    reading.use.megapixels = 1920.0 * 1080 / 1e6;
    return reading;
}

const QString kOneFullHD = "Per display: measured on one display of 2.1 megapixels; each further display adds its own share";

TEST(GalleryViewTexts, ResourceLineAndBars) {
    EXPECT_FALSE(resourceLine(std::nullopt, kEnglish));
    auto reading = textsReading(3, 12, 1536);
    reading.use.systemGPUPlaying = 30;
    reading.use.systemGPUPaused = 10;
    // The GPU text is "20%", which equals systemGPUPlaying 30 minus systemGPUPaused 10, not the
    // gpu field of 12. Memory of 1536 shows as "1.5 GB".
    EXPECT_EQ(resourceLine(reading, kEnglish), (ResourceLineTexts{"3.0%", "20%", "1.5 GB", kOneFullHD}));
    reading.use.compositorCPU = -2;
    EXPECT_EQ(resourceLine(reading, kEnglish)->cpu, "3.0%") << "a negative compositor figure adds nothing";
    reading.use.compositorCPU = 7;
    // The compositor figure is added to CPU: 3 + 7 = 10, shown as "10%".
    EXPECT_EQ(resourceLine(reading, kEnglish)->cpu, "10%");
    // Where no GPU runs, a dash stands for the GPU figure, and its bar stays empty.
    EXPECT_EQ(resourceLine(reading, kEnglish, false), (ResourceLineTexts{"10%", "—", "1.5 GB", kOneFullHD}));
    const auto withoutGPU = resourceBars(reading, kEnglish, false);
    EXPECT_EQ(withoutGPU[1].value, "—");
    EXPECT_DOUBLE_EQ(withoutGPU[1].fraction, 0);

    // Without the compositor figure the bars take the accent colour; with it, the impact's.
    const auto accent = resourceBars(textsReading(250, 0, 512), kEnglish);
    ASSERT_EQ(accent.size(), 3u);
    EXPECT_EQ(accent[0].label, "CPU");
    EXPECT_EQ(accent[0].color, BarColor::accent);
    EXPECT_DOUBLE_EQ(accent[0].fraction, 2.5);
    EXPECT_EQ(accent[2].label, "Memory");
    EXPECT_DOUBLE_EQ(accent[2].fraction, 0.5);
    EXPECT_EQ(accent[2].value, "512 MB");
    struct Colour {
        double cpu;
        BarColor color;
    };
    // With a compositor figure present, bar 1 takes the impact colour: green at 5, orange at 30,
    // red at 60 percent CPU.
    for (const Colour c : {Colour{5, BarColor::green}, Colour{30, BarColor::orange}, Colour{60, BarColor::red}}) {
        auto measured = textsReading(c.cpu, 0, 100);
        measured.use.compositorCPU = 0;
        EXPECT_EQ(resourceBars(measured, kEnglish)[1].color, c.color) << c.cpu;
    }
    // Fractions above 1 fill the full 200 width, and 0.5 fills 100. Zero, negative and NaN
    // fractions all give the 4-point minimum.
    EXPECT_DOUBLE_EQ(barFillWidth(2.5, 200), 200);
    EXPECT_DOUBLE_EQ(barFillWidth(0.5, 200), 100);
    EXPECT_DOUBLE_EQ(barFillWidth(0, 200), 4);
    EXPECT_DOUBLE_EQ(barFillWidth(-1, 200), 4);
    EXPECT_DOUBLE_EQ(barFillWidth(std::numeric_limits<double>::quiet_NaN(), 200), 4);
}

// A figure measured on one display is that display's cost and says so; one measured on several
// displays together says how many it covers.
TEST(GalleryViewTexts, ResourceFiguresSayWhatTheyCover) {
    struct Case {
        std::int64_t displays;
        double megapixels;
        const QLocale& locale;
        QString expected;
    };
    // With one display, the megapixels show with one decimal in the locale's own form (8.2944
    // gives "8,3" in German). Zero displays or NaN megapixels drop the megapixel clause. Two or
    // more displays read "together" with "in all", and zero megapixels drop that clause too.
    const std::vector<Case> cases = {
        {1, 2.0736, kEnglish, kOneFullHD},
        {1, 8.2944, kGerman,
         "Per display: measured on one display of 8,3 megapixels; each further display adds its own share"},
        {0, 0, kEnglish, "Per display: measured on one display; each further display adds its own share"},
        {1, std::numeric_limits<double>::quiet_NaN(), kEnglish,
         "Per display: measured on one display; each further display adds its own share"},
        {2, 4.1472, kEnglish, "For 2 displays together: measured on 2 displays of 4.1 megapixels in all"},
        {3, 0, kEnglish, "For 3 displays together: measured on 3 displays"},
    };
    for (const Case& c : cases) {
        auto reading = textsReading(5, 0, 100);
        reading.use.displays = c.displays;
        reading.use.megapixels = c.megapixels;
        SCOPED_TRACE(c.displays);
        EXPECT_EQ(resourceScope(reading.use, c.locale), c.expected);
        EXPECT_EQ(resourceLine(reading, c.locale)->scope, c.expected) << "the card's line carries it";
    }
}

// A display with scale 1 and isMain false, optionally showing the given theme.
GalleryDisplay textsDisplay(const std::string& id, Rect frame, std::optional<std::string> theme = {}) {
    return {id, id + " Panel", frame, 1, false, std::move(theme)};
}

TEST(GalleryViewTexts, CaptionPlayingHeaderAndDot) {
    const std::vector<GalleryItem> items = {{"sea", "Seaside", false, GalleryCollection::landscapes, GalleryLight::day},
                                            {"owl", "Owls", false, GalleryCollection::animals, GalleryLight::night}};
    const auto left = textsDisplay("L", {0, 0, 100, 100}, "sea");
    const auto right = textsDisplay("R", {100, 0, 100, 100}, "owl");
    EXPECT_FALSE(displaysCaption({}, false, std::nullopt, items));
    // A single display shows its own name and the name of its theme.
    EXPECT_EQ(displaysCaption({left}, false, left, items), "L Panel — Seaside");
    EXPECT_EQ(displaysCaption({textsDisplay("L", {0, 0, 1, 1})}, false, std::nullopt, items),
              "L Panel — nothing playing");
    // Without per-display mode, two displays are counted and Seaside (the first display's theme)
    // is named, even though right is the selected display.
    EXPECT_EQ(displaysCaption({left, right}, false, right, items), "2 displays — Seaside");
    // In per-display mode the caption names the selected display and its theme.
    EXPECT_EQ(displaysCaption({left, right}, true, right, items), "R Panel — Owls");

    EXPECT_FALSE(playingText({}, 2));
    // The second argument is the total number of displays. When every display plays, the text says
    // "every display" instead of listing them.
    EXPECT_EQ(playingText({"L", "R"}, 2), "Playing on every display");
    EXPECT_EQ(playingText({"R"}, 2), "Playing on R");
    EXPECT_EQ(playingText({"L"}, 1), "Playing on L");

    EXPECT_EQ(headerTitle(std::nullopt), "All Wallpapers");
    EXPECT_EQ(headerTitle(GalleryDestination::of(GalleryLibrary::playing)), "Now Playing");
    EXPECT_EQ(headerTitle(GalleryDestination::of(GalleryCollection::faith)), "Faith");
    EXPECT_EQ(itemName(std::string("owl"), items), "Owls");
    EXPECT_FALSE(itemName(std::string("none"), items));
    EXPECT_FALSE(itemName(std::nullopt, items));

    EXPECT_EQ(statusDot("playing"), StatusDot::green);
    EXPECT_EQ(statusDot("failed"), StatusDot::red);
    EXPECT_EQ(statusDot("pausedByUser"), StatusDot::secondary);
}

TEST(DisplayArrangement, TilesFitCentreAndKeepTheArrangement) {
    EXPECT_TRUE(arrangeDisplays({}, std::nullopt, {300, 124}).empty());

    // One 1440 x 900 display in 300 x 124: s = min(294/1440, 118/900) = 0.1311, 188.8 x 118, centred.
    auto single = textsDisplay("M", {0, 0, 1440, 900});
    // Scale 2 appears in the help text as "scale 200 %".
    single.scale = 2;
    const auto one = arrangeDisplays({single}, std::nullopt, {300, 124});
    ASSERT_EQ(one.size(), 1u);
    // The box keeps 3 points on each side (294 = 300 − 6, 118 = 124 − 6). The height limits the
    // scale, so s = 118/900.
    const double s = 118.0 / 900;
    EXPECT_NEAR(s, 0.1311, 5e-5);
    // The tile is drawn 6 points smaller than its scaled frame: 1440 × 0.1311 = 188.8.
    EXPECT_NEAR(one[0].rect.width + 6, 188.8, 0.05);
    EXPECT_NEAR(one[0].rect.height + 6, 118, 1e-9);
    EXPECT_NEAR(one[0].rect.x + one[0].rect.width / 2, 150, 1e-9);
    // The scaled height exactly fills the 118-point inner box, so y = 3 (margin) + 3 (half the
    // tile's 6-point shrink) = 6.
    EXPECT_NEAR(one[0].rect.y, 6, 1e-9);
    EXPECT_EQ(one[0].help, "M Panel — 1440 × 900, scale 200 %");
    EXPECT_FALSE(one[0].selected);

    // X11 frames: y grows downwards, so a display at negative y lies above and is drawn above.
    const auto tiles = arrangeDisplays({textsDisplay("LEFT", {0, 0, 320, 360}), textsDisplay("RIGHT", {320, 0, 320, 360}),
                                        textsDisplay("TOP", {0, -360, 320, 360})},
                                       std::string("RIGHT"), {300, 124});
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_NEAR(tiles[0].rect.y, tiles[1].rect.y, 1e-9) << "side by side, tops aligned";
    EXPECT_LT(tiles[0].rect.x + tiles[0].rect.width, tiles[1].rect.x);
    EXPECT_LT(tiles[2].rect.y + tiles[2].rect.height, tiles[0].rect.y) << "the upper display is drawn above";
    EXPECT_NEAR(tiles[2].rect.x, tiles[0].rect.x, 1e-9);
    // Only the display whose id was passed in, RIGHT, is marked selected.
    EXPECT_TRUE(tiles[1].selected);
    EXPECT_FALSE(tiles[0].selected || tiles[2].selected);
}

}  // namespace
}  // namespace zorvik::test
