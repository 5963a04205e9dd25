#pragma once

// The poster images of the cards and the display tiles. The file is the one the distribution
// service names for a theme (its downloaded poster, else the built-in thumbnail); only valid
// theme ids are looked up, so a view can never make the store read an arbitrary path. A poster
// is decoded straight to the size it is shown at, cropped to fill it and given its rounded
// corners here, because the software scene graph cannot clip round.
//
// Cache: decoded images keyed by (file, size, corner radius), least recently used first out,
// bounded by their bytes; a file is read once while one of its images is cached. When a theme's
// file changes (the downloaded poster replaces the built-in one) the old file's images leave.
//
// Missing posters: a shown card asks the service for its poster at most once per theme per
// retry interval, so a refused download is not asked for again on every announcement.

#include <QImage>
#include <QSize>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace zorvik {

class ThemeDistribution;

class ThumbnailStore {
public:
    struct Options {
        std::size_t budgetBytes = 64u << 20;
        double retrySeconds = 30;
        std::function<double()> clock;  // seconds; host time when empty
        // Where card-sized copies of the posters are kept (cardPosters); empty: "Cards" in the
        // distribution service's folder.
        std::filesystem::path cardFolder;
    };
    // The most a poster file may hold: the catalog's cap for thumbnails.
    static constexpr std::int64_t maxFileBytes = 5'000'000;

    ThumbnailStore(std::shared_ptr<ThemeDistribution> distribution, Options options);

    // The theme's poster filling `size` (pixels) with corners cut at `radius` pixels; a null
    // image when the theme has no readable poster (tried again on the next call).
    QImage image(const std::string& id, QSize size, double radius);

    // The file a theme's poster is read from; none while it has none (asked for then).
    std::optional<std::filesystem::path> posterFile(const std::string& id);

    // The folder of the card-sized copies; empty when the service has no folder of its own.
    std::filesystem::path cardFolder() const;

    std::size_t cachedBytes() const { return bytes_; }
    std::size_t fileLoads() const { return fileLoads_; }

    // Reads, decodes, crops and rounds one poster file; null on any refusal. Exposed for the
    // benchmark.
    static QImage load(const std::filesystem::path& file, QSize size, double radius);
    // A decoded picture scaled to cover `size`, cropped to its middle and given its corners.
    static QImage fit(QImage image, QSize size, double radius);
    // The smallest size of the picture's shape that covers `size`.
    static QSize coverSize(QSize source, QSize size);

private:
    // image() in two steps: the cached image, else the file to load (none: the theme has no
    // poster yet, which is asked for); then what load() made of that file.
    struct Lookup {
        QImage image;
        std::optional<std::filesystem::path> file;
    };
    Lookup lookup(const std::string& id, QSize size, double radius);
    void keep(const std::filesystem::path& file, QSize size, double radius, QImage image);
    struct Key {
        std::string file;
        int width = 0, height = 0;
        double radius = 0;
        bool operator<(const Key& other) const {
            return std::tie(file, width, height, radius) < std::tie(other.file, other.width, other.height, other.radius);
        }
    };
    struct Entry {
        QImage image;
        std::list<Key>::iterator use;
    };
    void askForPoster(const std::string& id);
    void forgetFile(const std::string& file);
    void trim();
    double now() const;

    std::shared_ptr<ThemeDistribution> distribution_;
    Options options_;
    std::map<Key, Entry> images_;
    std::list<Key> uses_;  // most recent first
    std::size_t bytes_ = 0;
    std::size_t fileLoads_ = 0;
    std::unordered_map<std::string, std::string> fileOfTheme_;  // the file last shown per theme
    std::unordered_map<std::string, double> askedAt_;            // the last poster request per theme
};

}  // namespace zorvik
