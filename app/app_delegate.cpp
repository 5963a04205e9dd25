/*
 * Builds the controller once launching finishes and passes URLs and later launches' window
 * requests to it, holding both until it exists. applicationDidFinishLaunching hands over the
 * windows and launch state, then replays queued URLs before setUp and queued window requests after
 * it. handleLaunchRequests opens a launch's links at once and tracks its windows in a shared
 * WindowRequests. Each window's whenShown callback and a deadline timer both report to that
 * record, and whichever completes it first gives the single answer.
 */
#include "app/app_delegate.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/dispatch.h"

namespace zorvik {

AppDelegate::AppDelegate(std::shared_ptr<ThemeSource> themes, ApplicationShell* shell, DesktopEnvironment desktop,
                         WallpaperController::LinkServices links, std::unique_ptr<LivingSettings> settings,
                         std::shared_ptr<SupportServices> support)
    : themes_(std::move(themes)),
      shell_(shell),
      desktop_(std::move(desktop)),
      links_(std::move(links)),
      settings_(std::move(settings)),
      support_(std::move(support)) {}

void AppDelegate::applicationDidFinishLaunching() {
    // settings_ is moved into the controller here, as is launchStill below; the delegate keeps
    // neither afterwards.
    controller_ = WallpaperController::make(themes_, shell_, desktop_, std::move(settings_));
    controller_->setSettingsWindow(settingsWindow);
    controller_->setGalleryWindow(galleryWindow);
    controller_->setWelcomeWindow(welcomeWindow);
    controller_->setFeedbackWindow(showFeedback);
    controller_->setLaunchArguments(launchArguments);
    controller_->setLaunchStill(std::move(launchStill));
    controller_->connectLinks(links_);
    if (support_) controller_->connectSupport(support_);
    // Queued URLs are handed over, and the queue emptied, before setUp runs.
    controller_->queueStartupURLs(std::exchange(pendingURLs_, {}));
    controller_->setUp();
    // Window requests are shown only after setUp. Their deadline timers have run since each
    // request arrived, so a slow start-up shortens their wait.
    for (auto& [requests, answer] : std::exchange(pendingWindows_, {})) showWindows(requests, answer);
}

void AppDelegate::applicationWillTerminate() {
    // When launching never finished there is nothing to save or stop.
    if (!controller_) return;
    // Saved while the last themes are still on screen; the file is on disk before playback ends.
    if (const auto& support = controller_->support()) support->saveLedger();
    controller_->stop();
}

void AppDelegate::openURLs(std::vector<Link> links) {
    // Before the controller exists, links are appended in arrival order, so they reach it in that
    // order later.
    if (!controller_) {
        for (auto& link : links) pendingURLs_.push_back(std::move(link));
        return;
    }
    for (const auto& link : links) controller_->handleURL(link);
}

namespace {
// How a launch's line names each window it could not show.
const char* windowName(LaunchRequest::Kind kind) {
    switch (kind) {
        case LaunchRequest::Kind::showGallery:
            return "the gallery";
        case LaunchRequest::Kind::showSettings:
            return "the settings window";
        case LaunchRequest::Kind::showWelcome:
            return "the welcome window";
        case LaunchRequest::Kind::openURL:
            break;
    }
    return "a window";
}
}  // namespace

// One launch's windows on their way to the screen, answered once: when the last of them is there
// or cannot get there, or at the deadline, naming those that are not there.
struct AppDelegate::WindowRequests {
    // One entry per requested window, at the same index as in the request list.
    struct Window {
        LaunchRequest::Kind kind;
        // Empty while the window is still on its way; true or false once its watch has answered.
        std::optional<bool> shown;
    };
    std::vector<Window> windows;
    std::function<void(const std::string&)> answered;
    // Zero means no timer is running: either none was posted or it has already fired.
    MainQueue::TimerID deadline = 0;

    void settle(std::size_t index, bool shown) {
        // A cleared answered marks the launch as answered. Any later report is ignored, and so is
        // a second report for the same window.
        if (!answered || windows[index].shown) return;
        windows[index].shown = shown;
        // all_of tests that every optional holds a value, true or false, not that every window was
        // shown.
        if (std::all_of(windows.begin(), windows.end(), [](const Window& window) { return window.shown; })) finish();
    }
    void finish() {
        if (!answered) return;
        // The timer is cancelled only when finish is not the timer's own call, because that call
        // zeroes deadline first.
        if (deadline) MainQueue::shared().cancelTimer(std::exchange(deadline, 0));
        std::vector<const char*> missing;
        for (const Window& window : windows)
            if (!window.shown.value_or(false)) missing.push_back(windowName(window.kind));
        std::string text;
        for (std::size_t i = 0; i < missing.size(); ++i)
            text += std::string(i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ") + missing[i];
        // answered is cleared before it runs, so anything that settles during the callback finds
        // the launch already answered.
        std::exchange(answered, nullptr)(text);
    }
};

void AppDelegate::handleLaunchRequests(const std::vector<LaunchRequest>& requests,
                                       std::function<void(const std::string&)> answered) {
    auto answer = std::make_shared<WindowRequests>();
    // An empty callback is replaced by a no-op, because a non-null answered is what marks the
    // launch as still unanswered.
    answer->answered = answered ? std::move(answered) : [](const std::string&) {};
    std::vector<LaunchRequest> windows;
    for (const auto& request : requests) {
        if (request.kind == LaunchRequest::Kind::openURL) {
            // Links open at once, in request order, or are queued by openURLs. Each openURL
            // request is expected to carry its link, and only window requests are tracked.
            openURLs({*request.link});
        } else {
            windows.push_back(request);
            // answer->windows and windows grow together, so index i names the same window in both.
            answer->windows.push_back({request.kind, std::nullopt});
        }
    }
    // With no windows asked for, the answer is given now, with empty text.
    if (windows.empty()) return answer->finish();
    // One wait for the whole launch, from its arrival: what is not on screen by then is named.
    // The timer and each window's watch hold the answer until it is given.
    answer->deadline = MainQueue::shared().postAfter(windowDeadline, [answer] {
        // Zeroed first so that finish does not try to cancel the timer that is running it.
        answer->deadline = 0;
        answer->finish();
    });
    if (!controller_) {
        // Queued with its answer; applicationDidFinishLaunching shows these once the controller
        // exists.
        pendingWindows_.emplace_back(std::move(windows), std::move(answer));
        return;
    }
    showWindows(windows, answer);
}

void AppDelegate::showWindows(const std::vector<LaunchRequest>& requests,
                              const std::shared_ptr<WindowRequests>& answer) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Stays null when the delegate holds no window of that kind, and such a window is settled
        // as not shown at once.
        AuxiliaryWindow* window = nullptr;
        switch (requests[i].kind) {
            case LaunchRequest::Kind::showGallery:
                controller_->openGallery();
                window = galleryWindow.get();
                break;
            case LaunchRequest::Kind::showSettings:
                controller_->openSettings();
                window = settingsWindow.get();
                break;
            case LaunchRequest::Kind::showWelcome:
                controller_->openWelcome();
                window = welcomeWindow.get();
                break;
            case LaunchRequest::Kind::openURL:
                break;
        }
        // Captures i by value, so each watch settles only its own slot.
        const auto settle = [answer, i](bool shown) { answer->settle(i, shown); };
        if (window)
            window->whenShown(settle);
        else
            settle(false);
    }
}

}  // namespace zorvik
