// The dark shell: its fixed frameless size whatever is asked of it, the fade and scale-in of a
// first presentation and their absence under reduced motion or for a visible window, and
// closing that only hides.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros break Qt's.
#include "ui/settings/ovra_environment.h"
#include "ui/settings/ovra_window.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/system_status.h"
#include "tests/ui/settings/reference_image.h"
#include "tests/ui/settings/settings_fixture.h"

namespace zorvik::test {
namespace {

// A plain red page, standing for what a real window hosts.
QQuickItem* makeShellTestPage(OvraEnvironment&) {
    QQmlComponent component(&sharedQmlEngine());
    component.setData("import QtQuick\nRectangle { color: \"red\" }", QUrl());
    return qobject_cast<QQuickItem*>(component.create());
}

class OvraWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
    }
    void TearDown() override {
        SystemStatus::current().reset();
        window.reset();
        if (desktop().available()) desktop().settle(0.02);
    }
    static QuickDesktop& desktop() { return settingsDesktop(); }

    void make(bool reduceMotionOverride) {
        window = OvraWindow::make(QStringLiteral("Welcome"), makeShellTestPage, reduceMotionOverride);
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->content());
    }
    bool exposed() const { return window->isExposed() && window->isVisible(); }
    // The text of the tooltip on screen; empty when none shows. Controls keeps one shared tooltip
    // object per engine for the attached ToolTip.
    static QString shownToolTip() {
        for (QObject* object : sharedQmlEngine().findChildren<QObject*>())
            if (object->inherits("QQuickToolTip") && object->property("visible").toBool())
                return object->property("text").toString();
        return {};
    }

    std::unique_ptr<OvraWindow> window;
};

TEST_F(OvraWindowTest, AFirstPresentationFadesAndScalesInWhileReducedMotionShowsAtOnce) {
    struct Case {
        const char* name;
        bool override;
        bool systemReduceMotion;
        bool fades;
    };
    for (const Case& c : {Case{"motion", false, false, true}, Case{"override", true, false, false},
                          Case{"system Reduce Motion", false, true, false}}) {
        SCOPED_TRACE(c.name);
        SystemStatus::current().setReduceMotion(c.systemReduceMotion);
        make(c.override);
        EXPECT_EQ(window->environment().reduceMotion(), c.fades ? false : true) << "what the hosted views see";
        EXPECT_DOUBLE_EQ(window->contentScale(), c.fades ? 0.98 : 1.0) << "before the first appearance";
        window->present();
        if (!c.fades) {
            EXPECT_DOUBLE_EQ(window->opacity(), 1.0);
            EXPECT_TRUE(desktop().runUntil([&] { return exposed(); }, 5));
            EXPECT_DOUBLE_EQ(window->contentScale(), 1.0);
            window.reset();
            continue;
        }
        EXPECT_LT(window->opacity(), 0.05) << "the fade starts transparent";
        // Opacity and scale only rise, to 1, over the fade's length. A loaded machine can skip
        // the values between but never shortens the fade, so its length is what is checked.
        const auto presented = std::chrono::steady_clock::now();
        std::vector<double> opacities{window->opacity()};
        std::vector<double> scales{window->contentScale()};
        double opaqueAt = -1, fullSizeAt = -1;
        EXPECT_TRUE(desktop().runUntil(
            [&] {
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - presented).count();
                opacities.push_back(window->opacity());
                scales.push_back(window->contentScale());
                if (opaqueAt < 0 && opacities.back() >= 1.0) opaqueAt = elapsed;
                if (fullSizeAt < 0 && scales.back() >= 1.0) fullSizeAt = elapsed;
                return opaqueAt >= 0 && fullSizeAt >= 0;
            },
            5));
        EXPECT_TRUE(std::is_sorted(opacities.begin(), opacities.end()));
        EXPECT_TRUE(std::is_sorted(scales.begin(), scales.end()));
        const double fadeSeconds = OvraWindow::fadeMilliseconds / 1000.0;
        EXPECT_GE(opaqueAt, 0.8 * fadeSeconds) << "the fade is not a jump";
        EXPECT_GE(fullSizeAt, 0.8 * fadeSeconds) << "the scale-in is not a jump";

        // Presenting it again while visible changes neither.
        EXPECT_TRUE(desktop().runUntil([&] { return exposed(); }, 5));
        window->present();
        EXPECT_DOUBLE_EQ(window->opacity(), 1.0);
        EXPECT_DOUBLE_EQ(window->contentScale(), 1.0);
        window.reset();
    }
}

