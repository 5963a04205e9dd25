// Presenting into a real X11 window on a private Xvfb server: the texture's top row must show
// at the top of the window, and the swap interval and size queries must work.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu_error.h"
#include "platform/gpu/window_surface.h"
#include "tests/platform/gpu/gpu_test_support.h"
#include "tests/platform/gpu/x_test_support.h"

namespace zorvik::gpu {
namespace {

using testing::PrivateXServer;
using testing::TestWindow;

TEST(GpuWindowSurface, PresentsUprightIntoAnX11Window) {
    PrivateXServer server;
    // Skips rather than fails when no private Xvfb could be started, so the test runs only where
    // an X server is available.
    if (!server.display()) GTEST_SKIP() << "no X server could be started (Xvfb missing or failing)";
    Display* display = server.display();

    auto device = Device::create({display});
    ASSERT_TRUE(device->presentsToWindows());
    const unsigned long visualID = device->windowVisualID();
    // A visual ID of zero would leave nothing to look up; the window must use the device's visual
    // for the surface to present into it.
    ASSERT_NE(visualID, 0u);
    XVisualInfo templateInfo{};
    templateInfo.visualid = visualID;
    int count = 0;
    XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &templateInfo, &count);
    ASSERT_NE(visual, nullptr);
    const int w = 40, h = 30;
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    // A window whose visual differs from its parent's needs a colormap of that visual, or
    // XCreateWindow fails with BadMatch.
    attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    const Window window = XCreateWindow(display, root, 0, 0, w, h, 0, visual->depth, InputOutput, visual->visual,
                                        CWColormap, &attributes);
    XMapWindow(display, window);
    // XSync makes sure the window exists and is mapped on the server before the device builds a
    // surface for it.
    XSync(display, False);

    {
        // The surface lives in this inner scope, so it is gone before the device is reset and the
        // window destroyed.
        auto surface = device->makeWindowSurface(window);
        EXPECT_EQ(surface->window(), window);
        EXPECT_EQ(surface->width(), w);
        EXPECT_EQ(surface->height(), h);
        // An interval of 0 asks the present not to wait for a vertical refresh.
        surface->setSwapInterval(0);

        // A frame whose top-left quarter is red and the rest blue.
        TextureDescriptor descriptor;
        descriptor.width = w;
        descriptor.height = h;
        descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
        auto frame = device->makeTexture(descriptor);
        // Four bytes per pixel in B, G, R, A order with row 0 first; for 40 by 30 that is 4800
        // bytes.
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w * h * 4));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &bgra[static_cast<std::size_t>((y * w + x) * 4)];
                // For 40 by 30 the marker covers x 0 to 19 and y 0 to 14, the top-left quarter of
                // the rows as stored.
                const bool marker = x < w / 2 && y < h / 2;
                p[0] = marker ? 0 : 255;
                p[1] = 0;
                p[2] = marker ? 255 : 0;
                p[3] = 255;
            }
        // The row pitch is w * 4 = 160 bytes, with no padding between rows.
        frame->replace(bgra.data(), static_cast<std::size_t>(w * 4));
        auto commands = device->makeCommandBuffer();
        commands->presentTexture(surface, frame);
        commands->commit();
        // Waiting for completion ensures the frame is in the window before XGetImage reads it
        // back.
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), CommandBufferStatus::completed) << commands->errorMessage();

        XImage* shown = XGetImage(display, window, 0, 0, w, h, AllPlanes, ZPixmap);
        ASSERT_NE(shown, nullptr);
        // The lambdas take red from bits 16 to 23 and blue from bits 0 to 7 of each pixel value.
        auto red = [&](int x, int y) { return (XGetPixel(shown, x, y) >> 16) & 0xff; };
        auto blue = [&](int x, int y) { return XGetPixel(shown, x, y) & 0xff; };
        EXPECT_EQ(red(2, 2), 255u) << "the top-left of the window shows the top-left of the frame";
        EXPECT_EQ(blue(2, 2), 0u);
        EXPECT_EQ(red(w - 3, h - 3), 0u);
        EXPECT_EQ(blue(w - 3, h - 3), 255u);
        EXPECT_EQ(red(2, h - 3), 0u) << "the bottom-left is not the marker";
        XDestroyImage(shown);
        // Waits for all device work before the surface leaves scope.
        device->waitUntilIdle();
    }
    device.reset();
    XDestroyWindow(display, window);
    XFreeColormap(display, attributes.colormap);
    // XFree releases the array that XGetVisualInfo allocated.
    XFree(visual);
}

