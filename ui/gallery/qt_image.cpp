/*
 * Converts between Qt images and the engine's images: one direction copies the rows, the other
 * wraps the engine's bytes without copying.
 */
#include "ui/gallery/qt_image.h"

#include <cstring>
#include <vector>

namespace zorvik {

ImageRef imageFromQt(const QImage& image) {
    Image::Description description;
    description.width = image.width();
    description.height = image.height();
    description.bytesPerRow = static_cast<std::size_t>(image.width()) * 4;
    // Rows are copied one at a time so the engine's rows are packed at exactly width × 4 bytes,
    // whatever QImage's stride; a 3-pixel-wide image gives 12 bytes per row.
    std::vector<std::uint8_t> bytes(description.bytesPerRow * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(bytes.data() + y * description.bytesPerRow, image.constScanLine(y), description.bytesPerRow);
    return Image::make(description, std::move(bytes));
}

QImage qtFromImage(const Image& image) {
    // This constructor neither copies nor owns the buffer, so the QImage must not outlive `image`.
    return QImage(image.data(), image.width(), image.height(), static_cast<qsizetype>(image.bytesPerRow()),
                  QImage::Format_ARGB32_Premultiplied);
}

}  // namespace zorvik
