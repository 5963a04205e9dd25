// The gallery's inspector in the real window: the displays group, the selected theme, its
// resource bars and the status bar, for the situations that change what it shows.

#include "tests/ui/gallery_window/gallery_window_fixture.h"

#include <QQmlProperty>

namespace zorvik::test {
namespace {

// A measured catalog record.
nlohmann::json measuredRecord(const std::string& id, const std::string& title, nlohmann::json resources) {
    nlohmann::json record = galleryRecord(id, title);
    // These four fixed figures describe the conditions the reading was taken under. The 2
    // megapixels here reappear as "2.0 megapixels" in the inspector's scope text.
    resources["seconds"] = 60;
    resources["megapixels"] = 2;
    resources["fps"] = 30;
    resources["displays"] = 1;
    record["resources"] = std::move(resources);
    return record;
}

// The named colour a drawn colour reads as.
std::string toneOf(const QColor& color) {
    const int r = color.red(), g = color.green(), b = color.blue();
    // The checks run in order and the first match wins. For example, (40, 200, 60) fails the blue
    // test, since 60 is not above 100, then passes green; (230, 140, 30) is orange; (220, 50, 50)
    // is red; any other colour is "secondary".
    if (b > r + 60 && b > g) return "accent";
    if (g > r + 40 && g > b + 40) return "green";
    if (r > 180 && g > 110 && b < 80) return "orange";
    if (r > 180 && g < 110 && b < 110) return "red";
    return "secondary";
}

class GalleryInspectorTest : public GalleryWindowTest {
protected:
    // Two records are unmeasured; four are measured, with CPU and compositor figures that rise
    // from "low" to "hot".
    std::vector<nlohmann::json> catalog() const override {
        return {galleryRecord("sea", "Seaside"), galleryRecord("owl", "Owls", "Animals", "Night"),
                measuredRecord("cpu", "Busy", {{"cpu", 250}, {"gpu", 0}, {"memoryMB", 512}}),
                measuredRecord("low", "Calm", {{"cpu", 5}, {"gpu", 2}, {"memoryMB", 100}, {"compositorCPU", 3}}),
                measuredRecord("mid", "Middling", {{"cpu", 20}, {"gpu", 2}, {"memoryMB", 100}, {"compositorCPU", 10}}),
                measuredRecord("hot", "Hot", {{"cpu", 50}, {"gpu", 2}, {"memoryMB", 100}, {"compositorCPU", 10}})};
    }
    // The window's screen source reads this member at each call, so a case can set it just before
    // building the window.
    std::vector<desktop::Screen> screens;

