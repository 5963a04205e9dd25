/*
 * Gives the render thread a ring of shared-memory buffers on a Wayland surface, with its own event
 * queue, so it can wait for buffer releases and frame callbacks apart from the main thread's
 * dispatch. The constructor carves count equal buffers out of one memfd pool. acquire or
 * acquireWithin waits in waitFor until drawable finds a free buffer; buffer exposes its pixels,
 * and present attaches, damages, asks for a frame callback and commits. waitFor also reports a
 * frame callback overdue by stallMilliseconds through onStalled, and cancelWaits wakes it through
 * an eventfd so it returns.
 */
#include "platform/desktop/wayland/shm_buffer_target.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/desktop/wayland/surface_damage.h"

namespace zorvik::desktop::wayland {
namespace {

template <typename T>
T* wrapperOn(T* proxy, wl_event_queue* queue) {
    // Objects created through the wrapper send their events to queue, while the original proxy
    // stays on its own queue.
    auto* wrapper = static_cast<T*>(wl_proxy_create_wrapper(proxy));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    return wrapper;
}

}  // namespace

bool fitsShmPool(int width, int height, int count) {
    // Example: 3840x2160 with 2 buffers is 66355200 bytes, within INT32_MAX; the product is taken
    // in 64 bits so it cannot overflow before the check.
    if (width <= 0 || height <= 0 || count < 1) return false;
    const auto bytes = std::uint64_t(width) * std::uint64_t(height) * 4 * std::uint64_t(count);
    return bytes <= std::uint64_t(INT32_MAX);
}

ShmBufferTarget::ShmBufferTarget(wl_display* display, wl_shm* shm, wl_surface* surface, int width, int height,
                                 int count)
    : display_(display), width_(width), height_(height) {
    if (width <= 0 || height <= 0 || count < 1) throw std::invalid_argument("shm buffer target: no pixels");
    if (!fitsShmPool(width, height, count))
        throw std::runtime_error("the desktop surface's buffers are too large for a wl_shm pool");
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    size_ = bytes * static_cast<std::size_t>(count);
    memory_ = memfd_create("zorvik-desktop", MFD_CLOEXEC);
    if (memory_ < 0 || ftruncate(memory_, static_cast<off_t>(size_)) != 0) {
        // The reason is read from errno before close can change it.
        const std::string reason = std::strerror(errno);
        if (memory_ >= 0) close(memory_);
        throw std::runtime_error("the desktop surface's buffers cannot be made: " + reason);
    }
    mapped_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, memory_, 0);
    if (mapped_ == MAP_FAILED) {
        const std::string reason = std::strerror(errno);
        close(memory_);
        throw std::runtime_error("the desktop surface's buffers cannot be mapped: " + reason);
    }
    // A nonblocking eventfd that cancelWaits writes to, making the poll in waitFor return.
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    queue_ = wl_display_create_queue(display_);
    surface_ = wrapperOn(surface, queue_);
    shm_ = wrapperOn(shm, queue_);
    // Made through the wrappers, the pool and its buffers send their events to our queue.
    pool_ = wl_shm_create_pool(shm_, memory_, static_cast<std::int32_t>(size_));
    static const wl_buffer_listener bufferListener{released};
    for (int i = 0; i < count; ++i) {
        Slot slot;
        // Slot i starts at byte i*bytes of the one mapping, the same offset its wl_buffer is
        // given.
        slot.pixels = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(mapped_) + bytes * i);
        // Premultiplied BGRA in memory is XRGB8888 little-endian; the desktop is opaque.
        slot.buffer = wl_shm_pool_create_buffer(pool_, static_cast<std::int32_t>(bytes * i), width, height, width * 4,
                                                WL_SHM_FORMAT_XRGB8888);
        buffers_.push_back(slot);
    }
    // Listeners are added only after every push_back, so the Slot addresses passed as data no
    // longer move as the vector grows.
    for (Slot& slot : buffers_) wl_buffer_add_listener(slot.buffer, &bufferListener, &slot);
    wl_display_flush(display_);
}

