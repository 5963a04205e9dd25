// The dark windows' shared styles by their pixels: the surface over a white backdrop in its
// material and opaque forms, and the primary button in each of its states.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros break Qt's.
#include "ui/settings/ovra_environment.h"
#include "ui/settings/ovra_window.h"

#include <QQmlComponent>
#include <QQuickItem>
#include <QSGRendererInterface>

#include <cmath>
#include <cstdlib>

#include "platform/system/system_status.h"
#include "tests/ui/settings/settings_fixture.h"

namespace zorvik::test {
namespace {

// White on the left half, black on the right; a surface on the white, buttons on the black.
constexpr const char* kStylesPage = R"(
import QtQuick
import "qrc:/qt/qml/Zorvik/Settings"
Item {
    id: page
    required property QtObject environment
    Rectangle { width: 460; height: 640; color: "white" }
    GlassSurface { objectName: "surface"; environment: page.environment; x: 60; y: 100; width: 300; height: 60 }
    // Vertical stripes 8 px wide, black and white, under a surface that blurs what it lies over.
    Item {
        id: stripes
        x: 60; y: 300; width: 300; height: 100
        Repeater {
            model: 38
            Rectangle { x: index * 8; width: 8; height: 100; color: index % 2 ? "black" : "white" }
        }
    }
    GlassSurface { objectName: "stripedSurface"; environment: page.environment; backdrop: stripes
                   x: 100; y: 320; width: 200; height: 60 }
    Column {
        x: 560; y: 100; spacing: 20
        OvraPrimaryButton { objectName: "normal"; text: "Go"; width: 160 }
        OvraPrimaryButton { objectName: "hovered"; text: "Go"; width: 160 }
        OvraPrimaryButton { objectName: "pressed"; text: "Go"; width: 160; down: true }
        OvraPrimaryButton { objectName: "disabled"; text: "Go"; width: 160; enabled: false }
        Item { objectName: "wide"; width: 300; height: 44
            OvraPrimaryButton { objectName: "filling"; text: "Go"; anchors.left: parent.left; anchors.right: parent.right } }
    }
}
)";

QQuickItem* makeStylesPage(OvraEnvironment& environment) {
    QQmlComponent component(&sharedQmlEngine());
    component.setData(kStylesPage, QUrl());
    QObject* made = component.createWithInitialProperties({{QStringLiteral("environment"), QVariant::fromValue(&environment)}});
    if (!made) ADD_FAILURE() << component.errorString().toStdString();
    return qobject_cast<QQuickItem*>(made);
}

class OvraStylesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        window = OvraWindow::make(QStringLiteral("Styles"), makeStylesPage, true);
        ASSERT_TRUE(window && window->content());
        window->present();
        ASSERT_TRUE(desktop().runUntil([&] { return window->isExposed(); }, 5));
    }
    void TearDown() override {
        SystemStatus::current().reset();
        window.reset();
        if (desktop().available()) desktop().settle(0.02);
    }
    static QuickDesktop& desktop() { return settingsDesktop(); }

    QQuickItem* item(const char* name) const {
        auto* found = window->content()->findChild<QQuickItem*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // The pixel of the shot at a point of an item.
    // Pixel (x, y) covers [x, x + 1) of the scene, so a point is taken by its floor.
    static QRgb at(const QImage& shot, const QQuickItem* item, QPointF point) {
        const QPointF scene = item->mapToScene(point);
        return shot.pixel(int(std::floor(scene.x())), int(std::floor(scene.y())));
    }
    QImage shot() {
        desktop().settle(0.1);
        return window->grabWindow().convertToFormat(QImage::Format_RGB32);
    }

    std::unique_ptr<OvraWindow> window;
};

// Within two shades of a grey level.
::testing::AssertionResult isGrey(QRgb pixel, int level) {
    for (int channel : {qRed(pixel), qGreen(pixel), qBlue(pixel)})
        if (std::abs(channel - level) > 2)
            return ::testing::AssertionFailure() << "pixel " << qRed(pixel) << "," << qGreen(pixel) << "," << qBlue(pixel)
                                                 << " is not grey " << level;
    return ::testing::AssertionSuccess();
}

