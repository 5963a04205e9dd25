// A desktop window made with its still shows the still the moment it is mapped, before anything
// is presented into it; a smaller still has black around it rather than repeating.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/desktop/desktop_window.h"
#include "tests/support/x_server.h"

namespace zorvik::desktop {
namespace {

// A still of straight colours: red left half, blue right half, a green top row.
ImageRef makeStill(int width, int height) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &bytes[static_cast<std::size_t>((y * width + x) * 4)];
            const bool green = y == 0, red = !green && x < width / 2;
            p[0] = !green && !red ? 255 : 0;  // B
            p[1] = green ? 255 : 0;           // G
            p[2] = red ? 255 : 0;             // R
            p[3] = 255;
        }
    Image::Description d;
    d.width = width;
    d.height = height;
    d.bytesPerRow = static_cast<std::size_t>(width) * 4;
    return Image::make(d, std::move(bytes));
}

TEST(DesktopWindow, ShowsItsStillFromTheStart) {
    test::PrivateXServer server("320x240x24");
    Display* display = server.display();
    ASSERT_NE(display, nullptr);
    const int width = 40, height = 30;
    const ImageRef still = makeStill(32, 24);
    DesktopWindow window(display, 0, {0, 0, double(width), double(height)}, "still", still.get());
    XSync(display, False);
    XImage* shown = XGetImage(display, window.window(), 0, 0, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned long expected = 0;  // black beyond the still
            if (x < 32 && y < 24) expected = y == 0 ? 0x00ff00 : x < 16 ? 0xff0000 : 0x0000ff;
            ASSERT_EQ(XGetPixel(shown, x, y) & 0xffffff, expected) << x << "," << y;
        }
    XDestroyImage(shown);
}

}  // namespace
}  // namespace zorvik::desktop