TEST_F(OvraWindowTest, TheEnvironmentFollowsTheSystemsReduceMotionUnlessOverridden) {
    for (bool override : {false, true}) {
        SCOPED_TRACE(override ? "override" : "system");
        OvraEnvironment environment(override);
        int changes = 0;
        QObject::connect(&environment, &OvraEnvironment::reduceMotionChanged, [&] { ++changes; });
        SystemStatus::current().setReduceMotion(true);
        EXPECT_TRUE(environment.reduceMotion());
        SystemStatus::current().setReduceMotion(false);
        EXPECT_EQ(environment.reduceMotion(), override);
        EXPECT_EQ(changes, override ? 0 : 2) << "a change the views would not see is not reported";
        EXPECT_FALSE(environment.legacyMaterial());
    }
}

TEST_F(OvraWindowTest, TheWindowStaysFramelessBlackAndFixedAtItsCentredSize) {
    make(true);
    EXPECT_TRUE(window->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->color(), QColor(Qt::black));
    window->present();
    ASSERT_TRUE(desktop().runUntil([&] { return exposed(); }, 5));
    EXPECT_EQ(window->size(), QSize(OvraWindow::width, OvraWindow::height));
    // QRect's centre rounds down, so an even size sits half a pixel off an odd area's.
    const QPoint offCentre = window->geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << ", " << offCentre.y();

    // Requests from outside, as a user's tools make them, leave the size alone.
    const std::string id = std::to_string(window->winId());
    for (const std::string& command : {"xdotool windowsize " + id + " 1000 700",
                                       "wmctrl -i -r " + id + " -b add,maximized_vert,maximized_horz"}) {
        SCOPED_TRACE(command);
        ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0);
        desktop().settle(0.3);
        EXPECT_EQ(window->size(), QSize(OvraWindow::width, OvraWindow::height));
    }
}

TEST_F(OvraWindowTest, ClosingHidesTheWindowAndKeepsItForTheNextPresentation) {
    make(true);
    int closed = 0;
    QObject::connect(window.get(), &OvraWindow::closed, [&] { ++closed; });
    window->present();
    ASSERT_TRUE(desktop().runUntil([&] { return exposed(); }, 5));

    // The drawn close button, then the window manager's close (Alt+F4 under openbox).
    auto* button = window->root()->findChild<QQuickItem*>(QStringLiteral("closeButton"));
    ASSERT_TRUE(button);
    QMetaObject::invokeMethod(button, "clicked");
    EXPECT_TRUE(desktop().runUntil([&] { return !window->isVisible(); }, 5));
    EXPECT_EQ(closed, 1);

    window->present();
    ASSERT_TRUE(desktop().runUntil([&] { return exposed(); }, 5));
    const std::string command = "xdotool windowactivate --sync " + std::to_string(window->winId()) +
                                " key --clearmodifiers alt+F4 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(desktop().runUntil([&] { return !window->isVisible(); }, 5));
    EXPECT_EQ(closed, 2);
    EXPECT_TRUE(window->content()) << "the hosted content survives";
}

TEST_F(OvraWindowTest, TheDrawnMinimiseButtonIconifiesAndPresentingRestoresWithoutAFade) {
    make(false);
    window->present();
    ASSERT_TRUE(desktop().runUntil([&] { return exposed() && window->opacity() >= 1.0; }, 5));
    auto* button = window->root()->findChild<QQuickItem*>(QStringLiteral("minimiseButton"));
    ASSERT_TRUE(button);
    QMetaObject::invokeMethod(button, "clicked");
    ASSERT_TRUE(desktop().runUntil([&] { return window->visibility() == QWindow::Minimized; }, 5));

    window->present();
    EXPECT_DOUBLE_EQ(window->opacity(), 1.0) << "a restored window does not fade";
    EXPECT_TRUE(desktop().runUntil([&] { return window->visibility() != QWindow::Minimized && exposed(); }, 5));
    EXPECT_DOUBLE_EQ(window->opacity(), 1.0);
}

