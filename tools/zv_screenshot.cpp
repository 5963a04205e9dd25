// zv-screenshot <out.png>: writes what the X display ($DISPLAY) shows on its root window as a
// PNG. `scripts/run` uses it to show the desktop of its private X server.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "platform/graphics/png_encode.h"

// Exit status is 2 for a wrong argument count and 1 when the display, the screen read or the write
// fails; it is 0 once the PNG is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zv-screenshot <out.png>\n");
        return 2;
    }
    // Passing nullptr makes Xlib open the display named by $DISPLAY.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "zv-screenshot: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    // Reads the whole root window from its origin in ZPixmap form, so XGetPixel returns one packed
    // value per pixel.
    XImage* image = XGetImage(display, root, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "zv-screenshot: cannot read the screen\n");
        return 1;
    }
    // Tightly packed RGBA with 4 bytes a pixel, so a row is width × 4 bytes, the same stride given
    // to the encoder.
    std::vector<std::uint8_t> rgba(std::size_t(attributes.width) * attributes.height * 4);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            std::uint8_t* p = &rgba[(std::size_t(y) * attributes.width + x) * 4];
            // Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7 of the pixel
            // value, with alpha always opaque; 0x336699 becomes 0x33, 0x66, 0x99, 255.
            p[0] = std::uint8_t(pixel >> 16), p[1] = std::uint8_t(pixel >> 8), p[2] = std::uint8_t(pixel), p[3] = 255;
        }
    // Only rgba is needed from here on, so the X resources are released before encoding.
    XDestroyImage(image);
    XCloseDisplay(display);
    // Encoding errors arrive as exceptions and are reported with their text and status 1.
    try {
        const auto png = zorvik::encodePNGFromRGBA(attributes.width, attributes.height, rgba.data(),
                                                   std::size_t(attributes.width) * 4);
        FILE* file = std::fopen(argv[1], "wb");
        // An unopened file and a short write both count as failure; the file is closed in either
        // case.
        if (!file || std::fwrite(png.data(), 1, png.size(), file) != png.size()) {
            std::fprintf(stderr, "zv-screenshot: cannot write %s\n", argv[1]);
            if (file) std::fclose(file);
            return 1;
        }
        std::fclose(file);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zv-screenshot: %s\n", error.what());
        return 1;
    }
    return 0;
}