// The shared-memory present and the EGL swap show the same pixels; a shared-memory present of
// a damaged rectangle changes that rectangle and nothing else.
TEST(GpuWindowSurface, SharedMemoryAndSwapShowTheSamePixels) {
    PrivateXServer server;
    if (!server.display()) GTEST_SKIP() << "no X server could be started (Xvfb missing or failing)";
    auto device = Device::create({server.display()});
    const int w = 48, h = 36;
    TestWindow window(server.display(), *device, w, h);
    ASSERT_NE(window.window(), 0u);
    {
        auto surface = device->makeWindowSurface(window.window());
        surface->setSwapInterval(0);
        // The default mode depends on the renderer: the llvmpipe software renderer starts in
        // shared memory, any other in swap.
        EXPECT_EQ(surface->presentMode(), device->rendererName().find("llvmpipe") != std::string::npos
                                              ? PresentMode::sharedMemory
                                              : PresentMode::swap);
        TextureDescriptor descriptor;
        descriptor.width = w;
        descriptor.height = h;
        descriptor.usage = TextureUsage::shaderRead | TextureUsage::renderTarget;
        auto frame = device->makeTexture(descriptor);
        // Every channel depends on x, y and shift, so frames filled with different shifts differ
        // in every pixel, which the partial check below relies on.
        auto fill = [&](int shift) {
            std::vector<std::uint8_t> bgra(static_cast<std::size_t>(w * h * 4));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    std::uint8_t* p = &bgra[static_cast<std::size_t>((y * w + x) * 4)];
                    // The casts wrap modulo 256; with shift 100 the blue of x 47 is 235 + 100 =
                    // 335, stored as 79.
                    p[0] = static_cast<std::uint8_t>(x * 5 + shift), p[1] = static_cast<std::uint8_t>(y * 7);
                    p[2] = static_cast<std::uint8_t>((x + y) * 3 + shift), p[3] = 255;
                }
            frame->replace(bgra.data(), static_cast<std::size_t>(w * 4));
        };
        auto present = [&](PresentMode mode, std::vector<Region> damage) {
            surface->setPresentMode(mode);
            auto commands = device->makeCommandBuffer();
            commands->presentTexture(surface, frame, std::move(damage));
            commands->commit();
            commands->waitUntilCompleted();
            EXPECT_EQ(commands->status(), CommandBufferStatus::completed) << commands->errorMessage();
            XSync(server.display(), False);
            return window.pixels(w, h);
        };
        fill(0);
        auto swapped = present(PresentMode::swap, {});
        fill(100);
        // A different frame goes in between, so the shared-memory result cannot simply be what the
        // first swap left behind.
        present(PresentMode::swap, {});  // something else in between
        fill(0);
        auto shared = present(PresentMode::sharedMemory, {});
        ASSERT_EQ(shared.size(), std::size_t(w * h));
        EXPECT_EQ(shared, swapped);
        // At x 3, y 2 with shift 0: blue 3 * 5 = 15, green 2 * 7 = 14, red (3 + 2) * 3 = 15.
        EXPECT_EQ(shared[static_cast<std::size_t>(2 * w + 3)], 0x0f0e0fu);  // x 3, y 2: r 15, g 14, b 15

        fill(40);
        // The region is x 10, y 5, 8 wide, 4 high, so x 10 to 17 and y 5 to 8 must take the
        // shift-40 frame and all else keep the shift-0 one.
        auto partial = present(PresentMode::sharedMemory, {{10, 5, 8, 4}});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * w + x);
                const bool inside = x >= 10 && x < 18 && y >= 5 && y < 9;
                // ASSERT stops at the first wrong pixel instead of reporting hundreds.
                ASSERT_EQ(partial[i] != shared[i], inside) << x << ", " << y;
            }

        // Off the device's thread, presents queued back to back finish on the helper in commit order,
        // each reading back its own frame: the window ends with the last one, whole.
        surface->setPresentMode(PresentMode::sharedMemory);
        surface->setPresentsOffThread(true);
        std::shared_ptr<CommandBuffer> last;
        // The same texture is refilled and committed without waiting between iterations; shift 20
        // damages only an 8 by 8 corner, and the last present is a full shift-0 frame, so the
        // window must match shared.
        for (int shift : {10, 20, 30, 0}) {
            fill(shift);
            last = device->makeCommandBuffer();
            last->presentTexture(surface, frame, shift == 20 ? std::vector<Region>{{0, 0, 8, 8}} : std::vector<Region>{});
            last->commit();
        }
        last->waitUntilCompleted();
        EXPECT_EQ(last->status(), CommandBufferStatus::completed) << last->errorMessage();
        XSync(server.display(), False);
        EXPECT_EQ(window.pixels(w, h), shared);

        // Drawing into the presented texture later in the same buffer is refused, not waited on.
        auto misuse = device->makeCommandBuffer();
        misuse->presentTexture(surface, frame);
        RenderPassDescriptor pass;
        pass.target = frame;
        misuse->makeRenderCommandEncoder(pass)->endEncoding();
        misuse->commit();
        misuse->waitUntilCompleted();
        // The render pass into the texture the same buffer presents ends the buffer in error.
        EXPECT_EQ(misuse->status(), CommandBufferStatus::error);
        device->waitUntilIdle();
    }
}

TEST(GpuWindowSurface, HeadlessDeviceRefusesWindows) {
    auto device = Device::create();
    EXPECT_FALSE(device->presentsToWindows());
    // Any window ID is refused, since this device was made without a display.
    EXPECT_THROW(device->makeWindowSurface(42), GpuError);
}

}  // namespace
}  // namespace zorvik::gpu
