// Installs, updates, cancellation and removal of themes, with the per-theme states the gallery
// shows.
#include <exception>

#include "base/files.h"
#include "distribution/distribution_error.h"
#include "distribution/theme_distribution.h"
#include "distribution/theme_downloader.h"
#include "distribution/version_number.h"

namespace zorvik {

namespace fs = std::filesystem;

namespace {

// A null error or any other exception type counts as no cancellation; rethrowing is the only way
// to test the stored type.
bool isCancellation(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

std::exception_ptr errorOf(DistributionError::Kind kind) { return std::make_exception_ptr(DistributionError(kind)); }

// A progress sink for any thread: the report travels to the main queue by itself, so the
// transfer's thread never holds (and never drops the last reference to) the service.
std::function<void(double)> progressSink(std::weak_ptr<ThemeDistribution> weak, std::string id,
                                         void (ThemeDistribution::*apply)(const std::string&, double)) {
    // The returned function holds only a weak pointer and sends each report to the main queue on
    // its own, so reports from a service already gone are dropped.
    return [weak = std::move(weak), id = std::move(id), apply](double fraction) {
        dispatchMain([weak, id, apply, fraction] {
            if (auto self = weak.lock()) ((*self).*apply)(id, fraction);
        });
    };
}

}  // namespace

// Checks run in order: missing or disabled, then too old an app, then an existing package, then a
// running install to join, then missing parts; only the last one posts the notification.
void ThemeDistribution::install(const std::string& id, bool update, Completion<fs::path> completion) {
    // Refusals that change nothing.
    const auto theme = catalogTheme(id);
    if (!theme || theme->isDisabled()) return completion(errorOf(DistributionError::Kind::disabled));
    if (VersionNumber(appShortVersion()) < VersionNumber(theme->minAppVersion))
        return completion(errorOf(DistributionError::Kind::incompatible));
    // With update false, an installed or built-in package answers at once even when the catalog
    // has a newer version.
    if (const auto package = packageURL(id); package && !(update && updateAvailable(id))) return completion(*package);

    // A joined caller gets the same outcome, after the first caller's completion.
    if (const auto running = tasks_.find(id); running != tasks_.end()) {
        running->second->joined.push_back(std::move(completion));
        return;
    }
    // A failed state is shown, but no task is kept, so the next call tries again.
    if (!downloader_ || !library_) {
        setState(id, State::failed(DistributionError::description(DistributionError::Kind::unconfigured)));
        postCatalogChanged();
        return completion(errorOf(DistributionError::Kind::unconfigured));
    }
    setState(id, State::queued());
    postCatalogChanged();
    auto task = std::make_shared<InstallTask>();
    // The task is registered before the download starts, so a second call made meanwhile joins it
    // and remove() refuses the theme.
    tasks_[id] = task;
    installJob(*theme, id, task, [weak = weak_from_this(), id, task, completion = std::move(completion)](
                                     Outcome<fs::path> outcome) {
        // The finish holds a weak pointer: when the service is gone, no state changes and no
        // completion runs.
        if (auto self = weak.lock()) self->installEnded(id, task, completion, outcome);
    });
}

void ThemeDistribution::installEnded(const std::string& id, const std::shared_ptr<InstallTask>& task,
                                     const Completion<fs::path>& completion, const Outcome<fs::path>& outcome) {
    // The task goes first, so late progress reports are ignored, remove() is allowed again, and a
    // completion that calls install() starts a new task.
    tasks_.erase(id);
    if (outcome.ok()) {
        setState(id, std::nullopt);
        environment_.activity->recordActivity(UsageEvent::download);
        environment_.activity->breadcrumb("download", "installed", id);
    } else if (isCancellation(outcome.error())) {
        // A cancellation clears the state without a failure event or message.
        setState(id, std::nullopt);
    } else {
        setState(id, State::failed(message(outcome.error())));
        environment_.activity->recordActivity(UsageEvent::failure);
    }
    postCatalogChanged();
    completion(outcome);
    for (const auto& joined : task->joined) joined(outcome);
}

void ThemeDistribution::installJob(const CatalogTheme& theme, const std::string& id,
                                   const std::shared_ptr<InstallTask>& task, InstallFinish finish) {
    downloader_->downloadAsset(
        theme.archive, task->token, progressSink(weak_from_this(), id, &ThemeDistribution::applyProgress),
        [weak = weak_from_this(), theme, id, task, finish = std::move(finish)](Outcome<fs::path> outcome) {
            // The downloader may complete on another thread; everything after this runs on the
            // main queue.
            dispatchMain([weak, theme, id, task, finish, outcome = std::move(outcome)] {
                auto self = weak.lock();
                if (!self) {
                    // With no service left, the downloaded archive is deleted so it does not stay
                    // in the downloads folder.
                    if (outcome.ok()) removeItemQuietly(outcome.value());
                    return;
                }
                if (!outcome.ok()) return finish(outcome.error());
                self->installDownloaded(theme, id, task, outcome.value(), finish);
            });
        });
}

void ThemeDistribution::installDownloaded(const CatalogTheme& theme, const std::string& id,
                                          const std::shared_ptr<InstallTask>& task, const fs::path& archive,
                                          InstallFinish finish) {
    // A cancellation that came just after the download finished.
    if (task->token.isCancelled()) {
        // The archive is deleted and the callers get CancellationError, as if the download itself
        // had been cancelled.
        removeItemQuietly(archive);
        return finish(std::make_exception_ptr(CancellationError()));
    }
    // A refresh may have landed while the archive downloaded.
    const auto current = catalogTheme(id);
    // Comparing the archive digest catches a refresh that replaced the archive: the downloaded
    // file is then not the one now listed, and it is refused as disabled.
    if (!current || current->isDisabled() || current->archive.sha256 != theme.archive.sha256) {
        removeItemQuietly(archive);
        return finish(errorOf(DistributionError::Kind::disabled));
    }
    // From here cancelDownload() and applyProgress() leave the theme alone.
    setState(id, State::installing());
    postCatalogChanged();
    onLibrary<fs::path>(
        [theme, archive, version = appShortVersion(), poster = posterURL(id), cards = posterCards_](
            ThemeLibrary& library) {
            fs::path package = library.installTheme(theme, archive, version);
            // Only an installed theme gets its cards: a refused archive leaves none behind.
            if (poster && cards) makeCardsQuietly(cards, *poster);
            return package;
        },
        [this, archive, finish](Outcome<fs::path> installed) {
            if (!installed.ok()) {
                removeItemQuietly(archive);
                return finish(installed.error());
            }
            // The reload comes before finish, so installed() and records() already hold the new
            // package when the state clears and the callers run.
            reloadInstalled([archive, finish, package = installed.value()] {
                removeItemQuietly(archive);
                finish(package);
            });
        });
}

void ThemeDistribution::reportProgress(const std::string& id, double fraction) {
    progressSink(weak_from_this(), id, &ThemeDistribution::applyProgress)(fraction);
}

void ThemeDistribution::applyProgress(const std::string& id, double fraction) {
    // A report after the install ended, or once the library has the archive, is stale.
    if (!tasks_.contains(id)) return;
    // Once installing, a late download report would otherwise turn the state back to downloading.
    if (const auto state = states_.find(id); state != states_.end() && state->second.kind == State::Kind::installing)
        return;
    setState(id, State::downloading(fraction));
    postCatalogChanged();
}

void ThemeDistribution::cancelDownload(const std::string& id) {
    // When the library already has the archive, the install can no longer be cancelled; without a
    // task, nothing happens.
    if (const auto state = states_.find(id); state != states_.end() && state->second.kind == State::Kind::installing)
        return;
    if (const auto running = tasks_.find(id); running != tasks_.end()) running->second->token.cancel();
}

void ThemeDistribution::remove(const std::string& id, std::function<void(std::exception_ptr)> completion) {
    if (!completion) completion = [](std::exception_ptr) {};
    // A theme with a running install is refused with the disabled error and nothing is removed.
    if (tasks_.contains(id)) return completion(errorOf(DistributionError::Kind::disabled));
    // Success always reloads the installed lists before recording the removal, posting the
    // notification and completing with null.
    auto removed = [this, completion] {
        reloadInstalled([this, completion] {
            environment_.activity->recordActivity(UsageEvent::removal);
            postCatalogChanged();
            completion(nullptr);
        });
    };
    // Without a library there is nothing to remove; the reload and the success report still run.
    if (!library_) return removed();
    onLibrary<bool>(
        [id](ThemeLibrary& library) {
            library.removeTheme(id);
            return true;
        },
        [completion, removed](Outcome<bool> outcome) {
            if (!outcome.ok()) return completion(outcome.error());
            removed();
        });
}

bool ThemeDistribution::updateAvailable(std::string_view id) const {
    const auto entry = catalogTheme(id);
    if (!entry || !packageURL(id)) return false;
    // The present version comes from the library record, else from the built-in entry, else 0. For
    // example, record 3 and catalog 4 give true; a built-in version 2 with catalog 2 gives false.
    std::int64_t present = 0;
    if (const auto record = records_.find(std::string(id)); record != records_.end()) {
        present = record->second.version;
    } else {
        for (const auto& builtIn : bundledFallback_)
            if (builtIn.id == id) {
                present = builtIn.version;
                break;
            }
    }
    return present < entry->version;
}

}  // namespace zorvik
