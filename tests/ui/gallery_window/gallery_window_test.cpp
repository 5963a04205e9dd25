// The gallery window on the test desktop: how it opens, how large it may get, that every
// opening after a close starts anew, and that every control Tab reaches shows its focus.

#include "tests/ui/gallery_window/gallery_window_fixture.h"
#include "tests/ui/settings/focus_marks.h"

namespace zorvik::test {
namespace {

// Checks the first size 1320 x 840, the minimum 1060 x 640, the inspector's fixed 330 px, and a
// sidebar width within 220 to 290.
TEST_F(GalleryWindowTest, OpensAtItsSizeKeepsItsMinimumAndTheInspectorWidth) {
    open();
    QQuickWindow* shown = window->window();
    EXPECT_EQ(shown->title(), "Zorvik Gallery");
    EXPECT_EQ(shown->size(), QSize(1320, 840));
    EXPECT_EQ(shown->minimumSize(), QSize(1060, 640));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(part("inspector")->width(), 330);
    const double sidebar = part("sidebar")->width();
    EXPECT_GE(sidebar, 220);
    EXPECT_LE(sidebar, 290);

    // Asked for less than the minimum, the window stays at it.
    shown->resize(800, 500);
    // The wait's result is not asserted: the width may never leave 1320. The following checks then
    // hold either way.
    desktop().runUntil([&] { return shown->width() != 1320; }, 2);
    desktop().settle(0.1);
    EXPECT_GE(shown->width(), 1060);
    EXPECT_GE(shown->height(), 640);
    EXPECT_EQ(part("inspector")->width(), 330);
}

TEST_F(GalleryWindowTest, TwoShowsMakeOneWindowAndACloseStartsAnew) {
    // The first through the tray's entry.
    const MenuModel menu = controller->statusMenu();
    const auto entry = std::find_if(menu.begin(), menu.end(),
                                    [](const MenuItem& item) { return item.title == "Wallpaper Gallery\u2026"; });
    ASSERT_NE(entry, menu.end());
    // The entry needs both a true enabled flag and a non-empty action, since calling an empty
    // std::function would throw.
    ASSERT_TRUE(entry->enabled && entry->action);
    entry->action();
    ASSERT_NE(window->window(), nullptr);
    ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isExposed(); }, 10));
    QQuickWindow* first = window->window();
    GalleryModel* model = window->model();
    // Leaves the model in a state that differs from a fresh one, so the next checks can tell a
    // kept model from a new one.
    model->setSearch("pond");
    model->setMembership(GalleryLight::night, false);
    controller->openGallery();
    EXPECT_EQ(window->window(), first) << "a second show keeps the window";
    EXPECT_EQ(window->model(), model);
    EXPECT_EQ(window->model()->search(), "pond") << "and the model as the user left it";

    // The close clears the controller's window pointer at once, before any event processing.
    first->close();
    EXPECT_EQ(window->window(), nullptr) << "a close drops the window";
    EXPECT_FALSE(window->isVisible());
    desktop().settle(0.05);
    open();
    EXPECT_EQ(window->model()->search(), "") << "the next opening starts anew";
    EXPECT_TRUE(window->model()->membership(GalleryLight::night)) << "and with every filter on";
}

// After a close, the controller builds its next window hidden. Because window() stays null until a
// show, the test finds that window by its title among all the application's windows.
TEST_F(GalleryWindowTest, ALaterOpeningIsMadeAheadHiddenAndStillStartsAnew) {
    open();
    GalleryModel* first = window->model();
    first->setSearch("pond");
    first->setMembership(GalleryLight::night, false);
    const QRect frame = window->window()->geometry();
    closeWindow();

    // Made a moment after the close: a gallery window nobody sees, with no platform window shown.
    const auto madeAhead = [] {
        for (QWindow* candidate : QGuiApplication::allWindows())
            if (candidate->title() == "Zorvik Gallery") return qobject_cast<QQuickWindow*>(candidate);
        return static_cast<QQuickWindow*>(nullptr);
    };
    ASSERT_TRUE(desktop().runUntil([&] { return madeAhead() != nullptr; }, 10));
    QQuickWindow* next = madeAhead();
    EXPECT_FALSE(next->isVisible());
    EXPECT_EQ(window->window(), nullptr) << "not the window until it is shown";
    EXPECT_EQ(window->model(), nullptr);

    controller->openGallery();
    EXPECT_EQ(window->window(), next);
    // Counted right after the show, with no settle, so the six cards must already exist.
    EXPECT_EQ(cards().size(), 6u) << "the grid's cards were built ahead";
    EXPECT_EQ(window->model()->search(), "") << "a new model";
    EXPECT_TRUE(window->model()->membership(GalleryLight::night));
    EXPECT_EQ(window->model()->selection(), std::optional<std::string>("loom")) << "the newest theme";
    // The frame read before the close is the one the new window takes.
    EXPECT_EQ(next->geometry(), frame) << "where the last window was";
    ASSERT_TRUE(desktop().runUntil([&] { return next->isExposed(); }, 10));
    EXPECT_TRUE(window->isVisible());
}

