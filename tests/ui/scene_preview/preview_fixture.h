#pragma once

// A 920 x 640 window hosting a live preview on a two-monitor desktop (LEFT and RIGHT, 1024 x 768
// each, openbox), with packages of the default theme's identifier and a generated poster.

#include <gtest/gtest.h>

// Qt's headers before Xlib's, whose macros (Status, None) would break them.
#include "ui/gallery/quick_engine.h"
#include "ui/gallery/scene_preview_host.h"
#include "ui/gallery/scene_preview_poster.h"
#include "ui/gallery/scene_preview_scene.h"
#include "ui/gallery/scene_preview_view.h"

#include <QFile>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QUrl>

#include <X11/Xlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "app/v2_zone_display_driver.h"
#include "core/layertree/v2_layer_tree.h"
#include "platform/desktop/x11/screen_saver_watcher.h"
#include "platform/graphics/gaussian_blur.h"
#include "platform/graphics/image_decoder.h"
#include "platform/system/system_status.h"
#include "helpers/package_builder_v2.h"
#include "helpers/temporary_folder.h"
#include "helpers/x_monitors.h"
#include "tests/core/layertree/tree_fixture.h"
#include "tests/ui/settings/quick_desktop.h"

namespace zorvik::test {

inline void arrangeTwoMonitors(Display* display) {
    setMonitor(display, "LEFT", 0, 1024, 768, firstOutput(display));
    setMonitor(display, "RIGHT", 1024, 1024, 768, None);
}

inline QuickDesktop& previewDesktop() { return QuickDesktop::shared("2048x768x24", arrangeTwoMonitors); }

// The packages and the poster the tests share, written once per process.
struct PreviewFiles {
    std::unique_ptr<TemporaryFolder> folder;
    std::filesystem::path defaultPackage, zonelessPackage, otherPackage, brokenPackage, poster;

    static PreviewFiles& shared() {
        static PreviewFiles* files = [] {
            auto* made = new PreviewFiles;
            made->folder = std::make_unique<TemporaryFolder>("zorvik-preview");
            const auto& root = made->folder->path();
            ScenePackage standard;
            made->defaultPackage = copyPackage(standard.builder, ScenePreviewHost::themeID, root / "default");
            // No zones at all: its fireflies move only by per-tick writes on the grid.
            ScenePackage fireflies(false);
            fireflies.builder.document["particles"] = {{{"kind", "FIREFLY"}, {"region", region(0.1, 0.1, 0.9, 0.9)},
                                                        {"count", 12}, {"seed", 5}, {"sizeDp", 40},
                                                        {"color", 0xFFEE88}, {"alpha", 1.0}, {"cyclesPerLoop", 1}}};
            made->zonelessPackage = copyPackage(fireflies.builder, ScenePreviewHost::themeID, root / "zoneless");
            ScenePackage other;
            made->otherPackage = copyPackage(other.builder, "another_theme", root / "other");
            made->brokenPackage = root / "broken";
            std::filesystem::create_directories(made->brokenPackage);
            made->poster = root / "poster.png";
            // Left half warm, right half cool, at the aspect of the enlarged view, so that the
            // aspect fill is a plain scale and the expected poster is a blur of the file itself.
            QImage poster(976, 696, QImage::Format_ARGB32_Premultiplied);
            poster.fill(QColor(200, 120, 40));
            for (int y = 0; y < poster.height(); ++y)
                for (int x = poster.width() / 2; x < poster.width(); ++x) poster.setPixel(x, y, qRgb(30, 90, 210));
            poster.save(QString::fromStdString(made->poster.string()), "PNG");
            return made;
        }();
        return *files;
    }

    static std::filesystem::path copyPackage(V2PackageBuilder& package, const std::string& id,
                                             const std::filesystem::path& to) {
        package.document["id"] = id;
        package.write();
        std::filesystem::copy(package.directory(), to, std::filesystem::copy_options::recursive);
        return to;
    }
};

inline QUrl fileURL(const std::filesystem::path& path) { return QUrl::fromLocalFile(QString::fromStdString(path)); }

// Largest difference of one channel between two pixels.
inline int channelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

class ScenePreviewTest : public ::testing::Test {
public:
    void SetUp() override {
        if (!desktop().available()) GTEST_SKIP() << "no X server could be started";
        prepareQtQuick(Backend::make(gpu::processRenderBackend()));
        ScenePreviewView::setDesktopConnection(desktop().connection.get());
        if (!screenSaver) screenSaver = std::make_unique<desktop::ScreenSaverWatcher>(*desktop().connection);
        SystemStatus::current().reset();
    }
    void TearDown() override {
        closeWindow();
        if (desktop().available()) desktop().settle(0.05);
        SystemStatus::current().reset();
    }
    static QuickDesktop& desktop() { return previewDesktop(); }
    static PreviewFiles& files() { return PreviewFiles::shared(); }

