// The desktop windows on a managed X desktop: one per monitor at its frame, with the desktop
// hints a window manager needs, kept below other windows, never under the pointer's clicks nor
// active; and what they show is what the tree renders.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>

#include "app/v2_zone_display_driver.h"
#include "base/host_time.h"
#include "core/layertree/v2_layer_tree.h"
#include "platform/gpu/device.h"
#include "platform/gpu/render_backend.h"
#include "platform/layers/cpu/layer_renderer.h"
#include "platform/layers/cpu/window_host.h"
#include "platform/layers/gl/layer_renderer.h"
#include "tests/app/app_test_support.h"

namespace zorvik::test {
namespace {

std::string hexID(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

std::string xprop(unsigned long window, const std::string& property, const std::string& environment = "") {
    return commandOutput(environment + "DISPLAY=" + TestDesktop::shared().displayName() + " xprop -id " +
                         hexID(window) + " " + property + " 2>&1");
}

std::vector<unsigned long> rootWindowList(Display* display, const char* property) {
    std::vector<unsigned long> out;
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, property, False), 0, 1024, False,
                       XA_WINDOW, &type, &format, &count, &after, &data);
    if (data) {
        auto* windows = reinterpret_cast<unsigned long*>(data);
        out.assign(windows, windows + count);
        XFree(data);
    }
    return out;
}

// The largest difference of a channel between a window's pixels (0xRRGGBB, `width` x `height`)
// and `layer` rendered headless now by the compositor of `backend`.
int worstAgainstHeadless(const std::vector<unsigned long>& shown, const Layer& layer, gpu::RenderBackend backend,
                         int width, int height) {
    ImageRef image;
    if (backend == gpu::RenderBackend::cpu) {
        CpuLayerRenderer headless(width, height);
        headless.render(layer, hostTime());
        image = headless.readImage();
    } else {
        LayerRenderer headless(gpu::sharedDevice(), width, height);
        headless.render(layer, hostTime());
        image = headless.readImage();
    }
    int worst = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = image->data() + std::size_t(y) * image->bytesPerRow() + std::size_t(x) * 4;
            const unsigned long s = shown[std::size_t(y * width + x)];
            worst = std::max({worst, std::abs(int(p[2]) - int((s >> 16) & 0xff)),
                              std::abs(int(p[1]) - int((s >> 8) & 0xff)), std::abs(int(p[0]) - int(s & 0xff))});
        }
    return worst;
}

using DesktopWindows = ControllerOnDesktop;

TEST_F(DesktopWindows, OnePerMonitorWithTheDesktopHints) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    ASSERT_EQ(controller->windows().size(), 2u);
    for (const auto& window : controller->windows()) {
        const auto& screen = window->contentView()->screen();
        SCOPED_TRACE(screen.monitorName);
        const std::string geometry = commandOutput("DISPLAY=" + desktop().displayName() + " xwininfo -id " +
                                                   hexID(window->window()));
        std::smatch m;
        ASSERT_TRUE(std::regex_search(geometry, m, std::regex("Absolute upper-left X:\\s+(-?\\d+)")));
        EXPECT_EQ(std::stoi(m[1]), int(screen.pixelFrame.x));
        ASSERT_TRUE(std::regex_search(geometry, m, std::regex("Absolute upper-left Y:\\s+(-?\\d+)")));
        EXPECT_EQ(std::stoi(m[1]), int(screen.pixelFrame.y));
        ASSERT_TRUE(std::regex_search(geometry, m, std::regex("Width:\\s+(\\d+)")));
        EXPECT_EQ(std::stoi(m[1]), 320);
        ASSERT_TRUE(std::regex_search(geometry, m, std::regex("Height:\\s+(\\d+)")));
        EXPECT_EQ(std::stoi(m[1]), 360);

        EXPECT_NE(xprop(window->window(), "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DESKTOP"),
                  std::string::npos);
        // Once the window is managed, the window manager owns its state; openbox shows "sticky"
        // as the all-workspaces desktop number rather than as a state flag.
        const std::string state = xprop(window->window(), "_NET_WM_STATE");
        for (const char* flag : {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
            EXPECT_NE(state.find(flag), std::string::npos) << flag << " in " << state;
        EXPECT_NE(xprop(window->window(), "_NET_WM_DESKTOP").find("4294967295"), std::string::npos);
        EXPECT_NE(xprop(window->window(), "WM_HINTS").find("Client accepts input or input focus: False"),
                  std::string::npos);
        const std::string title = "\"Zorvik \u2014 living_seaside_daisies_v2 \u2014 " + screen.localizedName + "\"";
        EXPECT_NE(xprop(window->window(), "_NET_WM_NAME").find("_NET_WM_NAME(UTF8_STRING) = " + title), std::string::npos)
            << xprop(window->window(), "_NET_WM_NAME");
        // The title as a tool in a UTF-8 locale shows WM_NAME: the same, without mojibake.
        const std::string wmName = xprop(window->window(), "WM_NAME", "LC_ALL=C.UTF-8 ");
        EXPECT_NE(wmName.find("WM_NAME(COMPOUND_TEXT) = " + title), std::string::npos) << wmName;
        EXPECT_NE(xprop(window->window(), "_NET_WM_PID").find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid())),
                  std::string::npos)
            << xprop(window->window(), "_NET_WM_PID");
    }
}

