#include "platform/graphics/image.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace zorvik {

bool alphaInfoHasAlpha(AlphaInfo info) {
    switch (info) {
        case AlphaInfo::premultipliedLast:
        case AlphaInfo::premultipliedFirst:
        case AlphaInfo::last:
        case AlphaInfo::first:
        case AlphaInfo::alphaOnly:
            return true;
        default:
            return false;
    }
}

std::size_t bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::bgra8:
        case PixelFormat::rgba8: return 4;
        case PixelFormat::gray8: return 1;
        case PixelFormat::rgba16f: return 8;
    }
    return 4;
}

std::uint64_t Image::nextId() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

Image::Image(Description d, std::shared_ptr<const void> storage, const std::uint8_t* data)
    : d_(std::move(d)), storage_(std::move(storage)), data_(data), id_(nextId()) {}

std::shared_ptr<const Image> Image::make(Description description, std::shared_ptr<const void> storage,
                                         const std::uint8_t* data) {
    if (description.width <= 0 || description.height <= 0 || data == nullptr)
        throw std::invalid_argument("Image needs a positive size and pixels");
    // A short row would let every reader of row(y) run past the pixels.
    if (description.bytesPerRow < static_cast<std::size_t>(description.width) * bytesPerPixel(description.format))
        throw std::invalid_argument("Image rows are shorter than their width");
    return std::shared_ptr<const Image>(new Image(std::move(description), std::move(storage), data));
}

void Image::releaseRows(int first, int end) const {
    if (!d_.fileBacked) return;
    first = std::clamp(first, 0, d_.height);
    end = std::clamp(end, first, d_.height);
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Only pages that lie wholly inside the rows: a page shared with a row kept stays.
    const auto from = reinterpret_cast<std::uintptr_t>(row(first));
    const auto to = reinterpret_cast<std::uintptr_t>(data_ + static_cast<std::size_t>(end) * d_.bytesPerRow);
    const std::uintptr_t start = (from + page - 1) / page * page, stop = to / page * page;
    if (stop > start) ::madvise(reinterpret_cast<void*>(start), stop - start, MADV_DONTNEED);
}

std::shared_ptr<const Image> Image::make(Description description, std::vector<std::uint8_t> bytes) {
    if (description.height <= 0) throw std::invalid_argument("Image needs a positive size and pixels");
    if (bytes.size() < description.bytesPerRow * static_cast<std::size_t>(description.height))
        throw std::invalid_argument("Image pixels are shorter than their description");
    auto storage = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
    const std::uint8_t* data = storage->data();
    return make(std::move(description), std::shared_ptr<const void>(storage, storage.get()), data);
}

}  // namespace zorvik
