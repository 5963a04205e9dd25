// The live preview in a real window on a two-monitor Xvfb desktop: the poster at once, the scene
// revealed after its first frame, and nothing alive while nobody can see the window.

#include <cstdlib>
#include <future>

#include "base/host_time.h"
#include "platform/gpu/device.h"
#include "platform/gpu/render_backend.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "platform/layers/gl/layer_renderer.h"
#include "platform/layers/transform3d.h"
#include "tests/ui/scene_preview/preview_fixture.h"

namespace zorvik::test {
namespace {

// The window's 920 x 640 frame around the scene's tree, as the preview composites it.
LayerRef windowFrame(const PreviewDrivenScene& scene) {
    auto frame = Layer::make();
    frame->setAnchorPoint({0, 0});
    frame->setBounds({0, 0, 920, 640});
    frame->setGeometryFlipped(true);
    frame->setBackgroundColor(LayerColor::sRGB(0, 0, 0));
    frame->setMasksToBounds(true);
    frame->addSublayer(scene.tree()->root());
    return frame;
}

TEST_F(ScenePreviewTest, WithoutPackageOnlyTheBlurredPosterShows) {
    Options options;
    options.package.reset();
    openWindow(options);
    desktop().settle(0.5);
    EXPECT_EQ(host->preparations(), 0);
    EXPECT_FALSE(host->scene());
    EXPECT_EQ(view->revealProgress(), 0);

    // The poster is our blur of the file at the enlarged size, and it is what the window shows.
    const ImageRef expected = expectedPoster();
    const ImageRef& shown = view->posterImage();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->width(), expected->width());
    ASSERT_EQ(shown->height(), expected->height());
    int worst = 0;
    for (int y = 0; y < shown->height(); y += 7)
        for (int x = 0; x < shown->width() * 4; ++x)
            worst = std::max(worst, std::abs(int(shown->row(y)[x]) - int(expected->row(y)[x])));
    EXPECT_LE(worst, 2);
    const QImage grabbed = grab();
    for (const QPoint point : {QPoint(5, 5), QPoint(200, 320), QPoint(459, 320), QPoint(470, 100), QPoint(900, 600)})
        EXPECT_LE(channelDistance(grabbed.pixel(point), posterPixel(*expected, point.x(), point.y())), 2)
            << point.x() << "," << point.y();
}

TEST_F(ScenePreviewTest, RevealsTheSceneOnceAndShowsTheTreeAsRendered) {
    openWindow({});
    const ImageRef poster = expectedPoster();
    // Mid-fade, every pixel lies between the poster and the scene.
    ASSERT_TRUE(desktop().runUntil([this] { return view->revealProgress() > 0.25; }, 20));
    const QImage middle = grab("mid-fade");
    const double progress = view->revealProgress();
    ASSERT_TRUE(waitForReveal());
    EXPECT_EQ(reveals, 1);
    EXPECT_DOUBLE_EQ(lastRevealSeconds, ScenePreviewHost::revealSeconds);
    const auto scene = host->scene();
    ASSERT_TRUE(scene);
    EXPECT_TRUE(V2ZoneDisplayDriver::shared().hasEntry(scene.get()));
    EXPECT_FALSE(scene->tree()->paused());

    // Stopped at a scene time, the window shows what a headless render of the tree shows.
    scene->tree()->pause(1.25);
    desktop().settle(0.3);
    const QImage shown = grab("revealed");
    EXPECT_EQ(reveals, 1);

    // Mid-fade the scene at opacity p lies under the poster at 1 - p, over black: each pixel is
    // the poster's (premultiplied) colour x (1 - p) + the scene's x p x (1 - poster alpha x (1 - p)).
    // Checked where the scene stands still (the master's grey, away from its effects).
    // A slow machine (a sanitizer build) may finish the fade within one loop turn.
    for (const QPoint point : {QPoint(20, 620), QPoint(460, 330), QPoint(900, 620)}) {
        const int m = ScenePreviewPoster::margin(1);
        const std::uint8_t* a = poster->row(point.y() + m) + (point.x() + m) * 4;
        const QRgb scenePixel = shown.pixel(point), mixed = middle.pixel(point);
        const double alpha = a[3] / 255.0;
        const int expected[3] = {int(std::lround(a[2] * (1 - progress) + qRed(scenePixel) * progress * (1 - alpha * (1 - progress)))),
                                 int(std::lround(a[1] * (1 - progress) + qGreen(scenePixel) * progress * (1 - alpha * (1 - progress)))),
                                 int(std::lround(a[0] * (1 - progress) + qBlue(scenePixel) * progress * (1 - alpha * (1 - progress))))};
        EXPECT_NEAR(qRed(mixed), expected[0], 3) << point.x();
        EXPECT_NEAR(qGreen(mixed), expected[1], 3) << point.x();
        EXPECT_NEAR(qBlue(mixed), expected[2], 3) << point.x();
        // The fade has really begun: neither picture alone. Late in the fade (a loaded machine
        // may grab it there) the mix is within a code or two of the scene, which the blend above
        // already checks.
        if (progress < 0.75) {
            EXPECT_GT(channelDistance(mixed, scenePixel), 3);
        }
    }

    // Rendered by the backend the preview composites with (its zones are built for it).
    const LayerRef frame = windowFrame(*scene);
    ImageRef headless;
    if (gpu::processRenderBackend().backend == gpu::RenderBackend::cpu) {
        CpuLayerRenderer renderer(920, 640);
        renderer.render(*frame, hostTime());
        headless = renderer.readImage();
    } else {
        LayerRenderer renderer(gpu::sharedDevice(), 920, 640);
        renderer.render(*frame, hostTime());
        headless = renderer.readImage();
    }
    int worst = 0;
    for (int y = 0; y < 640; y += 3)
        for (int x = 0; x < 920; x += 3) {
            const std::uint8_t* p = headless->row(y) + x * 4;
            worst = std::max(worst, channelDistance(shown.pixel(x, y), qRgb(p[2], p[1], p[0])));
        }
    EXPECT_LE(worst, 2);
}

// On the CPU backend the preview composites in memory with zones built in memory: the window
// shows what a headless CPU render of the tree shows, and no GL device is ever opened. The backend
// and the device are the process's, so the case runs in a child started with the CPU backend.
TEST_F(ScenePreviewTest, OnTheCpuBackendShowsTheSceneWithoutAGLDevice) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("ZORVIK_RENDERER", "cpu", 1);
    EXPECT_EXIT(
        {
            int status = 0;
            if (gpu::processRenderBackend().backend != gpu::RenderBackend::cpu) std::_Exit(4);
            openWindow({});
            if (!waitForReveal()) std::_Exit(5);
            const auto scene = host->scene();
            scene->tree()->pause(1.25);
            desktop().settle(0.3);
            const QImage shown = grab("cpu-revealed");
            CpuLayerRenderer renderer(920, 640);
            const LayerRef frame = windowFrame(*scene);
            renderer.render(*frame, hostTime());
            const ImageRef headless = renderer.readImage();
            int worst = 0;
            for (int y = 0; y < 640; y += 3)
                for (int x = 0; x < 920; x += 3) {
                    const std::uint8_t* p = headless->row(y) + x * 4;
                    worst = std::max(worst, channelDistance(shown.pixel(x, y), qRgb(p[2], p[1], p[0])));
                }
            if (worst > 2) {
                std::fprintf(stderr, "shown differs from the headless render by %d\n", worst);
                status = 2;
            }
            if (gpu::sharedDeviceExists()) {
                std::fprintf(stderr, "a GL device was opened\n");
                status = 3;
            }
            std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
    ::unsetenv("ZORVIK_RENDERER");
}

TEST_F(ScenePreviewTest, PosterOnlyTearsTheLiveSceneDownWithoutAnimation) {
    openWindow({});
    ASSERT_TRUE(waitForReveal());
    view->setPosterOnly(true);
    EXPECT_FALSE(host->scene());
    EXPECT_EQ(view->revealProgress(), 0);  // at once, not faded
    expectCostsNothing(0.5);
    EXPECT_EQ(host->installs(), 1);
}

TEST_F(ScenePreviewTest, ReduceMotionRebuildsAStillSceneRevealedAtOnce) {
    openWindow({});
    ASSERT_TRUE(waitForReveal());
    const auto first = host->scene();
    view->setReduceMotion(true);
    EXPECT_FALSE(host->scene());
    ASSERT_TRUE(desktop().runUntil([this] { return host->scene() && host->revealed(); }, 20));
    EXPECT_NE(host->scene(), first);
    EXPECT_TRUE(host->scene()->still());
    EXPECT_EQ(lastRevealSeconds, 0);
    EXPECT_EQ(view->revealProgress(), 1);
    EXPECT_FALSE(V2ZoneDisplayDriver::shared().hasEntry(host->scene().get()));
    EXPECT_EQ(V2ZoneDisplayDriver::shared().displayLink(), nullptr);
    EXPECT_EQ(reveals, 2);
}

std::string hexWindow(unsigned long id) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", id);
    return text;
}

// Runs a window manager or X server command; one that fails says so in the case it belongs to.
void runDesktopCommand(const std::string& command) {
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(ScenePreviewTest, NobodySeesTheWindowSoNothingRunsUntilItIsSeenAgain) {
    struct Case {
        const char* name;
        std::function<void(ScenePreviewTest&)> hide, show;
    };
    Window cover = 0;
    const Case cases[] = {
        {"minimised",
         [](ScenePreviewTest& t) { runDesktopCommand("xdotool windowminimize " + hexWindow(t.window->winId())); },
         [](ScenePreviewTest& t) { runDesktopCommand("wmctrl -i -a " + hexWindow(t.window->winId())); }},
        {"covered",
         [&cover](ScenePreviewTest& t) {
             Display* d = t.desktop().display();
             cover = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 2048, 768, 0, 0, 0x336699);
             XMapRaised(d, cover);
             XSync(d, False);
             t.desktop().settle(0.2);
             // On the preview's monitor first: a maximised window fills the monitor it is on.
             runDesktopCommand("wmctrl -i -r " + hexWindow(cover) + " -e 0,0,0,1000,700");
             t.desktop().settle(0.2);
             runDesktopCommand("wmctrl -i -r " + hexWindow(cover) + " -b add,maximized_vert,maximized_horz");
             runDesktopCommand("wmctrl -i -a " + hexWindow(cover));
         },
         [&cover](ScenePreviewTest& t) {
             XDestroyWindow(t.desktop().display(), cover);
             XSync(t.desktop().display(), False);
         }},
        {"another workspace", [](ScenePreviewTest&) { runDesktopCommand("wmctrl -s 1"); },
         [](ScenePreviewTest&) { runDesktopCommand("wmctrl -s 0"); }},
        {"screensaver", [](ScenePreviewTest&) { runDesktopCommand("xset s activate"); },
         [](ScenePreviewTest&) { runDesktopCommand("xset s reset"); }},
    };
    openWindow({});
    ASSERT_TRUE(waitForReveal());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int installs = host->installs();
        c.hide(*this);
        ASSERT_TRUE(waitForTeardown());
        EXPECT_EQ(view->revealProgress(), 0);
        expectCostsNothing(1.0);
        c.show(*this);
        ASSERT_TRUE(desktop().runUntil([&] { return host->installs() > installs && host->revealed(); }, 20));
        EXPECT_TRUE(V2ZoneDisplayDriver::shared().hasEntry(host->scene().get()));
        ASSERT_TRUE(waitForReveal());
    }
}

