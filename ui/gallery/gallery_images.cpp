#include "ui/gallery/gallery_images.h"

#include <QBuffer>
#include <QFile>
#include <QRunnable>
#include <QThreadPool>
#include <QImageReader>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QRegularExpression>
#include <QStringList>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "distribution/theme_distribution.h"
#include "platform/graphics/gaussian_blur.h"
#include "ui/gallery/card_posters.h"
#include "ui/gallery/qt_image.h"
#include "ui/gallery/thumbnail_store.h"

namespace zorvik {

namespace {

// A poster a view may load: the file the main thread chose and the folder of its card.
struct PosterFile {
    std::filesystem::path file;
    std::filesystem::path cards;
};

// The poster files views may load, by store and theme, as chosen on the main thread; read by
// the decoding threads.
struct PosterFiles {
    std::mutex mutex;
    std::map<std::pair<int, std::string>, PosterFile> files;
};
PosterFiles& posterFiles() {
    static PosterFiles files;
    return files;
}

// One poster decoded on the provider's pool. It reports through a signal, so a response that
// Qt dropped in the meantime is simply not told; a request Qt cancelled (its card scrolled away
// while it waited) is answered empty without reading anything, so a fast scroll decodes only
// what stays on screen.
class PosterJob : public QObject, public QRunnable {
    Q_OBJECT
public:
    PosterJob(PosterFile file, QSize size, double radius, std::shared_ptr<std::atomic<bool>> cancelled)
        : file_(std::move(file)), size_(size), radius_(radius), cancelled_(std::move(cancelled)) {}
    void run() override {
        if (*cancelled_) {
            Q_EMIT done(QImage());
            return;
        }
        Q_EMIT done(file_.cards.empty() ? ThumbnailStore::load(file_.file, size_, radius_)
                                        : cardPosters::load(file_.cards, file_.file, size_, radius_));
    }
Q_SIGNALS:
    void done(const QImage& image);

private:
    PosterFile file_;
    QSize size_;
    double radius_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

class PosterResponse : public QQuickImageResponse {
public:
    PosterResponse(PosterJob& job, std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {
        connect(&job, &PosterJob::done, this, [this](const QImage& image) {
            image_ = image;
            Q_EMIT finished();
        });
    }
    QQuickTextureFactory* textureFactory() const override {
        return QQuickTextureFactory::textureFactoryForImage(image_);
    }
    void cancel() override { *cancelled_ = true; }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
    QImage image_;
};

// Qt runs an image provider of the plain kind on its one image reader thread, so posters would
// decode one after another however many cores wait; this one hands each to a small pool and
// the first screenful arrives in a fraction of the time. It only reads files the main thread
// chose, from the card cache where it can.
class PosterProvider : public QQuickAsyncImageProvider {
public:
    PosterProvider() {
        // Two threads leave the GUI thread and the wallpapers' renderers their cores.
        pool_.setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 2));
    }
    ~PosterProvider() override { pool_.waitForDone(); }
    QQuickImageResponse* requestImageResponse(const QString& path, const QSize& requestedSize) override {
        // <store>/<theme id>/<radius>/<file tag>
        const QStringList parts = path.split(QLatin1Char('/'));
        bool numberOK = false, radiusOK = false;
        const int number = parts.value(0).toInt(&numberOK);
        const double radius = parts.value(2).toDouble(&radiusOK);
        PosterFile file;
        if (parts.size() == 4 && numberOK && radiusOK && !requestedSize.isEmpty()) {
            PosterFiles& known = posterFiles();
            std::lock_guard lock(known.mutex);
            if (const auto found = known.files.find({number, parts[1].toStdString()}); found != known.files.end())
                file = found->second;
        }
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        auto* job = new PosterJob(std::move(file), requestedSize, radius, cancelled);
        auto* response = new PosterResponse(*job, std::move(cancelled));
        pool_.start(job);
        return response;
    }

private:
    QThreadPool pool_;
};

int shadowMargin(double blurRadius) { return static_cast<int>(std::ceil(blurRadius * 1.5)) + 1; }

// A rounded rectangle large enough that the middle row and column of its blur are the full
// interior, so the BorderImage may stretch them.
class ShadowProvider : public QQuickImageProvider {
public:
    ShadowProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& path, QSize* size, const QSize&) override {
        const QStringList parts = path.split(QLatin1Char('/'));
        bool opacityOK = false, radiusOK = false;
        const double opacity = parts.value(0).toDouble(&opacityOK);
        const double radius = parts.value(1).toDouble(&radiusOK);
        if (parts.size() != 2 || !opacityOK || !radiusOK || radius < 0 || radius > 64) return {};
        const int margin = shadowMargin(radius);
        const int side = 2 * shadowBorder(radius) + 2;
        QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(0, 0, 0, std::clamp(opacity, 0.0, 1.0)));
            painter.drawRoundedRect(QRectF(margin, margin, side - 2 * margin, side - 2 * margin), cardCornerRadius,
                                    cardCornerRadius);
        }
        // A shadow's radius is twice the Gaussian's deviation.
        const ImageRef blurred = gaussianBlur(*imageFromQt(canvas), radius / 2);
        QImage image = qtFromImage(*blurred).copy();
        if (size) *size = image.size();
        return image;
    }
};

