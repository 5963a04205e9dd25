#include "ui/gallery/scene_preview_poster.h"

#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "platform/graphics/gaussian_blur.h"
#include "ui/gallery/qt_image.h"

namespace zorvik {

ImageRef ScenePreviewPoster::read(const std::filesystem::path& file) {
    QImageReader reader(QString::fromStdString(file.string()));
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return nullptr;
    return imageFromQt(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

int ScenePreviewPoster::margin(double scale) { return static_cast<int>(std::lround(marginPoints * scale)); }

ImageRef ScenePreviewPoster::make(const Image* source, int width, int height, double scale) {
    const int m = margin(scale);
    QImage canvas(std::max(1, width + 2 * m), std::max(1, height + 2 * m), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    if (source && source->pixelFormat() == PixelFormat::bgra8 && source->width() > 0 && source->height() > 0) {
        // Aspect fill: the source covers the canvas, centred, its overflow cut off.
        const double fill = std::max(double(canvas.width()) / source->width(), double(canvas.height()) / source->height());
        const QSizeF drawn(source->width() * fill, source->height() * fill);
        const QRectF target((canvas.width() - drawn.width()) / 2, (canvas.height() - drawn.height()) / 2,
                            drawn.width(), drawn.height());
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(target, qtFromImage(*source));
    }
    const ImageRef filled = imageFromQt(canvas);
    return gaussianBlur(*filled, blurPoints * scale);
}

}  // namespace zorvik
