#include "ui/gallery/card_posters.h"

#include <sys/stat.h>

#include <QBuffer>
#include <QCryptographicHash>

#include <cstdint>
#include <span>
#include <system_error>

#include "base/files.h"
#include "distribution/theme_distribution.h"
#include "ui/gallery/thumbnail_store.h"

namespace zorvik::cardPosters {

namespace fs = std::filesystem;

namespace {

// A card covers a request no larger than itself; a larger one (a huge window, a dense screen)
// reads the poster, which still decodes reduced in the DCT.
bool covers(QSize size) { return size.width() <= cardSize.width() && size.height() <= cardSize.height(); }

QImage cardOf(const fs::path& poster) { return ThumbnailStore::load(poster, cardSize, 0); }

bool write(const fs::path& folder, const fs::path& card, const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Opaque: the card's corners are cut when it is shown, at the size shown.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 90)) return false;
    try {
        createPrivateDirectory(folder);
        writeFileAtomically(card, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                            static_cast<std::size_t>(bytes.size())),
                            0600);
        return true;
    } catch (const std::exception&) {
        return false;  // the poster itself is read again next time
    }
}

}  // namespace

fs::path folderIn(const fs::path& distributionFolder) {
    return distributionFolder.empty() ? distributionFolder : distributionFolder / "Cards";
}

void makeAtInstall(ThemeDistribution& distribution) {
    const fs::path folder = folderIn(distribution.environment().distributionFolder);
    if (folder.empty()) return;
    distribution.setPosterCards([folder](const fs::path& poster) { return make(folder, poster); });
}

std::optional<fs::path> cardFile(const fs::path& folder, const fs::path& poster) {
    struct stat info {};
    if (::stat(poster.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(QByteArray::fromStdString(poster.string()));
    digest.addData(QByteArray::number(static_cast<qlonglong>(info.st_size)));
    digest.addData(QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_sec)));
    digest.addData(QByteArray::number(static_cast<qlonglong>(info.st_mtim.tv_nsec)));
    return folder / (digest.result().toHex().left(32).toStdString() + ".jpg");
}

bool make(const fs::path& folder, const fs::path& poster) {
    const auto card = cardFile(folder, poster);
    if (!card) return false;
    std::error_code error;
    if (fs::is_regular_file(*card, error)) return true;
    const QImage image = cardOf(poster);
    return !image.isNull() && write(folder, *card, image);
}

QImage load(const fs::path& folder, const fs::path& poster, QSize size, double radius) {
    if (size.isEmpty()) return {};
    if (!covers(size)) return ThumbnailStore::load(poster, size, radius);
    const auto card = cardFile(folder, poster);
    if (!card) return {};
    if (QImage image = ThumbnailStore::load(*card, size, radius); !image.isNull()) return image;
    // No card yet (or an unreadable one, which is replaced).
    const QImage made = cardOf(poster);
    if (made.isNull()) return {};
    write(folder, *card, made);
    return ThumbnailStore::fit(made, size, radius);
}

}  // namespace zorvik::cardPosters