TEST_F(DesktopWindows, StayBelowOtherWindowsAndNeverTakeThePointerOrFocus) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    Display* display = desktop().display();
    // An ordinary window over part of the left monitor.
    const Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 100, 100, 0, 0, 0xffffff);
    XMapWindow(display, other);
    XSync(display, False);
    desktop().runUntil([] { return false; }, 0.5);
    const unsigned long desktopWindow = controller->windows().front()->window();
    const std::string name = desktop().displayName();
    commandOutput("DISPLAY=" + name + " xdotool windowraise " + hexID(desktopWindow));
    desktop().runUntil([] { return false; }, 0.3);
    const auto stacking = rootWindowList(display, "_NET_CLIENT_LIST_STACKING");
    const auto desktopAt = std::find(stacking.begin(), stacking.end(), desktopWindow);
    const auto otherAt = std::find(stacking.begin(), stacking.end(), other);
    ASSERT_NE(desktopAt, stacking.end());
    ASSERT_NE(otherAt, stacking.end());
    EXPECT_LT(desktopAt, otherAt) << "bottom-to-top stacking: the desktop window stays below";

    // A click on the desktop window's area reaches neither it nor makes it active.
    commandOutput("DISPLAY=" + name + " xdotool mousemove 200 300 click 1");
    desktop().runUntil([] { return false; }, 0.3);
    Window root, child = DefaultRootWindow(display), deepest = None;
    int rx, ry, wx, wy;
    unsigned mask;
    while (child != None) {
        deepest = child;
        XQueryPointer(display, deepest, &root, &child, &rx, &ry, &wx, &wy, &mask);
    }
    EXPECT_NE(deepest, desktopWindow) << "its input region is empty";
    const auto active = rootWindowList(display, "_NET_ACTIVE_WINDOW");
    EXPECT_TRUE(active.empty() || active.front() != desktopWindow);
    XDestroyWindow(display, other);
    XSync(display, False);
}

// Paused, the window shows exactly the tree rendered headless at the same scene time; playing,
// captures a second apart differ, and only where the effects are (the faint light aside).
TEST_F(DesktopWindows, ShowTheirTreesPixels) {
    controller->setUp();
    ASSERT_TRUE(waitForState("playing")) << controller->statusText();
    const auto& window = controller->windows().front();
    const auto& view = window->contentView();
    Display* display = desktop().display();
    const int w = 320, h = 360;

    const auto first = windowPixels(display, window->window(), w, h);
    desktop().runUntil([] { return false; }, 1.0);
    const auto second = windowPixels(display, window->window(), w, h);
    ASSERT_EQ(first.size(), second.size());
    // The effects: the blink patch and the rings' neighbourhood, in window pixels.
    const Rect art = view->tree()->artwork();
    auto inRegion = [&](int x, int y, double l, double t, double r, double b, double margin) {
        return x >= art.x + l * art.width - margin && x <= art.x + r * art.width + margin &&
               y >= art.y + t * art.height - margin && y <= art.y + b * art.height + margin;
    };
    int changed = 0, strayLarge = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned long a = first[std::size_t(y * w + x)], b = second[std::size_t(y * w + x)];
            int diff = 0;
            for (int shift : {0, 8, 16})
                diff = std::max(diff, std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)));
            if (diff == 0) continue;
            ++changed;
            const bool effect = inRegion(x, y, 0.4, 0.3, 0.6, 0.5, 2) || inRegion(x, y, 0.1, 0.6, 0.4, 0.9, 20);
            if (!effect && diff > 8) ++strayLarge;
        }
    EXPECT_GT(changed, 0) << "the scene moves";
    EXPECT_EQ(strayLarge, 0) << "outside the effects only the faint light may change";

    controller->togglePause();
    ASSERT_EQ(controller->state(), "pausedByUser");
    desktop().runUntil([] { return false; }, 0.3);
    const auto shown = windowPixels(display, window->window(), w, h);
    // Headless on the window's own backend: the CPU backend's surfaces live in memory.
    const int worst = worstAgainstHeadless(shown, *view->layer(), gpu::processRenderBackend().backend, w, h);
    EXPECT_LE(worst, 1) << "the paused window equals the headless render";
}