    // Plays `id` (a built-in package) on the desktop and waits until it plays.
    void play(const std::string& id) {
        controller->select(id, false);
        // Starting playback can take a while, so the state is polled for up to 30. On a timeout
        // the status text is printed.
        ASSERT_TRUE(desktop().runUntil([&] { return controller->state() == "playing"; }, 30))
            << controller->statusText();
    }
};

TEST_F(GalleryInspectorTest, ShowsWhatTheModelTheSettingsAndTheControllerSay) {
    // Playable scenes as the built-in packages of two themes.
    writeTestResources(resources, "sea");
    writeTestResources(resources, "owl");
    // The variable points at the folder just written, so "sea" and "owl" can be found as built-in
    // packages.
    setenv("ZORVIK_RESOURCES", resources.c_str(), 1);
    // The two displays sit side by side, each 1440 by 900.
    const desktop::Screen left = galleryScreen("LEFT", {0, 0, 1440, 900});
    const desktop::Screen right = galleryScreen("RIGHT", {1440, 0, 1440, 900});
    struct Bar {
        const char* value;
        const char* fill;  // "full", "half", "sliver"
    };
    // The first fields set up the situation and the rest give what should show. A null pointer or
    // empty string means absent.
    struct Case {
        const char* name;
        std::vector<desktop::Screen> screens;
        bool sameTheme = true;
        const char* selectedDisplay = nullptr;
        std::optional<std::string> selection = std::nullopt;
        const char* plays = nullptr;  // the controller plays this theme
        std::map<std::string, std::string> byDisplay = {};
        bool paused = false;
        const char* failure = nullptr;
        // What shows.
        bool toggle = false;
        const char* caption = "";
        const char* highlighted = "";  // the tile with the thick border
        const char* playing = "";
        const char* button = "";  // the download controls' primary button, when checked
        const char* tone = "";  // of the bars; "" for "Not measured yet"
        std::vector<Bar> bars = {};
        const char* pause = "";  // "" for neither Pause nor Stop
        const char* dot = "secondary";
    };
    const std::vector<Case> cases = {
        {.name = "nothing selected", .screens = {left}, .caption = "LEFT Panel — nothing playing"},
        {.name = "no displays", .screens = {}, .selection = "sea", .caption = ""},
        {.name = "one display playing the selection",
         .screens = {left},
         .selection = "sea",
         .plays = "sea",
         .caption = "LEFT Panel — Seaside",
         .playing = "Playing on LEFT Panel",
         .button = "Current Wallpaper",
         .pause = "Pause",
         .dot = "green"},
        {.name = "two displays, one theme",
         .screens = {left, right},
         .selection = "sea",
         .plays = "sea",
         .toggle = true,
         .caption = "2 displays — Seaside",
         .playing = "Playing on every display",
         .pause = "Pause",
         .dot = "green"},
        {.name = "two displays, each its own, the second targeted",
         .screens = {left, right},
         .sameTheme = false,
         .selectedDisplay = "RIGHT",
         .selection = "sea",
         .plays = "sea",
         .byDisplay = {{"RIGHT", "owl"}},
         .toggle = true,
         .caption = "RIGHT Panel — Owls",
         .highlighted = "RIGHT",
         .playing = "Playing on LEFT Panel",
         .button = "Set as Wallpaper",
         .pause = "Pause",
         .dot = "green"},
        {.name = "paused by the user",
         .screens = {left},
         .selection = "sea",
         .plays = "sea",
         .paused = true,
         .caption = "LEFT Panel — Seaside",
         .playing = "Playing on LEFT Panel",
         .pause = "Resume"},
        {.name = "failed",
         .screens = {left},
         .selection = "sea",
         .plays = "sea",
         .failure = "The theme could not be shown.",
         .caption = "LEFT Panel — Seaside",
         .pause = "Pause",
         .dot = "red"},
        {.name = "measured without the compositor's figure",
         .screens = {left},
         .selection = "cpu",
         .caption = "LEFT Panel — nothing playing",
         .button = "Download & Apply",
         .tone = "accent",
         .bars = {{"250%", "full"}, {"0.0%", "sliver"}, {"512 MB", "half"}}},
        {.name = "low impact", .screens = {left}, .selection = "low", .caption = "LEFT Panel — nothing playing", .tone = "green"},
        {.name = "medium impact", .screens = {left}, .selection = "mid", .caption = "LEFT Panel — nothing playing", .tone = "orange"},
        {.name = "high impact", .screens = {left}, .selection = "hot", .caption = "LEFT Panel — nothing playing", .tone = "red"},
    };
    // Each case starts from a stopped, unpaused controller. Pause and failure are applied after
    // play, so they act on the theme that is playing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->stop();
        // togglePause flips the state, so it is called only when the controller is paused.
        if (controller->userPaused()) controller->togglePause();
        controller->settings().setSameThemeOnAllDisplays(c.sameTheme);
        controller->settings().setThemeByDisplay(c.byDisplay);
        if (c.plays) play(c.plays);
        if (c.paused) controller->togglePause();
        if (c.failure) controller->fail(c.failure);
        screens = c.screens;
        // The window is built after `screens` is set, so it sees this case's displays.
        makeWindow([this] { return screens; });
        open();
        window->model()->setSelection(c.selection);
        if (c.selectedDisplay) window->model()->setSelectedDisplay(std::string(c.selectedDisplay));
        settle();

        EXPECT_EQ(shown(part("sameTheme")), c.toggle);
        EXPECT_EQ(part("sameTheme")->property("checked").toBool(), c.sameTheme);
        EXPECT_EQ(part("displaysCaption")->property("text").toString().toStdString(), c.caption);
        std::string highlighted;
        // The ids of the selected tiles are joined, minus the 5-character "tile:" prefix. No
        // selection gives "", and two selected tiles would give "LEFTRIGHT" and fail.
        for (QQuickItem* tile : parts("tile:"))
            if (tile->property("selected").toBool()) highlighted += tile->objectName().mid(5).toStdString();
        EXPECT_EQ(highlighted, c.highlighted);
        EXPECT_EQ(parts("tile:").size(), c.screens.size());

        EXPECT_EQ(shown(part("noSelection")), !c.selection);
        EXPECT_EQ(shown(part("selected")), c.selection.has_value());
        EXPECT_EQ(shown(part("resources")), c.selection.has_value());
        // One divider is always there, and a selection adds a second.
        EXPECT_EQ(parts("divider:").size(), c.selection ? 2u : 1u);
        if (c.selection) {
            // `*c.playing != 0` tests for a non-empty string. The playing line shows only when the
            // case names one.
            EXPECT_EQ(shown(part("playing")), *c.playing != 0);
            EXPECT_EQ(part("playingText")->property("text").toString().toStdString(), c.playing);
            // The primary button is checked only in cases that name it.
            if (*c.button) {
                EXPECT_TRUE(shown(part(QStringLiteral("primary:") + c.button)));
            }
            EXPECT_EQ(shown(part("notMeasured")), *c.tone == 0);
            // Measured on one display: the bars say their figures are that display's.
            EXPECT_EQ(shown(part("resourceScope")), *c.tone != 0);
            if (*c.tone) {
                EXPECT_EQ(part("resourceScope")->property("text").toString(),
                          "Per display: measured on one display of 2.0 megapixels; each further display adds its "
                          "own share");
            }
            const auto bars = parts("bar:");
            // A measured theme shows three bars (CPU, GPU, memory); an unmeasured one shows none.
            EXPECT_EQ(bars.size(), *c.tone ? 3u : 0u);
            for (std::size_t i = 0; i < bars.size(); ++i) {
                EXPECT_EQ(toneOf(bars[i]->property("color").value<QColor>()), c.tone) << i;
                // Bars beyond the case's list are checked for their tone only.
                if (i >= c.bars.size()) continue;
                // Where no GPU runs the GPU bar says so rather than measure nothing.
                const bool noGPU = i == 1 && !hardwareGPURenders();
                EXPECT_EQ(bars[i]->property("value").toString().toStdString(), noGPU ? "\u2014" : c.bars[i].value);
                auto* track = bars[i]->findChild<QQuickItem*>("track");
                auto* fill = track ? track->findChild<QQuickItem*>("fill") : nullptr;
                ASSERT_TRUE(track && fill);
                // The fill is judged against its track: "full" if equal, "half" if twice the fill
                // is within 1 px of the track, "sliver" if exactly 4 px wide. In the measured
                // case, 250% is full, 0.0% a sliver and 512 MB half.
                const std::string fillKind = fill->width() == track->width()             ? "full"
                                             : std::abs(fill->width() * 2 - track->width()) < 1 ? "half"
                                             : fill->width() == 4                          ? "sliver"
                                                                                           : "other";
                EXPECT_EQ(fillKind, noGPU ? "sliver" : c.bars[i].fill) << c.bars[i].value;
            }
        }
        // Pause and Stop appear together or not at all.
        EXPECT_EQ(shown(part("pause")), *c.pause != 0);
        EXPECT_EQ(shown(part("stop")), *c.pause != 0);
        if (*c.pause) {
            EXPECT_EQ(part("pause")->property("text").toString().toStdString(), c.pause);
        }
        EXPECT_EQ(toneOf(part("statusDot")->property("color").value<QColor>()), c.dot);
        EXPECT_EQ(part("status")->property("text").toString().toStdString(), controller->statusText());
        // At the window's own size the status has room for its whole text; only a failure's long
        // message may be cut, and it then reads in full in the tooltip.
        const QQuickItem* status = part("status");
        // Without a failure, the text's natural width must fit the status bar, within half a
        // pixel.
        if (!c.failure) {
            EXPECT_LE(status->implicitWidth(), status->width() + 0.5) << "clipped: " << controller->statusText();
        } else if (status->property("truncated").toBool()) {
            // QQmlProperty with the item's context can read the attached ToolTip.text property.
            EXPECT_EQ(QQmlProperty::read(status, "ToolTip.text", qmlContext(status)).toString().toStdString(),
                      controller->statusText());
        }
        // Each case closes its window, so the next one is built with that case's displays.
        closeWindow();
    }
    // Stopping and unsetting the variable leave nothing behind for the tests that follow.
    controller->stop();
    unsetenv("ZORVIK_RESOURCES");
}

TEST_F(GalleryInspectorTest, ItsControlsActThroughTheModelTheSettingsAndTheController) {
    writeTestResources(resources, "sea");
    setenv("ZORVIK_RESOURCES", resources.c_str(), 1);
    // Two displays make the tiles and the same-theme switch available.
    screens = {galleryScreen("LEFT", {0, 0, 1440, 900}), galleryScreen("RIGHT", {1440, 0, 1440, 900})};
    makeWindow([this] { return screens; });
    play("sea");
    open();
    window->model()->setSelection(std::string("sea"));
    settle();

    // The switch answers a press anywhere on it, its knob as well as its label.
    QQuickItem* sameTheme = part("sameTheme");
    QQuickItem* knob = sameTheme->findChild<QQuickItem*>("knob");
    QQuickItem* label = sameTheme->findChild<QQuickItem*>("label");
    ASSERT_TRUE(knob && label);
    // The setting starts on, so a press on the knob turns it off.
    click(knob);
    EXPECT_FALSE(controller->settings().sameThemeOnAllDisplays()) << "the knob";
    settle();
    const QPointF labelStart = label->mapToScene(QPointF(8, label->height() / 2));
    // The raw QTest click aims 8 px into the label, whereas click() would hit the centre of the
    // whole switch.
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, labelStart.toPoint());
    settle();
    EXPECT_TRUE(controller->settings().sameThemeOnAllDisplays()) << "the label";