    struct Options {
        std::optional<std::filesystem::path> package = PreviewFiles::shared().defaultPackage;
        bool posterOnly = false;
        bool reduceMotion = false;
        QPoint position{40, 40};
        std::function<void()> beforePreparing;  // see ScenePreviewHost::beforePreparing
    };
    // Makes the window and its preview and shows it; the preview's properties are set before it
    // enters the window, as a declaration would set them.
    void openWindow(const Options& options) {
        window = std::make_unique<QQuickWindow>();
        window->setTitle("Preview test");
        window->setColor(Qt::black);
        window->setGeometry(QRect(options.position, QSize(920, 640)));
        view = new ScenePreviewView;
        if (options.package) view->setPackage(fileURL(*options.package));
        view->setPoster(fileURL(files().poster));
        view->setPosterOnly(options.posterOnly);
        view->setReduceMotion(options.reduceMotion);
        view->setFps([this] { return fps; });
        view->setParentItem(window->contentItem());
        host = view->host();
        ASSERT_TRUE(host);
        host->beforePreparing = options.beforePreparing;
        const auto reveal = host->onReveal;
        host->onReveal = [this, reveal](double seconds) {
            ++reveals;
            lastRevealSeconds = seconds;
            reveal(seconds);
        };
        window->show();
        ASSERT_TRUE(desktop().runUntil([this] { return window->isExposed(); }, 10));
        // The poster is made in the background; the tests compare against it once it shows.
        ASSERT_TRUE(desktop().runUntil([this] { return view->posterImage() != nullptr; }, 10));
    }
    void closeWindow() {
        delete view;
        view = nullptr;
        window.reset();
        host.reset();
    }
    bool waitForReveal(double seconds = 20) {
        return desktop().runUntil([this] { return view->revealProgress() >= 1.0; }, seconds);
    }
    bool waitForTeardown(double seconds = 10) {
        return desktop().runUntil([this] { return !host->scene() && !host->preparing(); }, seconds);
    }
    // Nothing of the preview is alive: no driver entry, no display link, no frames drawn.
    void expectCostsNothing(double seconds) {
        EXPECT_EQ(V2ZoneDisplayDriver::shared().entryCount(), 0u);
        EXPECT_EQ(V2ZoneDisplayDriver::shared().displayLink(), nullptr);
        const auto renders = host->renders();
        const auto ticks = V2ZoneDisplayDriver::shared().callbacks();
        desktop().settle(seconds);
        EXPECT_EQ(host->renders(), renders);
        EXPECT_EQ(V2ZoneDisplayDriver::shared().callbacks(), ticks);
        EXPECT_FALSE(host->scene());
    }
    // The window as the scene graph draws it; also written to $ZORVIK_TEST_GRABS/<name>.png when
    // that folder is set, for a person to look at.
    QImage grab(const char* name = nullptr) {
        desktop().settle(0.05);
        QImage image = window->grabWindow().convertToFormat(QImage::Format_RGB32);
        if (const char* folder = std::getenv("ZORVIK_TEST_GRABS"); folder && name)
            image.save(QString::fromStdString((std::filesystem::path(folder) / (std::string(name) + ".png")).string()));
        return image;
    }
    // The expected poster: our blur of the file at the enlarged view size.
    ImageRef expectedPoster() const {
        QFile file(QString::fromStdString(files().poster.string()));
        file.open(QIODevice::ReadOnly);
        const QByteArray bytes = file.readAll();
        const std::vector<std::uint8_t> data(bytes.begin(), bytes.end());
        return gaussianBlur(*ImageSource::open(data).createImage(), ScenePreviewPoster::blurPoints);
    }
    static QRgb posterPixel(const Image& poster, int x, int y) {
        const int m = ScenePreviewPoster::margin(1);
        const std::uint8_t* p = poster.row(y + m) + (x + m) * 4;
        return qRgb(p[2], p[1], p[0]);
    }

    static inline std::unique_ptr<desktop::ScreenSaverWatcher> screenSaver;
    std::unique_ptr<QQuickWindow> window;
    ScenePreviewView* view = nullptr;
    std::shared_ptr<ScenePreviewHost> host;
    float fps = 30;
    int reveals = 0;
    double lastRevealSeconds = -1;
};

}  // namespace zorvik::test
