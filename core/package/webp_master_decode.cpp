#include "core/package/webp_master_decode.h"

#include <sys/mman.h>
#include <unistd.h>
#include <webp/decode.h>

#include <algorithm>
#include <memory>

namespace zorvik {

namespace {

struct DecoderDeleter {
    void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Rows to finish per slice of compressed data: small enough to keep the output window a few
// MiB, large enough that the per-call cost stays negligible.
constexpr double kRowsPerSlice = 128;
constexpr std::size_t kMinSlice = 16 * 1024;
constexpr std::size_t kMaxSlice = 8 * 1024 * 1024;

}  // namespace

bool decodeWebPIntoFileMapping(std::span<const std::uint8_t> data, std::uint8_t* pixels, int width, int height,
                               bool forceOpaque) {
    const std::size_t stride = 4 * static_cast<std::size_t>(width);
    const std::size_t size = stride * static_cast<std::size_t>(height);
    WebPDecBuffer output;
    if (!WebPInitDecBuffer(&output)) return false;
    output.colorspace = MODE_RGBA;
    output.is_external_memory = 1;
    output.u.RGBA.rgba = pixels;
    output.u.RGBA.stride = static_cast<int>(stride);
    output.u.RGBA.size = size;
    const std::unique_ptr<WebPIDecoder, DecoderDeleter> decoder(WebPINewDecoder(&output));
    if (!decoder) return false;

    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto base = reinterpret_cast<std::uintptr_t>(pixels);
    std::size_t fed = 0, slice = kMinSlice;
    int finishedRows = 0;
    std::uintptr_t released = (base + page - 1) / page * page;
    for (;;) {
        fed = std::min(data.size(), fed + slice);
        // The caller's buffer grows in place: libwebp reads it without copying.
        const VP8StatusCode status = WebPIUpdate(decoder.get(), data.data(), fed);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) return false;
        int lastRow = 0;
        if (!WebPIDecGetRGB(decoder.get(), &lastRow, nullptr, nullptr, nullptr)) lastRow = 0;
        if (lastRow > finishedRows) {
            if (forceOpaque)
                for (std::size_t i = stride * static_cast<std::size_t>(finishedRows) + 3;
                     i < stride * static_cast<std::size_t>(lastRow); i += 4)
                    pixels[i] = 255;
            finishedRows = lastRow;
            // Finished pages stay in the file; only the process's hold on them goes.
            const std::uintptr_t end = (base + stride * static_cast<std::size_t>(lastRow)) / page * page;
            if (end > released) {
                ::madvise(reinterpret_cast<void*>(released), end - released, MADV_DONTNEED);
                released = end;
            }
            const double rowsPerByte = static_cast<double>(finishedRows) / static_cast<double>(fed);
            slice = std::clamp(static_cast<std::size_t>(kRowsPerSlice / rowsPerByte), kMinSlice, kMaxSlice);
        }
        if (status == VP8_STATUS_OK) return finishedRows == height;
        if (fed == data.size()) return false;  // all data given and still not finished: truncated
    }
}

}  // namespace zorvik