ShmBufferTarget::~ShmBufferTarget() {
    // Proxies go before the queue they belong to, and the flush sends their destroy requests
    // before the queue is destroyed.
    if (frame_) wl_callback_destroy(frame_);
    for (Slot& slot : buffers_) wl_buffer_destroy(slot.buffer);
    wl_shm_pool_destroy(pool_);
    wl_proxy_wrapper_destroy(shm_);
    wl_proxy_wrapper_destroy(surface_);
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
    munmap(mapped_, size_);
    close(memory_);
    if (wake_ >= 0) close(wake_);
}

// The compositor no longer reads this buffer, so drawable may hand it out again.
void ShmBufferTarget::released(void* data, wl_buffer*) {
    static_cast<Slot*>(data)->busy = false;
}

// Clears frame_ only if it is still this callback, since present may have replaced it; callbacks_
// counts every frame done.
void ShmBufferTarget::frameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto& target = *static_cast<ShmBufferTarget*>(data);
    wl_callback_destroy(callback);
    if (target.frame_ == callback) target.frame_ = nullptr;
    ++target.callbacks_;
}

// Dispatches this target's queue and tests ready; otherwise it polls the display fd and the wake
// eventfd until the earlier of giveUpAt and the stall deadline. It returns true when ready holds,
// and false on a broken connection, on cancellation, on reaching giveUpAt or, when a deadline is
// given, on a stall.
bool ShmBufferTarget::waitFor(const std::function<bool()>& ready, std::optional<Clock::time_point> giveUpAt) {
    const int fd = wl_display_get_fd(display_);
    // When the connection was last read (or found empty): a callback, or the buffer release, may
    // lie there unread, so neither a stall nor giving up is decided before one look past its time.
    std::optional<Clock::time_point> lookedAt;
    for (;;) {
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0) broken_ = true;
        // A stall ends once the overdue frame callback has arrived and cleared frame_.
        if (stalled_ && !frame_) {
            stalled_ = false;
            if (onStalled) onStalled(false);
        }
        if (broken_ || cancelled_) return false;
        if (ready()) return true;
        const auto stallAt = frameSent_ + std::chrono::milliseconds(stallMilliseconds);
        if (frame_ && !stalled_ && lookedAt && *lookedAt >= stallAt) {
            stalled_ = true;
            if (onStalled) onStalled(true);
        }
        // With a deadline, a stall ends the wait at once instead of waiting for giveUpAt.
        if (giveUpAt && lookedAt && (stalled_ || *lookedAt >= *giveUpAt)) return false;
        if (wl_display_prepare_read_queue(display_, queue_) != 0) continue;  // events came meanwhile
        wl_display_flush(display_);
        const auto now = Clock::now();
        std::optional<Clock::time_point> wakeAt;
        // A stalled wait polls with timeout 0, only to read what is already there before giving
        // up.
        if (giveUpAt) wakeAt = stalled_ ? now : *giveUpAt;
        if (frame_ && !stalled_) wakeAt = wakeAt ? std::min(*wakeAt, stallAt) : stallAt;
        int timeout = -1;  // no time to keep: until something arrives
        if (wakeAt) {
            // Rounded up, so a wait of 0.4 ms polls for 1 ms instead of 0 and does not spin; a
            // deadline already past gives 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wakeAt - now).count();
            timeout = static_cast<int>(std::max<long long>(left, 0));
        }
        pollfd watched[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        const int polled = poll(watched, 2, timeout);
        // read_events completes the earlier prepare_read; every other outcome must cancel that
        // read, or other readers of the display stay blocked.
        if (polled > 0 && (watched[0].revents & POLLIN)) {
            if (wl_display_read_events(display_) < 0) broken_ = true;
            // libwayland reads events for all queues from the socket, so the owner is told that
            // events for its own queue may be waiting.
            if (onEventsRead) onEventsRead();
        } else {
            wl_display_cancel_read(display_);
            // An error or hangup on the display fd without readable data marks the connection
            // broken.
            if (polled > 0 && (watched[0].revents & (POLLERR | POLLHUP))) broken_ = true;
        }
        lookedAt = Clock::now();
    }
}

