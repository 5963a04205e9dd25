#include "platform/desktop/x11/shm_window_target.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace zorvik::desktop {
namespace {

Display* targetDisplay(void* display) { return static_cast<Display*>(display); }

// A completion that never comes (the server dropped the request) must not stop the frames for
// good: after this long the image is taken as read.
constexpr auto kCompletionTimeout = std::chrono::seconds(2);

// The images a window's frames are drawn into (see the header for why one).
constexpr std::size_t kImages = 1;

// Every desktop window falls back for the same reason, on every reload: it is said once.
void tellNoSharedMemory(const std::string& why) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        std::fprintf(stderr,
                     "zorvik: no shared memory with the X server, the desktop windows' frames are sent through "
                     "the connection instead: %s\n",
                     why.c_str());
}

}  // namespace

struct ShmWindowTarget::Image {
    Display* display = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;
    bool busy = false;  // put, its completion not yet heard

    // Makes the image in a new segment and has the server attach it; why not, when it cannot.
    std::string share(Visual* visual, unsigned depth, unsigned width, unsigned height);

    ~Image() {
        if (attached) XShmDetach(display, &segment);
        if (image) {
            if (segment.shmaddr) image->data = nullptr;  // the segment's memory is not XDestroyImage's
            XDestroyImage(image);
        }
        if (segment.shmaddr) shmdt(segment.shmaddr);
    }
};

std::string ShmWindowTarget::Image::share(Visual* visual, unsigned depth, unsigned width, unsigned height) {
    image = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment, width, height);
    if (!image) return "no shared memory image could be made";
    segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    if (segment.shmid < 0) return std::string("no shared memory segment: ") + std::strerror(errno);
    void* address = shmat(segment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        const int error = errno;
        shmctl(segment.shmid, IPC_RMID, nullptr);
        return std::string("the shared memory segment cannot be mapped: ") + std::strerror(error);
    }
    segment.shmaddr = image->data = static_cast<char*>(address);
    segment.readOnly = True;
    // XShmAttach never says whether the server could attach the segment (it cannot from another
    // IPC namespace, or on another machine); puts from a segment it refused never arrive. The
    // request is checked through the connection's XCB side, which answers its error to us alone:
    // no process-wide Xlib error handler is swapped while other threads use their connections.
    xcb_connection_t* connection = XGetXCBConnection(display);
    segment.shmseg = xcb_generate_id(connection);
    xcb_generic_error_t* refused = xcb_request_check(
        connection, xcb_shm_attach_checked(connection, segment.shmseg, static_cast<std::uint32_t>(segment.shmid),
                                           static_cast<std::uint8_t>(segment.readOnly)));
    // Answered: attached or not, the segment may go once both sides let go of it.
    shmctl(segment.shmid, IPC_RMID, nullptr);
    if (refused) {
        char text[160] = "";
        XGetErrorText(display, refused->error_code, text, sizeof text);
        std::free(refused);
        return std::string("it cannot attach our segment: ") + text;
    }
    attached = true;
    return {};
}