TEST_F(OvraWindowTest, TheWindowButtonsAreNamedDrawnAsCrossAndDashAndReachableByKeyboard) {
    make(true);
    window->present();
    ASSERT_TRUE(desktop().runUntil([&] { return exposed(); }, 5));
    desktop().settle(0.2);
    auto* close = window->root()->findChild<QQuickItem*>(QStringLiteral("closeButton"));
    auto* minimise = window->root()->findChild<QQuickItem*>(QStringLiteral("minimiseButton"));
    ASSERT_TRUE(close && minimise);
    // Top-right, close outermost, where the desktop's own title bars put them.
    const QPointF closeAt = close->mapToScene(QPointF(0, 0)), minimiseAt = minimise->mapToScene(QPointF(0, 0));
    EXPECT_GT(closeAt.x(), OvraWindow::width - 60);
    EXPECT_LT(closeAt.y(), 20);
    EXPECT_LT(minimiseAt.x(), closeAt.x());

    const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    struct Case {
        QQuickItem* button;
        const char* name;
    };
    for (const Case& c : {Case{close, "Close"}, Case{minimise, "Minimise"}}) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.button);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.name);
    }
    // The glyphs in white on the grey disc: the cross lights both diagonals, the dash only its row.
    const auto lit = [&](QQuickItem* button, double dx, double dy) {
        // The glyph's centre is the button's, a pixel corner: offsets count from the pixel above
        // and left of it.
        const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        const QPoint p(static_cast<int>(std::floor(centre.x() - 0.5 + dx)),
                       static_cast<int>(std::floor(centre.y() - 0.5 + dy)));
        // White raises the green the red page and the grey disc lack.
        return qGreen(shot.pixel(p)) > 120;
    };
    EXPECT_TRUE(lit(close, 0, 0) && lit(close, 2, 2) && lit(close, -2, 2) && lit(close, 2, -2) && lit(close, -2, -2));
    EXPECT_FALSE(lit(close, 4, 0) || lit(close, 0, 4) || lit(close, -4, 0));
    EXPECT_TRUE(lit(minimise, 0, 0) && lit(minimise, 4, 0) && lit(minimise, -4, 0));
    EXPECT_FALSE(lit(minimise, 0, 3) || lit(minimise, 3, 3));

    // Under the pointer each explains itself with a tooltip.
    for (const Case& c : {Case{close, "Close"}, Case{minimise, "Minimise"}}) {
        SCOPED_TRACE(c.name);
        QTest::mouseMove(window.get(), c.button->mapToScene(QPointF(12, 12)).toPoint());
        EXPECT_TRUE(desktop().runUntil([&] { return shownToolTip() == c.name; }, 5)) << shownToolTip().toStdString();
    }
    QTest::mouseMove(window.get(), QPoint(OvraWindow::width / 2, OvraWindow::height / 2));

    // Tab reaches the minimise button, then the close button; Space presses the focused one.
    int closed = 0;
    QObject::connect(window.get(), &OvraWindow::closed, [&] { ++closed; });
    window->requestActivate();
    ASSERT_TRUE(desktop().runUntil([&] { return window->isActive(); }, 5));
    QTest::keyClick(window.get(), Qt::Key_Tab);
    EXPECT_TRUE(minimise->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Tab);
    ASSERT_TRUE(close->hasActiveFocus());
    QTest::keyClick(window.get(), Qt::Key_Space);
    EXPECT_TRUE(desktop().runUntil([&] { return !window->isVisible(); }, 5));
    EXPECT_EQ(closed, 1);
}

TEST_F(OvraWindowTest, ADragOnTheBackgroundMovesTheWindow) {
    make(true);
    window->present();
    ASSERT_TRUE(desktop().runUntil([&] { return exposed(); }, 5));
    desktop().settle(0.2);
    const QPoint before = window->position();
    // The red page takes no presses, so a press on it reaches the background; press and pull.
    const QPoint start = window->mapToGlobal(QPoint(OvraWindow::width / 2, OvraWindow::height - 20));
    const std::string command = "xdotool mousemove " + std::to_string(start.x()) + " " + std::to_string(start.y()) +
                                " mousedown 1 sleep 0.2 mousemove_relative 40 30 sleep 0.2 mousemove_relative 40 30" +
                                " sleep 0.2 mouseup 1 2>/dev/null";
    int pointerStatus = -1;
    std::thread pointer([&] { pointerStatus = std::system(command.c_str()); });
    desktop().settle(1.2);
    pointer.join();
    EXPECT_EQ(pointerStatus, 0) << command;
    EXPECT_TRUE(desktop().runUntil([&] { return window->position() - before == QPoint(80, 60); }, 3))
        << window->position().x() - before.x() << ", " << window->position().y() - before.y();
    EXPECT_EQ(window->size(), QSize(OvraWindow::width, OvraWindow::height));
}

}  // namespace
}  // namespace zorvik::test