// Example with two buffers and next_ at 1: if buffer 1 is busy and buffer 0 is free, 0 is
// returned.
int ShmBufferTarget::drawable() const {
    // The last frame's callback first (the compositor has shown it, and wants the next), then a
    // buffer the compositor has let go. It keeps the one it shows until another replaces it, so
    // after a frame that sent nothing (the buffer handed out before was not attached) the next in
    // turn may be the one on screen: the free one is taken instead.
    if (frame_) return -1;
    for (int i = 0; i < bufferCount(); ++i) {
        const int candidate = (next_ + i) % bufferCount();
        if (!buffers_[static_cast<std::size_t>(candidate)].busy) return candidate;
    }
    return -1;
}

int ShmBufferTarget::acquire() {
    int index = -1;
    waitFor([&] { return (index = drawable()) >= 0; }, std::nullopt);
    if (index < 0) index = next_;  // cancelled or disconnected: nothing is sent any more
    // next_ moves past the returned index so the next search starts after it: with two buffers,
    // taking 1 sets next_ to 0.
    next_ = (index + 1) % bufferCount();
    return index;
}

// Converts seconds to the clock's duration for the deadline; nullopt means no buffer came free in
// time, or the wait ended on a stall, a cancellation or a broken connection.
std::optional<int> ShmBufferTarget::acquireWithin(double seconds) {
    const auto giveUpAt =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    int index = -1;
    if (!waitFor([&] { return (index = drawable()) >= 0; }, giveUpAt)) return std::nullopt;
    next_ = (index + 1) % bufferCount();
    return index;
}

PresentTarget::Buffer ShmBufferTarget::buffer(int index) {
    const Slot& slot = buffers_.at(static_cast<std::size_t>(index));
    // The span covers the whole slot, width*height pixels, with a row stride of width.
    return {{slot.pixels, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)}, width_};
}

// Empty rects mean the whole buffer; surfaceDamage turns them into the list to damage within
// bounds. When that list is empty nothing is attached, the buffer stays free, and next_ may now
// point at the buffer on screen, which drawable allows for.
void ShmBufferTarget::present(int index, const std::vector<PixelRect>& rects) {
    if (cancelled_ || broken_) return;
    Slot& slot = buffers_.at(static_cast<std::size_t>(index));
    const PixelRect bounds{0, 0, width_, height_};
    const std::vector<PixelRect> damaged = surfaceDamage(rects.empty() ? std::vector<PixelRect>{bounds} : rects, bounds);
    if (damaged.empty()) return;
    wl_surface_attach(surface_, slot.buffer, 0, 0);
    long long pixels = 0;
    for (const PixelRect& r : damaged) {
        wl_surface_damage_buffer(surface_, r.x0, r.y0, r.width(), r.height());
        pixels += r.area();
    }
    static const wl_callback_listener frameListener{frameDone};
    // Only one frame callback is kept: an unfinished one is dropped and replaced, and the stall
    // clock restarts at frameSent_.
    if (frame_) wl_callback_destroy(frame_);
    frame_ = wl_surface_frame(surface_);
    frameSent_ = Clock::now();
    wl_callback_add_listener(frame_, &frameListener, this);
    wl_surface_commit(surface_);
    // Stays busy until the compositor's release event.
    slot.busy = true;
    // EAGAIN means the socket is full and the rest goes out on a later flush; any other failure
    // marks the target broken.
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) broken_ = true;
    ++presents_;
    rectanglesDamaged_ += damaged.size();
    pixelsDamaged_ += pixels;
}

// Sets cancelled_ and writes to the eventfd, so a waitFor blocked in poll wakes, sees cancelled_
// and returns false.
void ShmBufferTarget::cancelWaits() {
    cancelled_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
}

}  // namespace zorvik::desktop::wayland
