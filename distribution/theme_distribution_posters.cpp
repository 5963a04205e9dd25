// Posters: the catalog's thumbnail of a theme, cached under its digest in "Posters", or the
// built-in thumbnail when the catalog's is the same picture or not fetched yet.
#include <system_error>

#include "base/files.h"
#include "distribution/theme_distribution.h"
#include "distribution/theme_downloader.h"
#include "distribution/theme_id.h"

namespace zorvik {

namespace fs = std::filesystem;

namespace {

bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

void ThemeDistribution::makeCardsQuietly(const PosterCards& cards, const fs::path& poster) {
    try {
        cards(poster);
    } catch (const std::exception&) {
        // The copies are a cache: the gallery makes them on its first request instead.
    }
}

std::optional<fs::path> ThemeDistribution::cachedPoster(const CatalogTheme& theme) const {
    // The digest names a file; the fallback catalog is not verified, so its form is checked here.
    if (!isSha256Text(theme.thumbnail.sha256)) return std::nullopt;
    return place("Posters") / (theme.thumbnail.sha256 + ".jpg");
}

std::optional<fs::path> ThemeDistribution::posterURL(std::string_view id) const {
    if (const CatalogTheme* theme = findCatalogTheme(id)) {
        if (const auto cached = cachedPoster(*theme); cached && fileExists(*cached)) return cached;
    }
    if (environment_.resources && isValidThemeID(id)) {
        fs::path builtIn = *environment_.resources / "Gallery" / "thumbs" / (std::string(id) + ".jpg");
        if (fileExists(builtIn)) return builtIn;
    }
    return std::nullopt;
}

void ThemeDistribution::requestPoster(const std::string& id) {
    const CatalogTheme* theme = findCatalogTheme(id);
    if (!theme || !downloader_ || posterTasks_.contains(id)) return;
    const auto cached = cachedPoster(*theme);
    if (!cached || fileExists(*cached)) return;
    for (const auto& builtIn : bundledFallback_) {
        if (builtIn.id != id) continue;
        if (builtIn.thumbnail.sha256 == theme->thumbnail.sha256 && posterURL(id)) return;  // the same picture
        break;
    }
    posterTasks_.insert(id);
    posterJob(*theme, id);
}

void ThemeDistribution::makePosterCards(const fs::path& poster, std::function<void()> then) {
    if (!posterCards_) return then();
    libraryQueue_.post([weak = weak_from_this(), cards = posterCards_, poster, then = std::move(then)] {
        makeCardsQuietly(cards, poster);
        dispatchMain([weak, then] {
            if (weak.lock()) then();
        });
    });
}

void ThemeDistribution::posterJob(const CatalogTheme& theme, const std::string& id) {
    downloader_->downloadAsset(
        theme.thumbnail, CancellationToken(), [](double) {},
        [weak = weak_from_this(), target = *cachedPoster(theme), id](Outcome<fs::path> outcome) {
            dispatchMain([weak, target, id, outcome = std::move(outcome)] {
                auto self = weak.lock();
                if (!outcome.ok()) {
                    if (self) self->posterTasks_.erase(id);  // tried again at the next request
                    return;
                }
                const fs::path& downloaded = outcome.value();
                if (!self) return removeItemQuietly(downloaded);
                try {
                    createPrivateDirectory(target.parent_path());
                    std::error_code error;
                    // Files are named by content: one already there is the same picture.
                    if (!fs::exists(target, error)) {
                        fs::rename(downloaded, target, error);
                        if (error) throw FileError(target.string(), "Could not move the poster (" + error.message() + ")");
                    }
                    // Announced with its cards made, so the gallery's first look at it reads them.
                    self->makePosterCards(target, [weak] {
                        if (auto service = weak.lock()) service->postCatalogChanged();
                    });
                } catch (const std::exception&) {
                    // Swallowed: nothing is shown, and the next request tries again.
                }
                removeItemQuietly(downloaded);
                self->posterTasks_.erase(id);
            });
        });
}

}  // namespace zorvik