TEST_F(OvraStylesTest, TheSurfaceTintsItsBackdropOrTurnsOpaqueGreyUnderReduceTransparency) {
    struct Case {
        bool reduceTransparency;
        int fill;    // grey level inside
        int border;  // grey level of the inner border's pixels
    };
    // Material: black 0.25 over white, the border white 0.12 over that; opaque: grey 0.12 with a
    // white 0.22 border over it.
    for (const Case& c : {Case{false, 191, 199}, Case{true, 31, 80}}) {
        SCOPED_TRACE(c.reduceTransparency ? "reduce transparency" : "material");
        SystemStatus::current().setReduceTransparency(c.reduceTransparency);
        const QImage image = shot();
        image.save(QString::fromStdString((std::filesystem::temp_directory_path() /
                                           (c.reduceTransparency ? "zorvik-surface-opaque.png" : "zorvik-surface.png"))
                                              .string()));
        const QQuickItem* surface = item("surface");
        EXPECT_TRUE(isGrey(at(image, surface, {150, 29.5}), c.fill));
        EXPECT_TRUE(isGrey(at(image, surface, {150, 0.5}), c.border)) << "the border lies inside the top edge";
        EXPECT_TRUE(isGrey(at(image, surface, {150, -0.5}), 255)) << "and not outside it";
        EXPECT_TRUE(isGrey(at(image, surface, {1.5, 1.5}), 255)) << "the corner is round";
    }
}

TEST_F(OvraStylesTest, TheMaterialBlursItsBackdropWhereShadersDrawAndTintsItElsewhere) {
    const QImage image = shot();
    image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "zorvik-surface-stripes.png").string()));
    const QQuickItem* surface = item("stripedSurface");
    // Along the surface's middle line, away from its round ends.
    int darkest = 255, lightest = 0;
    for (double x = 40; x < 160; x += 1) {
        const int level = qRed(at(image, surface, {x + 0.5, 30.5}));
        darkest = std::min(darkest, level);
        lightest = std::max(lightest, level);
    }
    if (window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        // No shader effects: the stripes stay, each under the exact tint (black 0.25).
        EXPECT_NEAR(darkest, 0, 2);
        EXPECT_NEAR(lightest, 191, 2);
    } else {
        // Smoothed to near their mean under the tint: 0.75 x 127.
        EXPECT_NEAR(darkest, 95, 20);
        EXPECT_NEAR(lightest, 95, 20);
    }
}

TEST_F(OvraStylesTest, ThePrimaryButtonFillFollowsItsState) {
    QQuickItem* hovered = item("hovered");
    QTest::mouseMove(window.get(), hovered->mapToScene(QPointF(80, 22)).toPoint());
    ASSERT_TRUE(desktop().runUntil([&] { return hovered->property("hovered").toBool(); }, 5));
    const QImage image = shot();
    image.save(QString::fromStdString((std::filesystem::temp_directory_path() / "zorvik-primary-buttons.png").string()));
    struct Case {
        const char* name;
        int fill;
    };
    // Beside the label, inside the capsule.
    for (const Case& c : {Case{"normal", 255}, Case{"hovered", 235}, Case{"pressed", 217}, Case{"disabled", 53}}) {
        SCOPED_TRACE(c.name);
        const QQuickItem* button = item(c.name);
        EXPECT_EQ(button->height(), 44);
        EXPECT_TRUE(isGrey(at(image, button, {24, 22}), c.fill));
        EXPECT_TRUE(isGrey(at(image, button, {1, 1}), 0)) << "the capsule's corner shows the backdrop";
    }
    EXPECT_EQ(item("filling")->width(), 300) << "a button fills the width it is given";
}

}  // namespace
}  // namespace zorvik::test