TEST_F(ScenePreviewTest, APreparationOvertakenByHidingInstallsNothing) {
    std::vector<bool> results;
    // The first preparation waits in the background until the session has locked; leaving the
    // test in any way releases it.
    std::promise<void> release;
    Options options;
    options.beforePreparing = [held = release.get_future().share()] { held.wait(); };
    openWindow(options);
    host->onPrepared = [&results](bool installed) { results.push_back(installed); };
    ASSERT_TRUE(host->preparing());
    ASSERT_TRUE(results.empty());
    SystemStatus::current().setSessionInactive(true);
    EXPECT_FALSE(host->preparing());
    release.set_value();
    ASSERT_TRUE(desktop().runUntil([&] { return !results.empty(); }, 20));
    EXPECT_EQ(results, std::vector<bool>{false});
    EXPECT_FALSE(host->scene());
    EXPECT_EQ(host->installs(), 0);
    // Unlocked: a new preparation, which installs.
    SystemStatus::current().setSessionInactive(false);
    EXPECT_EQ(host->preparations(), 2);
    ASSERT_TRUE(waitForReveal());
    EXPECT_EQ(results, (std::vector<bool>{false, true}));
}

TEST_F(ScenePreviewTest, AnotherScreenBuildsANewSceneTheSameScreenOnlyRetunes) {
    openWindow({});
    ASSERT_TRUE(waitForReveal());
    const auto first = host->scene();
    EXPECT_EQ(first->screen().monitorName, "LEFT");
    // A re-evaluation on the same screen applies the rate again and nothing more.
    fps = 15;
    SystemStatus::current().setThermalState(ThermalState::serious);
    EXPECT_EQ(host->scene(), first);
    EXPECT_EQ(host->preparations(), 1);
    EXPECT_EQ(V2ZoneDisplayDriver::shared().displayLink()->preferredRate(), 30);

    window->setPosition(1024 + 40, 40);
    ASSERT_TRUE(desktop().runUntil(
        [&] { return host->scene() && host->scene() != first && host->revealed(); }, 20));
    EXPECT_EQ(host->scene()->screen().monitorName, "RIGHT");
    EXPECT_EQ(host->installs(), 2);
}

