#include "app/theme_links.h"

#include <algorithm>
#include <utility>

#include "app/theme_link.h"
#include "base/dispatch.h"
#include "base/display_text.h"
#include "distribution/theme_id.h"

namespace zorvik {

std::shared_ptr<ThemeLinks> ThemeLinks::make(ThemeLinkHost& host, ThemeInstaller& installer, UpdateChecker& updates,
                                             UserDefaults& defaults) {
    return std::shared_ptr<ThemeLinks>(new ThemeLinks(host, installer, updates, defaults));
}

ThemeLinks::ThemeLinks(ThemeLinkHost& host, ThemeInstaller& installer, UpdateChecker& updates, UserDefaults& defaults)
    : host_(host), installer_(installer), updates_(updates), defaults_(defaults) {}

void ThemeLinks::queueStartupURLs(std::vector<Link> links) {
    for (auto& link : links) startupURLs_.push_back(std::move(link));
}

void ThemeLinks::finishStartup() {
    if (startupReady_) return;
    startupReady_ = true;
    const auto queued = std::exchange(startupURLs_, {});
    for (const auto& link : queued) handleURL(link);
}

void ThemeLinks::handleURL(const Link& link) {
    if (!startupReady_) {
        startupURLs_.push_back(link);
        return;
    }
    const ThemeLinkAction action = themeLinkAction(link);
    if (action.kind == ThemeLinkAction::Kind::ignore) return;
    openedByURL_ = true;
    defaults_.set(onboardingKey, 1);
    defaults_.set(galleryShownKey, true);
    host_.closeWelcome();
    switch (action.kind) {
        case ThemeLinkAction::Kind::apply:
            apply(action.themeID, std::nullopt, true);
            break;
        case ThemeLinkAction::Kind::openGallery:
            host_.openGallery();
            break;
        case ThemeLinkAction::Kind::refuse:
        case ThemeLinkAction::Kind::malformed:
            // A refused link ends here, as a failed install would, without taking a token: that
            // would void the apply the user is waiting for.
            host_.notifyLinkFailure(*refusal(link));
            break;
        case ThemeLinkAction::Kind::ignore:
            break;
    }
}

std::optional<std::string> ThemeLinks::refusal(const Link& link) {
    const ThemeLinkAction action = themeLinkAction(link);
    if (action.kind == ThemeLinkAction::Kind::refuse) return refusedLinkReason(action.themeID);
    if (action.kind == ThemeLinkAction::Kind::malformed) return malformedLinkReason(link.text());
    return std::nullopt;
}

std::string ThemeLinks::refusedLinkReason(const std::string& themeID) {
    // Any program can open a link: what it names is shown escaped, and only in part, so a long
    // one cannot fill the notification.
    return "The link names no theme Zorvik can open (“" + displayText(themeID, kShownRefusedCharacters) + "”).";
}

std::string ThemeLinks::malformedLinkReason(const std::string& text) {
    return "The link is not a well-formed URL (“" + displayText(text, kShownMalformedCharacters) + "”).";
}

std::string ThemeLinks::failedLinkReason(const std::string& themeID, const std::string& error) {
    return "The theme “" + displayText(themeID) + "” of the link could not be applied: " +
           displayText(error, kDisplayLineMaxCharacters);
}

void ThemeLinks::downloadAndApply(const std::string& themeID, const std::optional<std::string>& displayKey) {
    apply(themeID, displayKey, false);
}

void ThemeLinks::apply(const std::string& themeID, const std::optional<std::string>& displayKey, bool fromLink) {
    if (!isValidThemeID(themeID)) return;
    if (const auto theme = installer_.catalogTheme(themeID);
        theme && theme->requiresNewerApp(installer_.appShortVersion())) {
        checkUpdates();
        return;
    }
    const std::optional<std::string> target = host_.sameThemeOnAllDisplays() ? std::nullopt : displayKey;
    const std::string token = host_.applyIntent().beginApply(target);
    // An installed theme's install ends at once, inside install(). It is taken up on a later turn
    // of the main queue, as a download's end is: of a burst of requests (a launch carrying many
    // links) only the last is then still current, and only it prepares its theme.
    auto installing = std::make_shared<bool>(true);
    installer_.install(themeID, false, [weak = weak_from_this(), themeID, token, target, fromLink,
                                        installing](Outcome<std::filesystem::path> outcome) {
        const auto ended = [weak, themeID, token, target, fromLink, outcome = std::move(outcome)] {
            if (const auto self = weak.lock()) self->installEnded(themeID, token, target, fromLink, outcome);
        };
        if (*installing)
            dispatchMain(ended);
        else
            ended();
    });
    *installing = false;
}

void ThemeLinks::installEnded(const std::string& themeID, const std::string& token,
                              const std::optional<std::string>& target, bool fromLink,
                              const Outcome<std::filesystem::path>& outcome) {
    if (!outcome.ok()) {
        // The distribution service has published the failure to the gallery; a link's user may
        // have no window open, so it is told once more, through the tray.
        if (!fromLink) return;
        std::string reason = "unknown error";
        try {
            std::rethrow_exception(outcome.error());
        } catch (const std::exception& error) {
            reason = error.what();
        } catch (...) {
        }
        host_.notifyLinkFailure(failedLinkReason(themeID, reason));
        return;
    }
    installed(themeID, token, target);
}

void ThemeLinks::installed(const std::string& themeID, const std::string& token,
                           const std::optional<std::string>& target) {
    if (!host_.applyIntent().isCurrentApply(token, target)) return;
    if (target && !host_.sameThemeOnAllDisplays()) {
        host_.setThemeForDisplay(*target, themeID);
        // The reload that follows the settings change shows it.
        if (host_.selectedTheme()) return;
    }
    host_.select(themeID);
}

void ThemeLinks::removeDownload(const std::string& themeID) {
    const auto shown = host_.shownThemes();
    if (std::find(shown.begin(), shown.end(), themeID) != shown.end()) return;
    if (host_.selectedTheme() == themeID) return;
    installer_.remove(themeID, [](std::exception_ptr) {});
}

void ThemeLinks::checkUpdates() {
    updates_.checkNow();
    // Only a newer version is worth the gallery, whose banner tells of it; a notice alone (a
    // build without a feed says so at once) is told where the user asked.
    if (updates_.availableVersion())
        host_.openGallery();
    else if (const auto notice = updates_.notice())
        host_.notifyUpdateNotice(*notice);
}

}  // namespace zorvik