// The one-colour symbols of the gallery's folder drawn in a colour the view chooses, so that an
// icon keeps its contrast on whatever it lies on (a selected row's accent fill among others).
class SymbolProvider : public QQuickImageProvider {
public:
    SymbolProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& path, QSize* size, const QSize& requestedSize) override {
        // <rrggbb>/<file name>.svg
        static const QRegularExpression valid(QStringLiteral("^([0-9a-fA-F]{6})/([a-z0-9.]+\\.svg)$"));
        const QRegularExpressionMatch match = valid.match(path);
        if (!match.hasMatch() || match.captured(2).contains(QStringLiteral(".."))) return {};
        QFile file(QStringLiteral(":/qt/qml/Zorvik/Gallery/") + match.captured(2));
        if (!file.open(QIODevice::ReadOnly)) return {};
        static const QRegularExpression paint(QStringLiteral("(fill|stroke)=\"#[0-9a-fA-F]{6}\""));
        QString text = QString::fromUtf8(file.readAll());
        text.replace(paint, QStringLiteral("\\1=\"#") + match.captured(1) + QStringLiteral("\""));
        QByteArray bytes = text.toUtf8();
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "svg");
        if (!requestedSize.isEmpty()) reader.setScaledSize(requestedSize);
        QImage image = reader.read();
        if (size) *size = image.size();
        return image;
    }
};

}  // namespace

int shadowBorder(double blurRadius) { return 2 * shadowMargin(blurRadius) + static_cast<int>(cardCornerRadius); }

void addGalleryImageProviders(QQmlEngine& engine) {
    if (!engine.imageProvider(QStringLiteral("poster"))) engine.addImageProvider(QStringLiteral("poster"), new PosterProvider);
    if (!engine.imageProvider(QStringLiteral("shadow"))) engine.addImageProvider(QStringLiteral("shadow"), new ShadowProvider);
    if (!engine.imageProvider(QStringLiteral("symbol"))) engine.addImageProvider(QStringLiteral("symbol"), new SymbolProvider);
}

int servePosters() {
    static std::atomic<int> next = 0;
    return ++next;
}

void withdrawPosters(int number) {
    PosterFiles& known = posterFiles();
    std::lock_guard lock(known.mutex);
    std::erase_if(known.files, [number](const auto& entry) { return entry.first.first == number; });
}

QString posterSource(int number, ThumbnailStore& store, const std::string& id, double radius) {
    const auto file = store.posterFile(id);
    if (!file) return {};
    {
        PosterFiles& known = posterFiles();
        std::lock_guard lock(known.mutex);
        known.files[{number, id}] = PosterFile{*file, store.cardFolder()};
    }
    return QStringLiteral("image://poster/%1/%2/%3/%4")
        .arg(number)
        .arg(QString::fromStdString(id))
        .arg(radius)
        .arg(qHash(QString::fromStdString(file->string())), 0, 16);
}

}  // namespace zorvik

#include "gallery_images.moc"
