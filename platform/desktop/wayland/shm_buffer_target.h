#pragma once

// A layer surface's frames as wl_shm buffers: two buffers of the surface's pixel size in one
// memfd pool, drawn in turn by the CPU compositor (a buffer the compositor still holds is passed
// over). A present attaches one, damages the rectangles
// drawn (damage_buffer, in buffer pixels, as a region of few boxes: surface_damage.h), asks for a
// frame callback and commits, once per frame.
// The next buffer is handed out for drawing only when the compositor has released it and the
// previous frame's callback has come: a compositor that stops calling back (the output is hidden,
// asleep or covered) stops our work on that surface there. When a callback is overdue (a second
// after its frame was sent) the target says so (onStalled), and again when it comes.
//
// Its events (buffer releases, frame callbacks) arrive on an event queue of its own, dispatched
// by the thread that drives it: made and destroyed on the main thread, driven by the CPU host's
// render thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/layers/present_target.h"

struct wl_display;
struct wl_shm;
struct wl_surface;
struct wl_event_queue;
struct wl_shm_pool;
struct wl_buffer;
struct wl_callback;

namespace zorvik::desktop::wayland {

// Whether `count` buffers of `width` x `height` XRGB8888 pixels fit one wl_shm pool, whose size,
// offsets and strides are 32-bit signed numbers on the wire.
bool fitsShmPool(int width, int height, int count);

class ShmBufferTarget : public PresentTarget {
public:
    // How long a frame callback may keep us waiting before the surface counts as stalled.
    static constexpr int stallMilliseconds = 1000;

    // Throws std::runtime_error when the pool cannot be made (or would not fit: fitsShmPool).
    ShmBufferTarget(wl_display* display, wl_shm* shm, wl_surface* surface, int width, int height, int count = 2);
    ~ShmBufferTarget() override;
    ShmBufferTarget(const ShmBufferTarget&) = delete;
    ShmBufferTarget& operator=(const ShmBufferTarget&) = delete;

    int width() const override { return width_; }
    int height() const override { return height_; }
    int bufferCount() const override { return static_cast<int>(buffers_.size()); }
    int acquire() override;
    // Waits as acquire() does, for `seconds` at most, and not at all while the surface is stalled.
    std::optional<int> acquireWithin(double seconds) override;
    bool stalled() const override { return stalled_; }
    Buffer buffer(int index) override;
    void present(int index, const std::vector<PixelRect>& rects) override;
    void cancelWaits() override;

    // Called on the driving thread: it read the connection's events (others' among them), and a
    // frame callback became overdue (true) or came after all (false).
    std::function<void()> onEventsRead;
    std::function<void(bool stalled)> onStalled;

    // Read from any thread: commits sent, and frame callbacks that came back; the rectangles
    // the commits damaged and their pixels.
    std::uint64_t presents() const { return presents_.load(); }
    std::uint64_t callbacks() const { return callbacks_.load(); }
    std::uint64_t rectanglesDamaged() const { return rectanglesDamaged_.load(); }
    long long pixelsDamaged() const { return pixelsDamaged_.load(); }

private:
    struct Slot {
        wl_buffer* buffer = nullptr;
        std::uint32_t* pixels = nullptr;
        bool busy = false;  // attached, not yet released
    };
    static void released(void* data, wl_buffer* buffer);
    static void frameDone(void* data, wl_callback* callback, std::uint32_t time);
    using Clock = std::chrono::steady_clock;
    // Waits for what `ready` says, dispatching the queue; whether it came (not when cancelled or
    // disconnected, nor, with `giveUpAt`, once that time has come or the surface has stalled).
    bool waitFor(const std::function<bool()>& ready, std::optional<Clock::time_point> giveUpAt);
    // The buffer to draw next, once the last frame's callback has come; -1 while there is none.
    int drawable() const;

    wl_display* display_;
    wl_event_queue* queue_ = nullptr;
    wl_surface* surface_ = nullptr;  // a wrapper of the layer's surface, on our queue
    wl_shm* shm_ = nullptr;          // likewise
    wl_shm_pool* pool_ = nullptr;
    wl_callback* frame_ = nullptr;   // the last frame's callback, until it comes
    Clock::time_point frameSent_;    // when that frame was sent
    int width_, height_;
    int memory_ = -1;
    std::size_t size_ = 0;
    void* mapped_ = nullptr;
    std::vector<Slot> buffers_;
    int next_ = 0;
    int wake_ = -1;  // an eventfd that ends a wait
    std::atomic<bool> cancelled_{false};
    bool broken_ = false;
    bool stalled_ = false;  // the last frame's callback is overdue; said through onStalled
    std::atomic<std::uint64_t> presents_{0};
    std::atomic<std::uint64_t> callbacks_{0};
    std::atomic<std::uint64_t> rectanglesDamaged_{0};
    std::atomic<long long> pixelsDamaged_{0};
};

}  // namespace zorvik::desktop::wayland