    // The switch writes the setting; the tiles then target a display, and a tap chooses one.
    click(sameTheme);
    EXPECT_FALSE(controller->settings().sameThemeOnAllDisplays());
    settle();
    // Once the switch is off, the left display is the one targeted.
    EXPECT_TRUE(part("tile:LEFT")->property("selected").toBool());
    click(part("tile:RIGHT"));
    settle();
    EXPECT_EQ(window->model()->selectedDisplay(), std::optional<std::string>("RIGHT"));
    EXPECT_TRUE(part("tile:RIGHT")->property("selected").toBool());
    EXPECT_FALSE(part("tile:LEFT")->property("selected").toBool());

    // The heart toggles the favourite, and its help follows.
    QQuickItem* heart = part("favorite");
    click(heart);
    EXPECT_TRUE(controller->settings().favorites().contains("sea"));
    settle();
    click(heart);
    // A second press on the heart takes the favourite back off.
    EXPECT_FALSE(controller->settings().favorites().contains("sea"));

    // Pause, Resume and Stop reach the controller, and the status bar follows its announcements.
    click(part("pause"));
    // The pause reaches the controller at once, but the button's label follows only after an
    // announcement, hence the poll below.
    EXPECT_TRUE(controller->userPaused());
    ASSERT_TRUE(desktop().runUntil([&] { return part("pause")->property("text").toString() == "Resume"; }, 5));
    EXPECT_EQ(part("status")->property("text").toString().toStdString(), controller->statusText());
    click(part("pause"));
    EXPECT_FALSE(controller->userPaused());
    ASSERT_TRUE(desktop().runUntil([&] { return part("pause")->property("text").toString() == "Pause"; }, 5));
    click(part("stop"));
    // Stop takes effect at once, while the buttons go away only after the view catches up.
    EXPECT_EQ(controller->state(), "stopped");
    ASSERT_TRUE(desktop().runUntil([&] { return !shown(part("stop")); }, 5)) << "nothing selected: no Pause or Stop";
    EXPECT_FALSE(shown(part("pause")));
    EXPECT_EQ(part("status")->property("text").toString().toStdString(), controller->statusText());
    // The variable is removed so later tests do not find these packages.
    unsetenv("ZORVIK_RESOURCES");
}

}  // namespace
}  // namespace zorvik::test
