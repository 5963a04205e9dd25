#include "ui/gallery/thumbnail_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <cmath>

#include "base/host_time.h"
#include "ui/gallery/card_posters.h"
#include "distribution/theme_distribution.h"
#include "distribution/theme_id.h"

namespace zorvik {

namespace {

// The whole file when it is a regular file within the cap. Opened without blocking, so a FIFO
// put in the poster's place cannot hang the main thread, and checked on the open descriptor.
QByteArray readPosterFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    QByteArray bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        info.st_size <= ThumbnailStore::maxFileBytes) {
        bytes.resize(static_cast<qsizetype>(info.st_size));
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (got <= 0) break;
            done += got;
        }
        bytes.resize(done);
    }
    ::close(fd);
    return bytes;
}

// Rounds the corners of a premultiplied image in place: outside a quarter circle of `radius`
// pixels the picture fades out over one pixel. Only the four corner squares are touched, which
// costs far less than painting a clip path over the whole picture.
void cutCorners(QImage& image, double radius) {
    radius = std::min({radius, image.width() / 2.0, image.height() / 2.0});
    if (radius <= 0) return;
    const int span = static_cast<int>(std::ceil(radius));
    for (int dy = 0; dy < span; ++dy) {
        for (int dx = 0; dx < span; ++dx) {
            // The pixel's centre against the circle's centre, in the top-left corner's frame.
            const double x = radius - (dx + 0.5), y = radius - (dy + 0.5);
            if (x <= 0 || y <= 0) continue;
            const double coverage = std::clamp(radius - std::hypot(x, y) + 0.5, 0.0, 1.0);
            if (coverage >= 1) continue;
            const int xs[2] = {dx, image.width() - 1 - dx};
            const int ys[2] = {dy, image.height() - 1 - dy};
            for (const int py : ys) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
                for (const int px : xs) {
                    const QRgb p = line[px];
                    const auto scale = [coverage](int channel) { return int(std::lround(channel * coverage)); };
                    line[px] = qRgba(scale(qRed(p)), scale(qGreen(p)), scale(qBlue(p)), scale(qAlpha(p)));
                }
            }
        }
    }
}

}  // namespace

ThumbnailStore::ThumbnailStore(std::shared_ptr<ThemeDistribution> distribution, Options options)
    : distribution_(std::move(distribution)), options_(std::move(options)) {}

std::filesystem::path ThumbnailStore::cardFolder() const {
    if (!options_.cardFolder.empty()) return options_.cardFolder;
    return cardPosters::folderIn(distribution_->environment().distributionFolder);
}

double ThumbnailStore::now() const { return options_.clock ? options_.clock() : hostTime(); }

QImage ThumbnailStore::load(const std::filesystem::path& file, QSize size, double radius) {
    if (size.isEmpty()) return {};
    QByteArray bytes = readPosterFile(file);
    if (bytes.isEmpty()) return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);  // the format by the content, never by the name
    const QSize source = reader.size();
    if (source.isValid() && !source.isEmpty()) {
        const QSize box = coverSize(source, size);
        // A JPEG decodes at 1/2, 1/4 or 1/8 of its size in the DCT for little more than the
        // entropy decoding: ask for the smallest of those that still covers the box, so the
        // full-size picture never exists in memory, and scale the rest smoothly below.
        int denominator = 1;
        while (denominator < 8 && source.width() / (denominator * 2) >= box.width() &&
               source.height() / (denominator * 2) >= box.height())
            denominator *= 2;
        reader.setScaledSize(QSize((source.width() + denominator - 1) / denominator,
                                   (source.height() + denominator - 1) / denominator));
    }
    return fit(reader.read(), size, radius);
}

QSize ThumbnailStore::coverSize(QSize source, QSize size) {
    const double fill = std::max(double(size.width()) / source.width(), double(size.height()) / source.height());
    return QSize(std::max(size.width(), int(std::ceil(source.width() * fill - 1e-9))),
                 std::max(size.height(), int(std::ceil(source.height() * fill - 1e-9))));
}

QImage ThumbnailStore::fit(QImage image, QSize size, double radius) {
    if (image.isNull() || image.size().isEmpty() || size.isEmpty()) return {};
    const QSize box = coverSize(image.size(), size);
    if (image.size() != box) image = image.scaled(box, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (box != size)
        image = image.copy(QRect((box.width() - size.width()) / 2, (box.height() - size.height()) / 2, size.width(),
                                 size.height()));
    image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    cutCorners(image, radius);
    return image;
}

void ThumbnailStore::askForPoster(const std::string& id) {
    const double time = now();
    const auto asked = askedAt_.find(id);
    if (asked != askedAt_.end() && time - asked->second < options_.retrySeconds) return;
    askedAt_[id] = time;
    distribution_->requestPoster(id);
}

std::optional<std::filesystem::path> ThumbnailStore::posterFile(const std::string& id) {
    if (!isValidThemeID(id)) return std::nullopt;
    askForPoster(id);
    return distribution_->posterURL(id);
}

ThumbnailStore::Lookup ThumbnailStore::lookup(const std::string& id, QSize size, double radius) {
    if (size.isEmpty()) return {};
    const auto file = posterFile(id);
    if (!file) return {};
    const std::string path = file->string();
    // A theme that moved to another file (its downloaded poster arrived) no longer needs the old one.
    if (auto shown = fileOfTheme_.find(id); shown != fileOfTheme_.end() && shown->second != path) {
        forgetFile(shown->second);
        shown->second = path;
    } else if (shown == fileOfTheme_.end()) {
        fileOfTheme_.emplace(id, path);
    }

    const Key key{path, size.width(), size.height(), radius};
    if (auto found = images_.find(key); found != images_.end()) {
        uses_.splice(uses_.begin(), uses_, found->second.use);
        return {found->second.image, file};
    }
    return {QImage(), file};
}

void ThumbnailStore::keep(const std::filesystem::path& file, QSize size, double radius, QImage image) {
    ++fileLoads_;
    if (image.isNull()) return;  // not remembered: the next request tries again
    const Key key{file.string(), size.width(), size.height(), radius};
    if (images_.contains(key)) return;  // two requests for one picture
    uses_.push_front(key);
    bytes_ += static_cast<std::size_t>(image.sizeInBytes());
    images_.emplace(key, Entry{std::move(image), uses_.begin()});
    trim();
}

QImage ThumbnailStore::image(const std::string& id, QSize size, double radius) {
    Lookup found = lookup(id, size, radius);
    if (!found.image.isNull() || !found.file) return found.image;
    QImage loaded = load(*found.file, size, radius);
    keep(*found.file, size, radius, loaded);
    return loaded;
}

void ThumbnailStore::forgetFile(const std::string& file) {
    for (auto it = images_.lower_bound(Key{file, 0, 0, 0}); it != images_.end() && it->first.file == file;) {
        bytes_ -= static_cast<std::size_t>(it->second.image.sizeInBytes());
        uses_.erase(it->second.use);
        it = images_.erase(it);
    }
}

void ThumbnailStore::trim() {
    // The newest image stays even when it alone is over the budget: the view is showing it.
    while (bytes_ > options_.budgetBytes && uses_.size() > 1) {
        const auto found = images_.find(uses_.back());
        bytes_ -= static_cast<std::size_t>(found->second.image.sizeInBytes());
        images_.erase(found);
        uses_.pop_back();
    }
}

}  // namespace zorvik
