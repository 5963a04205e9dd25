#include "ui/gallery/scene_preview_poster.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>

#include "platform/graphics/cairo_image.h"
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
    // Drawn with Cairo, not QPainter: the poster is made on a background thread, where QPainter
    // reaches for the application's font and may outlive the application object.
    const int m = margin(scale);
    const int canvasWidth = std::max(1, width + 2 * m), canvasHeight = std::max(1, height + 2 * m);
    CairoSurfacePtr canvas(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvasWidth, canvasHeight));
    // A size Cairo refuses (or no memory): no poster, as for an unreadable file.
    if (cairo_surface_status(canvas.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    cairo_t* cr = cairo_create(canvas.get());
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    if (source && source->pixelFormat() == PixelFormat::bgra8 && source->width() > 0 && source->height() > 0) {
        // Aspect fill: the source covers the canvas, centred, its overflow cut off.
        const double fill = std::max(double(canvasWidth) / source->width(), double(canvasHeight) / source->height());
        const CairoSurfacePtr picture = cairoSurfaceForImage(*source);
        cairo_translate(cr, (canvasWidth - source->width() * fill) / 2, (canvasHeight - source->height() * fill) / 2);
        cairo_scale(cr, fill, fill);
        cairo_set_source_surface(cr, picture.get(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(canvas.get());
    const ImageRef filled = imageFromARGB32(cairo_image_surface_get_data(canvas.get()), canvasWidth, canvasHeight,
                                            static_cast<std::size_t>(cairo_image_surface_get_stride(canvas.get())),
                                            false, ColorSpace::sRGB());
    return gaussianBlur(*filled, blurPoints * scale);
}

}  // namespace zorvik