TEST_F(GalleryWindowTest, TheGridShowsACardPerThemeAndATapSelectsIt) {
    open();
    ASSERT_EQ(cards().size(), 6u);
    QQuickItem* owls = nullptr;
    for (QQuickItem* card : cards())
        if (card->objectName() == "card:owl") owls = card;
    ASSERT_NE(owls, nullptr);
    const QPointF centre = owls->mapToScene(QPointF(owls->width() / 2, owls->height() / 2));
    // Clicked with QTest directly instead of click(), so there is no settle, and runUntil polls
    // for up to 2 for the selection to reach the model.
    QTest::mouseClick(window->window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    ASSERT_TRUE(
        desktop().runUntil([&] { return window->model()->selection() == std::optional<std::string>("owl"); }, 2));

    // "zzz" matches none of the six titles.
    window->model()->setSearch("zzz");
    ASSERT_TRUE(desktop().runUntil([&] { return cards().empty(); }, 2)) << "no match: no cards";
}

// With a theme selected and a search typed, the inspector's and the search's own controls are
// in the walk too.
TEST_F(GalleryWindowTest, EveryControlTabReachesShowsThatItHasTheFocus) {
    open();
    window->model()->setSearch("o");
    window->model()->setSelection("owl");
    // Activates the window through the X server; isActive then waits until Qt has seen the change.
    ASSERT_TRUE(xdotool("windowactivate --sync " + windowID()));
    ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isActive(); }, 5));
    desktop().settle(0.3);
    expectEveryFocusMarked(window->window(), "gallery-selection", 10);
}

TEST_F(GalleryWindowTest, IsTheActiveWindowAfterAShow) {
    open();
    ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isActive(); }, 5));
    // xdotool prints the decimal window id followed by a newline, and windowID() is the same
    // number made by std::to_string.
    EXPECT_EQ(commandOutput("xdotool getactivewindow 2>/dev/null"), windowID() + "\n");

    // Another window took the focus; a show brings the gallery back to the front.
    QQuickWindow other;
    other.resize(400, 300);
    other.show();
    other.requestActivate();
    ASSERT_TRUE(desktop().runUntil([&] { return other.isActive(); }, 5));
    controller->openGallery();
    ASSERT_TRUE(desktop().runUntil([&] { return window->window()->isActive(); }, 5));
    EXPECT_EQ(commandOutput("xdotool getactivewindow 2>/dev/null"), windowID() + "\n");
}

TEST_F(GalleryWindowTest, ASizeBelowTheMinimumAskedFromOutsideIsRefused) {
    open();
    // The resize request goes through the X server from outside Qt, unlike the resize() call in
    // the first test.
    ASSERT_EQ(std::system(("xdotool windowsize " + windowID() + " 800 500 2>/dev/null").c_str()), 0);
    desktop().settle(0.3);
    EXPECT_GE(window->window()->width(), 1060);
    EXPECT_GE(window->window()->height(), 640);
}

TEST_F(GalleryWindowTest, TheFrameIsRestoredOnReopeningUnlessItsMonitorIsGone) {
    open();
    // A frame that lies wholly on the single 1920 x 1080 screen.
    const QRect moved(140, 90, 1200, 760);
    window->window()->setGeometry(moved);
    ASSERT_TRUE(desktop().runUntil([&] { return window->window()->geometry() == moved; }, 5));
    closeWindow();
    open();
    EXPECT_EQ(window->window()->geometry(), moved) << "the last frame";

    // A frame kept while a monitor stood right of this screen, which is gone now.
    closeWindow();
    // Stores a frame starting at x 2400, past the right edge of the 1920-wide desktop.
    defaults->set(GalleryWindowController::frameKey, UserDefaults::Value::array({2400, 90, 1200, 760}));
    open();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->window()->size(), QSize(1320, 840));
    const QPoint offCentre = window->window()->geometry().center() - area.center();
    // Centring 1320 x 840 leaves offsets of 300 and 120 on a full-size area. The tolerance of 2
    // absorbs rounding when the available area is smaller.
    EXPECT_LE(offCentre.manhattanLength(), 2) << "centred on the primary screen";
}

