#pragma once

// The controller's road from a link, the gallery or the settings to an applied theme: URLs of the
// scheme (queued until start-up has chosen its first theme), download-and-apply under the
// apply-intent token, the gallery's removal of a downloaded theme and the update check. The
// controller owns one and forwards its handleURL / downloadAndApply / removeDownload /
// checkUpdates here; what the road needs of the controller, the distribution service and the
// update service comes through the three small interfaces below. Main thread only.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/theme_apply_intent.h"
#include "app/theme_link.h"
#include "base/completion.h"
#include "base/user_defaults.h"
#include "distribution/theme_installer.h"

namespace zorvik {

// What the road needs of the update service.
class UpdateChecker {
public:
    virtual ~UpdateChecker() = default;
    // Called once by the controller's set-up, after the support services have started: makes
    // the updater when the build has a feed (which arms the automatic checks). Nothing by default.
    virtual void startUpdater() {}
    virtual void checkNow() = 0;
    // The version the last check found, if any.
    virtual std::optional<std::string> availableVersion() const = 0;
    // The service's message for the user (a check without a feed sets one), if any.
    virtual std::optional<std::string> notice() const { return std::nullopt; }
};

// The update service while the application has no update feed: a check finds nothing.
class UpdatesNotConfigured : public UpdateChecker {
public:
    void checkNow() override {}
    std::optional<std::string> availableVersion() const override { return std::nullopt; }
};

// What the road needs of the controller.
class ThemeLinkHost {
public:
    virtual ~ThemeLinkHost() = default;
    // The settings' choice of one theme for every display.
    virtual bool sameThemeOnAllDisplays() const = 0;
    // Stores the theme under the display key in the settings' per-display themes; the settings
    // save it, and the reload that shows it follows.
    virtual void setThemeForDisplay(const std::string& displayKey, const std::string& themeID) = 0;
    virtual ThemeApplyIntent& applyIntent() = 0;
    // The theme chosen for all displays.
    virtual std::optional<std::string> selectedTheme() const = 0;
    // The theme of every desktop view on screen.
    virtual std::vector<std::string> shownThemes() const = 0;
    // Selects the theme for every display without force: saves it and reloads.
    virtual void select(const std::string& themeID) = 0;
    // Records the usage step "gallery open", then shows the gallery window.
    virtual void openGallery() = 0;
    // Closes the welcome window, dropping its pending finish callback unrun.
    virtual void closeWelcome() = 0;
    // Tells the user, once, why a link did nothing: a desktop notification through the tray.
    virtual void notifyLinkFailure(const std::string& /*reason*/) {}
    // Tells the user the update service's notice after a check that found no new version, where
    // they asked for it: a desktop notification through the tray, unless the gallery, whose banner
    // shows the notice, is on screen.
    virtual void notifyUpdateNotice(const std::string& /*notice*/) {}
};

class ThemeLinks : public std::enable_shared_from_this<ThemeLinks> {
public:
    static constexpr const char* onboardingKey = "onboarding.completedVersion";
    static constexpr const char* galleryShownKey = "distribution.galleryShown";

    // Every collaborator outlives the road (the controller owns it).
    static std::shared_ptr<ThemeLinks> make(ThemeLinkHost& host, ThemeInstaller& installer, UpdateChecker& updates,
                                            UserDefaults& defaults);

    // Links that arrived before the controller existed (the delegate's pendingURLs), in order.
    void queueStartupURLs(std::vector<Link> links);
    // The start-up task has selected its first theme: from now on URLs are handled at once, and
    // the queued ones are, in arrival order. Once only.
    void finishStartup();

    void handleURL(const Link& link);
    // `displayKey`: the one display the request concerns; none for every display. Returns at once.
    void downloadAndApply(const std::string& themeID, const std::optional<std::string>& displayKey);
    // What notifyLinkFailure tells for a refused link and for a link whose install failed: what
    // the link names as displayText shows it, a refused theme cut after kShownRefusedCharacters
    // and a malformed link after kShownMalformedCharacters.
    static constexpr std::size_t kShownRefusedCharacters = 40;
    static constexpr std::size_t kShownMalformedCharacters = 80;
    static std::string refusedLinkReason(const std::string& themeID);
    static std::string malformedLinkReason(const std::string& text);
    static std::string failedLinkReason(const std::string& themeID, const std::string& error);
    // Why the road refuses `link` without acting on it (a malformed link, a theme value that is no
    // identifier): what notifyLinkFailure tells; none for a link it acts on or ignores.
    static std::optional<std::string> refusal(const Link& link);
    void removeDownload(const std::string& themeID);
    void checkUpdates();

    const std::vector<Link>& startupURLs() const { return startupURLs_; }
    bool startupReady() const { return startupReady_; }
    // A URL of the scheme was handled during this launch; the launch decision reads it.
    bool openedByURL() const { return openedByURL_; }

private:
    ThemeLinks(ThemeLinkHost& host, ThemeInstaller& installer, UpdateChecker& updates, UserDefaults& defaults);
    void installEnded(const std::string& themeID, const std::string& token, const std::optional<std::string>& target,
                      bool fromLink, const Outcome<std::filesystem::path>& outcome);
    void installed(const std::string& themeID, const std::string& token, const std::optional<std::string>& target);
    // `fromLink`: a failed install is told through the host, since no window may be open to show it.
    void apply(const std::string& themeID, const std::optional<std::string>& displayKey, bool fromLink);

    ThemeLinkHost& host_;
    ThemeInstaller& installer_;
    UpdateChecker& updates_;
    UserDefaults& defaults_;
    std::vector<Link> startupURLs_;
    bool startupReady_ = false;
    bool openedByURL_ = false;
};

}  // namespace zorvik
