#pragma once

// A desktop window's frames as one MIT-SHM image: the CPU compositor draws straight into it, and
// a present is an XShmPutImage of the damaged rectangles. The server says when it has read the
// image with an MIT-SHM completion event; the image is not handed out for drawing again before
// that, and nobody ever waits for the server with XSync. One image is enough: the server keeps
// the window's own copy, and it reads a put of a frame's damage in far less time than the next
// frame is due, so a second image would only hold the window a third time (32 MiB at 3840x2160).
// Without MIT-SHM, or when the server cannot attach our segment (a remote display, a server in
// another IPC namespace), the image is plain memory sent with XPutImage, which copies it into
// the request stream at once; the process says so once on standard error.
//
// The target talks to the server over an X connection of its own, so the render thread that
// drives it never shares a connection with the main thread's event loop. Made on the main thread
// (it waits for the server's answer to each attach), then driven by one thread at a time.

#include <atomic>
#include <memory>
#include <vector>

#include "platform/layers/present_target.h"

namespace zorvik::desktop {

class ShmWindowTarget : public PresentTarget {
public:
    // One image of the window's current size on a new connection to the display of
    // `x11Display` (the Xlib Display* that made the window, synced once so the server knows the
    // window). Throws std::runtime_error when the display cannot be opened or the window's
    // visual is not an 8-bit-per-channel BGR TrueColor one of 32 bits per pixel.
    ShmWindowTarget(void* x11Display, unsigned long window);
    ~ShmWindowTarget() override;
    ShmWindowTarget(const ShmWindowTarget&) = delete;
    ShmWindowTarget& operator=(const ShmWindowTarget&) = delete;

    int width() const override { return width_; }
    int height() const override { return height_; }
    int bufferCount() const override { return static_cast<int>(images_.size()); }
    int acquire() override;
    Buffer buffer(int index) override;
    void present(int index, const std::vector<PixelRect>& rects) override;

    bool sharedMemory() const { return sharedMemory_; }
    // What went to the server so far (read from any thread): presents, rectangles put and their
    // pixels.
    std::uint64_t presents() const { return presents_.load(); }
    std::uint64_t rectanglesPut() const { return rectanglesPut_.load(); }
    long long pixelsPut() const { return pixelsPut_.load(); }
    // Times the image was taken back without its completion event, after waiting long for it.
    std::uint64_t completionsMissed() const { return completionsMissed_.load(); }

private:
    struct Image;
    void handleEvents();

    void* display_ = nullptr;
    unsigned long window_;
    void* gc_ = nullptr;
    int width_ = 0, height_ = 0;
    bool sharedMemory_ = false;
    int completionEvent_ = -1;
    std::vector<std::unique_ptr<Image>> images_;
    int next_ = 0;
    std::atomic<std::uint64_t> presents_{0};
    std::atomic<std::uint64_t> rectanglesPut_{0};
    std::atomic<long long> pixelsPut_{0};
    std::atomic<std::uint64_t> completionsMissed_{0};
};

}  // namespace zorvik::desktop