TEST_F(ScenePreviewTest, AClosedWindowDisposesThePreviewForGood) {
    openWindow({});
    ASSERT_TRUE(waitForReveal());
    window->close();
    EXPECT_TRUE(host->disposed());
    EXPECT_FALSE(host->scene());
    const int preparations = host->preparations();
    window->show();
    SystemStatus::current().setPowerSaver(true);
    view->setReduceMotion(true);
    desktop().settle(0.5);
    EXPECT_EQ(host->preparations(), preparations);
    EXPECT_FALSE(host->scene());
    expectCostsNothing(0.2);
}

TEST_F(ScenePreviewTest, AnotherThemeOrABrokenPackageLeavesThePosterAndRetries) {
    for (const auto& package : {files().otherPackage, files().brokenPackage}) {
        SCOPED_TRACE(package.string());
        Options options;
        options.package = package;
        openWindow(options);
        ASSERT_TRUE(desktop().runUntil([&] { return host->preparations() == 1 && !host->preparing(); }, 20));
        EXPECT_FALSE(host->scene());
        EXPECT_EQ(view->revealProgress(), 0);
        // The next event tries again.
        SystemStatus::current().setOnBattery(true);
        EXPECT_EQ(host->preparations(), 2);
        ASSERT_TRUE(desktop().runUntil([&] { return !host->preparing(); }, 20));
        EXPECT_FALSE(host->scene());
        SystemStatus::current().reset();
        closeWindow();
    }
}

