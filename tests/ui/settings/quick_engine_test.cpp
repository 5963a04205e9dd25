// The process-wide Qt Quick set-up: which scene graph a renderer gets, and that every window of
// the process shares one engine and the choice made before the first window.

#include <gtest/gtest.h>

// First: the window tests of this binary share one unit with this file, and Qt's headers must
// come before Xlib's.
#include "ui/settings/settings_window_controller.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <memory>

#include "platform/gpu/device.h"
#include "tests/ui/settings/quick_desktop.h"
#include "ui/gallery/quick_engine.h"

namespace zorvik::test {
namespace {

TEST(QuickSceneGraphChoice, FollowsTheRendererUnlessTheEnvironmentNamesOne) {
    struct Case {
        const char* renderer;
        const char* variable;
        QuickSceneGraph expected;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", nullptr, QuickSceneGraph::software},
        {"softpipe", "", QuickSceneGraph::software},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", nullptr, QuickSceneGraph::openGL},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "", QuickSceneGraph::openGL},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "rhi", QuickSceneGraph::fromEnvironment},
        {"NVIDIA GeForce GTX 1080/PCIe/SSE2", "software", QuickSceneGraph::fromEnvironment},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseQuickSceneGraph(gpu::isSoftwareRasterizer(c.renderer), c.variable), c.expected) << c.renderer;
}

TEST(QuickEngine, OneEngineAndTheSceneGraphOfTheSharedDevice) {
    // The settings tests of this binary need their monitors before Qt starts.
    auto& desktop = QuickDesktop::shared("1280x800x24", splitScreenIntoTwoMonitors);
    if (!desktop.available()) GTEST_SKIP() << "no X server could be started";
    const bool cpu = gpu::sharedDevice()->rendererName().find("llvmpipe") != std::string::npos;
    const char* variable = std::getenv("QT_QUICK_BACKEND");
    const QuickSceneGraph expected = (variable && *variable) ? QuickSceneGraph::fromEnvironment
                                     : cpu                   ? QuickSceneGraph::software
                                                             : QuickSceneGraph::openGL;
    EXPECT_EQ(prepareQtQuick(Backend::make(gpu::processRenderBackend())), expected);
    QQmlEngine& engine = sharedQmlEngine();
    EXPECT_EQ(&engine, &sharedQmlEngine());
    EXPECT_TRUE(engine.importPathList().contains(QStringLiteral("qrc:/qt/qml")));

    // A window built from the engine renders with the chosen scene graph.
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nWindow { width: 64; height: 48; color: \"#3060c0\" }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(desktop.runUntil([&] { return window->isExposed(); }, 10));
    const QImage shown = window->grabWindow();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.pixel(10, 10) & 0xffffff, 0x3060c0u);
    if (expected == QuickSceneGraph::software) {
        EXPECT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software);
    } else if (expected == QuickSceneGraph::openGL) {
        EXPECT_EQ(window->rendererInterface()->graphicsApi(), QSGRendererInterface::OpenGL);
    }
}

}  // namespace
}  // namespace zorvik::test

#include "tests/ui/settings/qt_leak_suppressions.h"