// The windows, views and zones are built on the backend the controller is handed, whichever the
// process would choose itself: on either backend the paused window shows what that backend's
// headless compositor renders of its tree.
TEST_F(DesktopWindows, RunOnTheBackendTheControllerIsHanded) {
    const gpu::RenderBackendChoice backends[] = {
        gpu::chooseRenderBackend(std::nullopt, "cpu"),
        gpu::chooseRenderBackend(gpu::sharedDevice()->rendererName(), "gl"),
    };
    Display* display = desktop().display();
    const int w = 320, h = 360;
    for (const auto& backend : backends) {
        SCOPED_TRACE(backend.label);
        const bool cpu = backend.backend == gpu::RenderBackend::cpu;
        controller->stop();
        auto environment = desktop().environment();
        environment.backend = Backend::make(backend);
        controller = makeController(std::make_shared<BundledThemeSource>(), environment);
        controller->setUp();
        ASSERT_TRUE(waitForState("playing")) << controller->statusText();
        ASSERT_EQ(controller->windows().size(), 2u);
        for (const auto& window : controller->windows()) {
            const auto& view = window->contentView();
            EXPECT_EQ(dynamic_cast<CpuWindowHost*>(&window->compositor().host()) != nullptr, cpu);
            EXPECT_EQ(view->compositesOnCpu(), cpu);
            EXPECT_EQ(view->diagnostics()["renderer"], backend.label);
            for (const auto& zone : view->tree()->zones())
                EXPECT_EQ(zone->surfaces && zone->surfaces->isInMemory(), cpu) << zone->id;
        }

        controller->togglePause();
        ASSERT_EQ(controller->state(), "pausedByUser");
        desktop().runUntil([] { return false; }, 0.3);
        const auto& window = controller->windows().front();
        const auto shown = windowPixels(display, window->window(), w, h);
        ASSERT_EQ(shown.size(), std::size_t(w) * h);
        EXPECT_LE(worstAgainstHeadless(shown, *window->contentView()->layer(), backend.backend, w, h), 1)
            << "the paused window equals the headless render";
    }
}

// A monitor larger than Zorvik draws (9000 pixels tall, beyond 8192 a side), which X11 cannot
// stretch frames over, shows its theme's still alone: its window shows the still and has no scene
// behind it (nobody would see the scene's frames, and one built at the size of an absurd display
// held every other display's first frame for minutes), while the other display plays. Where every
// display is such a monitor, the stills are all the theme shows: it counts as applied at once.
TEST_F(DesktopWindows, AMonitorLargerThanTheBoundShowsItsStillWithoutAScene) {
    const struct {
        const char* name;
        std::set<std::string> enlarged;  // the monitors said to be 9000 pixels tall
    } cases[] = {
        {"the right monitor", {"RIGHT"}},
        {"both monitors", {"LEFT", "RIGHT"}},
    };
    Display* display = desktop().display();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        controller->stop();
        auto environment = desktop().environment();
        environment.screens = [real = environment.screens, enlarged = c.enlarged] {
            auto screens = real();
            for (auto& screen : screens)
                if (enlarged.count(screen.monitorName)) screen.frame.height = screen.pixelFrame.height = 9000;
            return screens;
        };
        controller = makeController(std::make_shared<BundledThemeSource>(), environment);
        controller->setUp();
        ASSERT_TRUE(waitForState("playing")) << controller->statusText();
        ASSERT_EQ(controller->windows().size(), 2u);
        for (const auto& window : controller->windows()) {
            const bool enlarged = window->desktopWindow().pixelFrame().height == 9000;
            SCOPED_TRACE(enlarged ? "enlarged" : "ordinary");
            EXPECT_EQ(window->desktopWindow().showsStillOnly(), enlarged);
            if (!enlarged) {
                ASSERT_NE(window->contentView(), nullptr);
                EXPECT_TRUE(window->contentView()->firstFrame);
                continue;
            }
            EXPECT_EQ(window->contentView().get(), nullptr)
                << "a scene was built for a display that shows its still alone";
            // The master's grey over the part of the window the screen shows (its top 360 rows).
            const auto shown = windowPixels(display, window->window(), 320, 360);
            ASSERT_EQ(shown.size(), 320u * 360u);
            int worst = 0;
            for (const unsigned long pixel : shown)
                for (const int shift : {0, 8, 16})
                    worst = std::max(worst, std::abs(int((pixel >> shift) & 0xff) - kGrey));
            EXPECT_LE(worst, 1) << "the window shows its still";
        }
    }
}

}  // namespace
}  // namespace zorvik::test
