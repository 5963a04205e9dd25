// The welcome page as it is seen: a test poster behind the headline, the login switch on its
// glass capsule, Continue and Skip, compared with its reference picture; and the error row
// beside its orange symbol once a login item could not be written.

#include <gtest/gtest.h>

// Before Xlib's headers, whose macros break Qt's.
#include <QPainter>
#include <QQmlComponent>
#include <QQuickItem>

#include "tests/ui/settings/reference_image.h"
#include "tests/ui/settings/settings_fixture.h"
#include "ui/gallery/scene_preview_view.h"
#include "ui/settings/onboarding_view.h"
#include "ui/settings/ovra_environment.h"
#include "ui/settings/ovra_window.h"

namespace zorvik::test {
namespace {

// A sky over a meadow with a low sun: flat areas and edges a wrong scale or offset would move.
std::filesystem::path writeTestPoster(const std::filesystem::path& folder) {
    QImage poster(1840, 1280, QImage::Format_RGB32);
    QPainter painter(&poster);
    QLinearGradient sky(0, 0, 0, 800);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(1, QColor(170, 200, 230));
    painter.fillRect(0, 0, 1840, 800, sky);
    painter.fillRect(0, 800, 1840, 480, QColor(60, 140, 70));
    painter.setBrush(QColor(250, 220, 120));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(1300, 600), 160, 160);
    painter.end();
    const auto file = folder / "poster.png";
    poster.save(QString::fromStdString(file.string()));
    return file;
}

class WelcomePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        ScenePreviewView::registerQmlType();
    }
    void TearDown() override {
        window.reset();
        view.reset();
        if (desktop().available()) desktop().settle(0.02);
    }
    static QuickDesktop& desktop() { return settingsDesktop(); }

    // The page in its shell, motion reduced so the first frame is the final one.
    void open(OnboardingEnvironment environment) {
        view = std::make_unique<OnboardingView>(std::move(environment));
        window = OvraWindow::make(
            QStringLiteral("Welcome to Zorvik"),
            [this](OvraEnvironment& shell) {
                QQmlComponent component(&sharedQmlEngine(),
                                        QUrl(QStringLiteral("qrc:/qt/qml/Zorvik/Settings/Welcome.qml")));
                auto* page = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
                    {{QStringLiteral("environment"), QVariant::fromValue(static_cast<QObject*>(&shell))},
                     {QStringLiteral("view"), QVariant::fromValue(static_cast<QObject*>(view.get()))}}));
                if (!page) ADD_FAILURE() << component.errorString().toStdString();
                return page;
            },
            true);
        ASSERT_TRUE(window && window->content());
        window->present();
        ASSERT_TRUE(desktop().runUntil([&] { return window->isExposed(); }, 10));
        // The preview's poster is made in the background and shown when ready.
        if (view->environment().poster) {
            auto* preview = window->content()->findChild<ScenePreviewView*>(QStringLiteral("preview"));
            ASSERT_NE(preview, nullptr);
            ASSERT_TRUE(desktop().runUntil([&] { return preview->posterImage() != nullptr; }, 10));
        }
        desktop().settle(0.2);
    }

    TemporaryFolder folder{"zorvik-welcome-page"};
    std::unique_ptr<OnboardingView> view;
    std::unique_ptr<OvraWindow> window;
};

TEST_F(WelcomePageTest, LooksLikeItsReferenceOverATestPoster) {
    OnboardingEnvironment environment;
    environment.poster = writeTestPoster(folder.path());
    open(environment);
    expectLooksLike(window->grabWindow(), "welcome-poster");
}

TEST_F(WelcomePageTest, WithoutPosterOrPackageThePageIsBlackBehindItsControls) {
    OnboardingEnvironment environment;
    environment.loginError = "Not a directory";
    open(environment);
    const QImage shot = window->grabWindow().convertToFormat(QImage::Format_RGB32);
    expectLooksLike(shot, "welcome-error");
    EXPECT_EQ(shot.pixel(460, 200), qRgb(0, 0, 0)) << "the preview shows black";
}

}  // namespace
}  // namespace zorvik::test