TEST_F(GalleryWindowTest, TheSidebarDragsOnlyWithinItsRange) {
    open();
    QQuickItem* sidebar = part("sidebar");
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(sidebar->width(), 236) << "its ideal width";
    // The split's handle lies right of the sidebar; dragged far each way it stops at the bounds.
    for (const auto& [to, expected] : {std::pair{60, 220.0}, std::pair{700, 290.0}, std::pair{250, 250.0}}) {
        // Recomputed on each pass, because the previous drag changed the sidebar's width.
        const QPoint grip(int(sidebar->width()) + 1, 400);
        QTest::mousePress(window->window(), Qt::LeftButton, Qt::NoModifier, grip);
        for (int step = 1; step <= 8; ++step)
            QTest::mouseMove(window->window(), QPoint(grip.x() + (to - grip.x()) * step / 8, 400), 10);
        QTest::mouseRelease(window->window(), Qt::LeftButton, Qt::NoModifier, QPoint(to, 400));
        desktop().settle(0.1);
        EXPECT_NEAR(sidebar->width(), expected, 2) << "dragged to " << to;
    }
}

TEST_F(GalleryWindowTest, TheInspectorKeepsItsWidthAndTheGridTakesTheRest) {
    open();
    for (const QSize size : {QSize(1060, 700), QSize(1900, 1000)}) {
        window->window()->resize(size);
        ASSERT_TRUE(desktop().runUntil([&] { return window->window()->size() == size; }, 5));
        desktop().settle(0.1);
        EXPECT_EQ(part("inspector")->width(), 330) << size.width();
        EXPECT_EQ(part("detail")->x() + part("detail")->width(), size.width()) << "the detail row fills the rest";
        // The grid gets the detail row's width minus the inspector and 1 px: at a detail width of
        // 1000 that is 669.
        EXPECT_EQ(part("grid")->width(), part("detail")->width() - 1 - 330) << size.width();
    }
}

TEST_F(GalleryWindowTest, ThePeriodicTickSeesTheWindowOnlyWhileItIsOnScreen) {
    // Before any opening, there is no window for the tick to see.
    EXPECT_FALSE(controller->tickInputs().auxiliaryWindowVisible) << "not built yet";
    open();
    EXPECT_TRUE(controller->tickInputs().auxiliaryWindowVisible);
    // Minimised from outside, so the window stays built and only leaves the screen.
    ASSERT_EQ(std::system(("xdotool windowminimize " + windowID() + " 2>/dev/null").c_str()), 0);
    ASSERT_TRUE(desktop().runUntil([&] { return !controller->tickInputs().auxiliaryWindowVisible; }, 5))
        << "a minimised window draws nothing";
    controller->openGallery();
    ASSERT_TRUE(desktop().runUntil([&] { return controller->tickInputs().auxiliaryWindowVisible; }, 5))
        << "a show brings it back";
    closeWindow();
    // A close has to hide the window from the tick at once; no wait is used here.
    EXPECT_FALSE(controller->tickInputs().auxiliaryWindowVisible);
}

TEST_F(GalleryWindowTest, TheWindowManagersCloseDropsTheWindowThenItsModel) {
    open();
    bool modelGone = false, settingsGone = false;
    QObject::connect(window->model(), &QObject::destroyed, [&] { modelGone = true; });
    QObject::connect(window->settings(), &QObject::destroyed, [&] { settingsGone = true; });
    const std::string command =
        "xdotool windowactivate --sync " + windowID() + " key --clearmodifiers alt+F4 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(desktop().runUntil([&] { return window->window() == nullptr; }, 5));
    EXPECT_EQ(window->model(), nullptr);
    ASSERT_TRUE(desktop().runUntil([&] { return modelGone && settingsGone; }, 5)) << "on a later turn";
    // The frame has to be saved even when the close comes from outside Qt.
    EXPECT_TRUE(defaults->value(GalleryWindowController::frameKey).has_value()) << "the frame was kept";
}

TEST(GalleryWindowFrame, SavedFrameRestoredOnlyOnAConnectedScreen) {
    const QRect area(0, 0, 1920, 1080);
    const std::vector<QRect> screens = {QRect(0, 0, 1920, 1080)};
    // The centred default frame: (1920 - 1320) / 2 = 300 and (1080 - 840) / 2 = 120.
    const QRect centred(300, 120, 1320, 840);
    struct Case {
        const char* what;
        std::optional<QRect> saved;
        QRect expected;
    };
    // The four cases: with nothing saved, or with a frame on a removed monitor (x 2500 lies past
    // 1920), the window centres. A frame on the screen is kept as it is. A too-small frame keeps
    // its origin and grows to the 1060 x 640 minimum.
    const Case cases[] = {
        {"nothing saved", std::nullopt, centred},
        {"on the screen", QRect(40, 50, 1400, 900), QRect(40, 50, 1400, 900)},
        {"on a removed monitor", QRect(2500, 50, 1400, 900), centred},
        {"too small", QRect(40, 50, 600, 400), QRect(40, 50, 1060, 640)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GalleryWindowController::initialFrame(c.saved, screens, area), c.expected) << c.what;
}

}  // namespace
}  // namespace zorvik::test

// The known leak of Qt's software scene graph is not ours.
#include "tests/ui/settings/qt_leak_suppressions.h"
