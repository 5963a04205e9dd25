#include "platform/desktop/x11/desktop_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <unistd.h>

#include <pixman.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/graphics/cairo_image.h"

namespace zorvik::desktop {
namespace {

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

void setAtoms(Display* display, Window window, const char* property, const std::vector<const char*>& names) {
    std::vector<Atom> atoms;
    for (const char* name : names) atoms.push_back(atom(display, name));
    XChangeProperty(display, window, atom(display, property), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
}

void setCardinal(Display* display, Window window, const char* property, unsigned long value) {
    XChangeProperty(display, window, atom(display, property), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
}

// WM_NAME's encoding and bytes for a UTF-8 title. Its readers decode STRING as Latin-1, so UTF-8
// bytes labelled STRING show as mojibake: a title within Latin-1 is STRING, any other is
// COMPOUND_TEXT whose runs beyond Latin-1 are UTF-8 segments (what Xlib writes itself in a
// UTF-8 locale; its own conversion drops them in the C locale, which this process starts in).
std::pair<const char*, std::string> windowNameText(const std::string& title) {
    std::string latin1, compound;
    if (!isValidUTF8(title)) {
        for (const char c : title) latin1 += static_cast<unsigned char>(c) < 0x80 ? c : '?';
        return {"STRING", latin1};
    }
    bool inUTF8 = false;
    for (std::size_t i = 0; i < title.size();) {
        const auto lead = static_cast<unsigned char>(title[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        if (lead <= 0xc3) {  // U+0000 to U+00FF: Latin-1
            const auto code = static_cast<char>(length == 1 ? lead : ((lead & 0x1f) << 6) | (title[i + 1] & 0x3f));
            latin1 += code;
            if (inUTF8) compound += "\x1b%@";  // back to Latin-1
            compound += code;
            inUTF8 = false;
        } else {
            if (!inUTF8) compound += "\x1b%G";
            compound.append(title, i, length);
            inUTF8 = true;
        }
        i += length;
    }
    if (compound == latin1) return {"STRING", latin1};
    if (inUTF8) compound += "\x1b%@";
    return {"COMPOUND_TEXT", compound};
}

// Puts `image` (32-bit pixels) into the pixmap stretched to `width` x `height`, a band of rows at
// a time: the whole stretched picture is the size of a display larger than Zorvik draws, which
// this process never holds.
void putStretched(Display* display, Visual* visual, Pixmap pixmap, GC gc, XImage& image, unsigned width,
                  unsigned height) {
    pixman_image_t* source = pixman_image_create_bits(PIXMAN_x8r8g8b8, image.width, image.height,
                                                      reinterpret_cast<std::uint32_t*>(image.data), image.bytes_per_line);
    if (!source) return;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(double(image.width) / width),
                                pixman_double_to_fixed(double(image.height) / height));
    pixman_image_set_transform(source, &transform);
    pixman_image_set_filter(source, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_set_repeat(source, PIXMAN_REPEAT_PAD);
    const unsigned rows = std::max(1u, std::min(height, (4u << 20) / width));  // about 16 MiB a band
    std::vector<std::uint32_t> band(std::size_t(width) * rows);
    XImage* put = XCreateImage(display, visual, static_cast<unsigned>(image.depth), ZPixmap, 0,
                               reinterpret_cast<char*>(band.data()), width, rows, 32, static_cast<int>(width * 4));
    if (put) {
        for (unsigned y = 0; y < height; y += rows) {
            const unsigned count = std::min(rows, height - y);
            pixman_image_t* target = pixman_image_create_bits(PIXMAN_x8r8g8b8, static_cast<int>(width),
                                                              static_cast<int>(count), band.data(), int(width * 4));
            pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, target, 0, static_cast<int>(y), 0, 0, 0, 0,
                                     static_cast<int>(width), static_cast<int>(count));
            pixman_image_unref(target);
            XPutImage(display, pixmap, gc, put, 0, 0, 0, static_cast<int>(y), width, count);
        }
        put->data = nullptr;  // the band's
        XDestroyImage(put);
    }
    pixman_image_unref(source);
}

}  // namespace

DesktopWindow::DesktopWindow(void* x11Display, unsigned long visualID, const Rect& pixelFrame,
                             const std::string& title, const Image* still, const std::string& instanceName,
                             bool stretchStill)
    : display_(x11Display), pixelFrame_(pixelFrame), title_(title) {
    auto* display = static_cast<Display*>(x11Display);
    const Window root = DefaultRootWindow(display);
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    int depth = DefaultDepth(display, DefaultScreen(display));
    if (visualID != 0) {
        XVisualInfo wanted{};
        wanted.visualid = visualID;
        int count = 0;
        XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
        if (!found) throw std::runtime_error("Desktop window: the GPU's visual is not on this display");
        visual = found->visual;
        depth = found->depth;
        XFree(found);
    }
    XSetWindowAttributes attributes{};
    colormap_ = attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
    attributes.background_pixel = BlackPixel(display, DefaultScreen(display));
    attributes.border_pixel = 0;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    const auto width = static_cast<unsigned>(std::max(1.0, pixelFrame.width));
    const auto height = static_cast<unsigned>(std::max(1.0, pixelFrame.height));
    window_ = XCreateWindow(display, root, static_cast<int>(pixelFrame.x), static_cast<int>(pixelFrame.y), width,
                            height, 0, depth, InputOutput, visual,
                            CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    if (!window_) throw std::runtime_error("Desktop window: XCreateWindow failed");

    // Exactly the requested place and size, whatever the window manager's placement policy.
    XSizeHints size{};
    size.flags = USPosition | PPosition | USSize | PSize | PMinSize | PMaxSize;
    size.x = static_cast<int>(pixelFrame.x);
    size.y = static_cast<int>(pixelFrame.y);
    size.width = size.min_width = size.max_width = static_cast<int>(width);
    size.height = size.min_height = size.max_height = static_cast<int>(height);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;  // never given the keyboard focus
    XClassHint windowClass{const_cast<char*>(instanceName.c_str()), const_cast<char*>("Zorvik")};
    // WM_CLIENT_MACHINE comes with these, which gives _NET_WM_PID its meaning.
    XSetWMProperties(display, window_, nullptr, nullptr, nullptr, 0, &size, &hints, &windowClass);
    setCardinal(display, window_, "_NET_WM_PID", static_cast<unsigned long>(::getpid()));
    // Tools that read EWMH take the UTF-8 title; the others read WM_NAME.
    XChangeProperty(display, window_, atom(display, "_NET_WM_NAME"), atom(display, "UTF8_STRING"), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    const auto [encoding, text] = windowNameText(title);
    XChangeProperty(display, window_, XA_WM_NAME, atom(display, encoding), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    setAtoms(display, window_, "_NET_WM_WINDOW_TYPE", {"_NET_WM_WINDOW_TYPE_DESKTOP"});
    setAtoms(display, window_, "_NET_WM_STATE",
             {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
              "_NET_WM_STATE_SKIP_PAGER"});
    setCardinal(display, window_, "_NET_WM_DESKTOP", 0xFFFFFFFFul);  // every workspace
    setCardinal(display, window_, "_NET_WM_USER_TIME", 0);           // mapping it must not activate it
    // An empty input region: pointer events go to whatever lies below.
    XShapeCombineRectangles(display, window_, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    if (still) setBackground(*still, visual, depth, stretchStill);
    XMapWindow(display, window_);
    XLowerWindow(display, window_);
    XFlush(display);
}

DesktopWindow::~DesktopWindow() {
    auto* display = static_cast<Display*>(display_);
    if (window_) XDestroyWindow(display, window_);
    if (colormap_) XFreeColormap(display, colormap_);
    XFlush(display);
}

void DesktopWindow::setBackground(const Image& still, void* visualPointer, int depth, bool stretch) {
    auto* display = static_cast<Display*>(display_);
    auto* visual = static_cast<Visual*>(visualPointer);
    // Premultiplied BGRA is the memory layout of 24- and 32-bit TrueColor pixels with red in
    // the third byte; any other visual keeps the black background.
    if ((depth != 24 && depth != 32) || visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 ||
        visual->blue_mask != 0xff)
        return;
    // A still already in that layout is put as it is (the X byte of an opaque one is padding to a
    // 24-bit visual); any other is converted first.
    const bool asItIs = still.pixelFormat() == PixelFormat::bgra8 &&
                        (still.alphaInfo() == AlphaInfo::premultipliedFirst ||
                         (still.alphaInfo() == AlphaInfo::noneSkipFirst && depth == 24));
    std::size_t bytesPerRow = still.bytesPerRow();
    std::vector<std::uint8_t> pixels;
    if (!asItIs) pixels = premultipliedBGRA(still, &bytesPerRow);
    // XPutImage only reads the pixels.
    char* data = asItIs ? reinterpret_cast<char*>(const_cast<std::uint8_t*>(still.data()))
                        : reinterpret_cast<char*>(pixels.data());
    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                                 static_cast<unsigned>(still.width()),
                                 static_cast<unsigned>(still.height()), 32, static_cast<int>(bytesPerRow));
    if (!image) return;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
        // A window-sized pixmap, so a smaller still is not tiled: black around it.
        const auto width = static_cast<unsigned>(std::max(1.0, pixelFrame_.width));
        const auto height = static_cast<unsigned>(std::max(1.0, pixelFrame_.height));
        const Pixmap pixmap = XCreatePixmap(display, window_, width, height, static_cast<unsigned>(depth));
        GC gc = XCreateGC(display, pixmap, 0, nullptr);
        XSetForeground(display, gc, BlackPixel(display, DefaultScreen(display)));
        XFillRectangle(display, pixmap, gc, 0, 0, width, height);
        if (stretch && (static_cast<unsigned>(still.width()) != width || static_cast<unsigned>(still.height()) != height))
            putStretched(display, visual, pixmap, gc, *image, width, height);
        else
            XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, std::min(width, static_cast<unsigned>(still.width())),
                      std::min(height, static_cast<unsigned>(still.height())));
        XFreeGC(display, gc);
        // The window keeps the pixmap as long as it needs it.
        XSetWindowBackgroundPixmap(display, window_, pixmap);
        XFreePixmap(display, pixmap);
    }
    image->data = nullptr;  // the still's or the vector's
    XDestroyImage(image);
}

void DesktopWindow::lower() {
    XLowerWindow(static_cast<Display*>(display_), window_);
    XFlush(static_cast<Display*>(display_));
}

bool DesktopWindow::isViewable() const {
    XWindowAttributes attributes;
    return XGetWindowAttributes(static_cast<Display*>(display_), window_, &attributes) &&
           attributes.map_state == IsViewable;
}

bool DesktopWindow::ignoresMouseEvents() const {
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(static_cast<Display*>(display_), window_, ShapeInput, &count, &ordering);
    if (rectangles) XFree(rectangles);
    return count == 0;
}

}  // namespace zorvik::desktop