TEST_F(ScenePreviewTest, AZonelessSceneMovesByItsPerTickWrites) {
    Options options;
    options.package = files().zonelessPackage;
    openWindow(options);
    ASSERT_TRUE(waitForReveal());
    ASSERT_TRUE(host->scene()->tree()->zones().empty());
    EXPECT_TRUE(V2ZoneDisplayDriver::shared().hasEntry(host->scene().get()));
    const QImage before = grab();
    desktop().settle(1.0);
    const QImage after = grab();
    int changed = 0;
    for (int y = 0; y < 640; y += 4)
        for (int x = 0; x < 920; x += 4) changed += channelDistance(before.pixel(x, y), after.pixel(x, y)) > 8;
    EXPECT_GT(changed, 20);
}

TEST_F(ScenePreviewTest, DeclaredInQmlItReadsItsPropertiesOnceComplete) {
    ScenePreviewView::registerQmlType();
    // An engine of the test's own, gone at its end: the process's shared one lives until exit,
    // and its JavaScript heap would read as leaked then.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    const QString source = QString(
        "import QtQuick\nimport Zorvik.Gallery\n"
        "Window { width: 920; height: 640; visible: true\n"
        "  ScenePreviewView { objectName: 'preview'; packageUrl: '%1'; poster: '%2'; reduceMotion: true } }")
        .arg(fileURL(files().defaultPackage).toString(), fileURL(files().poster).toString());
    component.setData(source.toUtf8(), QUrl());
    std::unique_ptr<QObject> made(component.create());
    ASSERT_TRUE(made) << component.errorString().toStdString();
    auto* declared = made->findChild<ScenePreviewView*>("preview");
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->width(), ScenePreviewView::defaultWidth);
    EXPECT_EQ(declared->height(), ScenePreviewView::defaultHeight);
    ASSERT_TRUE(declared->host());
    EXPECT_TRUE(declared->host()->reduceMotion());
    ASSERT_TRUE(desktop().runUntil([&] { return declared->revealProgress() >= 1.0; }, 20));
    EXPECT_TRUE(declared->host()->scene()->still());
}

}  // namespace
}  // namespace zorvik::test