ShmWindowTarget::ShmWindowTarget(void* x11Display, unsigned long window) : window_(window) {
    auto* creator = targetDisplay(x11Display);
    // The window was made on the creator's connection: the server must know it before this
    // connection names it.
    XSync(creator, False);
    Display* display = XOpenDisplay(DisplayString(creator));
    if (!display) throw std::runtime_error(std::string("Window target: cannot open display ") + DisplayString(creator));
    display_ = display;
    const auto fail = [&](const std::string& message) {
        images_.clear();
        XCloseDisplay(display);
        throw std::runtime_error("Window target: " + message);
    };
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) fail("no window " + std::to_string(window));
    Visual* visual = attributes.visual;
    // BGRA in memory is the 32-bit little-endian layout of a TrueColor visual with red in the
    // third byte; the compositor's pixels go in unchanged.
    if ((attributes.depth != 24 && attributes.depth != 32) || visual->red_mask != 0xff0000 ||
        visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
        fail("the window's visual is not 8-bit BGR TrueColor");
    width_ = attributes.width;
    height_ = attributes.height;
    const auto depth = static_cast<unsigned>(attributes.depth);
    const auto w = static_cast<unsigned>(width_), h = static_cast<unsigned>(height_);
    sharedMemory_ = XShmQueryExtension(display);
    if (sharedMemory_) {
        std::string refusal;
        while (images_.size() < kImages && refusal.empty()) {
            auto made = std::make_unique<Image>();
            made->display = display;
            refusal = made->share(visual, depth, w, h);
            images_.push_back(std::move(made));
        }
        if (!refusal.empty()) {
            // A plain image put through the connection: slower, but the window keeps living.
            images_.clear();
            sharedMemory_ = false;
            tellNoSharedMemory(refusal);
        }
    }
    while (!sharedMemory_ && images_.size() < kImages) {
        auto made = std::make_unique<Image>();
        made->display = display;
        made->image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, w, h, 32, 0);
        if (made->image) made->image->data = static_cast<char*>(std::calloc(h, made->image->bytes_per_line));
        const bool complete = made->image && made->image->data;
        images_.push_back(std::move(made));
        if (!complete) fail("no memory for the window's images");
    }
    for (const auto& image : images_)
        if (image->image->bits_per_pixel != 32 || image->image->byte_order != LSBFirst)
            fail("the window's images are not 32-bit little-endian");
    if (sharedMemory_) completionEvent_ = XShmGetEventBase(display) + ShmCompletion;
    gc_ = XCreateGC(display, window, 0, nullptr);
}

ShmWindowTarget::~ShmWindowTarget() {
    Display* display = targetDisplay(display_);
    images_.clear();
    XFreeGC(display, static_cast<GC>(gc_));
    XCloseDisplay(display);
}

void ShmWindowTarget::handleEvents() {
    Display* display = targetDisplay(display_);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != completionEvent_) continue;
        const auto& completion = reinterpret_cast<const XShmCompletionEvent&>(event);
        for (auto& image : images_)
            if (image->segment.shmseg == completion.shmseg) image->busy = false;
    }
}

int ShmWindowTarget::acquire() {
    const int index = next_;
    next_ = (next_ + 1) % bufferCount();
    Image& image = *images_[static_cast<std::size_t>(index)];
    const auto deadline = std::chrono::steady_clock::now() + kCompletionTimeout;
    for (;;) {
        handleEvents();
        if (!image.busy) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            image.busy = false;
            ++completionsMissed_;
            break;
        }
        pollfd watched{ConnectionNumber(targetDisplay(display_)), POLLIN, 0};
        poll(&watched, 1, static_cast<int>(left.count()));
    }
    return index;
}

PresentTarget::Buffer ShmWindowTarget::buffer(int index) {
    XImage* image = images_.at(static_cast<std::size_t>(index))->image;
    const int stride = image->bytes_per_line / 4;
    return {{reinterpret_cast<std::uint32_t*>(image->data), static_cast<std::size_t>(stride) * height_}, stride};
}

void ShmWindowTarget::present(int index, const std::vector<PixelRect>& rects) {
    Display* display = targetDisplay(display_);
    Image& image = *images_.at(static_cast<std::size_t>(index));
    const PixelRect bounds{0, 0, width_, height_};
    std::vector<PixelRect> put;
    for (const PixelRect& r : rects.empty() ? std::vector<PixelRect>{bounds} : rects)
        if (const PixelRect clipped = r.intersected(bounds); !clipped.isEmpty()) put.push_back(clipped);
    if (put.empty()) return;
    long long pixels = 0;
    for (std::size_t i = 0; i < put.size(); ++i) {
        const PixelRect& r = put[i];
        const auto w = static_cast<unsigned>(r.width()), h = static_cast<unsigned>(r.height());
        if (sharedMemory_) {
            // The server handles one client's requests in order: the completion of the last put
            // says it has read them all.
            const Bool last = i + 1 == put.size() ? True : False;
            XShmPutImage(display, window_, static_cast<GC>(gc_), image.image, r.x0, r.y0, r.x0, r.y0, w, h, last);
        } else {
            XPutImage(display, window_, static_cast<GC>(gc_), image.image, r.x0, r.y0, r.x0, r.y0, w, h);
        }
        pixels += r.area();
    }
    image.busy = sharedMemory_;
    XFlush(display);
    ++presents_;
    rectanglesPut_ += put.size();
    pixelsPut_ += pixels;
}

}  // namespace zorvik::desktop
